/*
 * Stores and processes mobile intake items, the calls and texts queued in mobile_intake_queue
 * before they become communications and time entries. Items are created from JSON, and a repeat
 * source and external id returns the queued row. They are read through one shared column list that
 * joins in case names, and updated in review or status. Capture turns an item into a
 * communication, reusing one it already maps to, and marks it captured. Assignment also bills it
 * with a time entry; when the communication already has one, the queue row is rewritten to match
 * that bill instead.
 */
#include "mobile/intake/mobile_intake.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"
#include "communications/communication_to_time.h"
#include "mobile/items/mobile_sync_items.h"

namespace qv::mobile_intake {

namespace {

using nlohmann::json;
namespace framework = communication_framework;
namespace wv = workflow_validation;

// Shared SELECT tail for list and get. cases is joined twice, once for the suggested case and once
// for the linked one, so each name has its own column. read_item depends on this exact order.
constexpr const char* ITEM_COLUMNS =
    "q.id, q.source, q.external_id, q.sender, q.contact, q.phone_number, q.timestamp, q.direction, "
    "q.duration, q.title, q.memo, q.suggested_case_id, s.name, q.linked_case_id, l.name, q.status, "
    "q.created_at, q.updated_at, q.communication_id "
    "FROM mobile_intake_queue AS q "
    "LEFT JOIN cases AS s ON s.id = q.suggested_case_id "
    "LEFT JOIN cases AS l ON l.id = q.linked_case_id";

// Reads by position in ITEM_COLUMNS order. A null source becomes an empty string; the other
// nullable columns become nullopt.
MobileIntakeItem read_item(const SQLite::Statement& row) {
    MobileIntakeItem item;
    item.id = row.getColumn(0).getInt64();
    item.source = row.getColumn(1).isNull() ? std::string() : row.getColumn(1).getString();
    item.external_id = db::optional_text(row.getColumn(2));
    item.sender = db::optional_text(row.getColumn(3));
    item.contact = db::optional_text(row.getColumn(4));
    item.phone_number = db::optional_text(row.getColumn(5));
    item.timestamp = db::optional_text(row.getColumn(6));
    item.direction = db::optional_text(row.getColumn(7));
    item.duration = wv::stored_numeric_input(row.getColumn(8));
    item.title = db::optional_text(row.getColumn(9));
    item.memo = db::optional_text(row.getColumn(10));
    item.suggested_case_id = db::optional_integer(row.getColumn(11));
    item.suggested_case_name = db::optional_text(row.getColumn(12));
    item.linked_case_id = db::optional_integer(row.getColumn(13));
    item.linked_case_name = db::optional_text(row.getColumn(14));
    item.status = db::optional_text(row.getColumn(15));
    item.created_at = db::optional_text(row.getColumn(16));
    item.updated_at = db::optional_text(row.getColumn(17));
    item.communication_id = db::optional_integer(row.getColumn(18));
    return item;
}

// JSON null for an empty optional, the contained value otherwise.
template <class T>
json nullable(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// The empty alternative becomes JSON null; every other alternative is written with its own JSON
// type.
json numeric_json(const wv::NumericInput& value) {
    return std::visit(
        [](const auto& v) -> json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return nullptr;
            } else {
                return v;
            }
        },
        value);
}

// Lower-cases through QString, so letters outside ASCII are folded as well as ASCII ones.
std::string lower_trimmed(std::string_view text) {
    const std::string_view trimmed = wv::trim_whitespace(text);
    return QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())).toLower().toStdString();
}

// The text of a JSON value, trimmed: strings as they are, numbers in their JSON form, null and
// absent as empty.
std::string trimmed_text(const json& item, const char* key) {
    auto found = item.find(key);
    if (found == item.end() || found->is_null()) {
        return {};
    }
    // Example: {"id": 42} gives "42", {"id": " 42 "} gives "42", and true gives "true".
    const std::string text = found->is_string() ? found->get<std::string>() : found->dump();
    return std::string(wv::trim_whitespace(text));
}

