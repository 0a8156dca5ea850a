#pragma once
// Captured communications: the normalized record handed to storage, the providers that turn an
// Outlook e-mail, an Outlook calendar item or a phone item into that record, the repository that
// holds every statement on `communications`, and the service that de-duplicates captures by
// source and external identifier.
//
// Nothing here begins, commits or rolls back, and nothing keeps state between calls: every
// operation works on the connection it is given, from whichever thread owns that connection.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/iso8601.h"
#include "records/workflow_validation.h"

namespace SQLite {
class Database;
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

// ---- Date-times and durations ----------------------------------------------------------------

// A date-time from text: trimmed, every "Z" read as "+00:00", then the first that fits of an
// ISO 8601 date or date-time (with its offset when one is written), the first ten characters as
// year-month-day, or the first ten characters as month-day-year (both at midnight, no offset).
// Empty or unreadable text gives nullopt.
std::optional<iso8601::DateTime> parse_datetime(std::string_view value);

// Hours from start to end, rounded to two decimals (ties to even); nullopt when either is empty
// or unreadable, or when the end is not after the start. No upper bound. Throws PayloadError
// INCOMPARABLE_START_END when exactly one of the two carries a UTC offset.
std::optional<double> calculate_duration_hours(std::string_view start, std::string_view end);

// ---- Providers -------------------------------------------------------------------------------

// Turns a source-specific payload (a JSON object whose values are text, numbers or null; a
// missing key and a null value are alike) into a CommunicationContext. Every failure is a
// PayloadError carrying one of the messages above.
class CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "";

    virtual ~CommunicationProvider() = default;

    virtual std::string_view source_name() const { return SOURCE_NAME; }
    virtual void validate_payload(const nlohmann::json& payload) const = 0;
    // The normalized values; `source` is left empty unless the payload decides it.
    virtual CommunicationContext normalize_payload(const nlohmann::json& payload) const = 0;
    // Validates, normalizes and sets `source` to source_name().
    virtual CommunicationContext create_communication_context(const nlohmann::json& payload) const;
};

// An Outlook e-mail: "sender" and "outlook_entry_id" required; optional "timestamp", "memo",
// "duration", "linked_case_id" or "case_id", "billing_status".
class OutlookProvider : public CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "email";

    std::string_view source_name() const override { return SOURCE_NAME; }
    void validate_payload(const nlohmann::json& payload) const override;
    CommunicationContext normalize_payload(const nlohmann::json& payload) const override;
};

// An Outlook calendar item: "external_id" or "outlook_event_id", "title" or "subject", "start" or
// "start_datetime" required; optional "end" or "end_datetime", "organizer" or "sender",
// "location", "memo", "duration", "linked_case_id" or "case_id", "billing_status".
class CalendarProvider : public CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "calendar";

    std::string_view source_name() const override { return SOURCE_NAME; }
    void validate_payload(const nlohmann::json& payload) const override;
    CommunicationContext normalize_payload(const nlohmann::json& payload) const override;
};

// A phone item (a mobile intake row): "source" one of ALLOWED_SOURCES in any letter case, and at
// least one of "sender", "contact", "phone_number", "title", "external_id". The stored source
// is the lower-cased one with "text" stored as "sms"; the billing status is always "unbilled".
class MobileProvider : public CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "mobile";
    static constexpr std::array<std::string_view, 6> ALLOWED_SOURCES = {"sms",  "call",  "note",
                                                                        "text", "photo", "voice_note"};

    std::string_view source_name() const override { return SOURCE_NAME; }
    void validate_payload(const nlohmann::json& payload) const override;
    CommunicationContext normalize_payload(const nlohmann::json& payload) const override;
    // As the base, but the source comes from the payload.
    CommunicationContext create_communication_context(const nlohmann::json& payload) const override;
};

// ---- Repository ------------------------------------------------------------------------------

inline constexpr std::string_view UNLINKED_CASE_FILTER = "__unlinked__";
inline constexpr std::int64_t DEFAULT_LIST_LIMIT = 100;

