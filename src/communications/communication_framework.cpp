/*
 * Turns JSON payloads from email, calendar and phone sources into rows of a SQLite
 * "communications" table, and reads, lists and updates those rows. Each provider first validates a
 * payload and then normalizes it into a CommunicationContext. The service checks that context,
 * looks for an existing row with the same (source, external_id), and otherwise inserts through the
 * repository, which holds all the SQL. Rows come back as record structs, which serialize to
 * ordered JSON objects or to positional list arrays. The free functions at the end build a
 * short-lived repository or service over the caller's database for each call.
 */
#include "communications/communication_framework.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <type_traits>
#include <variant>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/database.h"
#include "common/errors.h"
#include "records/workflow_validation.h"

namespace qv::communication_framework {

namespace {

using nlohmann::json;
using workflow_validation::trim_whitespace;

// ---- Payload access --------------------------------------------------------------------------

// The value under `key`, or nullptr when the key is missing or null. A null payload reads as an
// empty one; any other non-object is refused.
const json* value_of(const json& payload, const char* key) {
    if (payload.is_null()) {
        return nullptr;
    }
    if (!payload.is_object()) {
        throw PayloadError(std::string(PAYLOAD_NOT_OBJECT));
    }
    auto found = payload.find(key);
    if (found == payload.end() || found->is_null()) {
        return nullptr;
    }
    // The pointer refers into `payload`, so it stays valid only as long as that JSON value lives
    // and is not modified.
    return &*found;
}

bool is_empty_text(const json& value) {
    // Only a string of length zero counts as empty here: "  " and the number 0 are not, so blank
    // text passes has_value and is trimmed to "" later.
    return value.is_string() && value.get_ref<const std::string&>().empty();
}

// Present and non-empty before trimming.
bool has_value(const json* value) {
    return value != nullptr && !is_empty_text(*value);
}

// Text as is; numbers (and anything else) in their JSON spelling, so a phone number sent as a
// number keeps its digits.
std::string to_text(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // For example, 12345 becomes "12345", true becomes "true" and 1.5 becomes "1.5"; an array or
    // object becomes its JSON text.
    return value.dump();
}

std::string trimmed(std::string_view text) {
    return std::string(trim_whitespace(text));
}

// The trimmed text under `key`; "" when missing.
std::string trimmed_value(const json& payload, const char* key) {
    const json* value = value_of(payload, key);
    return value ? trimmed(to_text(*value)) : std::string();
}

// The trimmed text of the first key whose value is present and non-empty; "" when none is.
// A value that is present but blank still wins and trims to "".
std::string first_non_empty(const json& payload, std::initializer_list<const char*> keys) {
    // Example: with title "  " and subject "Review", "title" is present and non-empty, so it wins
    // and the result is "", not "Review".
    for (const char* key : keys) {
        const json* value = value_of(payload, key);
        if (has_value(value)) {
            return trimmed(to_text(*value));
        }
    }
    return std::string();
}

std::optional<std::string> non_empty(std::string text) {
    // Turns "" into no value, so a blank optional field is stored as absent rather than as empty
    // text.
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// ---- Shared conversions ----------------------------------------------------------------------

std::optional<long long> parse_whole_number(std::string_view text) {
    // Accepts one optional sign followed only by ASCII digits, after trimming: "+12" gives 12,
    // while "1.5", "-", "1e3" and "" give nullopt.
    text = trim_whitespace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read the magnitude as unsigned so the most negative value still fits.
    unsigned long long magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // from_chars reports result_out_of_range for magnitudes that do not fit unsigned long long, so
    // such text also gives nullopt.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > max + 1) {
            return std::nullopt;
        }
        // "-9223372036854775808" has magnitude max + 1 and maps straight to the minimum, because
        // negating that magnitude as a long long would overflow.
        return magnitude == max + 1 ? std::numeric_limits<long long>::min()
                                    : -static_cast<long long>(magnitude);
    }
    if (magnitude > max) {
        return std::nullopt;
    }
    return static_cast<long long>(magnitude);
}

long long case_id_from_value(const json& value) {
    // Unsigned values above the long long maximum skip every branch below and reach the throw.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
            return static_cast<long long>(number);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        // Fractions are cut toward zero: 12.9 gives 12 and -3.7 gives -3. NaN and the infinities
        // fail isfinite and throw.
        double truncated = std::trunc(value.get<double>());
        // 2^63 is exactly representable; values at or beyond it do not fit.
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(truncated) && truncated >= -limit && truncated < limit) {
            return static_cast<long long>(truncated);
        }
    } else if (value.is_string()) {
        // Text must be a whole number: "12" gives 12, but "12.0" and "abc" throw. Booleans, arrays
        // and objects also fall through to the throw.
        if (auto parsed = parse_whole_number(value.get_ref<const std::string&>())) {
            return *parsed;
        }
    }
    throw PayloadError(std::string(INVALID_CASE_ID));
}

