#pragma once
// The UTBMS litigation code set shipped with the application (task codes L110–L530 under the
// phases L100–L500, activity codes A101–A111), the optional codes of a time entry, and their
// copy into an invoice's items when it is issued. Nothing here begins, commits or rolls back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace qv::utbms {

struct Code {
    std::string_view code;
    std::string_view description;
    std::string_view phase;  // the task code's phase ("L100"); empty for activity codes
};

struct Phase {
    std::string_view code;
    std::string_view description;
};

// The five litigation phases, in order.
const std::vector<Phase>& litigation_phases();
// Task codes in code order, each under its phase.
const std::vector<Code>& litigation_task_codes();
// Activity codes A101 to A111.
const std::vector<Code>& activity_codes();

bool is_task_code(std::string_view code);
bool is_activity_code(std::string_view code);

// Both codes are optional.
struct EntryCodes {
    std::optional<std::string> task_code;
    std::optional<std::string> activity_code;
    bool operator==(const EntryCodes&) const = default;
};

// The stored codes of a time entry; both empty when the entry does not exist.
EntryCodes get_time_entry_codes(SQLite::Database& db, long long entry_id);

// Writes both codes (an empty text is stored as null). A code outside the shipped set throws
// ValidationError "Choose a task code from the list." / "Choose an activity code from the list.".
// False when the entry does not exist.
bool set_time_entry_codes(SQLite::Database& db, long long entry_id, const EntryCodes& codes);

// Copies the codes of the invoiced entries into the invoice's items, so the issued invoice keeps
// them whatever happens to the entries later. Part of creating the invoice: run it in the same
// transaction, right after its items are inserted.
void freeze_invoice_item_codes(SQLite::Database& db, long long invoice_id);

}  // namespace qv::utbms
