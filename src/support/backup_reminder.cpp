/*
 * Decides from the settings JSON and the database file's modification time whether a backup
 * reminder is due, and stamps the settings file with the time of a completed backup. Missing or
 * wrong-typed settings fall back to defaults rather than throwing.
 */
#include "support/backup_reminder.h"

#include <nlohmann/json.hpp>

#include "common/iso8601.h"
#include "common/json_file.h"

namespace qv::backup {

namespace {

using std::chrono::system_clock;

iso8601::UtcTime last_backup(const nlohmann::json& settings) {
    const std::string text = json_file::string_or(settings, "last_backup_at", "");
    if (auto parsed = iso8601::parse_datetime(text)) {
        return iso8601::to_utc(*parsed);
    }
    // A missing or unparsable timestamp yields the clock's epoch, so an existing database counts
    // as changed since then and the interval as long passed.
    return iso8601::UtcTime{};  // never: 1970-01-01T00:00:00Z
}

}  // namespace

int backup_reminder_days(const nlohmann::json& settings) {
    if (settings.is_object()) {
        const auto it = settings.find("backup_reminder_days");
        if (it != settings.end() && it->is_number_integer()) {
            const long long days = it->get<long long>();
            if (days >= 1 && days <= 90) {
                return static_cast<int>(days);
            }
        }
    }
    return DEFAULT_BACKUP_REMINDER_DAYS;
}

bool backup_reminder_due(const nlohmann::json& settings, const std::filesystem::path& database_path,
                         system_clock::time_point now) {
    if (!json_file::bool_or(settings, "backup_reminders_enabled", true)) {
        return false;
    }
    std::error_code ec;
    const auto modified_file_time = std::filesystem::last_write_time(database_path, ec);
    // The error_code overload turns a missing or unreadable file into false instead of an
    // exception.
    if (ec) {
        return false;  // no database, nothing to back up
    }
    const auto modified = std::chrono::file_clock::to_sys(modified_file_time);
    const auto last = last_backup(settings);
    if (!(modified > last)) {
        return false;
    }
    // Partial days are dropped: 6 days 23 hours counts as 6, which is not enough for the default
    // 7.
    const auto whole_days = std::chrono::floor<std::chrono::days>(now - last);
    return whole_days.count() >= backup_reminder_days(settings);
}

nlohmann::json mark_backup_completed(const std::filesystem::path& settings_file,
                                     const SettingsFileAccess& access, system_clock::time_point now) {
    auto settings = access.load(settings_file);
    // Truncated to microseconds so the stored text carries at most that precision.
    const auto instant = std::chrono::time_point_cast<std::chrono::microseconds>(now);
    settings["last_backup_at"] =
        iso8601::format(iso8601::from_utc(iso8601::UtcTime(instant.time_since_epoch())));
    return access.save(settings_file, settings);
}

}  // namespace qv::backup
