#pragma once
// The communication model: the billing statuses, the messages of refused input, the normalized
// record handed to storage, the stored rows and their list form, and the rows as JSON.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workflow_validation.h"

namespace SQLite {
class Statement;
}  // namespace SQLite

namespace qv::communication_framework {

// ---- Billing statuses ------------------------------------------------------------------------

// "unbilled": not yet turned into time; "billed": a time entry was made from it; "ignored":
// excluded from billing by the user.
inline constexpr std::array<std::string_view, 3> BILLING_STATUSES = {"unbilled", "billed", "ignored"};
inline constexpr std::string_view DEFAULT_BILLING_STATUS = "unbilled";

bool is_billing_status(std::string_view status) noexcept;

// ---- Messages --------------------------------------------------------------------------------

inline constexpr std::string_view MISSING_EMAIL_IDENTITY = "Missing sender or outlook_entry_id";
inline constexpr std::string_view MISSING_CALENDAR_EVENT_ID = "Missing calendar event id";
inline constexpr std::string_view MISSING_CALENDAR_TITLE = "Missing calendar title";
inline constexpr std::string_view MISSING_CALENDAR_START = "Missing calendar start datetime";
inline constexpr std::string_view UNSUPPORTED_MOBILE_SOURCE = "Unsupported mobile intake source";
inline constexpr std::string_view MISSING_MOBILE_IDENTITY =
    "Mobile intake item needs contact, title, or external id";
inline constexpr std::string_view INVALID_DURATION = "Duration must be a number between 0 and 24.";
inline constexpr std::string_view INVALID_CASE_ID = "Case id must be a whole number.";
inline constexpr std::string_view INCOMPARABLE_START_END =
    "Start and end must both carry a UTC offset or both leave it out.";
inline constexpr std::string_view PAYLOAD_NOT_OBJECT = "Communication payload must be a key-value object.";
inline constexpr std::string_view SOURCE_REQUIRED = "Communication source is required";
inline constexpr std::string_view INVALID_BILLING_STATUS = "Invalid billing status";

// ---- Records ---------------------------------------------------------------------------------

// The normalized communication handed to the service; absent fields are stored as null.
struct CommunicationContext {
    std::string source{};
    std::optional<std::string> external_id{};
    std::optional<std::string> sender{};
    std::optional<std::string> contact{};
    std::optional<std::string> timestamp{};
    std::optional<std::string> direction{};
    std::optional<double> duration{};  // hours, two decimals
    std::optional<long long> linked_case_id{};
    std::optional<std::string> memo{};
    std::string billing_status = std::string(DEFAULT_BILLING_STATUS);

    bool operator==(const CommunicationContext&) const = default;
};

// One stored row of `communications`. Stored rows may come from earlier releases or be made by
// hand, so every column but the key is read as it is, null included.
struct CommunicationRecord {
    long long id = 0;
    std::string source{};
    std::optional<std::string> external_id{};
    std::optional<std::string> sender{};
    std::optional<std::string> contact{};
    std::optional<std::string> timestamp{};  // as the source gave it, trimmed
    std::optional<std::string> direction{};
    // As stored: rows of earlier releases or edited by hand may hold text here.
    workflow_validation::NumericInput duration{};
    std::optional<long long> linked_case_id{};
    std::optional<std::string> memo{};
    std::optional<std::string> billing_status{};
    std::optional<std::string> created_at{};  // "YYYY-MM-DD HH:MM:SS", UTC
    std::optional<std::string> updated_at{};

    bool operator==(const CommunicationRecord&) const = default;
};

// A row with the name of its linked case: null when unlinked or when the case row is gone.
struct DetailedCommunicationRecord : CommunicationRecord {
    std::optional<std::string> case_name{};

    bool operator==(const DetailedCommunicationRecord&) const = default;
};

// The record with that case name.
DetailedCommunicationRecord with_case_name(const CommunicationRecord& record, std::optional<std::string> case_name);

// The record from a 13-column row selected in exactly the field order of CommunicationRecord
// (id, source, external_id, sender, contact, timestamp, direction, duration, linked_case_id,
// memo, billing_status, created_at, updated_at), read at the statement's current row.
CommunicationRecord communication_row_to_record(const SQLite::Statement& row);

// The record as a key-value object with the keys in field order; the detailed record places
// "case_name" after "linked_case_id". Absent values are null.
nlohmann::ordered_json communication_record_to_json(const CommunicationRecord& record);
nlohmann::ordered_json communication_record_to_json(const DetailedCommunicationRecord& record);

// One row of a communication list. The fields are declared in the row's positional order, which
// list readers rely on; ListRowPosition names the positions.
struct CommunicationListRow {
    long long id = 0;
    std::optional<std::string> timestamp{};
    std::string source{};
    std::optional<std::string> sender{};
    std::optional<std::string> contact{};
    std::optional<std::string> case_name{};
    std::optional<std::string> memo{};
    std::optional<std::string> billing_status{};
    std::optional<std::string> direction{};
    workflow_validation::NumericInput duration{};  // as stored
    std::optional<std::string> external_id{};
    std::optional<long long> linked_case_id{};

    bool operator==(const CommunicationListRow&) const = default;
};

enum ListRowPosition : int {
    LIST_ID = 0,
    LIST_TIMESTAMP = 1,
    LIST_SOURCE = 2,
    LIST_SENDER = 3,
    LIST_CONTACT = 4,
    LIST_CASE_NAME = 5,
    LIST_MEMO = 6,
    LIST_BILLING_STATUS = 7,
    LIST_DIRECTION = 8,
    LIST_DURATION = 9,
    LIST_EXTERNAL_ID = 10,
    LIST_LINKED_CASE_ID = 11,
    LIST_ROW_SIZE = 12,
};

// The row as an array of its twelve values in positional order (absent values are null).
nlohmann::json list_row_values(const CommunicationListRow& row);

}  // namespace qv::communication_framework
