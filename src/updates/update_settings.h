#pragma once
// The update preferences and high-water marks, kept in "update_settings.json" in the
// application data folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qv::update_settings {

struct UpdateSettings {
    bool automatically_check_at_startup = true;
    std::string skipped_version;
    // The newest catalog number and release versions this installation has accepted; they
    // only ever grow, so an older catalog or release can be refused.
    std::int64_t highest_catalog_version = 0;
    std::string highest_desktop_release;
    std::string highest_android_release;

    friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

inline constexpr std::string_view UPDATE_SETTINGS_FILENAME = "update_settings.json";
// Longest text a version key may hold (after trimming), in characters.
inline constexpr std::size_t MAX_VERSION_TEXT = 80;

// The object with the five keys, as written to the file.
void to_json(nlohmann::json& out, const UpdateSettings& settings);
// Reads through validate_update_settings (throws ValidationError).
void from_json(const nlohmann::json& in, UpdateSettings& settings);

// The settings file in the application data folder (the folder is created).
std::filesystem::path get_update_settings_file();

// Settings from an object: missing keys take their defaults, other keys are dropped, texts are
// trimmed. Texts must be JSON strings (null counts as empty) of at most 80 characters; the
// catalog version must be a JSON integer of at least 0 (booleans and 3.0 are not integers).
// Throws ValidationError with the message of the first broken rule.
UpdateSettings validate_update_settings(const nlohmann::json& value);
UpdateSettings validate_update_settings(const UpdateSettings& value);

// The saved settings, or the defaults when the file is missing, unreadable or invalid.
UpdateSettings load_update_settings() noexcept;

// Validates (nothing is written on failure), writes "update_settings.tmp" and atomically
// replaces the file; returns what was written. Throws ValidationError or FileError.
UpdateSettings save_update_settings(const nlohmann::json& value);
UpdateSettings save_update_settings(const UpdateSettings& value);

}  // namespace qv::update_settings
