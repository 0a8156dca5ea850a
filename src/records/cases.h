#pragma once
// Cases and the time entries recorded against them, as plain records over the caller's
// connection. Nothing here begins, commits or rolls back: the caller wraps each user action in
// one db::Transaction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/workflow_validation.h"

namespace SQLite {
class Database;
}

namespace qv::cases {

// What the user sees of a case in lists and selectors.
struct CaseRow {
    long long id = 0;
    std::string name;
    bool operator==(const CaseRow&) const = default;
};

// The case as the dialog edits it. Optional texts are null rather than empty once normalised.
struct CaseRecord {
    std::optional<long long> id;
    std::string name;
    std::optional<std::string> client_name;
    std::optional<std::string> attorney_name;
    std::optional<std::string> law_firm_name;
    std::optional<std::string> docket_number;
    std::optional<std::string> case_start_date;  // "yyyy-MM-dd"
    std::optional<std::string> case_notes;       // kept exactly as typed
    bool operator==(const CaseRecord&) const = default;
};

inline constexpr std::string_view CASE_NAME_REQUIRED = "Case Name is required.";
inline constexpr std::string_view CASE_ALREADY_EXISTS = "Case already exists.";

// The record as it is stored: name and the short optional texts trimmed, empty optional texts
// (and empty notes) null, notes otherwise untouched.
CaseRecord normalized_case_record(const CaseRecord& record);

// All cases ordered by name in code-point order (upper-case initials first).
std::vector<CaseRow> get_case_rows(SQLite::Database& db);

// Cases whose name, client, attorney, firm or docket number contains `search` without regard to
// ASCII letter case, ordered by name. "%" and "_" in `search` act as LIKE wildcards. The search
// is used as given (the caller trims); an empty one lists every case.
std::vector<CaseRow> search_case_rows(SQLite::Database& db, std::string_view search);

std::optional<CaseRecord> get_case_record(SQLite::Database& db, long long case_id);

// Inserts the normalised record and returns its id. A blank name throws ValidationError
// CASE_NAME_REQUIRED; a name already taken (exact comparison) throws ConstraintError
// CASE_ALREADY_EXISTS. Other database failures propagate as SQLite::Exception.
long long insert_case(SQLite::Database& db, const CaseRecord& record);

// Writes all fields of the normalised record to the case; false when the case does not exist.
// Failures as for insert_case.
bool update_case(SQLite::Database& db, long long case_id, const CaseRecord& record);

// Deletes the case; the schema's foreign keys remove its time entries and unlink its
// communications and intake items, and what those entries were made from is released as by
// release_time_entry_source. False when the case does not exist.
bool remove_case(SQLite::Database& db, long long case_id);

int count_case_invoices(SQLite::Database& db, long long case_id);

// ---- Time entries of a case ------------------------------------------------------------------

// The stored date form of a time entry.
inline constexpr std::string_view TIME_ENTRY_DATE_FORMAT = "MM-dd-yyyy";

// A time entry as listed and edited. `hours` is the stored value as it is, since rows of earlier
// releases may hold text or out-of-range numbers; see stored_billable_hours.
struct TimeEntryRecord {
    long long id = 0;
    long long case_id = 0;
    std::string type;
    std::string date;
    workflow_validation::NumericInput hours;
    std::optional<std::string> memo;
    std::optional<long long> invoice_id;

    bool invoiced() const { return invoice_id.has_value(); }
};

// The stored hours validated as billable hours ("Stored hours"); nullopt when they fail.
std::optional<double> stored_billable_hours(const workflow_validation::NumericInput& hours);

// The case's entries ordered by date (year, month, day of the stored "MM-dd-yyyy"), then by id.
std::vector<TimeEntryRecord> get_time_entries_for_case(SQLite::Database& db, long long case_id);

// The entry with this id if it belongs to this case.
std::optional<TimeEntryRecord> get_time_entry(SQLite::Database& db, long long entry_id, long long case_id);

// A hand-typed entry: no sender, Outlook item or communication. `hours` must already be
// validated billable hours.
struct NewTimeEntry {
    long long case_id = 0;
    std::string type;
    std::string date;  // "MM-dd-yyyy"
    double hours = 0;
    std::string memo;
};

long long insert_time_entry(SQLite::Database& db, const NewTimeEntry& entry);

// Writes type, date, hours and memo of the entry; false when it does not exist.
bool update_time_entry(SQLite::Database& db, long long entry_id, const std::string& type,
                       const std::string& date, double hours, const std::string& memo);

// The communication an entry was made from (an Outlook e-mail, a meeting, a phone item).
struct TimeEntrySource {
    long long communication_id = 0;
    std::string source;  // the communication's source: "email", "calendar", "call", "sms", ...
    bool is_email() const;
    bool is_phone_item() const;
};

// nullopt for a hand-typed entry (or one whose communication is gone).
std::optional<TimeEntrySource> time_entry_source(SQLite::Database& db, long long entry_id);

// The communication no longer has time behind it: "billed" goes back to "unbilled" (an ignored
// one stays ignored) and the phone item it was captured from goes back from "captured" to
// "pending", so the work is found and billed again. Nothing changes while another entry still
// refers to the communication. Runs in the caller's transaction.
void release_time_entry_source(SQLite::Database& db, long long communication_id);

// Deletes the entry and releases the communication it was made from, in the caller's transaction.
bool remove_time_entry(SQLite::Database& db, long long entry_id);

}  // namespace qv::cases
