/*
 * Implements the Outlook add-in's endpoints and registers them with the bridge application: e-mail
 * and calendar context lookups, saving time for an e-mail or a meeting, relaying a received
 * e-mail, version and runtime reports, and the add-in's static files. Every JSON handler except
 * the runtime report reads its body through request_object(). Each save first checks case and
 * hours, rewrites the payload with the checked values and builds a communication context with the
 * provider. Then, inside one immediate transaction, it checks for duplicates and the case, writes,
 * and commits. Each route also gets a fixed refusal for bodies nested too deep to read.
 */
#include "bridge/outlook_endpoints.h"

#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_application.h"
#include "bridge/email_bridge.h"
#include "bridge/request_boundary.h"
#include "bridge/runtime_report.h"
#include "common/clock.h"
#include "common/constants.h"
#include "common/database.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"
#include "communications/communication_to_time.h"
#include "records/cases.h"
#include "records/workflow_validation.h"

namespace qv::bridge {

namespace {

using nlohmann::json;
namespace framework = qv::communication_framework;
namespace to_time = qv::communication_to_time;
namespace validation = qv::workflow_validation;

// A request body whose shape no handler can use (a list, a number in a text field). It ends in
// the generic 500 answer, so it must not be a PayloadError, which handlers answer with 400.
class UnusableRequestBody final : public Error {
public:
    using Error::Error;
    const char* type_name() const noexcept override { return "UnusableRequestBody"; }
};

// Keys of the e-mail and calendar payloads that carry text. Numbers are accepted for the
// numeric keys (case ids, hours, duration) only.
constexpr std::array<const char*, 15> TEXT_KEYS = {"sender",
                                                   "outlook_entry_id",
                                                   "memo",
                                                   "timestamp",
                                                   "billing_status",
                                                   "external_id",
                                                   "outlook_event_id",
                                                   "title",
                                                   "subject",
                                                   "start",
                                                   "start_datetime",
                                                   "end",
                                                   "end_datetime",
                                                   "organizer",
                                                   "location"};

// The values taken to mean "no body": null, false, any zero number, and empty text, list or
// object. A body of "0" or "[]" therefore reads as {} rather than ending in a 500.
bool counts_as_empty(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return true;
        case json::value_t::boolean:
            return !value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            // Every numeric kind is compared as a double, so 0, 0u and -0.0 all count as empty.
            return value.get<double>() == 0.0;
        case json::value_t::string:
        case json::value_t::array:
        case json::value_t::object:
            return value.empty();
        default:
            return false;
    }
}

// The request's JSON object: a missing, unreadable or empty body reads as {}.
json request_object(std::string_view body) {
    // A body holding a NUL byte is treated as unreadable without parsing. With exceptions turned
    // off, a parse error yields a discarded value instead of throwing.
    json parsed = json_text::holds_nul(body) ? json(json::value_t::discarded)
                                             : json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded() || counts_as_empty(parsed)) {
        return json::object();
    }
    // Only a non-empty value that is not an object gets here, such as [1], 5 or "x", and it ends
    // in the generic 500.
    if (!parsed.is_object()) {
        throw UnusableRequestBody("The request body is not a JSON object.");
    }
    // A text key may be missing or null, but {"memo": 5} throws. Keys outside TEXT_KEYS are not
    // checked here.
    for (const char* key : TEXT_KEYS) {
        const auto found = parsed.find(key);
        if (found != parsed.end() && !found->is_null() && !found->is_string()) {
            throw UnusableRequestBody("A text field of the request holds another kind of value.");
        }
    }
    return parsed;
}

// Missing or non-text values give an empty string, and so does text made only of whitespace once
// trimmed.
std::string trimmed_text(const json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string()) {
        return {};
    }
    return std::string(validation::trim_whitespace(found->get_ref<const std::string&>()));
}

// The first of the keys whose text is non-empty before trimming, trimmed.
std::string first_present_text(const json& payload, std::initializer_list<const char*> keys) {
    // The emptiness test comes before trimming, so {"title": "  ", "subject": "Call"} gives an
    // empty string from "title" rather than "Call".
    for (const char* key : keys) {
        const auto found = payload.find(key);
        if (found != payload.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
            return std::string(validation::trim_whitespace(found->get_ref<const std::string&>()));
        }
    }
    return {};
}

