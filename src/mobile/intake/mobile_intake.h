#pragma once
// The mobile intake queue: phone items waiting for review, listed and filtered, captured as
// communications, assigned to a case with a billable time entry, ignored or deleted. Rows are
// never removed, so a re-sent item stays recognisable as a duplicate.
//
// Every operation works on the caller's connection and never begins, commits or rolls back; the
// caller runs each user action in one transaction.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workflow_validation.h"

namespace SQLite {
class Database;
}

namespace qv::mobile_intake {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> MOBILE_INTAKE_SOURCE_LABELS = {{
    {"sms", "Text"},
    {"call", "Call"},
    {"note", "Note"},
    {"photo", "Photo"},
    {"voice_note", "Voice Note"},
}};

inline constexpr std::array<std::string_view, 4> MOBILE_INTAKE_STATUSES = {"pending", "captured", "ignored",
                                                                           "deleted"};

inline constexpr std::string_view ITEM_NOT_FOUND = "Mobile intake item not found";
inline constexpr std::string_view ITEM_ALREADY_CAPTURED = "Mobile intake item is already captured";

// The label of a source in any letter case; the source itself when it has none.
std::string mobile_intake_source_label(std::string_view source);

// Trimmed and lower-cased; empty reads as "pending". Anything outside MOBILE_INTAKE_STATUSES
// throws ValidationError "Unsupported mobile intake status: <value>".
std::string normalize_mobile_intake_status(std::string_view value);

// One queue row with the names of its two cases (null when unset or when the case is gone).
struct MobileIntakeItem {
    long long id = 0;
    std::string source{};
    std::optional<std::string> external_id{};
    std::optional<std::string> sender{};
    std::optional<std::string> contact{};
    std::optional<std::string> phone_number{};
    std::optional<std::string> timestamp{};
    std::optional<std::string> direction{};
    // As stored: a row written by hand or by an earlier release may hold text here.
    workflow_validation::NumericInput duration{};
    std::optional<std::string> title{};
    std::optional<std::string> memo{};
    std::optional<long long> suggested_case_id{};
    std::optional<std::string> suggested_case_name{};
    std::optional<long long> linked_case_id{};
    std::optional<std::string> linked_case_name{};
    std::optional<std::string> status{};
    std::optional<std::string> created_at{};
    std::optional<std::string> updated_at{};
    // The communication made from this item, once it has been captured or assigned.
    std::optional<long long> communication_id{};

    bool operator==(const MobileIntakeItem&) const = default;
};

// The record as a key-value object ("id", "source", ..., "updated_at"), absent values null; the
// form the phone-item provider of the communications reads.
nlohmann::json mobile_intake_item_to_json(const MobileIntakeItem& item);

// What to list; every filter applies only when set and non-empty.
struct MobileIntakeQuery {
    std::optional<std::string> status = std::string("pending");
    std::optional<std::string> source{};
    // LIKE "%text%" on sender, contact, phone number, title, memo and external id: ASCII letters
    // ignore case, and "%" and "_" act as wildcards.
    std::optional<std::string> search_text{};
};

// Newest first: by timestamp (created_at when it is null) as text, then by id; no row limit.
std::vector<MobileIntakeItem> list_mobile_intake_items(SQLite::Database& db,
                                                       const MobileIntakeQuery& query = {});

std::optional<MobileIntakeItem> get_mobile_intake_item_by_id(SQLite::Database& db, long long id);

// The queued row with this source and external id; nullopt at once for an empty external id.
std::optional<long long> get_mobile_intake_item_by_source_external_id(SQLite::Database& db,
                                                                      std::string_view source,
                                                                      std::string_view external_id);

// Queues an imported item that has passed the item rules. Returns the row id and whether it was
// created (false: the source and external id were already queued, nothing changed). The item's
// own "suggested_case_id", "linked_case_id" and "status" are honoured when present; otherwise
// the suggestion is computed, linked, and the item is "pending".
std::pair<long long, bool> create_mobile_intake_item(SQLite::Database& db, const nlohmann::json& item);

// Stores the reviewed case, memo and hours; false when the row does not exist.
bool update_mobile_intake_item_review(SQLite::Database& db, long long id, std::optional<long long> case_id,
                                      const std::optional<std::string>& memo, std::optional<double> duration);

// Normalises the status first (ValidationError); false when the row does not exist.
bool update_mobile_intake_item_status(SQLite::Database& db, long long id, std::string_view status);

// Sender, contact and phone number: trimmed, non-empty, without repeats.
std::vector<std::string> get_mobile_identity_values(const MobileIntakeItem& item);
std::optional<long long> get_suggested_case_id_for_mobile_item(SQLite::Database& db,
                                                               const MobileIntakeItem& item);

// Hours proposed for billing the item: the communication defaults for a call (with its duration
// as the actual duration) and for a text; 0.1 for every other kind.
double default_mobile_intake_hours(const MobileIntakeItem& item);

struct CaptureResult {
    long long communication_id = 0;
    bool created = false;
};

// Makes (or finds) the item's communication, links it to the item's case, marks the item
// "captured". ValidationError ITEM_NOT_FOUND or ITEM_ALREADY_CAPTURED; the provider's
// PayloadError for an item it cannot read. No time entry is made.
CaptureResult capture_mobile_intake_item(SQLite::Database& db, long long id);

struct AssignResult {
    long long communication_id = 0;
    bool communication_created = false;
    long long time_entry_id = 0;
    bool time_entry_created = false;
    bool already_complete = false;
};

// Stores the review, makes or finds the item's communication and, unless that communication
// already has a time entry, bills it to the case with these hours and memo; the item ends
// "captured". Items of any status are accepted. An item is billed at most once: its
// communication is found through the item itself (also when it has no external id), so a
// repeated assignment reports the existing entry instead of making another.
AssignResult assign_mobile_intake_item_and_create_time_entry(SQLite::Database& db, long long id,
                                                             long long case_id, const std::string& memo,
                                                             double hours);

}  // namespace qv::mobile_intake