std::optional<std::string> non_empty(std::string text) {
    return text.empty() ? std::nullopt : std::optional(std::move(text));
}

// A JSON integer is taken as it is. Other values must parse fully as a whole number: " 17 " works
// after trimming, while "17a", 1.5 or a value too large for long long throws ValidationError
// naming the key. Empty, null or absent means no id.
std::optional<long long> case_id_from(const json& item, const char* key) {
    const std::string text = trimmed_text(item, key);
    if (text.empty()) {
        return std::nullopt;
    }
    const json& value = item.at(key);
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    try {
        std::size_t used = 0;
        const long long id = std::stoll(text, &used);
        if (used == text.size()) {
            return id;
        }
    } catch (const std::exception&) {
    }
    throw ValidationError(std::string(key) + " must be a whole number");
}

void bind_id(SQLite::Statement& statement, int index, long long id) {
    statement.bind(index, static_cast<std::int64_t>(id));
}

// The communication the item already became: its recorded link first, then a communication with
// the item's source and external id.
std::optional<long long> existing_communication(SQLite::Database& db, const MobileIntakeItem& item) {
    // A recorded communication_id whose record no longer exists falls through to the source and
    // external id lookup.
    if (item.communication_id && framework::get_communication_by_id(db, *item.communication_id)) {
        return item.communication_id;
    }
    if (item.external_id && !item.external_id->empty()) {
        if (auto found =
                framework::get_communication_by_source_external_id(db, item.source, *item.external_id)) {
            return found->id;
        }
    }
    return std::nullopt;
}

// Builds the communication from the item's JSON form through the mobile provider;
// create_or_get_communication tells whether it made a new record.
framework::CreateOrGetResult create_communication_for(SQLite::Database& db, const MobileIntakeItem& item) {
    const framework::MobileProvider provider;
    const framework::CommunicationContext context =
        provider.create_communication_context(mobile_intake_item_to_json(item));
    return framework::create_or_get_communication(db, context);
}

void mark_captured(SQLite::Database& db, long long id, long long communication_id) {
    SQLite::Statement update(db,
                             "UPDATE mobile_intake_queue SET status = 'captured', communication_id = ?, "
                             "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    bind_id(update, 1, communication_id);
    bind_id(update, 2, id);
    update.exec();
}

// A missing item becomes a ValidationError with ITEM_NOT_FOUND, so capture and assignment stop
// before writing anything.
MobileIntakeItem require_item(SQLite::Database& db, long long id) {
    std::optional<MobileIntakeItem> item = get_mobile_intake_item_by_id(db, id);
    if (!item) {
        throw ValidationError(std::string(ITEM_NOT_FOUND));
    }
    return *item;
}

}  // namespace

// Compares the trimmed, lower-cased source with MOBILE_INTAKE_SOURCE_LABELS; an unknown source is
// returned as given, untrimmed.
std::string mobile_intake_source_label(std::string_view source) {
    const std::string key = lower_trimmed(source);
    for (const auto& [name, label] : MOBILE_INTAKE_SOURCE_LABELS) {
        if (key == name) {
            return std::string(label);
        }
    }
    return std::string(source);
}

// A blank status becomes pending. Any other value must be in MOBILE_INTAKE_STATUSES after trimming
// and lower-casing, so " Captured " gives captured.
std::string normalize_mobile_intake_status(std::string_view value) {
    std::string status = lower_trimmed(value);
    if (status.empty()) {
        return "pending";
    }
    if (std::find(MOBILE_INTAKE_STATUSES.begin(), MOBILE_INTAKE_STATUSES.end(), status) ==
        MOBILE_INTAKE_STATUSES.end()) {
        throw ValidationError("Unsupported mobile intake status: " + status);
    }
    return status;
}