// The case id under the communication payload rules (whole numbers, truncated fractions,
// integer text), or nullopt when missing or unusable.
std::optional<long long> requested_case_id(const json& payload) {
    // The case id is put alone into a one-key payload and normalized by the Outlook provider, so
    // it follows the same rules as a save. Only PayloadError counts as unusable; other exceptions
    // pass through.
    const auto found = payload.find("case_id");
    if (found == payload.end()) {
        return std::nullopt;
    }
    try {
        return framework::OutlookProvider().normalize_payload(json{{"case_id", *found}}).linked_case_id;
    } catch (const PayloadError&) {
        return std::nullopt;
    }
}

struct CaseAndHours {
    long long case_id = 0;
    double hours = 0;
};

// Both values must be valid, or the caller answers INVALID_CASE_OR_HOURS. Missing hours are passed
// on as JSON null for validated_billable_hours to judge.
std::optional<CaseAndHours> requested_case_and_hours(const json& payload) {
    const auto case_id = requested_case_id(payload);
    if (!case_id) {
        return std::nullopt;
    }
    const auto hours = payload.find("hours");
    try {
        return CaseAndHours{
            *case_id,
            validation::validated_billable_hours(
                validation::numeric_input_from_json(hours == payload.end() ? json() : *hours), "Hours")};
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

// Time comes from the injected Clock, not the system clock. Qt turns the milliseconds into local
// date and time.
QDateTime local_now(const Clock& clock) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms));
}

// The local date as two-digit month, two-digit day and four-digit year, separated by hyphens.
std::string entry_date_today(const Clock& clock) {
    return local_now(clock).date().toString(QStringLiteral("MM-dd-yyyy")).toStdString();
}

json case_items(SQLite::Database& db) {
    json items = json::array();
    for (const auto& row : cases::get_case_rows(db)) {
        items.push_back({{"id", row.id}, {"name", row.name}});
    }
    return items;
}

json suggestion_items(SQLite::Database& db, std::string_view sender) {
    json items = json::array();
    for (const auto& suggestion : suggested_cases_for_sender(db, sender)) {
        items.push_back({{"id", suggestion.id}, {"name", suggestion.name}, {"count", suggestion.count}});
    }
    return items;
}

bool case_exists(SQLite::Database& db, long long case_id) {
    // True when the first step yields a row, that is when a case with this id exists.
    SQLite::Statement query(db, "SELECT 1 FROM cases WHERE id = ?");
    query.bind(1, static_cast<std::int64_t>(case_id));
    return query.executeStep();
}

Reply already_logged() {
    // 409 with "already_logged": true, so the add-in can tell a duplicate from other failures.
    return Reply::failure(409, ALREADY_LOGGED, {{"already_logged", true}});
}

