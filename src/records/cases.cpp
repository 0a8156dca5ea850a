/*
 * Reads and writes cases and their time entries through one SQLite connection. Case text is
 * normalized and validated before every insert or update, and a duplicate-name failure is turned
 * into a ConstraintError. Removing a case or an entry also calls release_time_entry_source for
 * each communication the removed entries were made from. That release marks the communication
 * unbilled again and puts its phone intake item back to pending, but only when no remaining entry
 * still references it. These functions run their statements one at a time and leave any
 * transaction to the caller.
 */
#include "records/cases.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "common/database.h"
#include "common/errors.h"

namespace qv::cases {

namespace {

// Ends in a space so callers can append a WHERE or ORDER BY clause directly.
constexpr const char* CASE_ROW_COLUMNS = "SELECT id, name FROM cases ";

// Only a duplicate name counts as "already exists"; other constraint failures (a trigger, a
// NOT NULL rule) are ordinary database failures for the caller to report.
bool is_uniqueness_violation(const SQLite::Exception& e) {
    // The extended code separates UNIQUE failures from the other SQLITE_CONSTRAINT variants, which
    // share the primary code.
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
}

// Absent and whitespace-only values both become null; " Acme " becomes "Acme".
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string_view trimmed = workflow_validation::trim_whitespace(*value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// Column 0 is the id and column 1 the name, matching CASE_ROW_COLUMNS.
std::vector<CaseRow> read_case_rows(SQLite::Statement& query) {
    std::vector<CaseRow> rows;
    while (query.executeStep()) {
        rows.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString()});
    }
    return rows;
}

// Binds the seven editable fields to parameters 1-7 after checking the name.
void bind_case_fields(SQLite::Statement& statement, const CaseRecord& record) {
    // The name is checked after trimming, so "   " fails as a missing name.
    CaseRecord stored = normalized_case_record(record);
    if (stored.name.empty()) {
        throw ValidationError(std::string(CASE_NAME_REQUIRED));
    }
    statement.bind(1, stored.name);
    db::bind_optional(statement, 2, stored.client_name);
    db::bind_optional(statement, 3, stored.attorney_name);
    db::bind_optional(statement, 4, stored.law_firm_name);
    db::bind_optional(statement, 5, stored.docket_number);
    db::bind_optional(statement, 6, stored.case_start_date);
    db::bind_optional(statement, 7, stored.case_notes);
}

// Returns the number of changed rows; any other SQLite exception is rethrown as is.
int execute_case_write(SQLite::Statement& statement) {
    try {
        return statement.exec();
    } catch (const SQLite::Exception& e) {
        if (is_uniqueness_violation(e)) {
            throw ConstraintError(std::string(CASE_ALREADY_EXISTS));
        }
        throw;
    }
}

// Column order follows TIME_ENTRY_COLUMNS; hours keeps the stored value as numeric input instead
// of forcing a double.
TimeEntryRecord read_time_entry(SQLite::Statement& query) {
    TimeEntryRecord entry;
    entry.id = query.getColumn(0).getInt64();
    entry.case_id = query.getColumn(1).getInt64();
    entry.type = query.getColumn(2).getString();
    entry.date = query.getColumn(3).getString();
    entry.hours = workflow_validation::stored_numeric_input(query.getColumn(4));
    entry.memo = db::optional_text(query.getColumn(5));
    entry.invoice_id = db::optional_integer(query.getColumn(6));
    return entry;
}

constexpr const char* TIME_ENTRY_COLUMNS =
    "SELECT id, case_id, type, date, hours, memo, invoice_id FROM time_entries ";

}  // namespace

