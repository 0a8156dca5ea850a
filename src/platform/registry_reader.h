#pragma once
// Reading values from the Windows registry. Only Windows has one: elsewhere the reader answers
// that no key can be opened, which callers treat as "unknown".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform {

enum class RegistryHive { LocalMachine, CurrentUser };

// The values found under one key, each converted to text, by value name.
using RegistryValues = std::map<std::string, std::string>;

class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    // Opens `key` (backslash-separated, UTF-8) for reading in the process's default registry
    // view and reads the named values. A value that is missing or cannot be read is left out of
    // the result; nullopt when the key cannot be opened or there is no registry. Never throws.
    //
    // Text values are returned as UTF-8, multi-string values joined with ",", numbers in
    // decimal and anything else as upper-case hexadecimal of its bytes.
    virtual std::optional<RegistryValues> read_values(RegistryHive hive, const std::string& key,
                                                      const std::vector<std::string>& names) = 0;
};

// The system's registry on Windows; the unavailable reader elsewhere.
std::unique_ptr<RegistryReader> create_registry_reader();

// For systems without a registry: every key is missing.
class UnavailableRegistryReader final : public RegistryReader {
public:
    std::optional<RegistryValues> read_values(RegistryHive, const std::string&,
                                              const std::vector<std::string>&) override {
        return std::nullopt;
    }
};

}  // namespace qv::platform