// Rethrows the stored exception to learn its type. SQLite errors count only when
// db::is_constraint_violation says so; every ConstraintError counts; anything else does not.
bool is_constraint_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SQLite::Exception& e) {
        return db::is_constraint_violation(e);
    } catch (const ConstraintError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Handlers ---------------------------------------------------------------------------------

Reply email_context(const RequestView& request, SQLite::Database& db) {
    // An empty or unreadable body still reaches the provider. When it throws PayloadError the
    // answer is the fixed missing-identity message, not the provider's text.
    const json payload = request_object(request.body());
    framework::CommunicationContext context;
    try {
        context = framework::OutlookProvider().create_communication_context(payload);
    } catch (const PayloadError&) {
        return Reply::failure(400, framework::MISSING_EMAIL_IDENTITY);
    }
    const std::string sender = context.sender.value_or("");
    // Without an entry id the lookup runs on an empty string.
    const std::string entry_id = context.external_id.value_or("");
    return Reply::ok({
        {"sender", sender},
        {"outlook_entry_id", entry_id},
        {"already_logged", outlook_email_already_logged(db, entry_id)},
        {"suggested_cases", suggestion_items(db, sender)},
        {"cases", case_items(db)},
        {"default_hours", communication_defaults::resolve_default_hours("Email")},
    });
}

Reply save_email_time(const RequestView& request, SQLite::Database& db, OutlookRouteContext& routes) {
    // Case and hours are checked before the e-mail identity, so a bad case id wins over a missing
    // sender.
    json payload = request_object(request.body());
    const auto checked = requested_case_and_hours(payload);
    if (!checked) {
        return Reply::failure(400, INVALID_CASE_OR_HOURS);
    }
    const std::string entry_date = entry_date_today(routes.clock);
    // The client's values are overwritten with the checked ones, and the date is always today's.
    // The provider therefore sees a numeric case id, the hours as duration and today as timestamp,
    // whatever was sent.
    payload["case_id"] = checked->case_id;
    payload["linked_case_id"] = checked->case_id;
    payload["duration"] = checked->hours;
    payload["timestamp"] = entry_date;
    framework::CommunicationContext context;
    try {
        context = framework::OutlookProvider().create_communication_context(payload);
    } catch (const PayloadError&) {
        return Reply::failure(400, framework::MISSING_EMAIL_IDENTITY);
    }

    long long case_id = checked->case_id;
    try {
        // An immediate transaction takes SQLite's write lock before the duplicate check. A second
        // save of the same e-mail then waits and sees the first one's row.
        db::Transaction transaction(db, /*immediate=*/true);
        if (outlook_email_already_logged(db, *context.external_id)) {
            return already_logged();
        }
        if (!case_exists(db, case_id)) {
            return Reply::failure(400, CASE_NOT_FOUND);
        }
        const auto communication = framework::create_or_get_communication(db, context);
        insert_email_time_entry(db, EmailTimeEntry{
                                        .case_id = case_id,
                                        .date = entry_date,
                                        .hours = checked->hours,
                                        .memo = context.memo.value_or(""),
                                        .sender = context.sender.value_or(""),
                                        .outlook_entry_id = *context.external_id,
                                        .communication_id = communication.record.id,
                                    });
        // Marking the communication billed happens inside the same transaction as the time entry.
        framework::update_communication_billing_status(db, communication.record.id, "billed");
        transaction.commit();
    } catch (...) {
        if (is_constraint_failure(std::current_exception())) {
            return already_logged();
        }
        throw;
    }
    // Notification runs only after the commit and only on success.
    routes.email_bridge.notify_email_time_saved(case_id);
    return Reply::ok({{"already_logged", false}});
}

Reply calendar_context(const RequestView& request, SQLite::Database& db) {
    // Unlike the e-mail endpoint, a PayloadError here answers with the provider's own message.
    const json payload = request_object(request.body());
    framework::CommunicationContext context;
    try {
        context = framework::CalendarProvider().create_communication_context(payload);
    } catch (const PayloadError& e) {
        return Reply::failure(400, e.what());
    }
    const std::string event_id = context.external_id.value_or("");
    const auto communication = framework::get_communication_by_source_external_id(
        db, framework::CalendarProvider::SOURCE_NAME, event_id);
    // "already_captured" means a communication exists for the event; "already_logged" needs a time
    // entry for it as well.
    const bool logged =
        communication && to_time::get_time_entry_by_communication_id(db, communication->id).has_value();
    // Without a duration the default hours are resolved from an empty NumericInput.
    const validation::NumericInput duration =
        context.duration ? validation::NumericInput(*context.duration) : validation::NumericInput();
    return Reply::ok({
        {"source", framework::CalendarProvider::SOURCE_NAME},
        {"external_id", event_id},
        {"organizer", context.sender.value_or("")},
        {"title", first_present_text(payload, {"title", "subject"})},
        {"start", context.timestamp.value_or("")},
        {"duration", context.duration ? json(*context.duration) : json()},
        {"default_hours", communication_defaults::resolve_default_hours("Meeting", duration)},
        {"memo", context.memo ? json(*context.memo) : json()},
        {"already_captured", communication.has_value()},
        {"already_logged", logged},
        {"suggested_cases", context.sender ? suggestion_items(db, *context.sender) : json::array()},
        {"cases", case_items(db)},
    });
}

Reply save_calendar_time(const RequestView& request, SQLite::Database& db, OutlookRouteContext& routes) {
    // Unlike the e-mail save, the client's timestamp is kept, and a missing or null memo becomes
    // empty text before the provider sees it.
    json payload = request_object(request.body());
    const auto checked = requested_case_and_hours(payload);
    if (!checked) {
        return Reply::failure(400, INVALID_CASE_OR_HOURS);
    }
    payload["case_id"] = checked->case_id;
    payload["linked_case_id"] = checked->case_id;
    payload["duration"] = checked->hours;
    if (!payload.contains("memo") || payload["memo"].is_null()) {
        payload["memo"] = "";
    }
    framework::CommunicationContext context;
    try {
        context = framework::CalendarProvider().create_communication_context(payload);
    } catch (const PayloadError& e) {
        return Reply::failure(400, e.what());
    }

    const long long case_id = checked->case_id;
    long long communication_id = 0;
    long long time_entry_id = 0;
    try {
        db::Transaction transaction(db, /*immediate=*/true);
        // The case is checked before the communication is created. The duplicate test then goes by
        // a time entry for that communication, and returning without commit leaves nothing
        // written.
        if (!case_exists(db, case_id)) {
            return Reply::failure(400, CASE_NOT_FOUND);
        }
        communication_id = framework::create_or_get_communication(db, context).record.id;
        if (to_time::get_time_entry_by_communication_id(db, communication_id)) {
            return already_logged();
        }
        time_entry_id = to_time::create_time_entry_from_communication(
            db, communication_id, case_id, checked->hours, context.memo.value_or(""));
        transaction.commit();
    } catch (...) {
        if (is_constraint_failure(std::current_exception())) {
            return already_logged();
        }
        throw;
    }
    // The same notification as the e-mail save is sent for meeting time.
    routes.email_bridge.notify_email_time_saved(case_id);
    return Reply::ok({{"already_logged", false},
                      {"communication_id", communication_id},
                      {"time_entry_id", time_entry_id}});
}

// Needs no database. Both sender and entry id must be non-empty after trimming, and the subject
// may be empty.
Reply log_email(const RequestView& request, OutlookRouteContext& routes) {
    const json payload = request_object(request.body());
    const std::string sender = trimmed_text(payload, "sender");
    const std::string entry_id = trimmed_text(payload, "outlook_entry_id");
    if (sender.empty() || entry_id.empty()) {
        return Reply::failure(400, framework::MISSING_EMAIL_IDENTITY);
    }
    // Optional: shown in the dialog so the user sees which e-mail is billed; not stored.
    routes.email_bridge.notify_email_received(sender, entry_id, trimmed_text(payload, "subject"));
    return Reply::ok();
}

Reply addin_version() {
    // Three constants that never change with the request.
    return Reply::ok({
        {"desktop_version", APP_VERSION},
        {"expected_manifest_version", OUTLOOK_MANIFEST_VERSION},
        {"taskpane_build", OUTLOOK_TASKPANE_BUILD},
    });
}

Reply addin_runtime(const RequestView& request, OutlookRouteContext& routes) {
    const std::string_view body = request.body();
    // Parsed strictly: unlike request_object, an unreadable body is a 400 here, and so is a report
    // that sanitize_runtime_report rejects with ValidationError.
    json report = json_text::holds_nul(body) ? json(json::value_t::discarded)
                                             : json::parse(body.begin(), body.end(), nullptr, false);
    try {
        if (report.is_discarded()) {
            return Reply::failure(400, RUNTIME_PAYLOAD_INVALID);
        }
        report = sanitize_runtime_report(report);
    } catch (const ValidationError&) {
        return Reply::failure(400, RUNTIME_PAYLOAD_INVALID);
    }
    // The stored report is marked reported and stamped with the local time from the injected
    // clock.
    report["reported"] = true;
    report["reported_at"] =
        local_now(routes.clock).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    const std::string classification =
        classify_pinning(report, OUTLOOK_MANIFEST_VERSION, OUTLOOK_TASKPANE_BUILD);
    // Replaces the stored report with this one after its classification has been computed.
    routes.runtime_reports.replace(std::move(report));
    return Reply::ok(
        {{"classification", classification}, {"next_action", pinning_next_action(classification)}});
}

}  // namespace

