#pragma once
// The firm's timer preferences, kept in "timer_settings.json" in the data folder: the billing
// increment a stopped timer's hours are rounded up to, and which date a timer that crossed
// midnight gives its time entry.
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv::timers {

inline constexpr const char* TIMER_SETTINGS_FILENAME = "timer_settings.json";

enum class BillingIncrement {
    Tenth,    // 0.1 hour (six minutes), the default
    Quarter,  // 0.25 hour
    Minute,   // 1/60 hour
    Exact,    // no rounding: the nearest hundredth of an hour
};

enum class EntryDate {
    Today,      // the day the timer is stopped, the default
    StartDate,  // the day the timer was first started
};

struct TimerSettings {
    BillingIncrement increment = BillingIncrement::Tenth;
    EntryDate entry_date = EntryDate::Today;
    bool operator==(const TimerSettings&) const = default;
};

// The stored words: "0.1", "0.25", "1/60", "none"; "today", "start_date".
std::string increment_key(BillingIncrement increment);
std::string entry_date_key(EntryDate entry_date);

// Unknown or missing values give the defaults.
TimerSettings timer_settings_from_json(const nlohmann::json& value);
nlohmann::json timer_settings_to_json(const TimerSettings& settings);

// Loading never fails: a missing, unreadable or invalid file gives the defaults.
TimerSettings load_timer_settings(const std::filesystem::path& file);
// Writes the file atomically; throws FileError.
void save_timer_settings(const std::filesystem::path& file, const TimerSettings& settings);

}  // namespace qv::timers
