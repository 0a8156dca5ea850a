/*
 * Converts communication rows between their SQLite, struct and JSON forms.
 * communication_row_to_record reads a stored row into a CommunicationRecord, and with_case_name
 * can extend that record with a case name. communication_record_to_json writes either kind as an
 * ordered object: add_record_head first, then "case_name" for the detailed kind, then
 * add_record_tail, so the key order follows the field order. list_row_values gives a list row as a
 * positional array. Empty optionals become JSON null throughout, and a stored duration keeps its
 * stored kind, number or text.
 */
#include "communications/communication_records.h"

#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/database.h"

namespace qv::communication_framework {

namespace {

using nlohmann::json;
using db::optional_integer;
using db::optional_text;

// An engaged optional becomes its JSON value and an empty one becomes null; for example, an
// optional<long long> holding 7 gives 7, and nullopt gives null.
template <typename T>
json json_value(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// The same as json_value but for ordered_json, so values can be assigned into the ordered objects
// built below without a conversion.
template <typename T>
nlohmann::ordered_json ordered_value(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A stored number as JSON of its own kind: a number, the stored text, or null.
template <typename Json>
Json stored_number_value(const workflow_validation::NumericInput& value) {
    // Visits the NumericInput variant: monostate becomes null, and any other alternative is passed
    // to the Json constructor unchanged, so a duration stored as text stays a JSON string and is
    // not parsed.
    return std::visit(
        [](const auto& alternative) -> Json {
            if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, std::monostate>) {
                return Json(nullptr);
            } else {
                return Json(alternative);
            }
        },
        value);
}

}  // namespace

bool is_billing_status(std::string_view status) noexcept {
    // An exact, case-sensitive match against the three BILLING_STATUSES, so "Billed" or an empty
    // status gives false.
    return std::find(BILLING_STATUSES.begin(), BILLING_STATUSES.end(), status) != BILLING_STATUSES.end();
}

// ---- Records ---------------------------------------------------------------------------------

CommunicationRecord communication_row_to_record(const SQLite::Statement& row) {
    CommunicationRecord record;
    // Positions 0 to 12 follow RECORD_COLUMNS in the repository; reordering either one shifts
    // every later field. The id is read directly because it is the key.
    record.id = row.getColumn(0).getInt64();
    record.source = row.getColumn(1).getString();
    record.external_id = optional_text(row.getColumn(2));
    record.sender = optional_text(row.getColumn(3));
    record.contact = optional_text(row.getColumn(4));
    record.timestamp = optional_text(row.getColumn(5));
    record.direction = optional_text(row.getColumn(6));
    record.duration = workflow_validation::stored_numeric_input(row.getColumn(7));
    record.linked_case_id = optional_integer(row.getColumn(8));
    record.memo = optional_text(row.getColumn(9));
    record.billing_status = optional_text(row.getColumn(10));
    record.created_at = optional_text(row.getColumn(11));
    record.updated_at = optional_text(row.getColumn(12));
    return record;
}

DetailedCommunicationRecord with_case_name(const CommunicationRecord& record,
                                           std::optional<std::string> case_name) {
    DetailedCommunicationRecord detailed;
    // Assigning through a base-class reference copies every CommunicationRecord field at once, so
    // fields added to the base are carried over without listing them.
    static_cast<CommunicationRecord&>(detailed) = record;
    detailed.case_name = std::move(case_name);
    return detailed;
}

namespace {

// Writes the keys up to and including "linked_case_id"; the rest follow in add_record_tail.
void add_record_head(nlohmann::ordered_json& out, const CommunicationRecord& record) {
    // ordered_json keeps insertion order, so the order of these assignments is the key order of
    // the output.
    out["id"] = record.id;
    out["source"] = record.source;
    out["external_id"] = ordered_value(record.external_id);
    out["sender"] = ordered_value(record.sender);
    out["contact"] = ordered_value(record.contact);
    out["timestamp"] = ordered_value(record.timestamp);
    out["direction"] = ordered_value(record.direction);
    out["duration"] = stored_number_value<nlohmann::ordered_json>(record.duration);
    out["linked_case_id"] = ordered_value(record.linked_case_id);
}

void add_record_tail(nlohmann::ordered_json& out, const CommunicationRecord& record) {
    out["memo"] = ordered_value(record.memo);
    out["billing_status"] = ordered_value(record.billing_status);
    out["created_at"] = ordered_value(record.created_at);
    out["updated_at"] = ordered_value(record.updated_at);
}

}  // namespace

nlohmann::ordered_json communication_record_to_json(const CommunicationRecord& record) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    add_record_head(out, record);
    add_record_tail(out, record);
    return out;
}

nlohmann::ordered_json communication_record_to_json(const DetailedCommunicationRecord& record) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    add_record_head(out, record);
    // Placed between the head and the tail so that "case_name" comes right after "linked_case_id".
    out["case_name"] = ordered_value(record.case_name);
    add_record_tail(out, record);
    return out;
}

json list_row_values(const CommunicationListRow& row) {
    // The push order is the positional contract named by ListRowPosition: id at 0 through
    // linked_case_id at 11, twelve values in all.
    json values = json::array();
    values.push_back(row.id);
    values.push_back(json_value(row.timestamp));
    values.push_back(row.source);
    values.push_back(json_value(row.sender));
    values.push_back(json_value(row.contact));
    values.push_back(json_value(row.case_name));
    values.push_back(json_value(row.memo));
    values.push_back(json_value(row.billing_status));
    values.push_back(json_value(row.direction));
    values.push_back(stored_number_value<json>(row.duration));
    values.push_back(json_value(row.external_id));
    values.push_back(json_value(row.linked_case_id));
    return values;
}

}  // namespace qv::communication_framework
