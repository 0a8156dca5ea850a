/*
 * Loads and saves the two network settings as JSON. Loading reads the raw bytes and rejects
 * anything that is not plain valid UTF-8 text before parsing. It then parses with a nesting limit
 * and copies only string values, and every failure yields a default-constructed NetworkSettings.
 * Saving hands network_settings_json's output to the atomic writer, so the file always holds
 * exactly that text.
 */
#include "mobile/network/network_settings.h"

#include <fstream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_file.h"
#include "common/json_string.h"
#include "common/json_text.h"
#include "mobile/network/network_text.h"

namespace qv::mobile_network {

namespace {

// Depth limit checked by the parse callback; deeper input throws range_error, which the parse's
// catch turns into the defaults.
constexpr int MAX_NESTING = 64;
// Earlier versions read the file: printable ASCII only, U+007F escaped too.
constexpr auto ESCAPES = json_string::Escapes::NonAsciiAndDelete;

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;  // a folder in the file's place, a read error
    }
}

}  // namespace

NetworkSettings load_network_settings(const std::filesystem::path& path) {
    NetworkSettings settings;
    const std::optional<std::string> bytes = read_bytes(path);
    // Invalid UTF-8, content that starts with that three-byte prefix, or content for which
    // json_text::holds_nul is true all give the defaults without parsing.
    if (!bytes || !is_valid_utf8(*bytes) || bytes->rfind("\xEF\xBB\xBF", 0) == 0 || json_text::holds_nul(*bytes)) {
        return settings;
    }
    nlohmann::json document;
    try {
        document =
            nlohmann::json::parse(*bytes, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                if (depth > MAX_NESTING) {
                    throw std::range_error("nesting");
                }
                return true;
            });
    } catch (const std::exception&) {
        return settings;
    }
    if (!document.is_object()) {
        return settings;
    }
    // Copies a key only when it is present with a string value, cut to LOADED_VALUE_LIMIT code
    // points; a number or null leaves the empty default. The UTF-8 check above meets
    // truncate_code_points' need for valid text.
    const auto take = [&document](const char* key, std::string& target) {
        const auto found = document.find(key);
        if (found != document.end() && found->is_string()) {
            target = truncate_code_points(found->get_ref<const std::string&>(), LOADED_VALUE_LIMIT);
        }
    };
    take("preferred_ip", settings.preferred_ip);
    take("last_pairing_endpoint", settings.last_pairing_endpoint);
    return settings;
}

std::string network_settings_json(const NetworkSettings& settings) {
    return "{\n  \"preferred_ip\": " +
           json_string::quoted(truncate_code_points(settings.preferred_ip, PREFERRED_IP_LIMIT), ESCAPES) +
           ",\n  \"last_pairing_endpoint\": " +
           json_string::quoted(truncate_code_points(settings.last_pairing_endpoint, PAIRING_ENDPOINT_LIMIT), ESCAPES) + "\n}";
}

void save_network_settings(const std::filesystem::path& path, const NetworkSettings& settings) {
    // The helper creates the folder when needed and removes the temporary file on failure.
    json_file::write_bytes_atomic(path, network_settings_json(settings), json_file::temporary_path_for(path));
}

}  // namespace qv::mobile_network