// The name is trimmed but never nulled, so the caller checks it for emptiness. Notes are not
// trimmed: only an empty string becomes null, and whitespace or line breaks inside them are kept.
CaseRecord normalized_case_record(const CaseRecord& record) {
    CaseRecord stored = record;
    stored.name = std::string(workflow_validation::trim_whitespace(record.name));
    stored.client_name = trimmed_or_null(record.client_name);
    stored.attorney_name = trimmed_or_null(record.attorney_name);
    stored.law_firm_name = trimmed_or_null(record.law_firm_name);
    stored.docket_number = trimmed_or_null(record.docket_number);
    stored.case_start_date = trimmed_or_null(record.case_start_date);
    if (stored.case_notes && stored.case_notes->empty()) {
        stored.case_notes.reset();
    }
    return stored;
}

std::vector<CaseRow> get_case_rows(SQLite::Database& db) {
    // The column's own (binary) collation: UTF-8 byte order is code-point order.
    SQLite::Statement query(db, std::string(CASE_ROW_COLUMNS) + "ORDER BY name, id");
    // The id breaks ties between equal names, so the order is stable.
    return read_case_rows(query);
}

std::vector<CaseRow> search_case_rows(SQLite::Database& db, std::string_view search) {
    // An empty search returns every case, in the same order as get_case_rows.
    if (search.empty()) {
        return get_case_rows(db);
    }
    SQLite::Statement query(db, std::string(CASE_ROW_COLUMNS) +
                                    "WHERE name LIKE :pattern COLLATE NOCASE"
                                    " OR client_name LIKE :pattern COLLATE NOCASE"
                                    " OR attorney_name LIKE :pattern COLLATE NOCASE"
                                    " OR law_firm_name LIKE :pattern COLLATE NOCASE"
                                    " OR docket_number LIKE :pattern COLLATE NOCASE"
                                    " ORDER BY name, id");
    // One named parameter serves all five columns. Searching "smith" binds "%smith%", which
    // matches "Smithers"; SQLite's NOCASE folds only ASCII letters.
    query.bind(":pattern", "%" + std::string(search) + "%");
    return read_case_rows(query);
}

