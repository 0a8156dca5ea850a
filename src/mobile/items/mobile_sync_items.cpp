/*
 * Validates raw phone items, turns them into SanitizedMobileItem values and queues them. A raw
 * JSON object goes through sanitized_mobile_sync_item, which reads each field through text_value
 * and text_field and derives the stored kind with normalize_mobile_intake_source. It keeps only a
 * flag saying whether message content was present. bridge_create_mobile_intake_item then stops at
 * an item already queued under the same source and external identifier. Otherwise it looks up a
 * case through the item's deduplicated identity values and inserts a pending row.
 */
#include "mobile/items/mobile_sync_items.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/database.h"
#include "common/errors.h"
#include "common/iso8601.h"
#include "records/workflow_validation.h"

namespace qv::mobile_sync_items {

namespace {

using nlohmann::json;
namespace wv = workflow_validation;

// An echoed source is cut short: it comes from outside and has no length limit of its own.
constexpr std::size_t MAX_ECHOED_SOURCE_CHARACTERS = 100;

// Code points in well-formed UTF-8; nullopt for malformed text.
std::optional<std::size_t> utf8_length(std::string_view text) {
    // Each step reads one sequence. The lead byte gives the number of continuation bytes and the
    // smallest code point that length may encode, so overlong forms fail the minimum check.
    // Example: "é" as C3 A9 gives extra 1 and code (0x03 << 6) | 0x29 = 0xE9, which is above 0x80,
    // so count becomes 1.
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // The sequence needs bytes i+1 through i+extra, so a lead byte too near the end means a
        // truncated sequence.
        if (i + extra >= text.size()) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong encodings, values past the Unicode maximum and UTF-16 surrogate halves,
        // none of which well-formed UTF-8 may carry.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        i += extra + 1;
        ++count;
    }
    return count;
}

// Tab, line feed and carriage return are allowed, and every other byte below 0x20 counts. Bytes
// from 0x20 up, including DEL, pass.
bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
}

std::string trimmed(std::string_view text) {
    return std::string(wv::trim_whitespace(text));
}

