#pragma once
// Phone items on their way into the mobile intake queue: the rules every item must pass (from a
// sync batch or an import file), the normalisation of its kind, the case suggestion made from its
// sender, contact and phone number, and the insertion of a pending queue row.
//
// Message content ("body", "message", "text") is accepted on the wire but dropped here: it never
// reaches the database. Nothing here begins, commits or rolls back; every operation works on the
// connection it is given, from whichever thread owns it.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace SQLite {
class Database;
}

namespace qv::mobile_sync_items {

// The stored item kinds.
inline constexpr std::array<std::string_view, 5> MOBILE_INTAKE_SOURCES = {"sms", "call", "note", "photo",
                                                                          "voice_note"};

// The values "direction" may take, exact case.
inline constexpr std::array<std::string_view, 8> MOBILE_DIRECTIONS = {
    "incoming", "outgoing", "missed", "rejected", "blocked", "voicemail", "note", "unknown"};

// Every key an item may carry; any other key refuses the item.
inline constexpr std::array<std::string_view, 15> MOBILE_ITEM_KEYS = {
    "external_id",  "source",    "communication_type", "type",  "timestamp", "sender", "contact",
    "phone_number", "direction", "duration",           "title", "memo",      "body",   "message",
    "text"};

// Character limits of the text fields, counted after trimming surrounding white space.
inline constexpr std::size_t MAX_EXTERNAL_ID_LENGTH = 200;
inline constexpr std::size_t MAX_TIMESTAMP_LENGTH = 64;
inline constexpr std::size_t MAX_SENDER_LENGTH = 200;
inline constexpr std::size_t MAX_CONTACT_LENGTH = 200;
inline constexpr std::size_t MAX_PHONE_NUMBER_LENGTH = 64;
inline constexpr std::size_t MAX_DIRECTION_LENGTH = 20;
inline constexpr std::size_t MAX_TITLE_LENGTH = 300;
inline constexpr std::size_t MAX_MEMO_LENGTH = 2000;

inline constexpr std::string_view MESSAGE_CONTENT_IGNORED = "Message content ignored.";

// An item that passed the rules. Empty texts are absent; the timestamp is kept as received
// (trimmed); the duration is in hours, rounded to two decimals.
struct SanitizedMobileItem {
    std::string source{};  // one of MOBILE_INTAKE_SOURCES
    std::optional<std::string> external_id{};
    std::optional<std::string> sender{};
    std::optional<std::string> contact{};
    std::optional<std::string> phone_number{};
    std::optional<std::string> timestamp{};
    std::optional<std::string> direction{};
    std::optional<double> duration{};
    std::optional<std::string> title{};
    std::optional<std::string> memo{};
    // The item carried message content, which was dropped.
    bool body_ignored = false;

    bool operator==(const SanitizedMobileItem&) const = default;
};

// Trims and lower-cases both values. Source "mobile" with a non-empty item type takes the type
// (through its alias); otherwise the source's alias applies ("text" -> "sms", "phone" -> "call").
// A result outside MOBILE_INTAKE_SOURCES throws ValidationError
// "Unsupported mobile intake source: <result>" ("(blank)" for an empty result).
std::string normalize_mobile_intake_source(std::string_view source, std::string_view item_type = {});

// Checks one raw item and returns its stored form. The first broken rule throws ValidationError
// with one of: "Item must be an object", "Item contains unsupported fields", "Nested item values
// are not allowed", "Unsupported mobile intake source: ...", "<key> must be text", "Missing
// <key>", "<key> is too long", "<key> contains control characters", "Missing timestamp",
// "Missing sender/contact/phone_number", "Invalid timestamp", "Invalid direction",
// "Invalid duration".
SanitizedMobileItem sanitized_mobile_sync_item(const nlohmann::json& raw_item);

// The trimmed, non-empty values among sender, contact and phone number, in that order, without
// repeats: the values a case suggestion is looked up by.
std::vector<std::string> mobile_identity_values(const std::optional<std::string>& sender,
                                                const std::optional<std::string>& contact,
                                                const std::optional<std::string>& phone_number);

// The case most often linked to these identity values: for each value in turn, the case with the
// most communications whose sender or contact equals it, else the case with the most time entries
// whose sender equals it (ties by case name ascending). nullopt when no value finds a case.
std::optional<long long> suggested_case_id_for_identity_values(SQLite::Database& db,
                                                               const std::vector<std::string>& values);

// The suggestion for an item, from its sender, contact and phone number.
std::optional<long long> bridge_get_suggested_case_id_for_mobile_item(SQLite::Database& db,
                                                                      const SanitizedMobileItem& item);

struct MobileIntakeInsert {
    std::optional<long long> row_id{};  // the new row; absent for a duplicate
    bool inserted = false;
    bool body_ignored = false;
};

// Queues an item as "pending" with its suggested case as both suggested and linked case. An item
// whose source and non-empty external identifier are already queued (in any status) is a
// duplicate and changes nothing. The raw form sanitises first (ValidationError as above). A
// concurrent insert of the same item fails on the unique index (SQLite::Exception).
MobileIntakeInsert bridge_create_mobile_intake_item(SQLite::Database& db, const SanitizedMobileItem& item);
MobileIntakeInsert bridge_create_mobile_intake_item(SQLite::Database& db, const nlohmann::json& raw_item);

}  // namespace qv::mobile_sync_items