// Columns are returned as stored, with no normalization on the way out.
std::optional<CaseRecord> get_case_record(SQLite::Database& db, long long case_id) {
    SQLite::Statement query(db,
                            "SELECT id, name, client_name, attorney_name, law_firm_name, docket_number, "
                            "case_start_date, case_notes FROM cases WHERE id = ?");
    query.bind(1, static_cast<std::int64_t>(case_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    CaseRecord record;
    record.id = query.getColumn(0).getInt64();
    record.name = query.getColumn(1).getString();
    record.client_name = db::optional_text(query.getColumn(2));
    record.attorney_name = db::optional_text(query.getColumn(3));
    record.law_firm_name = db::optional_text(query.getColumn(4));
    record.docket_number = db::optional_text(query.getColumn(5));
    record.case_start_date = db::optional_text(query.getColumn(6));
    record.case_notes = db::optional_text(query.getColumn(7));
    return record;
}

long long insert_case(SQLite::Database& db, const CaseRecord& record) {
    SQLite::Statement statement(db,
                                "INSERT INTO cases (name, client_name, attorney_name, law_firm_name, "
                                "docket_number, case_start_date, case_notes) VALUES (?, ?, ?, ?, ?, ?, ?)");
    bind_case_fields(statement, record);
    execute_case_write(statement);
    // The row id is read right after the insert on the same connection, so it belongs to this
    // insert.
    return db.getLastInsertRowid();
}

// false when no case has that id; the id is bound after the seven fields, at parameter 8.
bool update_case(SQLite::Database& db, long long case_id, const CaseRecord& record) {
    SQLite::Statement statement(db,
                                "UPDATE cases SET name = ?, client_name = ?, attorney_name = ?, "
                                "law_firm_name = ?, docket_number = ?, case_start_date = ?, case_notes = ? "
                                "WHERE id = ?");
    bind_case_fields(statement, record);
    statement.bind(8, static_cast<std::int64_t>(case_id));
    return execute_case_write(statement) > 0;
}

bool remove_case(SQLite::Database& db, long long case_id) {
    // The case's entries go with it; what they were made from becomes billable again.
    std::vector<long long> sources;
    // Read before the delete, while the case's entries still exist to be queried.
    SQLite::Statement made_from(db,
                                "SELECT DISTINCT communication_id FROM time_entries "
                                "WHERE case_id = ? AND communication_id IS NOT NULL");
    made_from.bind(1, static_cast<std::int64_t>(case_id));
    while (made_from.executeStep()) {
        sources.push_back(made_from.getColumn(0).getInt64());
    }
    SQLite::Statement statement(db, "DELETE FROM cases WHERE id = ?");
    statement.bind(1, static_cast<std::int64_t>(case_id));
    const bool removed = statement.exec() > 0;
    // Sources are released only when a case was actually deleted, and each release checks again
    // for other entries that reference it.
    if (removed) {
        for (const long long communication_id : sources) {
            release_time_entry_source(db, communication_id);
        }
    }
    return removed;
}

int count_case_invoices(SQLite::Database& db, long long case_id) {
    SQLite::Statement query(db, "SELECT COUNT(id) FROM invoices WHERE case_id = ?");
    query.bind(1, static_cast<std::int64_t>(case_id));
    // COUNT always yields one row, so the step's result is not checked; a missing case gives 0.
    query.executeStep();
    return query.getColumn(0).getInt();
}

// Stored hours that fail validation become nullopt instead of throwing, so a bad row can still be
// read and shown.
std::optional<double> stored_billable_hours(const workflow_validation::NumericInput& hours) {
    try {
        return workflow_validation::validated_billable_hours(hours, "Stored hours");
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

// For "03-15-2024", substr(date, 7, 4) gives "2024", substr(date, 1, 2) gives "03" and
// substr(date, 4, 2) gives "15", so years sort before months and days; the id breaks ties within a
// day.
std::vector<TimeEntryRecord> get_time_entries_for_case(SQLite::Database& db, long long case_id) {
    // The stored text is "MM-dd-yyyy": ordered by its year, month and day, not as text.
    SQLite::Statement query(db, std::string(TIME_ENTRY_COLUMNS) +
                                    "WHERE case_id = ? ORDER BY substr(date, 7, 4), substr(date, 1, 2), "
                                    "substr(date, 4, 2), id");
    query.bind(1, static_cast<std::int64_t>(case_id));
    std::vector<TimeEntryRecord> entries;
    while (query.executeStep()) {
        entries.push_back(read_time_entry(query));
    }
    return entries;
}

std::optional<TimeEntryRecord> get_time_entry(SQLite::Database& db, long long entry_id, long long case_id) {
    // Matching case_id as well means an entry that belongs to another case gives nullopt.
    SQLite::Statement query(db, std::string(TIME_ENTRY_COLUMNS) + "WHERE id = ? AND case_id = ?");
    query.bind(1, static_cast<std::int64_t>(entry_id));
    query.bind(2, static_cast<std::int64_t>(case_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return read_time_entry(query);
}

// Binds the values as given with no validation here; communication_id and invoice_id are not set
// by this insert.
long long insert_time_entry(SQLite::Database& db, const NewTimeEntry& entry) {
    SQLite::Statement statement(db,
                                "INSERT INTO time_entries (case_id, type, date, hours, memo) "
                                "VALUES (?, ?, ?, ?, ?)");
    statement.bind(1, static_cast<std::int64_t>(entry.case_id));
    statement.bind(2, entry.type);
    statement.bind(3, entry.date);
    statement.bind(4, entry.hours);
    statement.bind(5, entry.memo);
    statement.exec();
    return db.getLastInsertRowid();
}

// Leaves case_id, invoice_id and communication_id unchanged; false when no entry has that id.
bool update_time_entry(SQLite::Database& db, long long entry_id, const std::string& type,
                       const std::string& date, double hours, const std::string& memo) {
    SQLite::Statement statement(
        db, "UPDATE time_entries SET type = ?, date = ?, hours = ?, memo = ? WHERE id = ?");
    statement.bind(1, type);
    statement.bind(2, date);
    statement.bind(3, hours);
    statement.bind(4, memo);
    statement.bind(5, static_cast<std::int64_t>(entry_id));
    return statement.exec() > 0;
}

// The inner join gives nullopt when the entry is missing, has no communication_id, or points at a
// communication that no longer exists.
std::optional<TimeEntrySource> time_entry_source(SQLite::Database& db, long long entry_id) {
    SQLite::Statement query(db,
                            "SELECT c.id, c.source FROM time_entries t JOIN communications c "
                            "ON c.id = t.communication_id WHERE t.id = ?");
    query.bind(1, static_cast<std::int64_t>(entry_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    TimeEntrySource source;
    source.communication_id = query.getColumn(0).getInt64();
    source.source = query.getColumn(1).getString();
    return source;
}

bool TimeEntrySource::is_email() const {
    // An exact, case-sensitive match.
    return source == "email";
}

bool TimeEntrySource::is_phone_item() const {
    // Case-sensitive match against these six source names.
    for (const char* phone : {"sms", "text", "call", "note", "photo", "voice_note"}) {
        if (source == phone) {
            return true;
        }
    }
    return false;
}

// Call this only after the referencing entry is deleted; otherwise the count below finds that
// entry and nothing changes.
void release_time_entry_source(SQLite::Database& db, long long communication_id) {
    // Another entry may still bill it (rows of earlier releases).
    SQLite::Statement others(db, "SELECT COUNT(*) FROM time_entries WHERE communication_id = ?");
    others.bind(1, static_cast<std::int64_t>(communication_id));
    // Any remaining reference leaves the communication billed and its intake item as it is.
    if (others.executeStep() && others.getColumn(0).getInt64() > 0) {
        return;
    }
    // Ignored stays ignored: the user excluded it from billing on purpose.
    SQLite::Statement unbill(db,
                             "UPDATE communications SET billing_status = 'unbilled', "
                             "updated_at = CURRENT_TIMESTAMP WHERE id = ? AND billing_status = 'billed'");
    unbill.bind(1, static_cast<std::int64_t>(communication_id));
    unbill.exec();
    // The phone item it was captured from waits for review again; ignored or deleted items stay so.
    SQLite::Statement requeue(
        db,
        "UPDATE mobile_intake_queue SET status = 'pending', updated_at = CURRENT_TIMESTAMP "
        "WHERE status = 'captured' AND (communication_id = ? OR id IN (SELECT q.id FROM mobile_intake_queue "
        "q "
        "JOIN communications c ON c.id = ? AND c.external_id IS NOT NULL "
        "AND TRIM(q.external_id) = c.external_id "
        "AND (LOWER(TRIM(q.source)) = c.source OR (c.source = 'sms' AND LOWER(TRIM(q.source)) = 'text'))))");
    // Parameter 2 feeds the join: a captured queue row matches by its own communication_id, or by
    // trimmed external_id plus a lowercased, trimmed source, where a queue "text" matches an "sms"
    // communication.
    requeue.bind(1, static_cast<std::int64_t>(communication_id));
    requeue.bind(2, static_cast<std::int64_t>(communication_id));
    requeue.exec();
}

bool remove_time_entry(SQLite::Database& db, long long entry_id) {
    // Looked up before the delete, because the join needs the entry's row.
    const auto source = time_entry_source(db, entry_id);
    SQLite::Statement statement(db, "DELETE FROM time_entries WHERE id = ?");
    statement.bind(1, static_cast<std::int64_t>(entry_id));
    const bool removed = statement.exec() > 0;
    // Nothing is released when no row was deleted or the entry had no source communication.
    if (removed && source) {
        release_time_entry_source(db, source->communication_id);
    }
    return removed;
}

}  // namespace qv::cases