std::vector<CaseSuggestion> suggested_cases_for_sender(SQLite::Database& db, std::string_view sender) {
    // Returns at most three cases, ranked by how many time entries this sender has on each, with
    // ties by name. Example: counts A 5, B 5, C 2, D 1 give A, B, C.
    SQLite::Statement query(
        db,
        "SELECT cases.id, cases.name, COUNT(*) AS entry_count FROM time_entries "
        "JOIN cases ON cases.id = time_entries.case_id WHERE time_entries.sender = ? "
        "GROUP BY cases.id, cases.name ORDER BY entry_count DESC, cases.name ASC LIMIT 3");
    query.bind(1, std::string(sender));
    std::vector<CaseSuggestion> suggestions;
    while (query.executeStep()) {
        suggestions.push_back(
            {query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getInt64()});
    }
    return suggestions;
}

bool outlook_email_already_logged(SQLite::Database& db, std::string_view outlook_entry_id) {
    // True when any time entry carries this Outlook entry id, whatever its case.
    SQLite::Statement query(db, "SELECT 1 FROM time_entries WHERE outlook_entry_id = ? LIMIT 1");
    query.bind(1, std::string(outlook_entry_id));
    return query.executeStep();
}

long long insert_email_time_entry(SQLite::Database& db, const EmailTimeEntry& entry) {
    // The type is always 'Email'. The return value is the new row's id, read from the same
    // connection right after the insert.
    SQLite::Statement insert(db,
                             "INSERT INTO time_entries (case_id, type, date, hours, memo, sender, "
                             "outlook_entry_id, communication_id) VALUES (?, 'Email', ?, ?, ?, ?, ?, ?)");
    insert.bind(1, static_cast<std::int64_t>(entry.case_id));
    insert.bind(2, entry.date);
    insert.bind(3, entry.hours);
    insert.bind(4, entry.memo);
    insert.bind(5, entry.sender);
    insert.bind(6, entry.outlook_entry_id);
    insert.bind(7, static_cast<std::int64_t>(entry.communication_id));
    insert.exec();
    return db.getLastInsertRowid();
}

