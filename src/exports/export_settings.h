#pragma once
// "export_settings.json" in the application data folder: the firm's and the timekeeper's
// e-billing identifiers, and the folder the last export was saved in. Loading never fails;
// saving validates and replaces the file atomically.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qv::export_settings {

inline constexpr std::string_view EXPORT_SETTINGS_FILENAME = "export_settings.json";

struct TimekeeperClassification {
    std::string_view code;
    std::string_view label;
};

// The LEDES timekeeper classifications.
inline constexpr std::array<TimekeeperClassification, 5> TIMEKEEPER_CLASSIFICATIONS = {{
    {"PT", "Partner"},
    {"AS", "Associate"},
    {"OC", "Of Counsel"},
    {"LA", "Legal Assistant"},
    {"OT", "Other Timekeeper"},
}};

bool is_timekeeper_classification(std::string_view code) noexcept;

// Empty texts mean "not set".
struct ExportSettings {
    std::string law_firm_id;
    std::string timekeeper_id;
    std::string timekeeper_name;
    std::string timekeeper_classification;
    std::string last_export_folder;
    bool operator==(const ExportSettings&) const = default;
};

std::filesystem::path get_export_settings_file();

// Trims and checks each value: the identifiers and the name as in case_billing_ids
// ("Law firm ID", "Timekeeper ID", "Timekeeper name"), the classification one of the codes above
// ("Choose a timekeeper classification from the list."). Throws ValidationError; a non-object
// fails with "Export settings must be an object.". Unknown keys are dropped.
ExportSettings validate_export_settings(const nlohmann::json& settings);
nlohmann::json settings_to_json(const ExportSettings& settings);

// The saved settings: each value that is missing or fails its check reads as not set. Never throws.
ExportSettings load_export_settings() noexcept;

// Validates (nothing is written on failure) and atomically replaces the file. Throws
// ValidationError or FileError.
ExportSettings save_export_settings(const ExportSettings& settings);

// The start-up step: the file is loaded and saved back in its current form.
void normalize_export_settings_file();

}  // namespace qv::export_settings
