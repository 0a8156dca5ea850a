/*
 * Validates, loads and saves the communication defaults: two switches and six hour values. Tables
 * of member pointers drive both to_json and validation, so both walk the same keys in the same
 * order. Validation starts from COMMUNICATION_DEFAULTS, overwrites each key present and throws
 * ValidationError at the first bad one. Loading and saving go through settings_file with CHECKED
 * and AS_JSON. resolve_default_hours maps a communication type to hours.
 */
#include "communications/communication_defaults.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/app_paths.h"
#include "common/decimal.h"
#include "common/errors.h"
#include "common/settings_file.h"

namespace qv::communication_defaults {

namespace {

using nlohmann::json;
using workflow_validation::NumericInput;

struct BooleanKey {
    const char* name;
    // A member pointer lets one loop read or write each field by its key.
    bool CommunicationDefaults::*field;
};

struct HoursKey {
    const char* name;
    double CommunicationDefaults::*field;
};

// Validation order: the switches first, then the hours; the first failure is reported.
constexpr std::array<BooleanKey, 2> BOOLEAN_KEYS = {{
    {"call_use_actual_duration", &CommunicationDefaults::call_use_actual_duration},
    {"meeting_use_actual_duration", &CommunicationDefaults::meeting_use_actual_duration},
}};

constexpr std::array<HoursKey, 6> HOURS_KEYS = {{
    {"email_default_hours", &CommunicationDefaults::email_default_hours},
    {"text_default_hours", &CommunicationDefaults::text_default_hours},
    {"call_default_hours", &CommunicationDefaults::call_default_hours},
    {"call_minimum_hours", &CommunicationDefaults::call_minimum_hours},
    {"meeting_default_hours", &CommunicationDefaults::meeting_default_hours},
    {"meeting_minimum_hours", &CommunicationDefaults::meeting_minimum_hours},
}};

// A finite real number from a number, numeric text or a boolean (1 or 0); nullopt otherwise.
// Goes through double on purpose: these are plain real numbers, not exact amounts.
std::optional<double> to_real(const NumericInput& value) {
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? 1.0 : 0.0;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*integer);
    }
    std::optional<double> real;
    if (const auto* number = std::get_if<double>(&value)) {
        real = *number;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        // Text is trimmed first; text that does not parse as a Decimal gives nullopt.
        std::optional<Decimal> parsed = Decimal::parse(workflow_validation::trim_whitespace(*text));
        if (parsed) {
            real = parsed->to_double();
        }
    }
    // NaN and infinities are refused, so they never reach the range check.
    if (!real || !std::isfinite(*real)) {
        return std::nullopt;
    }
    return real;
}

// Two decimals, halves away from zero, from the shortest text of the double (0.125 -> 0.13).
double round_hours(double value) {
    // Rounding the decimal text rather than the binary value makes 1.005 give 1.01.
    return Decimal::from_double(value)->quantize(-2).to_double();
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// The settings file's rules and form.
const auto CHECKED = [](const json& settings) { return validate_communication_defaults(settings); };
const auto AS_JSON = [](const CommunicationDefaults& settings) {
    json value;
    to_json(value, settings);
    return value;
};

}  // namespace

void to_json(json& out, const CommunicationDefaults& settings) {
    out = json::object();
    for (const BooleanKey& key : BOOLEAN_KEYS) {
        // Fields are written in table order; the key order in the file is still sorted by the JSON
        // object.
        out[key.name] = settings.*key.field;
    }
    for (const HoursKey& key : HOURS_KEYS) {
        out[key.name] = settings.*key.field;
    }
}

void from_json(const json& in, CommunicationDefaults& settings) {
    // Refused input throws ValidationError here too.
    settings = validate_communication_defaults(in);
}

std::filesystem::path get_communication_defaults_file() {
    return app_paths::get_app_data_directory() / COMMUNICATION_DEFAULTS_FILENAME;
}

