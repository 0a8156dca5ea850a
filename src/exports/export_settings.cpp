/*
 * Reads, checks and writes the export settings JSON. A table pairing each key and label with a
 * member pointer lets validation and loading walk the three identifier fields in one loop. The
 * classification and the last export folder are handled separately. validate_export_settings
 * throws on the first bad value, while load_export_settings applies the same checks but drops each
 * bad value on its own. save_export_settings hands the path getter, the JSON, the validator and
 * settings_to_json to settings_file::save.
 */
#include "exports/export_settings.h"

#include <nlohmann/json.hpp>

#include "common/app_paths.h"
#include "common/errors.h"
#include "common/json_file.h"
#include "common/settings_file.h"
#include "records/case_billing_ids.h"
#include "records/workflow_validation.h"

namespace qv::export_settings {

using nlohmann::json;

namespace {

// Ties a JSON key, and the label used in error messages, to the ExportSettings member it fills.
struct Field {
    const char* key;
    const char* label;
    std::string ExportSettings::*member;
};

constexpr Field IDENTIFIER_FIELDS[] = {
    {"law_firm_id", "Law firm ID", &ExportSettings::law_firm_id},
    {"timekeeper_id", "Timekeeper ID", &ExportSettings::timekeeper_id},
    {"timekeeper_name", "Timekeeper name", &ExportSettings::timekeeper_name},
};

// A missing key and a JSON null both read as not set. Any other non-string value, such as a
// number, is rejected rather than converted.
std::string text_of(const json& settings, const char* key) {
    const auto found = settings.find(key);
    if (found == settings.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw ValidationError(std::string("Export setting ") + key + " must be text.");
    }
    return found->get<std::string>();
}

// The code is trimmed before the lookup, so " PT " is stored as "PT". An empty or all-blank value
// passes and means not set.
std::string validated_classification(const std::string& value) {
    const std::string code(workflow_validation::trim_whitespace(value));
    if (!code.empty() && !is_timekeeper_classification(code)) {
        throw ValidationError("Choose a timekeeper classification from the list.");
    }
    return code;
}

}  // namespace

bool is_timekeeper_classification(std::string_view code) noexcept {
    for (const auto& classification : TIMEKEEPER_CLASSIFICATIONS) {
        if (classification.code == code) {
            return true;
        }
    }
    return false;
}

std::filesystem::path get_export_settings_file() {
    return app_paths::get_app_data_directory() / std::string(EXPORT_SETTINGS_FILENAME);
}

ExportSettings validate_export_settings(const json& settings) {
    if (!settings.is_object()) {
        throw ValidationError("Export settings must be an object.");
    }
    ExportSettings result;
    for (const Field& field : IDENTIFIER_FIELDS) {
        // When validated_identifier yields no value, the member gets the empty, not-set text.
        result.*field.member =
            case_billing_ids::validated_identifier(text_of(settings, field.key), field.label).value_or("");
    }
    result.timekeeper_classification =
        validated_classification(text_of(settings, "timekeeper_classification"));
    // The folder is taken as given: it is neither trimmed nor checked against the file system.
    result.last_export_folder = text_of(settings, "last_export_folder");
    return result;
}

json settings_to_json(const ExportSettings& settings) {
    return json{{"law_firm_id", settings.law_firm_id},
                {"timekeeper_id", settings.timekeeper_id},
                {"timekeeper_name", settings.timekeeper_name},
                {"timekeeper_classification", settings.timekeeper_classification},
                {"last_export_folder", settings.last_export_folder}};
}

ExportSettings load_export_settings() noexcept {
    ExportSettings result;
    try {
        const std::optional<json> stored = json_file::read(get_export_settings_file());
        // A missing file, or a top-level value that is not an object, gives all defaults.
        if (!stored || !stored->is_object()) {
            return result;
        }
        // Value by value: a broken entry costs only itself, never the others.
        for (const Field& field : IDENTIFIER_FIELDS) {
            try {
                result.*field.member =
                    case_billing_ids::validated_identifier(text_of(*stored, field.key), field.label)
                        .value_or("");
            } catch (const Error&) {
            }
        }
        try {
            result.timekeeper_classification =
                validated_classification(text_of(*stored, "timekeeper_classification"));
        } catch (const Error&) {
        }
        try {
            result.last_export_folder = text_of(*stored, "last_export_folder");
        } catch (const Error&) {
        }
    } catch (...) {
        return ExportSettings{};
    }
    return result;
}

ExportSettings save_export_settings(const ExportSettings& settings) {
    return settings_file::save(get_export_settings_file, settings_to_json(settings), validate_export_settings,
                               settings_to_json);
}

void normalize_export_settings_file() {
    // Values that fail their checks load as empty, so the file is rewritten without them. A
    // FileError or ValidationError from the save reaches the caller.
    save_export_settings(load_export_settings());
}

}  // namespace qv::export_settings