// What list_communications selects; every filter applies only when given.
struct CommunicationListQuery {
    std::int64_t limit = DEFAULT_LIST_LIMIT;
    // UNLINKED_CASE_FILTER: only rows without a case; any other value: rows linked to that case
    // (an id, or its text).
    std::optional<std::variant<long long, std::string>> linked_case_id{};
    std::optional<std::string> billing_status{};  // empty text: no filter
    std::optional<std::string> source{};          // empty text: no filter
    // Matched with LIKE against "%" + text + "%" in sender, contact, memo, external id, source,
    // direction, timestamp and case name: ASCII letters ignore case, and "%" and "_" typed in
    // the text act as wildcards. Empty text: no filter.
    std::optional<std::string> search_text{};
};

// Every statement on `communications`, over the caller's connection. Cheap to copy; never
// commits or rolls back. SQLite failures propagate as SQLite::Exception.
class CommunicationRepository {
public:
    explicit CommunicationRepository(SQLite::Database& db) : db_(&db) {}

    // Inserts the context; created_at and updated_at take their defaults. Returns the new id.
    long long create_communication(const CommunicationContext& context) const;

    // Exact, case-sensitive equality on both columns.
    std::optional<CommunicationRecord> get_communication_by_source_external_id(
        std::string_view source, std::string_view external_id) const;

    std::optional<DetailedCommunicationRecord> get_communication_by_id(long long communication_id) const;

    // Newest first: by timestamp (created_at where the timestamp is null) as text, then by id,
    // both descending; at most query.limit rows.
    std::vector<CommunicationListRow> list_communications(const CommunicationListQuery& query = {}) const;

    // Distinct sources that are neither null nor empty, ascending.
    std::vector<std::string> get_communication_sources() const;

    // The update statements set updated_at as well; each returns whether the row exists.
    bool update_communication(long long communication_id, std::optional<long long> linked_case_id,
                              const std::optional<std::string>& memo,
                              std::string_view billing_status = DEFAULT_BILLING_STATUS,
                              std::optional<double> duration = std::nullopt) const;
    bool update_linked_case(long long communication_id, std::optional<long long> case_id) const;
    bool update_billing_status(long long communication_id, std::string_view billing_status) const;

private:
    SQLite::Database* db_;
};

// ---- Service ---------------------------------------------------------------------------------

struct CreateOrGetResult {
    // The stored row. A new row is read back with its case name; an existing row is returned as
    // found, without case name. When a new row cannot be read back only `id` is set.
    DetailedCommunicationRecord record;
    bool created = false;
};

class CommunicationService {
public:
    explicit CommunicationService(CommunicationRepository repository) : repository_(repository) {}

    // Validates the context (ValidationError SOURCE_REQUIRED or INVALID_BILLING_STATUS). A context
    // with a non-empty external id that is already stored under the same source returns that
    // row unchanged with created = false, also when another connection inserts it between the
    // look-up and the insert. Anything else inserts a new row: items without an external id are
    // never merged.
    CreateOrGetResult create_or_get_communication(const CommunicationContext& context) const;

private:
    CommunicationRepository repository_;
};

// ---- Application-level operations over the caller's connection ------------------------------

CommunicationRepository get_communication_repository(SQLite::Database& db);
CommunicationService get_communication_service(SQLite::Database& db);

CreateOrGetResult create_or_get_communication(SQLite::Database& db, const CommunicationContext& context);

std::optional<CommunicationRecord> get_communication_by_source_external_id(SQLite::Database& db,
                                                                           std::string_view source,
                                                                           std::string_view external_id);
std::optional<DetailedCommunicationRecord> get_communication_by_id(SQLite::Database& db,
                                                                   long long communication_id);
std::vector<CommunicationListRow> list_communications(SQLite::Database& db,
                                                      const CommunicationListQuery& query = {});
std::vector<std::string> get_communication_sources(SQLite::Database& db);

// No check of its own: the foreign key refuses an unknown case (SQLite::Exception, constraint).
bool update_communication_linked_case(SQLite::Database& db, long long communication_id,
                                      std::optional<long long> case_id);

// A status outside BILLING_STATUSES throws ValidationError INVALID_BILLING_STATUS before any SQL.
bool update_communication_billing_status(SQLite::Database& db, long long communication_id,
                                         std::string_view billing_status);
bool update_communication(SQLite::Database& db, long long communication_id,
                          std::optional<long long> linked_case_id, const std::optional<std::string>& memo,
                          std::string_view billing_status = DEFAULT_BILLING_STATUS,
                          std::optional<double> duration = std::nullopt);

}  // namespace qv::communication_framework