CommunicationDefaults validate_communication_defaults(const json& settings) {
    if (!settings.is_object()) {
        throw ValidationError("Communication defaults must be a settings object.");
    }
    // Missing keys keep their defaults, so an empty object gives COMMUNICATION_DEFAULTS.
    CommunicationDefaults result = COMMUNICATION_DEFAULTS;
    for (const BooleanKey& key : BOOLEAN_KEYS) {
        auto found = settings.find(key.name);
        if (found == settings.end()) {
            continue;
        }
        // The switches must be real booleans, although the hour values below accept booleans as 1
        // or 0.
        if (!found->is_boolean()) {
            throw ValidationError(std::string(key.name) + " must be true or false.");
        }
        result.*key.field = found->get<bool>();
    }
    for (const HoursKey& key : HOURS_KEYS) {
        auto found = settings.find(key.name);
        if (found == settings.end()) {
            continue;
        }
        std::optional<double> hours = to_real(workflow_validation::numeric_input_from_json(*found));
        if (!hours) {
            throw ValidationError(std::string(key.name) + " must be numeric.");
        }
        // The range is checked before rounding, so 24.004 is refused although it would round to
        // 24.00.
        if (*hours < 0.0 || *hours > 24.0) {
            throw ValidationError(std::string(key.name) + " must be between 0 and 24 hours.");
        }
        // Stored rounded: 0.333 becomes 0.33.
        result.*key.field = round_hours(*hours);
    }
    return result;
}

CommunicationDefaults validate_communication_defaults(const CommunicationDefaults& settings) {
    // Passing a struct through its JSON form applies the same rules, so an out-of-range field
    // throws.
    return validate_communication_defaults(AS_JSON(settings));
}

CommunicationDefaults load_communication_defaults() noexcept {
    // The path function is passed itself, so the data folder is asked for only when loading runs.
    return settings_file::load(get_communication_defaults_file, CHECKED, COMMUNICATION_DEFAULTS);
}

CommunicationDefaults save_communication_defaults(const json& settings) {
    return settings_file::save(get_communication_defaults_file, settings, CHECKED, AS_JSON);
}

CommunicationDefaults save_communication_defaults(const CommunicationDefaults& settings) {
    return save_communication_defaults(AS_JSON(settings));
}

double resolve_default_hours(std::string_view communication_type, const NumericInput& actual_duration,
                             const std::optional<CommunicationDefaults>& settings) {
    // Passed settings are validated again, so a struct holding 30 hours throws here.
    const CommunicationDefaults defaults =
        validate_communication_defaults(settings ? *settings : load_communication_defaults());
    // Matching ignores case and surrounding blanks: " Phone Call " becomes "call".
    std::string type = lower_ascii(workflow_validation::trim_whitespace(communication_type));
    if (type == "phone call") {
        type = "call";
    } else if (type == "calendar") {
        type = "meeting";
    } else if (type == "sms") {
        type = "text";
    }
    if (type == "email") {
        return defaults.email_default_hours;
    }
    if (type == "text") {
        return defaults.text_default_hours;
    }
    if (type != "call" && type != "meeting") {
        // The message quotes the type as the caller gave it, before trimming or aliasing.
        throw ValidationError("No communication default exists for: " + std::string(communication_type));
    }
    const bool call = type == "call";
    const bool use_actual = call ? defaults.call_use_actual_duration : defaults.meeting_use_actual_duration;
    const double default_hours = call ? defaults.call_default_hours : defaults.meeting_default_hours;
    const double minimum = call ? defaults.call_minimum_hours : defaults.meeting_minimum_hours;

    std::optional<double> actual = to_real(actual_duration);
    // A negative or non-numeric actual duration counts as absent, so the default hours apply.
    if (actual && *actual < 0.0) {
        actual.reset();
    }
    const double proposal = use_actual && actual ? *actual : default_hours;
    // The minimum is applied in every case: a call using its actual duration of 0.1 with a minimum
    // of 0.25 gives 0.25.
    return round_hours(std::max(proposal, minimum));
}

}  // namespace qv::communication_defaults