// "linked_case_id", else "case_id"; a missing key and empty text both fall through.
std::optional<long long> linked_case_from_payload(const json& payload) {
    // An invalid value under the first key throws at once. "case_id" is read only when
    // "linked_case_id" is missing, null or "".
    for (const char* key : {"linked_case_id", "case_id"}) {
        const json* value = value_of(payload, key);
        if (has_value(value)) {
            return case_id_from_value(*value);
        }
    }
    return std::nullopt;
}

std::optional<double> duration_from_payload(const json& payload) {
    const json* value = value_of(payload, "duration");
    if (!has_value(value)) {
        return std::nullopt;
    }
    try {
        // Any conversion or range failure becomes PayloadError with INVALID_DURATION, so provider
        // callers see PayloadError rather than ValidationError for a bad duration.
        return workflow_validation::validated_hours(workflow_validation::numeric_input_from_json(*value),
                                                    false, "Duration");
    } catch (const ValidationError&) {
        throw PayloadError(std::string(INVALID_DURATION));
    }
}

// The given status when non-empty, else the default; trimmed either way, so a blank status
// reaches the service as "" and is refused there.
std::string billing_status_from_payload(const json& payload) {
    const json* value = value_of(payload, "billing_status");
    if (!has_value(value)) {
        return std::string(DEFAULT_BILLING_STATUS);
    }
    return trimmed(to_text(*value));
}

std::string join_memo(const std::vector<std::string>& parts) {
    // A leading empty part adds no separator, so ["", "x"] gives "x". A later empty part still
    // adds one, so ["a", ""] gives "a | ".
    std::string memo;
    for (const std::string& part : parts) {
        if (!memo.empty()) {
            memo += " | ";
        }
        memo += part;
    }
    return memo;
}

std::string lower_ascii(std::string_view text) {
    // Only A to Z are changed. Every other byte, including non-ASCII ones, passes through
    // unchanged whatever the locale.
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// ---- Date-time fallbacks ---------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int two_digits(char a, char b) {
    // A blank tens digit counts as zero, so (' ', '7') gives 7 and ('1', '2') gives 12. Callers
    // check the characters before calling this.
    return (a == ' ' ? 0 : (a - '0') * 10) + (b - '0');
}

// A month written with two digits, 01 to 12.
bool is_month_field(char a, char b) {
    return (a == '0' && b >= '1' && b <= '9') || (a == '1' && b >= '0' && b <= '2');
}

// A day written with two digits, 01 to 31, or a blank and one digit (" 7").
bool is_day_field(char a, char b) {
    return (a == '0' && b >= '1' && b <= '9') || ((a == '1' || a == '2') && is_digit(b)) ||
           (a == '3' && (b == '0' || b == '1')) || (a == ' ' && b >= '1' && b <= '9');
}

bool is_year_field(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), is_digit);
}

int year_of(std::string_view text) {
    return (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
}

std::optional<iso8601::DateTime> midnight_of(int year, int month, int day) {
    // The field checks accept day 31 in any month. This check rejects impossible dates such as
    // 2023-02-29 or 2024-04-31, and the fallback then yields nullopt.
    if (!iso8601::is_valid_date(year, month, day)) {
        return std::nullopt;
    }
    // The result carries no offset, so calculate_duration_hours treats it as a naive time.
    return iso8601::DateTime{iso8601::Date{year, month, day}, 0, 0, 0, 0, std::nullopt};
}

// Exactly ten characters "YYYY-MM-DD".
std::optional<iso8601::DateTime> year_month_day(std::string_view text) {
    // "2024-05-01" gives 2024-05-01 at midnight. "2024-5-01" fails on the dash positions.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !is_year_field(text.substr(0, 4)) ||
        !is_month_field(text[5], text[6]) || !is_day_field(text[8], text[9])) {
        return std::nullopt;
    }
    return midnight_of(year_of(text.substr(0, 4)), two_digits(text[5], text[6]),
                       two_digits(text[8], text[9]));
}

