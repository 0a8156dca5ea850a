/*
 * Reads, checks and writes the update settings through settings_file, with
 * validate_update_settings as the one rule set for both directions. CHECKED runs it on whatever is
 * loaded or about to be saved, and AS_JSON turns a struct into the file's object first, so a
 * struct is checked and trimmed exactly as a file would be. Only the five known keys are read, so
 * unknown keys in a file are dropped on the next save.
 */
#include "updates/update_settings.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/app_paths.h"
#include "common/errors.h"
#include "common/settings_file.h"
#include "updates/update_text.h"

namespace qv::update_settings {

namespace {

using nlohmann::json;

// A version text: a string (null meaning empty) of at most MAX_VERSION_TEXT characters once
// trimmed; the trimmed text is kept.
std::string version_text(const json& value, const char* key, const char* message) {
    // A missing key and an explicit null both yield the empty text rather than an error.
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw ValidationError(message);
    }
    // The length is measured after trimming and in characters, not bytes: " 5.1 " keeps "5.1" (3),
    // and 80 two-byte characters (160 bytes) still pass.
    std::string_view trimmed = update_text::trim(found->get_ref<const std::string&>());
    if (update_text::character_count(trimmed) > MAX_VERSION_TEXT) {
        throw ValidationError(message);
    }
    return std::string(trimmed);
}

// The settings file's rules and form.
const auto CHECKED = [](const json& value) { return validate_update_settings(value); };
// Going through to_json makes a saved struct carry exactly the five file keys and nothing else.
const auto AS_JSON = [](const UpdateSettings& settings) {
    json object;
    to_json(object, settings);
    return object;
};

}  // namespace

// Every key is written, defaults included, so a saved file always holds all five.
void to_json(json& out, const UpdateSettings& settings) {
    out = json{
        {"automatically_check_at_startup", settings.automatically_check_at_startup},
        {"skipped_version", settings.skipped_version},
        {"highest_catalog_version", settings.highest_catalog_version},
        {"highest_desktop_release", settings.highest_desktop_release},
        {"highest_android_release", settings.highest_android_release},
    };
}

// Fills the settings only from a fully valid object; on the first broken rule it throws and leaves
// `settings` unchanged.
void from_json(const json& in, UpdateSettings& settings) {
    settings = validate_update_settings(in);
}

std::filesystem::path get_update_settings_file() {
    return app_paths::get_app_data_directory() / UPDATE_SETTINGS_FILENAME;
}

UpdateSettings validate_update_settings(const json& value) {
    if (!value.is_object()) {
        throw ValidationError("Update settings must be an object.");
    }
    UpdateSettings result;
    if (auto found = value.find("automatically_check_at_startup"); found != value.end()) {
        if (!found->is_boolean()) {
            throw ValidationError("Automatic update checking must be enabled or disabled.");
        }
        result.automatically_check_at_startup = found->get<bool>();
    }
    result.skipped_version = version_text(value, "skipped_version", "Skipped update version is invalid.");
    if (auto found = value.find("highest_catalog_version"); found != value.end()) {
        // Floats (even 3.0) and booleans are refused: the file only ever holds a whole number.
        bool valid = found->is_number_integer() &&
                     (found->is_number_unsigned()
                          ? found->get<std::uint64_t>() <=
                                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          : found->get<std::int64_t>() >= 0);
        if (!valid) {
            throw ValidationError("Update catalog version is invalid.");
        }
        // The check above keeps this conversion in range: 9223372036854775808 parses as unsigned
        // and is refused, -1 parses as signed and is refused, 42 is kept.
        result.highest_catalog_version = found->get<std::int64_t>();
    }
    result.highest_desktop_release =
        version_text(value, "highest_desktop_release", "Update release high-water mark is invalid.");
    result.highest_android_release =
        version_text(value, "highest_android_release", "Update release high-water mark is invalid.");
    return result;
}

// The round trip through JSON applies the file rules to a struct too: skipped_version " 5.1 "
// comes back as "5.1", an 81-character text throws.
UpdateSettings validate_update_settings(const UpdateSettings& value) {
    return validate_update_settings(AS_JSON(value));
}

// UpdateSettings{} is the fallback handed to settings_file::load for a missing or rejected file.
UpdateSettings load_update_settings() noexcept {
    return settings_file::load(get_update_settings_file, CHECKED, UpdateSettings{});
}

// CHECKED validates before anything is written and AS_JSON gives the written form, so the returned
// settings are the trimmed, validated ones.
UpdateSettings save_update_settings(const json& value) {
    return settings_file::save(get_update_settings_file, value, CHECKED, AS_JSON);
}

// Converted first so a struct follows the same validate-then-write path as a JSON object.
UpdateSettings save_update_settings(const UpdateSettings& value) {
    return save_update_settings(AS_JSON(value));
}

}  // namespace qv::update_settings
