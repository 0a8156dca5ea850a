/*
 * Maps the two setting enums to and from their stored words through two constant tables, builds
 * and reads the JSON object, and loads or saves it through json_file. An unknown enum value writes
 * the first table entry, and an unknown word read back leaves the field at its default.
 */
#include "timers/timer_settings.h"

#include <nlohmann/json.hpp>

#include "common/json_file.h"

namespace qv::timers {

namespace {

// The first entry of each table is the fallback word for an unlisted value.
constexpr std::pair<BillingIncrement, const char*> INCREMENT_KEYS[] = {
    {BillingIncrement::Tenth, "0.1"},
    {BillingIncrement::Quarter, "0.25"},
    {BillingIncrement::Minute, "1/60"},
    {BillingIncrement::Exact, "none"},
};

constexpr std::pair<EntryDate, const char*> ENTRY_DATE_KEYS[] = {
    {EntryDate::Today, "today"},
    {EntryDate::StartDate, "start_date"},
};

}  // namespace

std::string increment_key(BillingIncrement increment) {
    for (const auto& [value, key] : INCREMENT_KEYS) {
        if (value == increment) {
            return key;
        }
    }
    return INCREMENT_KEYS[0].second;
}

std::string entry_date_key(EntryDate entry_date) {
    for (const auto& [value, key] : ENTRY_DATE_KEYS) {
        if (value == entry_date) {
            return key;
        }
    }
    return ENTRY_DATE_KEYS[0].second;
}

TimerSettings timer_settings_from_json(const nlohmann::json& value) {
    TimerSettings settings;
    // A missing value yields the empty default, which matches no key and leaves the increment at
    // Tenth.
    const std::string increment = json_file::string_or(value, "billing_increment", "");
    for (const auto& [candidate, key] : INCREMENT_KEYS) {
        if (increment == key) {
            // There is no break, but the keys are distinct, so at most one entry matches.
            settings.increment = candidate;
        }
    }
    const std::string entry_date = json_file::string_or(value, "entry_date", "");
    for (const auto& [candidate, key] : ENTRY_DATE_KEYS) {
        if (entry_date == key) {
            settings.entry_date = candidate;
        }
    }
    return settings;
}

nlohmann::json timer_settings_to_json(const TimerSettings& settings) {
    return nlohmann::json{{"billing_increment", increment_key(settings.increment)},
                          {"entry_date", entry_date_key(settings.entry_date)}};
}

TimerSettings load_timer_settings(const std::filesystem::path& file) {
    const auto stored = json_file::read(file);
    // An empty result from json_file::read gives the defaults.
    return stored ? timer_settings_from_json(*stored) : TimerSettings{};
}

void save_timer_settings(const std::filesystem::path& file, const TimerSettings& settings) {
    json_file::write_atomic(file, timer_settings_to_json(settings));
}

}  // namespace qv::timers
