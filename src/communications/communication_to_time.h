#pragma once
// Turning a captured communication into a billable time entry: the entry type and date it
// yields, the look-ups that keep a communication (or an Outlook e-mail) from being billed twice,
// and the conversion itself. Nothing here begins, commits or rolls back.
#include <optional>
#include <string>
#include <string_view>

#include "records/workflow_validation.h"

namespace SQLite {
class Database;
}

namespace qv::communication_to_time {

inline constexpr std::string_view COMMUNICATION_NOT_FOUND = "Communication not found";
inline constexpr std::string_view ALREADY_HAS_TIME_ENTRY = "This communication already has a time entry";

// A time entry found for a communication, with the name of its case (null when the case row is
// gone). `hours` is the stored value as it is.
struct ExistingTimeEntry {
    long long id = 0;
    long long case_id = 0;
    std::optional<std::string> case_name{};
    std::string date{};
    std::string type{};
    workflow_validation::NumericInput hours{};
    std::optional<std::string> memo{};

    bool operator==(const ExistingTimeEntry&) const = default;
};

// "email" -> "Email", "sms" -> "Text", "call"/"phone" -> "Phone Call", "calendar"/"meeting" ->
// "Meeting", in any letter case; anything else (empty included) -> "Other".
std::string communication_source_to_entry_type(std::string_view source);

// The entry date "MM-dd-yyyy" of a communication timestamp: the date written in an ISO 8601 date
// or date-time ("Z" read as "+00:00"; no shift to local time), else a leading "MM-dd-yyyy" or
// "yyyy-MM-dd"; empty or unreadable text gives today's local date.
std::string communication_timestamp_to_entry_date(std::string_view timestamp);

// The entry made from this communication (the highest id when there are several).
std::optional<ExistingTimeEntry> get_time_entry_by_communication_id(SQLite::Database& db,
                                                                    long long communication_id);

// For source exactly "email" and a non-empty external id: the entry logged for that Outlook item
// (highest id when several). Any other source or an empty id gives nullopt without a query.
std::optional<ExistingTimeEntry> get_time_entry_by_source_external_id(SQLite::Database& db,
                                                                      std::string_view source,
                                                                      std::string_view external_id);

// Inserts a time entry for the case from the communication and marks the communication billed
// with the entry's case, memo and hours; returns the new entry's id.
//
// Hours that are null or exactly "" take the default for the entry type and the communication's
// stored duration (communication_defaults::resolve_default_hours); either way they must be
// billable hours (more than 0, at most 24, two decimals).
//
// Failures, checked before anything is written: ValidationError COMMUNICATION_NOT_FOUND;
// ConstraintError ALREADY_HAS_TIME_ENTRY when an entry exists for the communication or for the
// same Outlook e-mail (also when another connection logs that e-mail first);
// ValidationError "No communication default exists for: Other" when no hours are given for an
// entry of type "Other"; ValidationError "Hours must be a number greater than 0 and no more than
// 24.". Other SQLite failures (an unknown case) propagate as SQLite::Exception.
long long create_time_entry_from_communication(
    SQLite::Database& db, long long communication_id, long long case_id,
    const workflow_validation::NumericInput& hours = std::monostate{},
    const std::string& memo = std::string());

}  // namespace qv::communication_to_time
