#pragma once
// "beta_settings.json": the first-use flags, the guided-tour state and the backup reminder.
// Every change anywhere is load, change some keys, save.
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

namespace qv::beta_settings {

inline constexpr int BETA_SETTINGS_VERSION = 1;
inline constexpr const char* BETA_SETTINGS_FILENAME = "beta_settings.json";

// The eight keys with their defaults.
nlohmann::json default_beta_settings();

// Never fails: a missing, unreadable or invalid file yields the defaults.
nlohmann::json load_beta_settings(const std::filesystem::path& path);

// Writes the defaults overlaid with `settings` (version forced to 1) atomically; returns what
// was written. Throws FileError when the file cannot be written.
nlohmann::json save_beta_settings(const std::filesystem::path& path, const nlohmann::json& settings);

}  // namespace qv::beta_settings