// Exactly ten characters "MM-DD-YYYY".
std::optional<iso8601::DateTime> month_day_year(std::string_view text) {
    // The month comes first here: "05-01-2024" gives 1 May 2024. A year-first string fails because
    // position 2 is not a dash.
    if (text.size() != 10 || text[2] != '-' || text[5] != '-' || !is_month_field(text[0], text[1]) ||
        !is_day_field(text[3], text[4]) || !is_year_field(text.substr(6, 4))) {
        return std::nullopt;
    }
    return midnight_of(year_of(text.substr(6, 4)), two_digits(text[0], text[1]),
                       two_digits(text[3], text[4]));
}

std::string replace_zulu(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Every upper-case 'Z' is replaced, not only a trailing one, so "10:00:00Z" becomes
        // "10:00:00+00:00". A lower-case 'z' is left as it is.
        if (c == 'Z') {
            result += "+00:00";
        } else {
            result += c;
        }
    }
    return result;
}

// Two decimals of a double with ties to even on its exact binary value.
double round_half_even_2(double value) {
    char buffer[64];
    // Fixed notation with two decimals rounds the exact stored value, so 0.125 gives "0.12" and
    // 0.375 gives "0.38". A very large value whose fixed text does not fit in 64 characters fails
    // here and comes back unrounded.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc()) {
        return value;
    }
    double rounded = 0;
    std::from_chars(buffer, end, rounded);
    return rounded;
}

// ---- Rows ------------------------------------------------------------------------------------

using db::bind_optional;
using db::optional_integer;
using db::optional_text;

template <typename T>
json json_value(const std::optional<T>& value) {
    // Plain json is used for the list arrays; ordered_value serves the record objects, whose key
    // order is kept.
    return value ? json(*value) : json(nullptr);
}

template <typename T>
nlohmann::ordered_json ordered_value(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A stored number as JSON of its own kind: a number, the stored text, or null.
template <typename Json>
Json stored_number_value(const workflow_validation::NumericInput& value) {
    return std::visit(
        [](const auto& alternative) -> Json {
            // The monostate alternative means no value was stored. Every other alternative is
            // passed through as it is.
            if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, std::monostate>) {
                return Json(nullptr);
            } else {
                return Json(alternative);
            }
        },
        value);
}

// The column order must match indices 0 to 12 in communication_row_to_record.
// get_communication_by_id appends cs.name as column 13, and every query using these columns must
// alias the table as "c".
constexpr const char* RECORD_COLUMNS =
    "c.id, c.source, c.external_id, c.sender, c.contact, c.timestamp, c.direction, c.duration, "
    "c.linked_case_id, c.memo, c.billing_status, c.created_at, c.updated_at";

bool is_uniqueness_violation(const SQLite::Exception& e) {
    // Only UNIQUE violations match. NOT NULL, CHECK and PRIMARY KEY failures have other extended
    // codes, so the service rethrows them.
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
}

DetailedCommunicationRecord with_case_name(const CommunicationRecord& record,
                                           std::optional<std::string> case_name) {
    DetailedCommunicationRecord detailed;
    // Copies the base part through a reference cast; case_name is then set on its own.
    static_cast<CommunicationRecord&>(detailed) = record;
    detailed.case_name = std::move(case_name);
    return detailed;
}

void check_billing_status(std::string_view billing_status) {
    // Called before any status is written, so an unknown status never reaches SQL from these
    // paths.
    if (!is_billing_status(billing_status)) {
        throw ValidationError(std::string(INVALID_BILLING_STATUS));
    }
}

}  // namespace

bool is_billing_status(std::string_view status) noexcept {
    // The comparison is exact and case-sensitive, with no trimming: " x" and "x" are different
    // statuses.
    return std::find(BILLING_STATUSES.begin(), BILLING_STATUSES.end(), status) != BILLING_STATUSES.end();
}

// ---- Records ---------------------------------------------------------------------------------

