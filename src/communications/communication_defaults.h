#pragma once
// Default hours proposed when a communication becomes a time entry, kept in
// "communication_defaults.json" in the application data folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workflow_validation.h"

namespace qv::communication_defaults {

// One field per key of the settings file; hours are kept rounded to two decimals.
struct CommunicationDefaults {
    double email_default_hours = 0.1;
    double text_default_hours = 0.1;
    bool call_use_actual_duration = true;
    double call_default_hours = 0.1;
    double call_minimum_hours = 0.1;
    bool meeting_use_actual_duration = true;
    double meeting_default_hours = 0.1;
    double meeting_minimum_hours = 0.0;

    friend bool operator==(const CommunicationDefaults&, const CommunicationDefaults&) = default;
};

// The built-in defaults.
inline constexpr CommunicationDefaults COMMUNICATION_DEFAULTS{};

inline constexpr std::string_view COMMUNICATION_DEFAULTS_FILENAME = "communication_defaults.json";

// The object with the eight keys, as written to the file.
void to_json(nlohmann::json& out, const CommunicationDefaults& settings);
// Reads through validate_communication_defaults (throws ValidationError).
void from_json(const nlohmann::json& in, CommunicationDefaults& settings);

// The settings file in the application data folder (the folder is created).
std::filesystem::path get_communication_defaults_file();

// Complete, validated settings from an object: missing keys take the built-in defaults, other
// keys are dropped, hours are rounded to two decimals. The first broken rule throws
// ValidationError ("<key> must be true or false.", "<key> must be numeric.",
// "<key> must be between 0 and 24 hours.", "Communication defaults must be a settings object.").
CommunicationDefaults validate_communication_defaults(const nlohmann::json& settings);
CommunicationDefaults validate_communication_defaults(const CommunicationDefaults& settings);

// The saved settings, or the built-in defaults when the file is missing, unreadable or invalid.
// Never throws and never changes the file.
CommunicationDefaults load_communication_defaults() noexcept;

// Validates (nothing is written on failure), writes "communication_defaults.tmp" and atomically
// replaces the file; returns what was written. Throws ValidationError or FileError.
CommunicationDefaults save_communication_defaults(const nlohmann::json& settings);
CommunicationDefaults save_communication_defaults(const CommunicationDefaults& settings);

// The hours proposed for a communication type ("Email", "Text"/"SMS", "Call"/"Phone Call",
// "Meeting"/"Calendar", in any letter case). For calls and meetings the actual duration (a
// number or numeric text; absent, unreadable or negative means none) is used when enabled,
// and the minimum applies; the result is rounded to two decimals. Settings default to the
// saved ones and are validated either way. Any other type throws ValidationError
// "No communication default exists for: <type>".
double resolve_default_hours(std::string_view communication_type,
                             const workflow_validation::NumericInput& actual_duration = std::monostate{},
                             const std::optional<CommunicationDefaults>& settings = std::nullopt);

}  // namespace qv::communication_defaults