// Writes each field except communication_id; create_communication_for builds its context from this
// object.
json mobile_intake_item_to_json(const MobileIntakeItem& item) {
    json out = json::object();
    out["id"] = item.id;
    out["source"] = item.source;
    out["external_id"] = nullable(item.external_id);
    out["sender"] = nullable(item.sender);
    out["contact"] = nullable(item.contact);
    out["phone_number"] = nullable(item.phone_number);
    out["timestamp"] = nullable(item.timestamp);
    out["direction"] = nullable(item.direction);
    out["duration"] = numeric_json(item.duration);
    out["title"] = nullable(item.title);
    out["memo"] = nullable(item.memo);
    out["suggested_case_id"] = nullable(item.suggested_case_id);
    out["suggested_case_name"] = nullable(item.suggested_case_name);
    out["linked_case_id"] = nullable(item.linked_case_id);
    out["linked_case_name"] = nullable(item.linked_case_name);
    out["status"] = nullable(item.status);
    out["created_at"] = nullable(item.created_at);
    out["updated_at"] = nullable(item.updated_at);
    return out;
}

// Adds a condition only for each filter that is set and non-empty, then binds the same named
// parameters; WHERE 1 = 1 lets every filter begin with AND. Search text is wrapped in % on both
// sides. Rows come newest first by timestamp, or by created_at when timestamp is null, with id
// breaking ties.
std::vector<MobileIntakeItem> list_mobile_intake_items(SQLite::Database& db, const MobileIntakeQuery& query) {
    const bool by_status = query.status && !query.status->empty();
    const bool by_source = query.source && !query.source->empty();
    const bool by_text = query.search_text && !query.search_text->empty();
    std::string sql = std::string("SELECT ") + ITEM_COLUMNS + " WHERE 1 = 1";
    if (by_status) {
        sql += " AND q.status = :status";
    }
    if (by_source) {
        sql += " AND q.source = :source";
    }
    if (by_text) {
        sql +=
            " AND (q.sender LIKE :search OR q.contact LIKE :search OR q.phone_number LIKE :search "
            "OR q.title LIKE :search OR q.memo LIKE :search OR q.external_id LIKE :search)";
    }
    sql += " ORDER BY COALESCE(q.timestamp, q.created_at) DESC, q.id DESC";
    SQLite::Statement statement(db, sql);
    if (by_status) {
        statement.bind(":status", *query.status);
    }
    if (by_source) {
        statement.bind(":source", *query.source);
    }
    if (by_text) {
        statement.bind(":search", "%" + *query.search_text + "%");
    }
    std::vector<MobileIntakeItem> items;
    while (statement.executeStep()) {
        items.push_back(read_item(statement));
    }
    return items;
}

std::optional<MobileIntakeItem> get_mobile_intake_item_by_id(SQLite::Database& db, long long id) {
    SQLite::Statement statement(db, std::string("SELECT ") + ITEM_COLUMNS + " WHERE q.id = ?");
    bind_id(statement, 1, id);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return read_item(statement);
}

// An empty external id never matches, so items without one are never taken as duplicates.
std::optional<long long> get_mobile_intake_item_by_source_external_id(SQLite::Database& db,
                                                                      std::string_view source,
                                                                      std::string_view external_id) {
    if (external_id.empty()) {
        return std::nullopt;
    }
    SQLite::Statement statement(db,
                                "SELECT id FROM mobile_intake_queue WHERE source = ? AND external_id = ?");
    statement.bind(1, std::string(source));
    statement.bind(2, std::string(external_id));
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return statement.getColumn(0).getInt64();
}