CommunicationRecord communication_row_to_record(const SQLite::Statement& row) {
    CommunicationRecord record;
    // id and source are read directly and must not be NULL; every other column goes through the
    // optional helpers. The statement must already be stepped onto a row.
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

namespace {

// Writes the keys up to and including "linked_case_id"; the rest follow in add_record_tail.
void add_record_head(nlohmann::ordered_json& out, const CommunicationRecord& record) {
    // ordered_json keeps insertion order, so keys come out in the order written. Splitting the
    // keys into head and tail lets the detailed form put "case_name" between "linked_case_id" and
    // "memo".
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
    out["case_name"] = ordered_value(record.case_name);
    add_record_tail(out, record);
    return out;
}

json list_row_values(const CommunicationListRow& row) {
    // The array is positional, indices 0 to 11, in the same order as the columns selected in
    // list_communications; any reader of these arrays depends on that order.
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

// ---- Date-times and durations ----------------------------------------------------------------

std::optional<iso8601::DateTime> parse_datetime(std::string_view value) {
    // The text is trimmed and 'Z' is replaced before the strict parse; empty or whitespace-only
    // input gives nullopt.
    std::string text = replace_zulu(trim_whitespace(value));
    if (text.empty()) {
        return std::nullopt;
    }
    // Anything the strict parser accepts is returned as it is; the fallbacks run only when it
    // refuses.
    if (auto parsed = iso8601::parse_datetime(text)) {
        return parsed;
    }
    // The fallbacks read a leading date and ignore whatever follows it.
    std::string_view leading = std::string_view(text).substr(0, 10);
    if (auto parsed = year_month_day(leading)) {
        return parsed;
    }
    return month_day_year(leading);
}

std::optional<double> calculate_duration_hours(std::string_view start, std::string_view end) {
    // Empty raw text is refused here; whitespace-only text is refused by parse_datetime.
    if (start.empty() || end.empty()) {
        return std::nullopt;
    }
    std::optional<iso8601::DateTime> started = parse_datetime(start);
    std::optional<iso8601::DateTime> ended = parse_datetime(end);
    if (!started || !ended) {
        return std::nullopt;
    }
    // A naive time cannot be compared with one that has an offset. "2024-05-01T10:00" against
    // "2024-05-01T11:00Z" throws, while two naive times or two times with offsets are compared.
    if (started->has_offset() != ended->has_offset()) {
        throw PayloadError(std::string(INCOMPARABLE_START_END));
    }
    // Two naive times are both read as UTC, which leaves their wall-clock difference.
    auto elapsed = iso8601::to_utc(*ended) - iso8601::to_utc(*started);
    // An end equal to or before the start gives nullopt, never 0 or a negative number.
    if (elapsed.count() <= 0) {
        return std::nullopt;
    }
    // Dividing the count by 1e6 gives seconds, so the difference is counted in microseconds. 10:00
    // to 11:30 is 5400 s, which gives 1.5 hours; 10:00 to 10:20 is 1200 s, 0.3333 hours, which
    // rounds to 0.33.
    double seconds = static_cast<double>(elapsed.count()) / 1e6;
    return round_half_even_2(seconds / 3600.0);
}

// ---- Providers -------------------------------------------------------------------------------

CommunicationContext CommunicationProvider::create_communication_context(const json& payload) const {
    // Validation runs first so that normalize_payload can rely on the required keys. The source
    // set afterwards overwrites whatever normalize_payload put there.
    validate_payload(payload);
    CommunicationContext context = normalize_payload(payload);
    context.source = std::string(source_name());
    return context;
}

void OutlookProvider::validate_payload(const json& payload) const {
    // Both keys are required after trimming. A number is accepted through its JSON spelling.
    if (trimmed_value(payload, "sender").empty() || trimmed_value(payload, "outlook_entry_id").empty()) {
        throw PayloadError(std::string(MISSING_EMAIL_IDENTITY));
    }
}

CommunicationContext OutlookProvider::normalize_payload(const json& payload) const {
    CommunicationContext context;
    std::string sender = trimmed_value(payload, "sender");
    context.external_id = trimmed_value(payload, "outlook_entry_id");
    context.sender = sender;
    context.contact = sender;
    context.timestamp = non_empty(trimmed_value(payload, "timestamp"));
    context.direction = "incoming";
    context.duration = duration_from_payload(payload);
    context.linked_case_id = linked_case_from_payload(payload);
    context.memo = non_empty(trimmed_value(payload, "memo"));
    // A blank or unknown status is stored in the context as given and is refused later by the
    // service's billing check.
    context.billing_status = billing_status_from_payload(payload);
    return context;
}

void CalendarProvider::validate_payload(const json& payload) const {
    // Each pair takes the first key that holds a non-empty value, as first_non_empty shows:
    // "external_id" before "outlook_event_id", "title" before "subject", "start" before
    // "start_datetime".
    if (first_non_empty(payload, {"external_id", "outlook_event_id"}).empty()) {
        throw PayloadError(std::string(MISSING_CALENDAR_EVENT_ID));
    }
    if (first_non_empty(payload, {"title", "subject"}).empty()) {
        throw PayloadError(std::string(MISSING_CALENDAR_TITLE));
    }
    if (first_non_empty(payload, {"start", "start_datetime"}).empty()) {
        throw PayloadError(std::string(MISSING_CALENDAR_START));
    }
}

CommunicationContext CalendarProvider::normalize_payload(const json& payload) const {
    CommunicationContext context;
    std::string start = first_non_empty(payload, {"start", "start_datetime"});
    std::optional<std::string> organizer = non_empty(first_non_empty(payload, {"organizer", "sender"}));

    context.external_id = first_non_empty(payload, {"external_id", "outlook_event_id"});
    context.sender = organizer;
    context.contact = organizer;
    // The trimmed start text is stored as it is, not a parsed form; parsing happens only to
    // compute the duration.
    context.timestamp = start;
    context.direction = "meeting";
    context.duration = duration_from_payload(payload);
    // An explicit duration wins, and a bad one throws rather than falling back. Otherwise the
    // duration comes from start and end; a missing end gives "", which yields no duration.
    if (!context.duration) {
        context.duration = calculate_duration_hours(start, first_non_empty(payload, {"end", "end_datetime"}));
    }
    context.linked_case_id = linked_case_from_payload(payload);

    // Title first, then location, then memo. Title "Deposition", location "Room 4" and no memo
    // give "Deposition | Location: Room 4".
    std::vector<std::string> parts{first_non_empty(payload, {"title", "subject"})};
    if (std::string location = trimmed_value(payload, "location"); !location.empty()) {
        parts.push_back("Location: " + location);
    }
    if (std::string memo = trimmed_value(payload, "memo"); !memo.empty()) {
        parts.push_back(memo);
    }
    context.memo = join_memo(parts);
    context.billing_status = billing_status_from_payload(payload);
    return context;
}

void MobileProvider::validate_payload(const json& payload) const {
    // Trimmed and lower-cased before the lookup, so " SMS " is checked as "sms".
    std::string source = lower_ascii(trimmed_value(payload, "source"));
    if (std::find(ALLOWED_SOURCES.begin(), ALLOWED_SOURCES.end(), source) == ALLOWED_SOURCES.end()) {
        throw PayloadError(std::string(UNSUPPORTED_MOBILE_SOURCE));
    }
    bool identified = false;
    // has_value looks at the text before trimming, so "   " counts as identifying even though
    // normalize_payload later trims it away.
    for (const char* key : {"sender", "contact", "phone_number", "title", "external_id"}) {
        identified = identified || has_value(value_of(payload, key));
    }
    if (!identified) {
        throw PayloadError(std::string(MISSING_MOBILE_IDENTITY));
    }
}

CommunicationContext MobileProvider::normalize_payload(const json& payload) const {
    CommunicationContext context;
    std::string source = lower_ascii(trimmed_value(payload, "source"));
    // "text" is stored as "sms". The memo check below still uses the lower-cased source before
    // this mapping.
    context.source = source == "text" ? "sms" : source;
    context.external_id = non_empty(trimmed_value(payload, "external_id"));
    // The sender prefers "sender" and the contact prefers "contact". A payload with only
    // phone_number 12345 gets "12345" for both.
    context.sender = non_empty(first_non_empty(payload, {"sender", "contact", "phone_number"}));
    context.contact = non_empty(first_non_empty(payload, {"contact", "sender", "phone_number"}));
    context.timestamp = non_empty(trimmed_value(payload, "timestamp"));
    context.direction = non_empty(trimmed_value(payload, "direction"));
    context.duration = duration_from_payload(payload);
    context.linked_case_id = linked_case_from_payload(payload);

    // Only items without a body of their own carry their title into the memo.
    std::vector<std::string> parts;
    std::string title = trimmed_value(payload, "title");
    if (!title.empty() && (source == "note" || source == "photo" || source == "voice_note")) {
        parts.push_back(title);
    }
    if (std::string memo = trimmed_value(payload, "memo"); !memo.empty()) {
        parts.push_back(memo);
    }
    // With neither an eligible title nor a memo, the memo is left without a value rather than set
    // to "".
    context.memo = non_empty(join_memo(parts));
    // Phone items always arrive unbilled, whatever the payload says.
    context.billing_status = std::string(DEFAULT_BILLING_STATUS);
    return context;
}

CommunicationContext MobileProvider::create_communication_context(const json& payload) const {
    // Unlike the base version, the source is not overwritten: the lower-cased payload source set
    // in normalize_payload, with "text" mapped to "sms", is kept.
    validate_payload(payload);
    return normalize_payload(payload);
}

// ---- Repository ------------------------------------------------------------------------------

long long CommunicationRepository::create_communication(const CommunicationContext& context) const {
    SQLite::Statement statement(
        *db_,
        "INSERT INTO communications (source, external_id, sender, contact, timestamp, "
        "direction, duration, linked_case_id, memo, billing_status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // source and billing_status are bound directly, while the optional fields go through
    // bind_optional.
    statement.bind(1, context.source);
    bind_optional(statement, 2, context.external_id);
    bind_optional(statement, 3, context.sender);
    bind_optional(statement, 4, context.contact);
    bind_optional(statement, 5, context.timestamp);
    bind_optional(statement, 6, context.direction);
    bind_optional(statement, 7, context.duration);
    bind_optional(statement, 8, context.linked_case_id);
    bind_optional(statement, 9, context.memo);
    statement.bind(10, context.billing_status);
    statement.exec();
    // Returns the rowid of this connection's latest insert, read straight after exec.
    return db_->getLastInsertRowid();
}

std::optional<CommunicationRecord> CommunicationRepository::get_communication_by_source_external_id(
    std::string_view source, std::string_view external_id) const {
    // Only the first matching row is returned, as a plain record without a case name.
    SQLite::Statement query(*db_, std::string("SELECT ") + RECORD_COLUMNS +
                                      " FROM communications c WHERE c.source = ? AND c.external_id = ?");
    query.bind(1, std::string(source));
    query.bind(2, std::string(external_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return communication_row_to_record(query);
}

std::optional<DetailedCommunicationRecord> CommunicationRepository::get_communication_by_id(
    long long communication_id) const {
    SQLite::Statement query(*db_, std::string("SELECT ") + RECORD_COLUMNS +
                                      ", cs.name FROM communications c "
                                      "LEFT JOIN cases cs ON cs.id = c.linked_case_id WHERE c.id = ?");
    query.bind(1, static_cast<std::int64_t>(communication_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return with_case_name(communication_row_to_record(query), optional_text(query.getColumn(13)));
}

std::vector<CommunicationListRow> CommunicationRepository::list_communications(
    const CommunicationListQuery& query) const {
    std::string conditions;

    // linked_case_id holds either text or a number. Text equal to UNLINKED_CASE_FILTER selects
    // rows with no case; any other text is bound as text to :case_id.
    const auto* case_text = query.linked_case_id ? std::get_if<std::string>(&*query.linked_case_id) : nullptr;
    bool only_unlinked = case_text && *case_text == UNLINKED_CASE_FILTER;
    bool by_case = query.linked_case_id && !only_unlinked;
    // An empty string counts as no filter for status, source and search.
    bool by_status = query.billing_status && !query.billing_status->empty();
    bool by_source = query.source && !query.source->empty();
    bool by_search = query.search_text && !query.search_text->empty();

    // The same conditions string goes into both halves of the query. A named parameter used more
    // than once is a single SQLite parameter, so each bind below fills every place it appears.
    if (only_unlinked) {
        conditions += " AND c.linked_case_id IS NULL";
    }
    if (by_case) {
        conditions += " AND c.linked_case_id = :case_id";
    }
    if (by_status) {
        conditions += " AND c.billing_status = :billing_status";
    }
    if (by_source) {
        conditions += " AND c.source = :source";
    }
    if (by_search) {
        conditions +=
            " AND (c.sender LIKE :pattern OR c.contact LIKE :pattern OR c.memo LIKE :pattern"
            " OR c.external_id LIKE :pattern OR c.source LIKE :pattern OR c.direction LIKE :pattern"
            " OR c.timestamp LIKE :pattern OR cs.name LIKE :pattern)";
    }
    // The order is the timestamp, or created_at where there is none, as text, newest first, ties by
    // id. Written as one ORDER BY over COALESCE it sorts the whole table on every refresh; split
    // into the rows with a timestamp (read backwards through the timestamp index) and the few
    // without, each cut to the limit and then merged, it reads only what is shown.
    const std::string columns =
        "SELECT c.id, c.timestamp, c.source, c.sender, c.contact, cs.name, c.memo, c.billing_status, "
        "c.direction, c.duration, c.external_id, c.linked_case_id, ";
    const std::string from = " FROM communications c LEFT JOIN cases cs ON cs.id = c.linked_case_id WHERE ";
    // In the outer ORDER BY, "1 DESC" breaks ties on c.id. With limit 50, 200 timed rows and 3
    // untimed ones, the halves give 50 and 3 rows, which are merged and cut back to 50. Timestamps
    // compare as text, so "05-01-2024" sorts after any timestamp beginning "2024", because "0"
    // sorts before "2".
    const std::string sql =
        "SELECT * FROM (" + columns + "c.timestamp AS sort_key" + from + "c.timestamp IS NOT NULL" +
        conditions + " ORDER BY c.timestamp DESC, c.id DESC LIMIT :limit) UNION ALL SELECT * FROM (" +
        columns + "c.created_at AS sort_key" + from + "c.timestamp IS NULL" + conditions +
        " ORDER BY c.created_at DESC, c.id DESC LIMIT :limit) ORDER BY sort_key DESC, 1 DESC LIMIT :limit";

    SQLite::Statement statement(*db_, sql);
    if (by_case) {
        if (case_text) {
            statement.bind(":case_id", *case_text);
        } else {
            statement.bind(":case_id", static_cast<std::int64_t>(std::get<long long>(*query.linked_case_id)));
        }
    }
    if (by_status) {
        statement.bind(":billing_status", *query.billing_status);
    }
    if (by_source) {
        statement.bind(":source", *query.source);
    }
    if (by_search) {
        // The search text is wrapped in '%' so it matches anywhere in the value; "smi" finds
        // "Smith", since SQLite's LIKE ignores case for ASCII by default.
        statement.bind(":pattern", "%" + *query.search_text + "%");
    }
    // One bind serves all three LIMIT clauses.
    statement.bind(":limit", static_cast<std::int64_t>(query.limit));

    std::vector<CommunicationListRow> rows;
    while (statement.executeStep()) {
        CommunicationListRow row;
        // The LIST_ indices refer to this SELECT. The trailing sort_key column is not read.
        row.id = statement.getColumn(LIST_ID).getInt64();
        row.timestamp = optional_text(statement.getColumn(LIST_TIMESTAMP));
        row.source = statement.getColumn(LIST_SOURCE).getString();
        row.sender = optional_text(statement.getColumn(LIST_SENDER));
        row.contact = optional_text(statement.getColumn(LIST_CONTACT));
        row.case_name = optional_text(statement.getColumn(LIST_CASE_NAME));
        row.memo = optional_text(statement.getColumn(LIST_MEMO));
        row.billing_status = optional_text(statement.getColumn(LIST_BILLING_STATUS));
        row.direction = optional_text(statement.getColumn(LIST_DIRECTION));
        row.duration = workflow_validation::stored_numeric_input(statement.getColumn(LIST_DURATION));
        row.external_id = optional_text(statement.getColumn(LIST_EXTERNAL_ID));
        row.linked_case_id = optional_integer(statement.getColumn(LIST_LINKED_CASE_ID));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> CommunicationRepository::get_communication_sources() const {
    // ORDER BY uses SQLite's default binary collation, so upper-case sources sort before
    // lower-case ones.
    SQLite::Statement query(*db_,
                            "SELECT DISTINCT source FROM communications "
                            "WHERE source IS NOT NULL AND source != '' ORDER BY source ASC");
    std::vector<std::string> sources;
    while (query.executeStep()) {
        sources.push_back(query.getColumn(0).getString());
    }
    return sources;
}

bool CommunicationRepository::update_communication(long long communication_id,
                                                   std::optional<long long> linked_case_id,
                                                   const std::optional<std::string>& memo,
                                                   std::string_view billing_status,
                                                   std::optional<double> duration) const {
    SQLite::Statement statement(*db_,
                                "UPDATE communications SET linked_case_id = ?, memo = ?, billing_status = ?, "
                                "duration = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    // Every call writes all four fields, so a caller who changes only the memo must pass back the
    // current case, status and duration.
    bind_optional(statement, 1, linked_case_id);
    bind_optional(statement, 2, memo);
    statement.bind(3, std::string(billing_status));
    bind_optional(statement, 4, duration);
    statement.bind(5, static_cast<std::int64_t>(communication_id));
    // exec returns the number of changed rows, so an unknown id gives false.
    return statement.exec() > 0;
}

bool CommunicationRepository::update_linked_case(long long communication_id,
                                                 std::optional<long long> case_id) const {
    SQLite::Statement statement(
        *db_, "UPDATE communications SET linked_case_id = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    // Neither the case's existence nor any billing status is checked on this path.
    bind_optional(statement, 1, case_id);
    statement.bind(2, static_cast<std::int64_t>(communication_id));
    return statement.exec() > 0;
}

bool CommunicationRepository::update_billing_status(long long communication_id,
                                                    std::string_view billing_status) const {
    SQLite::Statement statement(
        *db_, "UPDATE communications SET billing_status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    statement.bind(1, std::string(billing_status));
    statement.bind(2, static_cast<std::int64_t>(communication_id));
    return statement.exec() > 0;
}

// ---- Service ---------------------------------------------------------------------------------

CreateOrGetResult CommunicationService::create_or_get_communication(
    const CommunicationContext& context) const {
    // The source and status checks run before any query, so invalid contexts never touch the
    // database.
    if (context.source.empty()) {
        throw ValidationError(std::string(SOURCE_REQUIRED));
    }
    check_billing_status(context.billing_status);

    // Without an external_id there is no duplicate check, and every call inserts a new row.
    bool identified = context.external_id && !context.external_id->empty();
    if (identified) {
        if (auto existing =
                repository_.get_communication_by_source_external_id(context.source, *context.external_id)) {
            // An existing row is returned with an empty case_name, even when it is linked to a
            // case, and with the flag false.
            return {with_case_name(*existing, std::nullopt), false};
        }
    }

    long long id = 0;
    try {
        id = repository_.create_communication(context);
    } catch (const SQLite::Exception& e) {
        // Another connection stored the same item between the look-up and the insert: the unique
        // index refused ours, and theirs is the row to use.
        if (identified && is_uniqueness_violation(e)) {
            // This re-read can find the row the other connection stored; if it finds nothing, or
            // the error was not a uniqueness violation, the original exception propagates.
            if (auto existing = repository_.get_communication_by_source_external_id(context.source,
                                                                                    *context.external_id)) {
                return {with_case_name(*existing, std::nullopt), false};
            }
        }
        throw;
    }

    // A new row is read back with its case name joined, and the flag is true.
    if (auto stored = repository_.get_communication_by_id(id)) {
        return {*stored, true};
    }
    // If the read-back finds nothing, only the id is filled in.
    DetailedCommunicationRecord bare;
    bare.id = id;
    return {bare, true};
}

// ---- Application-level operations ------------------------------------------------------------

CommunicationRepository get_communication_repository(SQLite::Database& db) {
    // The returned repository works on `db`, so `db` must outlive it.
    return CommunicationRepository(db);
}

CommunicationService get_communication_service(SQLite::Database& db) {
    return CommunicationService(CommunicationRepository(db));
}

CreateOrGetResult create_or_get_communication(SQLite::Database& db, const CommunicationContext& context) {
    // A fresh service is built for every call, so nothing is carried over between calls apart from
    // the database itself.
    return get_communication_service(db).create_or_get_communication(context);
}

std::optional<CommunicationRecord> get_communication_by_source_external_id(SQLite::Database& db,
                                                                           std::string_view source,
                                                                           std::string_view external_id) {
    return get_communication_repository(db).get_communication_by_source_external_id(source, external_id);
}

std::optional<DetailedCommunicationRecord> get_communication_by_id(SQLite::Database& db,
                                                                   long long communication_id) {
    return get_communication_repository(db).get_communication_by_id(communication_id);
}

std::vector<CommunicationListRow> list_communications(SQLite::Database& db,
                                                      const CommunicationListQuery& query) {
    return get_communication_repository(db).list_communications(query);
}

std::vector<std::string> get_communication_sources(SQLite::Database& db) {
    return get_communication_repository(db).get_communication_sources();
}

bool update_communication_linked_case(SQLite::Database& db, long long communication_id,
                                      std::optional<long long> case_id) {
    return get_communication_repository(db).update_linked_case(communication_id, case_id);
}

bool update_communication_billing_status(SQLite::Database& db, long long communication_id,
                                         std::string_view billing_status) {
    // The status is checked before any SQL runs, so an invalid status throws ValidationError and
    // nothing is written.
    check_billing_status(billing_status);
    return get_communication_repository(db).update_billing_status(communication_id, billing_status);
}

bool update_communication(SQLite::Database& db, long long communication_id,
                          std::optional<long long> linked_case_id, const std::optional<std::string>& memo,
                          std::string_view billing_status, std::optional<double> duration) {
    check_billing_status(billing_status);
    return get_communication_repository(db).update_communication(communication_id, linked_case_id, memo,
                                                                 billing_status, duration);
}

}  // namespace qv::communication_framework
