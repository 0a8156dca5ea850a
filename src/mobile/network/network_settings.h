#pragma once
// "mobile_network_settings.json": the address the user chose for the phone receiver and the
// sync URL that the last pairing code advertised. Loading never fails (defaults); saving writes
// the two keys in a fixed order with non-ASCII characters escaped and replaces the file
// atomically.
#include <cstddef>
#include <filesystem>
#include <string>

namespace qv::mobile_network {

inline constexpr const char* MOBILE_NETWORK_SETTINGS_FILE = "mobile_network_settings.json";

inline constexpr std::size_t LOADED_VALUE_LIMIT = 500;
inline constexpr std::size_t PREFERRED_IP_LIMIT = 64;
inline constexpr std::size_t PAIRING_ENDPOINT_LIMIT = 500;

struct NetworkSettings {
    std::string preferred_ip;
    std::string last_pairing_endpoint;

    bool operator==(const NetworkSettings&) const = default;
};

// Missing, unreadable, undecodable or unparsable content, or a top level that is not an object,
// gives the defaults; each key is taken only when its value is text, cut to 500 characters.
NetworkSettings load_network_settings(const std::filesystem::path& path);

// The bytes `save_network_settings` writes: a two-space indented object of exactly the two keys,
// "preferred_ip" cut to 64 characters and "last_pairing_endpoint" to 500, no trailing line feed.
std::string network_settings_json(const NetworkSettings& settings);

// Creates the folder if needed, writes the sibling ".tmp" file and atomically replaces the
// settings file. Throws FileError.
void save_network_settings(const std::filesystem::path& path, const NetworkSettings& settings);

}  // namespace qv::mobile_network