// Returns the row id and whether it was inserted. A source and external id already queued returns
// the existing id with false and stores nothing. The source is normalized from source plus
// communication_type, or type when communication_type is empty.
std::pair<long long, bool> create_mobile_intake_item(SQLite::Database& db, const json& item) {
    const std::string communication_type = trimmed_text(item, "communication_type");
    const std::string source = mobile_sync_items::normalize_mobile_intake_source(
        trimmed_text(item, "source"),
        communication_type.empty() ? trimmed_text(item, "type") : communication_type);
    const std::optional<std::string> external_id = non_empty(trimmed_text(item, "external_id"));
    if (external_id) {
        if (auto existing = get_mobile_intake_item_by_source_external_id(db, source, *external_id)) {
            return {*existing, false};
        }
    }
    MobileIntakeItem identity;
    identity.sender = non_empty(trimmed_text(item, "sender"));
    identity.contact = non_empty(trimmed_text(item, "contact"));
    identity.phone_number = non_empty(trimmed_text(item, "phone_number"));

    // A suggested case in the JSON wins; otherwise one is looked up from the sender, contact and
    // phone. The linked case defaults to the suggestion.
    std::optional<long long> suggested = case_id_from(item, "suggested_case_id");
    if (!suggested) {
        suggested = get_suggested_case_id_for_mobile_item(db, identity);
    }
    std::optional<long long> linked = case_id_from(item, "linked_case_id");
    if (!linked) {
        linked = suggested;
    }
    // An unsupported status or a rejected duration throws before the insert, so a failed item
    // leaves no row.
    const std::string status = normalize_mobile_intake_status(trimmed_text(item, "status"));
    std::optional<double> duration;
    // Only a present duration key is validated; without one the column is stored as NULL.
    if (auto found = item.find("duration"); found != item.end()) {
        duration = wv::validated_hours(wv::numeric_input_from_json(*found), true, "Duration");
    }

    SQLite::Statement insert(db,
                             "INSERT INTO mobile_intake_queue (source, external_id, sender, contact, "
                             "phone_number, timestamp, direction, duration, title, memo, suggested_case_id, "
                             "linked_case_id, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, source);
    db::bind_optional(insert, 2, external_id);
    db::bind_optional(insert, 3, identity.sender);
    db::bind_optional(insert, 4, identity.contact);
    db::bind_optional(insert, 5, identity.phone_number);
    db::bind_optional(insert, 6, non_empty(trimmed_text(item, "timestamp")));
    db::bind_optional(insert, 7, non_empty(trimmed_text(item, "direction")));
    db::bind_optional(insert, 8, duration);
    db::bind_optional(insert, 9, non_empty(trimmed_text(item, "title")));
    db::bind_optional(insert, 10, non_empty(trimmed_text(item, "memo")));
    db::bind_optional(insert, 11, suggested);
    db::bind_optional(insert, 12, linked);
    insert.bind(13, status);
    insert.exec();
    return {db.getLastInsertRowid(), true};
}

// Writes linked case, memo and duration together, so an unset argument clears its column. Returns
// whether a row with that id was updated.
bool update_mobile_intake_item_review(SQLite::Database& db, long long id, std::optional<long long> case_id,
                                      const std::optional<std::string>& memo,
                                      std::optional<double> duration) {
    SQLite::Statement update(db,
                             "UPDATE mobile_intake_queue SET linked_case_id = ?, memo = ?, duration = ?, "
                             "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    db::bind_optional(update, 1, case_id);
    db::bind_optional(update, 2, memo);
    db::bind_optional(update, 3, duration);
    bind_id(update, 4, id);
    return update.exec() > 0;
}

// Normalized first: an unsupported status throws before any write, and a blank one sets pending.
bool update_mobile_intake_item_status(SQLite::Database& db, long long id, std::string_view status) {
    const std::string normalized = normalize_mobile_intake_status(status);
    SQLite::Statement update(db,
                             "UPDATE mobile_intake_queue SET status = ?, updated_at = CURRENT_TIMESTAMP "
                             "WHERE id = ?");
    update.bind(1, normalized);
    bind_id(update, 2, id);
    return update.exec() > 0;
}

std::vector<std::string> get_mobile_identity_values(const MobileIntakeItem& item) {
    return mobile_sync_items::mobile_identity_values(item.sender, item.contact, item.phone_number);
}

std::optional<long long> get_suggested_case_id_for_mobile_item(SQLite::Database& db,
                                                               const MobileIntakeItem& item) {
    return mobile_sync_items::suggested_case_id_for_identity_values(db, get_mobile_identity_values(item));
}

// Calls use the Call default with the item's duration, texts the Text default, and any other
// source 0.1 hours.
double default_mobile_intake_hours(const MobileIntakeItem& item) {
    const std::string source = lower_trimmed(item.source);
    if (source == "call") {
        return communication_defaults::resolve_default_hours("Call", item.duration);
    }
    if (source == "sms") {
        return communication_defaults::resolve_default_hours("Text");
    }
    return 0.1;
}

// Refuses an item already captured. It reuses the communication the item maps to or creates one;
// created is true only for a new record. The item's linked case goes to the communication only
// while it has no time entry. The row is then marked captured with the communication id.
CaptureResult capture_mobile_intake_item(SQLite::Database& db, long long id) {
    const MobileIntakeItem item = require_item(db, id);
    if (item.status == "captured") {
        throw ValidationError(std::string(ITEM_ALREADY_CAPTURED));
    }
    CaptureResult result;
    if (auto existing = existing_communication(db, item)) {
        result.communication_id = *existing;
    } else {
        const framework::CreateOrGetResult made = create_communication_for(db, item);
        result.communication_id = made.record.id;
        result.created = made.created;
    }
    // A communication billed before stays with the case its time entry was made for.
    if (item.linked_case_id &&
        !communication_to_time::get_time_entry_by_communication_id(db, result.communication_id)) {
        framework::update_communication_linked_case(db, result.communication_id, item.linked_case_id);
    }
    mark_captured(db, id, result.communication_id);
    return result;
}

// When the item already maps to a communication with a time entry, the queue row is made to match
// that entry, and case_id, memo and hours are ignored. Otherwise the review fields are written and
// the item is read again. The communication it maps to is used, or a new one created. A time entry
// follows unless that communication already has one.
AssignResult assign_mobile_intake_item_and_create_time_entry(SQLite::Database& db, long long id,
                                                             long long case_id, const std::string& memo,
                                                             double hours) {
    const MobileIntakeItem before = require_item(db, id);
    // Billed before: the bill stays as it is, and so does the queue row, which shows what was
    // billed (the case, memo and hours of the time entry) rather than a review that changed nothing.
    if (const auto existing = existing_communication(db, before)) {
        if (const auto entry = communication_to_time::get_time_entry_by_communication_id(db, *existing)) {
            std::optional<double> billed_hours;
            try {
                billed_hours = wv::validated_hours(entry->hours, true, "Stored hours");
            } catch (const ValidationError&) {
                // Hours an earlier release stored unchecked are not copied into the queue.
            }
            // billed_hours stays nullopt when the stored hours fail validation, so the queue's
            // duration is cleared rather than copied.
            update_mobile_intake_item_review(db, id, entry->case_id, entry->memo, billed_hours);
            mark_captured(db, id, *existing);
            AssignResult result;
            result.communication_id = *existing;
            result.time_entry_id = entry->id;
            result.already_complete = true;
            return result;
        }
    }
    update_mobile_intake_item_review(db, id, case_id, non_empty(memo), hours);
    // Read again after the review update, so a new communication is built with the chosen case,
    // memo and duration.
    const MobileIntakeItem item = require_item(db, id);

    AssignResult result;
    if (auto existing = existing_communication(db, item)) {
        result.communication_id = *existing;
    } else {
        const framework::CreateOrGetResult made = create_communication_for(db, item);
        result.communication_id = made.record.id;
        result.communication_created = made.created;
    }

    // Covers a communication reached only in this pass, such as one returned by
    // create_or_get_communication; its case is left unchanged.
    if (auto entry = communication_to_time::get_time_entry_by_communication_id(db, result.communication_id)) {
        // Billed before: the communication stays with the case its time entry was made for.
        mark_captured(db, id, result.communication_id);
        result.time_entry_id = entry->id;
        result.already_complete = true;
        return result;
    }
    // The communication moves to the chosen case before its time entry is made; the queue row is
    // marked captured last.
    framework::update_communication_linked_case(db, result.communication_id, case_id);
    result.time_entry_id = communication_to_time::create_time_entry_from_communication(
        db, result.communication_id, case_id, hours, memo);
    result.time_entry_created = true;
    mark_captured(db, id, result.communication_id);
    return result;
}

}  // namespace qv::mobile_intake
