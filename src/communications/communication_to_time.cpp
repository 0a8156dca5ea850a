/*
 * Turns a stored communication into a time entry by deriving the entry's type, date and hours, and
 * refuses a second entry for the same communication or Outlook e-mail. It then inserts the entry
 * and marks the communication billed through the communication framework. Dates are read by a full
 * ISO 8601 parse first, then from a leading date in either of two layouts, and otherwise fall back
 * to today's local date; every result is written as MM-dd-yyyy. Both look-ups share one SELECT
 * prefix and one row reader, so their column order must match. The insert and the billing update
 * are separate statements on the caller's connection.
 */
#include "communications/communication_to_time.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDate>
#include <algorithm>
#include <array>
#include <cstdio>

#include "common/errors.h"
#include "common/iso8601.h"
#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"

namespace qv::communication_to_time {

namespace {

using workflow_validation::NumericInput;

// Only A to Z are lowered; other bytes, non-ASCII included, pass through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// Month, day, then a zero-padded four-digit year: the layout of every entry date produced here.
std::string entry_date(int year, int month, int day) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d-%02d-%04d", month, day, year);
    return buffer.data();
}

std::string today() {
    QDate date = QDate::currentDate();
    return entry_date(date.year(), date.month(), date.day());
}

// The caller must keep position + count within text; leading_date checks the length before any
// call.
bool digits_at(std::string_view text, std::size_t position, std::size_t count) {
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Assumes digits_at already confirmed every character in the range is a digit.
int number_at(std::string_view text, std::size_t position, std::size_t count) {
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A leading "MM-dd-yyyy" or "yyyy-MM-dd" with two-digit month and day and a real date, as the
// entry date. The stored form "yyyy-MM-dd HH:mm:ss" starts with the second and needs no case of
// its own.
std::optional<std::string> leading_date(std::string_view text) {
    // Fewer than 10 characters cannot hold either layout, and this check keeps indexes 0 to 9 in
    // range below.
    if (text.size() < 10) {
        return std::nullopt;
    }
    // The two layouts exclude each other: a dash at index 2 makes the four-digit year check at 0
    // fail. A month-first text with month 13 fails is_valid_date and, failing the second test too,
    // gives nullopt.
    if (text[2] == '-' && text[5] == '-' && digits_at(text, 0, 2) && digits_at(text, 3, 2) &&
        digits_at(text, 6, 4)) {
        int month = number_at(text, 0, 2);
        int day = number_at(text, 3, 2);
        int year = number_at(text, 6, 4);
        if (iso8601::is_valid_date(year, month, day)) {
            return entry_date(year, month, day);
        }
    }
    if (text[4] == '-' && text[7] == '-' && digits_at(text, 0, 4) && digits_at(text, 5, 2) &&
        digits_at(text, 8, 2)) {
        int year = number_at(text, 0, 4);
        int month = number_at(text, 5, 2);
        int day = number_at(text, 8, 2);
        if (iso8601::is_valid_date(year, month, day)) {
            return entry_date(year, month, day);
        }
    }
    return std::nullopt;
}

// Reads only the first row, in the column order of EXISTING_ENTRY_COLUMNS. Case name (from the
// LEFT JOIN) and memo stay nullopt when null.
std::optional<ExistingTimeEntry> first_entry(SQLite::Statement& query) {
    if (!query.executeStep()) {
        return std::nullopt;
    }
    ExistingTimeEntry entry;
    entry.id = query.getColumn(0).getInt64();
    entry.case_id = query.getColumn(1).getInt64();
    if (!query.getColumn(2).isNull()) {
        entry.case_name = query.getColumn(2).getString();
    }
    entry.date = query.getColumn(3).getString();
    entry.type = query.getColumn(4).getString();
    entry.hours = workflow_validation::stored_numeric_input(query.getColumn(5));
    if (!query.getColumn(6).isNull()) {
        entry.memo = query.getColumn(6).getString();
    }
    return entry;
}

// The trailing space lets callers append the WHERE clause directly.
constexpr const char* EXISTING_ENTRY_COLUMNS =
    "SELECT t.id, t.case_id, c.name, t.date, t.type, t.hours, t.memo "
    "FROM time_entries t LEFT JOIN cases c ON c.id = t.case_id ";

// Only monostate or an empty string count as missing; any other text, " " included, goes to
// validation as given.
bool is_missing(const NumericInput& hours) {
    if (std::holds_alternative<std::monostate>(hours)) {
        return true;
    }
    const auto* text = std::get_if<std::string>(&hours);
    return text && text->empty();
}

}  // namespace

// The whole lowered text is compared, so "E-mail" or " email" map to "Other".
std::string communication_source_to_entry_type(std::string_view source) {
    std::string lowered = lower_ascii(source);
    if (lowered == "email") {
        return "Email";
    }
    if (lowered == "sms") {
        return "Text";
    }
    if (lowered == "call" || lowered == "phone") {
        return "Phone Call";
    }
    if (lowered == "calendar" || lowered == "meeting") {
        return "Meeting";
    }
    return "Other";
}

std::string communication_timestamp_to_entry_date(std::string_view timestamp) {
    if (timestamp.empty()) {
        return today();
    }
    std::string text;
    text.reserve(timestamp.size());
    // Every 'Z' is rewritten, not just a trailing one; leading_date below still receives the
    // original text.
    for (char c : timestamp) {
        if (c == 'Z') {
            text += "+00:00";
        } else {
            text += c;
        }
    }
    // The date as written: an offset is not applied, so an evening call in New York keeps its day.
    if (auto parsed = iso8601::parse_datetime(text)) {
        return entry_date(parsed->date.year, parsed->date.month, parsed->date.day);
    }
    // Text iso8601 rejects, such as one starting with a month-first date, can still yield its
    // leading date.
    if (auto leading = leading_date(timestamp)) {
        return *leading;
    }
    return today();
}

std::optional<ExistingTimeEntry> get_time_entry_by_communication_id(SQLite::Database& db,
                                                                    long long communication_id) {
    SQLite::Statement query(
        db, std::string(EXISTING_ENTRY_COLUMNS) + "WHERE t.communication_id = ? ORDER BY t.id DESC LIMIT 1");
    query.bind(1, static_cast<std::int64_t>(communication_id));
    return first_entry(query);
}

std::optional<ExistingTimeEntry> get_time_entry_by_source_external_id(SQLite::Database& db,
                                                                      std::string_view source,
                                                                      std::string_view external_id) {
    // Only e-mail entries store the external id in outlook_entry_id (see the insert below), so no
    // other source can match.
    if (source != "email" || external_id.empty()) {
        return std::nullopt;
    }
    SQLite::Statement query(
        db, std::string(EXISTING_ENTRY_COLUMNS) + "WHERE t.outlook_entry_id = ? ORDER BY t.id DESC LIMIT 1");
    query.bind(1, std::string(external_id));
    return first_entry(query);
}

long long create_time_entry_from_communication(SQLite::Database& db, long long communication_id,
                                               long long case_id, const NumericInput& hours,
                                               const std::string& memo) {
    namespace framework = communication_framework;

    // Order of failures: missing communication, existing entry, then hours validation, all before
    // the insert.
    std::optional<framework::DetailedCommunicationRecord> communication =
        framework::get_communication_by_id(db, communication_id);
    if (!communication) {
        throw ValidationError(std::string(COMMUNICATION_NOT_FOUND));
    }
    // An absent external id is passed as "", which makes the second look-up return without a
    // query.
    if (get_time_entry_by_communication_id(db, communication_id) ||
        get_time_entry_by_source_external_id(db, communication->source,
                                             communication->external_id.value_or(""))) {
        throw ConstraintError(std::string(ALREADY_HAS_TIME_ENTRY));
    }

    std::string type = communication_source_to_entry_type(communication->source);
    std::string date = communication_timestamp_to_entry_date(communication->timestamp.value_or(""));

    NumericInput checked_input = hours;
    // Defaults use the derived type and the stored duration; hours given explicitly bypass
    // defaults entirely.
    if (is_missing(hours)) {
        checked_input = communication_defaults::resolve_default_hours(type, communication->duration);
    }
    // Throws on invalid hours before anything is written.
    double billable = workflow_validation::validated_billable_hours(checked_input, "Hours");

    // An entry keeps who the communication was with: the sender, or the contact without one.
    std::optional<std::string> sender = communication->sender;
    if (!sender || sender->empty()) {
        sender = communication->contact;
    }
    std::optional<std::string> outlook_entry_id;
    if (communication->source == "email") {
        outlook_entry_id = communication->external_id;
    }

    SQLite::Statement insert(db,
                             "INSERT INTO time_entries (case_id, type, date, hours, memo, sender, "
                             "outlook_entry_id, communication_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, static_cast<std::int64_t>(case_id));
    insert.bind(2, type);
    insert.bind(3, date);
    insert.bind(4, billable);
    insert.bind(5, memo);
    if (sender) {
        insert.bind(6, *sender);
    } else {
        // bind with no value binds NULL for a missing sender.
        insert.bind(6);
    }
    if (outlook_entry_id) {
        insert.bind(7, *outlook_entry_id);
    } else {
        insert.bind(7);
    }
    insert.bind(8, static_cast<std::int64_t>(communication_id));
    try {
        insert.exec();
    } catch (const SQLite::Exception& e) {
        // The checks above and this insert are not atomic against other connections: the unique
        // Outlook item id is the last guard, and it means the same as the checks.
        if (e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) {
            throw ConstraintError(std::string(ALREADY_HAS_TIME_ENTRY));
        }
        throw;
    }
    // Read right after the insert, before update_communication runs its own statement.
    long long entry_id = db.getLastInsertRowid();

    // The entry already exists when this runs; whether both writes survive a failure here depends
    // on the caller's transaction.
    framework::update_communication(db, communication_id, case_id, memo, "billed", billable);
    return entry_id;
}

}  // namespace qv::communication_to_time
