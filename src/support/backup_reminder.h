#pragma once
// When to remind the user that modified data has not been backed up, and recording a backup.
#include <chrono>
#include <filesystem>
#include <functional>

#include <nlohmann/json_fwd.hpp>

namespace qv::backup {

inline constexpr int DEFAULT_BACKUP_REMINDER_DAYS = 7;

// Due when reminders are on, the database exists, it changed after the last backup and at least
// the configured number of whole days have passed since that backup. Values of the wrong type
// count as their defaults (reminders on, 7 days, never backed up): this runs while the window
// closes and must not throw.
bool backup_reminder_due(const nlohmann::json& settings, const std::filesystem::path& database_path,
                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The interval in days, 1 to 90; anything else gives the default.
int backup_reminder_days(const nlohmann::json& settings);

// The first-use settings file's loader and saver (owned by the application shell).
struct SettingsFileAccess {
    std::function<nlohmann::json(const std::filesystem::path&)> load;
    std::function<nlohmann::json(const std::filesystem::path&, const nlohmann::json&)> save;
};

// Loads the first-use settings file, sets `last_backup_at` to `now` (UTC, ISO-8601 with offset)
// and saves it; returns what was saved. Throws FileError.
nlohmann::json mark_backup_completed(
    const std::filesystem::path& settings_file, const SettingsFileAccess& access,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace qv::backup