std::string lower(const std::string& text) {
    // Lower-cases through QString, so letters outside ASCII are lowered too.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// The length is QString's count of UTF-16 units. Longer text is cut to its first 100 units and
// followed by an ellipsis.
std::string echoed(const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (static_cast<std::size_t>(value.size()) <= MAX_ECHOED_SOURCE_CHARACTERS) {
        return text;
    }
    return value.left(static_cast<qsizetype>(MAX_ECHOED_SOURCE_CHARACTERS)).toStdString() + "\u2026";
}

// An absent key and an explicit null both yield nullptr, so every caller treats them alike.
const json* member(const json& item, const char* key) {
    auto found = item.find(key);
    if (found == item.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// A value that must be text when present: absent and null read as empty.
std::string text_value(const json& item, const char* key) {
    const json* value = member(item, key);
    if (value == nullptr) {
        return {};
    }
    // Numbers and booleans fail here just as invalid UTF-8 does, so an identifier made of digits
    // must be sent quoted.
    if (!value->is_string() || !utf8_length(value->get_ref<const std::string&>())) {
        throw ValidationError(std::string(key) + " must be text");
    }
    return value->get<std::string>();
}

// A text field after the text rules; empty becomes absent.
std::optional<std::string> text_field(const json& item, const char* key, std::size_t limit,
                                      bool required = false) {
    // Trimming comes before the empty test, so a value made only of white space counts as missing.
    std::string value = trimmed(text_value(item, key));
    if (value.empty()) {
        if (required) {
            throw ValidationError(std::string("Missing ") + key);
        }
        return std::nullopt;
    }
    // The dereference relies on text_value having refused malformed UTF-8. The limit counts code
    // points, not bytes.
    if (*utf8_length(value) > limit) {
        throw ValidationError(std::string(key) + " is too long");
    }
    if (has_control_characters(value)) {
        throw ValidationError(std::string(key) + " contains control characters");
    }
    return value;
}

bool is_valid_timestamp(std::string text) {
    // Each 'Z' becomes "+00:00" before parsing, so a UTC suffix parses like an explicit zero
    // offset. The next search starts past the six inserted characters.
    for (std::size_t at = text.find('Z'); at != std::string::npos; at = text.find('Z', at + 6)) {
        text.replace(at, 1, "+00:00");
    }
    return iso8601::parse_datetime(text).has_value();
}

// Decides whether a content key carried anything. An empty string, false, zero and any array or
// object count as empty; null never arrives here.
bool carries_content(const json& value) {
    if (value.is_string()) {
        return !value.get_ref<const std::string&>().empty();
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() != 0;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>() != 0;
    }
    if (value.is_number_float()) {
        return value.get<double>() != 0.0;
    }
    return false;
}

std::optional<long long> most_linked_case(SQLite::Statement& query, const std::string& value) {
    // The same statement serves every identity value, so it is reset and its old binding cleared
    // before the new bind. Only the first row, the top case, is read.
    query.reset();
    query.clearBindings();
    query.bind(1, value);
    if (query.executeStep()) {
        return query.getColumn(0).getInt64();
    }
    return std::nullopt;
}

}  // namespace

std::string normalize_mobile_intake_source(std::string_view source, std::string_view item_type) {
    // Maps accepted spellings to stored kinds. A name not in the table passes through unchanged
    // and is then checked against MOBILE_INTAKE_SOURCES.
    static constexpr std::pair<std::string_view, std::string_view> ALIASES[] = {
        {"text", "sms"},
        {"sms", "sms"},
        {"call", "call"},
        {"phone", "call"},
        {"note", "note"},
        {"photo", "photo"},
        {"voice_note", "voice_note"},
    };
    auto alias_of = [](const std::string& value) -> std::string {
        for (const auto& [name, alias] : ALIASES) {
            if (value == name) {
                return std::string(alias);
            }
        }
        return value;
    };
    std::string result = lower(trimmed(source));
    const std::string type = lower(trimmed(item_type));
    // Example: source " Mobile " with type "Text" gives "mobile" and "text", so the type's alias
    // "sms" is used. Source "mobile" with a blank type stays "mobile", which is not a stored kind,
    // so it throws.
    if (result == "mobile" && !type.empty()) {
        result = alias_of(type);
    } else {
        result = alias_of(result);
    }
    if (std::find(MOBILE_INTAKE_SOURCES.begin(), MOBILE_INTAKE_SOURCES.end(), result) ==
        MOBILE_INTAKE_SOURCES.end()) {
        throw ValidationError("Unsupported mobile intake source: " +
                              (result.empty() ? "(blank)" : echoed(result)));
    }
    return result;
}

SanitizedMobileItem sanitized_mobile_sync_item(const json& raw_item) {
    if (!raw_item.is_object()) {
        throw ValidationError("Item must be an object");
    }
    // Unknown keys are checked before nested values, so an item with both faults is refused for
    // unsupported fields.
    for (const auto& [key, value] : raw_item.items()) {
        if (std::find(MOBILE_ITEM_KEYS.begin(), MOBILE_ITEM_KEYS.end(), key) == MOBILE_ITEM_KEYS.end()) {
            throw ValidationError("Item contains unsupported fields");
        }
    }
    for (const auto& [key, value] : raw_item.items()) {
        if (value.is_object() || value.is_array()) {
            throw ValidationError("Nested item values are not allowed");
        }
    }

    SanitizedMobileItem item;
    // Source and both type fields are read before any other field, so an unsupported source is
    // reported ahead of a missing external_id.
    const std::string source = text_value(raw_item, "source");
    const std::string communication_type = text_value(raw_item, "communication_type");
    const std::string type = text_value(raw_item, "type");
    // A communication_type made only of white space falls back to type.
    item.source = normalize_mobile_intake_source(
        source, wv::trim_whitespace(communication_type).empty() ? type : communication_type);

    item.external_id = text_field(raw_item, "external_id", MAX_EXTERNAL_ID_LENGTH, true);
    item.timestamp = text_field(raw_item, "timestamp", MAX_TIMESTAMP_LENGTH);
    item.sender = text_field(raw_item, "sender", MAX_SENDER_LENGTH);
    item.contact = text_field(raw_item, "contact", MAX_CONTACT_LENGTH);
    item.phone_number = text_field(raw_item, "phone_number", MAX_PHONE_NUMBER_LENGTH);

    // Only SMS and call items need a timestamp and an identity; other kinds may lack both.
    if (item.source == "sms" || item.source == "call") {
        if (!item.timestamp) {
            throw ValidationError("Missing timestamp");
        }
        if (!item.sender && !item.contact && !item.phone_number) {
            throw ValidationError("Missing sender/contact/phone_number");
        }
    }
    // The format check applies to every kind that sent a timestamp. It runs after the presence
    // checks, so a missing timestamp is reported as missing rather than invalid.
    if (item.timestamp && !is_valid_timestamp(*item.timestamp)) {
        throw ValidationError("Invalid timestamp");
    }

    item.direction = text_field(raw_item, "direction", MAX_DIRECTION_LENGTH);
    // The comparison is exact, so "Incoming" is refused.
    if (item.direction && std::find(MOBILE_DIRECTIONS.begin(), MOBILE_DIRECTIONS.end(), *item.direction) ==
                              MOBILE_DIRECTIONS.end()) {
        throw ValidationError("Invalid direction");
    }

    if (const json* duration = member(raw_item, "duration")) {
        // Any ValidationError from the shared numeric checks is replaced by the single "Invalid
        // duration" message; other exceptions pass through.
        try {
            item.duration = wv::validated_hours(wv::numeric_input_from_json(*duration), true, "Duration");
        } catch (const ValidationError&) {
            throw ValidationError("Invalid duration");
        }
    }

    item.title = text_field(raw_item, "title", MAX_TITLE_LENGTH);
    item.memo = text_field(raw_item, "memo", MAX_MEMO_LENGTH);

    // Content under any of these keys is never copied into the item. Only the flag records that
    // some was sent.
    for (const char* key : {"body", "message", "text"}) {
        if (const json* content = member(raw_item, key); content != nullptr && carries_content(*content)) {
            item.body_ignored = true;
        }
    }
    return item;
}

std::vector<std::string> mobile_identity_values(const std::optional<std::string>& sender,
                                                const std::optional<std::string>& contact,
                                                const std::optional<std::string>& phone_number) {
    std::vector<std::string> values;
    // The order is sender, contact, phone number. A value equal to an earlier one is skipped, so
    // "555" given as both sender and phone number yields one entry.
    for (const auto* candidate : {&sender, &contact, &phone_number}) {
        if (!candidate->has_value()) {
            continue;
        }
        std::string value = trimmed(**candidate);
        if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::optional<long long> suggested_case_id_for_identity_values(SQLite::Database& db,
                                                               const std::vector<std::string>& values) {
    // With no identity values, no query is prepared.
    if (values.empty()) {
        return std::nullopt;
    }
    // Both statements are prepared once here and rebound for each value by most_linked_case. The
    // communications query matches a value in either sender or contact, so a phone number can
    // match there too.
    SQLite::Statement by_communications(db,
                                        "SELECT c.id FROM communications AS m "
                                        "JOIN cases AS c ON c.id = m.linked_case_id "
                                        "WHERE m.sender = ?1 OR m.contact = ?1 "
                                        "GROUP BY c.id, c.name ORDER BY COUNT(*) DESC, c.name ASC LIMIT 1");
    SQLite::Statement by_time_entries(db,
                                      "SELECT c.id FROM time_entries AS t "
                                      "JOIN cases AS c ON c.id = t.case_id "
                                      "WHERE t.sender = ?1 "
                                      "GROUP BY c.id, c.name ORDER BY COUNT(*) DESC, c.name ASC LIMIT 1");
    // Values are tried in order, and each value's time-entry match is taken before the next value
    // is tried. Example: if the sender only has time entries on case 7 and the phone number has
    // communications on case 3, the result is 7.
    for (const std::string& value : values) {
        if (auto found = most_linked_case(by_communications, value)) {
            return found;
        }
        if (auto found = most_linked_case(by_time_entries, value)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<long long> bridge_get_suggested_case_id_for_mobile_item(SQLite::Database& db,
                                                                      const SanitizedMobileItem& item) {
    return suggested_case_id_for_identity_values(
        db, mobile_identity_values(item.sender, item.contact, item.phone_number));
}

MobileIntakeInsert bridge_create_mobile_intake_item(SQLite::Database& db, const SanitizedMobileItem& item) {
    MobileIntakeInsert result;
    result.body_ignored = item.body_ignored;
    // The duplicate lookup needs a non-empty external identifier; without one, every call inserts
    // a new row.
    if (item.external_id && !item.external_id->empty()) {
        SQLite::Statement existing(db,
                                   "SELECT id FROM mobile_intake_queue WHERE source = ? AND external_id = ? "
                                   "LIMIT 1");
        existing.bind(1, item.source);
        existing.bind(2, *item.external_id);
        if (existing.executeStep()) {
            // A duplicate returns inserted false and no row_id, but still reports body_ignored.
            return result;
        }
    }
    // The suggestion is bound twice below, so a new row starts linked to the suggested case, or to
    // none.
    const std::optional<long long> suggestion = bridge_get_suggested_case_id_for_mobile_item(db, item);
    SQLite::Statement insert(db,
                             "INSERT INTO mobile_intake_queue (source, external_id, sender, contact, "
                             "phone_number, timestamp, direction, duration, title, memo, suggested_case_id, "
                             "linked_case_id, status) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending')");
    insert.bind(1, item.source);
    db::bind_optional(insert, 2, item.external_id);
    db::bind_optional(insert, 3, item.sender);
    db::bind_optional(insert, 4, item.contact);
    db::bind_optional(insert, 5, item.phone_number);
    db::bind_optional(insert, 6, item.timestamp);
    db::bind_optional(insert, 7, item.direction);
    db::bind_optional(insert, 8, item.duration);
    db::bind_optional(insert, 9, item.title);
    db::bind_optional(insert, 10, item.memo);
    db::bind_optional(insert, 11, suggestion);
    db::bind_optional(insert, 12, suggestion);
    // row_id reads the connection's last insert id, so no other insert may run on this connection
    // between exec and that read.
    insert.exec();
    result.row_id = db.getLastInsertRowid();
    result.inserted = true;
    return result;
}

MobileIntakeInsert bridge_create_mobile_intake_item(SQLite::Database& db, const json& raw_item) {
    // Validation errors from sanitising propagate before the database is touched.
    return bridge_create_mobile_intake_item(db, sanitized_mobile_sync_item(raw_item));
}

}  // namespace qv::mobile_sync_items
