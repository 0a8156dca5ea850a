#pragma once
// The endpoints the Outlook task pane calls: context for the selected e-mail or calendar item,
// saving time for it against a case, handing an e-mail to the desktop's quick entry dialog, the
// version facts and the runtime report; and the pane's own files.
//
// Every handler runs on a bridge request thread with its own connection; saves run in one
// immediate transaction, so two saves of the same item serialise on the database and the second
// sees the first's entry (or hits the unique constraints) and answers 409.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace SQLite {
class Database;
}

namespace qv {
class Clock;
}

namespace qv::bridge {

class BridgeApplication;
class EmailBridge;
class RuntimeReportStore;

inline constexpr std::string_view INVALID_CASE_OR_HOURS = "Missing or invalid case_id or hours";
inline constexpr std::string_view CASE_NOT_FOUND = "Selected case was not found";
inline constexpr std::string_view ALREADY_LOGGED = "Already logged";
inline constexpr std::string_view RUNTIME_PAYLOAD_INVALID = "Runtime diagnostic payload is invalid.";

// What the endpoints need from the application. Everything must outlive the listeners.
struct OutlookRouteContext {
    EmailBridge& email_bridge;
    RuntimeReportStore& runtime_reports;
    const Clock& clock;                  // entry dates and the time a runtime report arrived
    std::filesystem::path addin_folder;  // app_paths::get_outlook_addin_directory()
};

// Registers the seven endpoints and the task pane's files; call before any listener starts.
void register_outlook_routes(BridgeApplication& application, OutlookRouteContext& context);

// A case that earlier e-mails of a sender were billed to, with how many entries.
struct CaseSuggestion {
    long long id = 0;
    std::string name;
    long long count = 0;
};

// At most three cases of the time entries whose sender is exactly `sender`, by entry count
// descending, ties by case name.
std::vector<CaseSuggestion> suggested_cases_for_sender(SQLite::Database& db, std::string_view sender);

// True when a time entry carries this Outlook item id.
bool outlook_email_already_logged(SQLite::Database& db, std::string_view outlook_entry_id);

// Inserts the time entry of an e-mail saved from Outlook and marks its communication billed.
// Constraint failures propagate as SQLite::Exception.
struct EmailTimeEntry {
    long long case_id = 0;
    std::string date;  // "MM-dd-yyyy"
    double hours = 0;
    std::string memo;
    std::string sender;
    std::string outlook_entry_id;
    long long communication_id = 0;
};
long long insert_email_time_entry(SQLite::Database& db, const EmailTimeEntry& entry);

}  // namespace qv::bridge
