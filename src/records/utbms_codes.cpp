/*
 * Holds the shipped UTBMS litigation code tables as lazily built static vectors, checks codes
 * against them by exact match, and reads and writes a time entry's two optional codes through
 * SQLite statements. Writes fold empty text into null and reject unknown codes before touching the
 * row. freeze_invoice_item_codes then copies each entry's current codes onto the invoice items
 * that point at it. None of these functions opens or closes a transaction, so the caller sets
 * those boundaries.
 */
#include "records/utbms_codes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "common/database.h"
#include "common/errors.h"

namespace qv::utbms {

const std::vector<Phase>& litigation_phases() {
    // Built once on first call. The string_views point at string literals, so the returned
    // reference and every view stay valid for the whole program.
    static const std::vector<Phase> phases = {
        {"L100", "Case Assessment, Development and Administration"},
        {"L200", "Pre-Trial Pleadings and Motions"},
        {"L300", "Discovery"},
        {"L400", "Trial Preparation and Trial"},
        {"L500", "Appeal"},
    };
    return phases;
}

const std::vector<Code>& litigation_task_codes() {
    static const std::vector<Code> codes = {
        {"L110", "Fact Investigation/Development", "L100"},
        {"L120", "Analysis/Strategy", "L100"},
        {"L130", "Experts/Consultants", "L100"},
        {"L140", "Document/File Management", "L100"},
        {"L150", "Budgeting", "L100"},
        {"L160", "Settlement/Non-Binding ADR", "L100"},
        {"L190", "Other Case Assessment, Development and Administration", "L100"},
        {"L210", "Pleadings", "L200"},
        {"L220", "Preliminary Injunctions/Provisional Remedies", "L200"},
        {"L230", "Court Mandated Conferences", "L200"},
        {"L240", "Dispositive Motions", "L200"},
        {"L250", "Other Written Motions and Submissions", "L200"},
        {"L260", "Class Action Certification and Notice", "L200"},
        {"L310", "Written Discovery", "L300"},
        {"L320", "Document Production", "L300"},
        {"L330", "Depositions", "L300"},
        {"L340", "Expert Discovery", "L300"},
        {"L350", "Discovery Motions", "L300"},
        {"L390", "Other Discovery", "L300"},
        {"L410", "Fact Witnesses", "L400"},
        {"L420", "Expert Witnesses", "L400"},
        {"L430", "Written Motions and Submissions", "L400"},
        {"L440", "Other Trial Preparation and Support", "L400"},
        {"L450", "Trial and Hearing Attendance", "L400"},
        {"L460", "Post-Trial Motions and Submissions", "L400"},
        {"L470", "Enforcement", "L400"},
        {"L510", "Appellate Motions and Submissions", "L500"},
        {"L520", "Appellate Briefs", "L500"},
        {"L530", "Oral Argument", "L500"},
    };
    return codes;
}

const std::vector<Code>& activity_codes() {
    static const std::vector<Code> codes = {
        {"A101", "Plan and prepare for", ""},
        {"A102", "Research", ""},
        {"A103", "Draft/revise", ""},
        {"A104", "Review/analyze", ""},
        {"A105", "Communicate (in firm)", ""},
        {"A106", "Communicate (with client)", ""},
        {"A107", "Communicate (other outside counsel)", ""},
        {"A108", "Communicate (other external)", ""},
        {"A109", "Appear for/attend", ""},
        {"A110", "Manage data/files", ""},
        {"A111", "Other", ""},
    };
    return codes;
}

namespace {

// Linear, case-sensitive exact comparison, so "l110" or " L110" is not a code.
bool contains(const std::vector<Code>& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(), [code](const Code& c) { return c.code == code; });
}

// Folds an empty text into nullopt, so "" and a missing code are stored and read the same way. Any
// other text is returned unchanged.
std::optional<std::string> stored(const std::optional<std::string>& code) {
    if (!code || code->empty()) {
        return std::nullopt;
    }
    return code;
}

}  // namespace

bool is_task_code(std::string_view code) {
    return contains(litigation_task_codes(), code);
}

bool is_activity_code(std::string_view code) {
    return contains(activity_codes(), code);
}

EntryCodes get_time_entry_codes(SQLite::Database& db, long long entry_id) {
    SQLite::Statement query(db, "SELECT task_code, activity_code FROM time_entries WHERE id = ?");
    query.bind(1, static_cast<std::int64_t>(entry_id));
    EntryCodes codes;
    // No row means no such entry, and the codes then stay both nullopt.
    if (query.executeStep()) {
        codes.task_code = stored(db::optional_text(query.getColumn(0)));
        codes.activity_code = stored(db::optional_text(query.getColumn(1)));
    }
    return codes;
}

bool set_time_entry_codes(SQLite::Database& db, long long entry_id, const EntryCodes& codes) {
    // Both codes are checked before the statement is prepared, so an unknown code throws with the
    // row left as it was.
    const auto task = stored(codes.task_code);
    const auto activity = stored(codes.activity_code);
    if (task && !is_task_code(*task)) {
        throw ValidationError("Choose a task code from the list.");
    }
    if (activity && !is_activity_code(*activity)) {
        throw ValidationError("Choose an activity code from the list.");
    }
    // Both columns are always written, so a nullopt code clears the stored one rather than keeping
    // it.
    SQLite::Statement statement(db, "UPDATE time_entries SET task_code = ?, activity_code = ? WHERE id = ?");
    db::bind_optional(statement, 1, task);
    db::bind_optional(statement, 2, activity);
    statement.bind(3, static_cast<std::int64_t>(entry_id));
    // exec returns SQLite's count of matched rows, so rewriting the same codes still gives true
    // and only a missing id gives false.
    return statement.exec() > 0;
}

void freeze_invoice_item_codes(SQLite::Database& db, long long invoice_id) {
    // Each scalar subquery yields NULL when an item's time_entry_id matches no entry, so such an
    // item ends with no codes. Every item of the invoice is rewritten from the entries' current
    // codes, so calling this again later would overwrite the copied values.
    SQLite::Statement statement(
        db,
        "UPDATE invoice_items SET "
        "task_code = (SELECT task_code FROM time_entries WHERE time_entries.id = "
        "invoice_items.time_entry_id), "
        "activity_code = (SELECT activity_code FROM time_entries WHERE time_entries.id = "
        "invoice_items.time_entry_id) "
        "WHERE invoice_id = ?");
    statement.bind(1, static_cast<std::int64_t>(invoice_id));
    statement.exec();
}

}  // namespace qv::utbms