void register_outlook_routes(BridgeApplication& application, OutlookRouteContext& context) {
    // What each endpoint answers, without running, to a body nested too deep to be read: the
    // answer it gives to any body that is not JSON. The context and save endpoints read such a
    // body as {}, which lacks what each needs first; the runtime report is parsed strictly.
    const auto refusal = [](std::string_view message) {
        return [message](const RequestView&) { return Reply::failure(400, message); };
    };
    // Each route pairs its handler with the fixed answer it gives to a body too deep to read.
    application.add_route(Method::Post, "/email-context", email_context,
                          refusal(framework::MISSING_EMAIL_IDENTITY));
    application.add_route(
        Method::Post, "/save-email-time",
        [&context](const RequestView& request, SQLite::Database& db) {
            return save_email_time(request, db, context);
        },
        refusal(INVALID_CASE_OR_HOURS));
    application.add_route(Method::Post, "/calendar-context", calendar_context,
                          refusal(framework::MISSING_CALENDAR_EVENT_ID));
    application.add_route(
        Method::Post, "/save-calendar-time",
        [&context](const RequestView& request, SQLite::Database& db) {
            return save_calendar_time(request, db, context);
        },
        refusal(INVALID_CASE_OR_HOURS));
    application.add_route_without_database(
        Method::Post, "/log-email",
        [&context](const RequestView& request) { return log_email(request, context); },
        refusal(framework::MISSING_EMAIL_IDENTITY));

    // An empty 204 answer, used for OPTIONS on the version and runtime paths.
    const auto no_content = [](const RequestView&) { return Reply::empty(204); };
    // The version facts never look at the body.
    application.add_quick_route(
        Method::Post, "/addin-version", [](const RequestView&) { return addin_version(); },
        [](const RequestView&) { return addin_version(); });
    application.add_quick_route(Method::Options, "/addin-version", no_content);
    application.add_route_without_database(
        Method::Post, "/addin-runtime",
        [&context](const RequestView& request) { return addin_runtime(request, context); },
        refusal(RUNTIME_PAYLOAD_INVALID));
    application.add_route_without_database(Method::Options, "/addin-runtime", no_content);

    // The three task pane files are served from the add-in folder under their own names at the
    // root path.
    for (const char* file : {"taskpane.html", "taskpane.js", "taskpane.css"}) {
        application.add_static_file(std::string("/") + file, context.addin_folder, file);
    }
    // Two whole folders are served under fixed path prefixes: the add-in's "assets" and "taskpane"
    // subfolders.
    application.add_static_folder(std::string(ASSETS_PATH_PREFIX), context.addin_folder / "assets");
    application.add_static_folder(std::string(TASKPANE_SCRIPTS_PATH_PREFIX), context.addin_folder / "taskpane");
}

}  // namespace qv::bridge
