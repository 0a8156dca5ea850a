/*
 * Reads and writes the beta settings file as JSON over a fixed set of defaults. Loading hands
 * checked_beta_settings and the defaults to settings_file::load. That check takes only the keys
 * the defaults have, so stored keys outside them are dropped. Saving merges the given values over
 * the defaults through beta_record and stamps the current version. Keys the caller passes are
 * kept, even ones the defaults lack.
 */
#include "app/beta_settings.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "common/errors.h"
#include "common/settings_file.h"

namespace qv::beta_settings {

using nlohmann::json;

namespace {

const std::set<std::string> TOUR_STATUSES = {"pending", "skipped", "completed"};
// The guided tour also allows "not-eligible", which is its default.
const std::set<std::string> GUIDED_TOUR_STATUSES = {"pending", "skipped", "completed", "not-eligible"};

// Whole numbers pass, fractions are cut toward zero, integer text is parsed; anything else
// (booleans included) is refused.
std::optional<long long> reminder_days(const json& value) {
    // Integers pass with no range check here; the caller enforces 1 to 90.
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        // Truncation cuts toward zero: 7.9 gives 7, and -0.5 gives 0, which the caller then
        // refuses. The 1e15 bound keeps the cast inside long long; NaN and infinity fail isfinite.
        double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 1e15) {
            return std::nullopt;
        }
        return static_cast<long long>(d);
    }
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // Whitespace is trimmed from both ends, so " 12\n" reads as 12. An empty or all-whitespace
        // string has no first character and is refused.
        auto first = text.find_first_not_of(" \t\r\n\f\v");
        auto last = text.find_last_not_of(" \t\r\n\f\v");
        if (first == std::string::npos) {
            return std::nullopt;
        }
        text = text.substr(first, last - first + 1);
        // One leading sign is allowed; a sign alone is refused. At most 15 digits keeps stoll far
        // from overflow, and "+07" gives 7.
        std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (i == text.size() || text.size() - i > 15) {
            return std::nullopt;
        }
        for (std::size_t j = i; j < text.size(); ++j) {
            if (text[j] < '0' || text[j] > '9') {
                return std::nullopt;
            }
        }
        return std::stoll(text);
    }
    return std::nullopt;
}

bool member_of(const json& value, const std::set<std::string>& allowed) {
    // Non-strings such as numbers or null are never members.
    return value.is_string() && allowed.count(value.get<std::string>()) > 0;
}

// The stored values over the defaults. A file of another version, a reminder interval outside
// 1 to 90 days or an unknown tour status is refused as a whole.
json checked_beta_settings(const json& parsed) {
    if (!parsed.is_object()) {
        throw ValidationError("Beta settings must be an object.");
    }
    auto version = parsed.find("version");
    // A float version such as 1.0 is not an integer in nlohmann and is refused.
    if (version == parsed.end() || !version->is_number_integer() ||
        version->get<long long>() != BETA_SETTINGS_VERSION) {
        throw ValidationError("Beta settings are of another version.");
    }
    json settings = default_beta_settings();
    // The loop runs over the defaults' keys, so an absent key keeps its default and an extra
    // stored key is ignored.
    for (auto& [key, value] : settings.items()) {
        if (auto it = parsed.find(key); it != parsed.end()) {
            value = *it;
        }
    }
    auto days = reminder_days(settings["backup_reminder_days"]);
    if (!days || *days < 1 || *days > 90) {
        throw ValidationError("Backup reminder days are out of range.");
    }
    // The value is stored normalised: the string "14" or 14.6 is written back as the integer 14.
    settings["backup_reminder_days"] = *days;
    if (!member_of(settings["tour_status"], TOUR_STATUSES) ||
        !member_of(settings["guided_tour_status"], GUIDED_TOUR_STATUSES)) {
        throw ValidationError("Tour status is unknown.");
    }
    return settings;
}

// What is saved: the given values over the defaults, at this version.
json beta_record(const json& settings) {
    // Starting from the defaults makes a partial object still save every key; a non-object saves
    // the defaults alone.
    json record = default_beta_settings();
    if (settings.is_object()) {
        for (auto& [key, value] : settings.items()) {
            record[key] = value;
        }
    }
    // Set after the merge, so a version the caller passes is always overwritten.
    record["version"] = BETA_SETTINGS_VERSION;
    return record;
}

}  // namespace

// Both loading and saving start from this object, so a key added here is read from files and
// written out.
json default_beta_settings() {
    return json{{"version", BETA_SETTINGS_VERSION},
                {"welcome_acknowledged", false},
                {"tour_status", "pending"},
                {"guided_tour_status", "not-eligible"},
                {"outlook_certificate_prompted", false},
                {"backup_reminders_enabled", true},
                {"backup_reminder_days", 7},
                {"last_backup_at", nullptr}};
}

json load_beta_settings(const std::filesystem::path& path) {
    return settings_file::load(path, checked_beta_settings, default_beta_settings());
}

json save_beta_settings(const std::filesystem::path& path, const json& settings) {
    // Non-ASCII characters are written as \u escapes.
    return settings_file::save(path, settings, beta_record, [](const json& record) { return record; }, true);
}

}  // namespace qv::beta_settings
