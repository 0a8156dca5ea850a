/*
 * Reads named values from one registry key and turns each into text. The factory hands out a
 * WindowsRegistryReader, whose read_values opens the key and calls read_value once per name.
 * read_value asks for the value's size, reads its data, then converts it by type: text and
 * expandable text through narrow, multi-strings through multi_string_value, 32- and 64-bit numbers
 * as decimal, and every other type as uppercase hex. widen and narrow convert between UTF-8 and
 * the UTF-16 the wide registry calls use, each measuring the output with one call and filling it
 * with a second.
 */
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/registry_reader.h"

namespace qv::platform {

namespace {

// Empty input returns at once, because a zero-length conversion would only yield an empty string
// anyway.
std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Takes an explicit length, so the text needs no terminator; callers pass only the characters
// before the first null.
std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// Registry strings need not be terminated; stop at the first terminator within the data.
std::string string_value(const std::vector<BYTE>& data) {
    // The byte count is divided by the character width, so an odd trailing byte is dropped.
    const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
    std::size_t count = data.size() / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < count && chars[length] != L'\0') {
        ++length;
    }
    return narrow(chars, length);
}

// Joins the non-empty strings with commas. For example, the data "a\0b\0\0" is 5 characters: i=1
// adds "a", i=3 adds ",b", and the final null and the end add nothing, giving "a,b".
std::string multi_string_value(const std::vector<BYTE>& data) {
    const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
    const std::size_t count = data.size() / sizeof(wchar_t);
    std::string out;
    std::size_t start = 0;
    // Running to i == count closes a last string that has no terminator.
    for (std::size_t i = 0; i <= count; ++i) {
        if (i == count || chars[i] == L'\0') {
            if (i > start) {
                out += (out.empty() ? "" : ",") + narrow(chars + start, i - start);
            }
            start = i + 1;
        }
    }
    return out;
}

// Two uppercase digits per byte, high nibble first: {0x1F, 0xA0} gives "1FA0". Empty data gives
// "".
std::string hex_value(const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// nullopt when the value is missing or either query fails; a number value shorter than its type
// also gives nullopt.
std::optional<std::string> read_value(HKEY key, const std::string& name) {
    const std::wstring wide = widen(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, wide.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<BYTE> data(size + sizeof(wchar_t) * 2, 0);
    DWORD read = size;
    if (RegQueryValueExW(key, wide.c_str(), nullptr, &type, data.data(), &read) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Keeps only the bytes the second query reported, so the conversions below see exactly the
    // stored data.
    data.resize(read);
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return string_value(data);
        case REG_MULTI_SZ:
            return multi_string_value(data);
        case REG_DWORD:
            if (data.size() >= sizeof(std::uint32_t)) {
                std::uint32_t number = 0;
                // memcpy reads the number byte by byte, so the vector's alignment does not matter.
                std::memcpy(&number, data.data(), sizeof number);
                return std::to_string(number);
            }
            return std::nullopt;
        case REG_QWORD:
            if (data.size() >= sizeof(std::uint64_t)) {
                std::uint64_t number = 0;
                std::memcpy(&number, data.data(), sizeof number);
                return std::to_string(number);
            }
            return std::nullopt;
        default:
            return hex_value(data);
    }
}

class WindowsRegistryReader final : public RegistryReader {
public:
    std::optional<RegistryValues> read_values(RegistryHive hive, const std::string& key,
                                              const std::vector<std::string>& names) override {
        // Any hive other than LocalMachine reads from the current user's hive.
        HKEY root = hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY handle = nullptr;
        // A key that cannot be opened yields nullopt, which is distinct from an empty result.
        if (RegOpenKeyExW(root, widen(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        RegistryValues values;
        for (const auto& name : names) {
            // Names that are missing or unreadable are left out of the result rather than failing
            // the whole read.
            if (auto value = read_value(handle, name)) {
                values.emplace(name, std::move(*value));
            }
        }
        // The key is closed only after every name has been read.
        RegCloseKey(handle);
        return values;
    }
};

}  // namespace

std::unique_ptr<RegistryReader> create_registry_reader() {
    return std::make_unique<WindowsRegistryReader>();
}

}  // namespace qv::platform
