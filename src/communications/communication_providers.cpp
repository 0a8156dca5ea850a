/*
 * Turns JSON payloads into CommunicationContext records for three providers: Outlook e-mail,
 * Outlook calendar and mobile items. It also provides the date-time parsing and duration
 * calculation they use. Each provider's create_communication_context validates the payload and
 * then normalizes it. The base version then sets `source` to source_name(), while MobileProvider's
 * override keeps the lower-cased payload source, storing "text" as "sms". Keys are read leniently:
 * a null payload or null value reads as missing, text is trimmed, non-strings take their JSON
 * spelling, and bad input raises PayloadError. parse_datetime tries ISO 8601 first, then a leading
 * "YYYY-MM-DD" or "MM-DD-YYYY" date taken at midnight with no offset.
 */
#include "communications/communication_providers.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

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
    // With a null payload every key reads as missing, so validation reports the first required
    // field rather than a type error.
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
    return &*found;
}

// Only the string "" counts as empty; 0, false, [] and {} all count as present values.
bool is_empty_text(const json& value) {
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
    // For example, 5551234 gives "5551234", true gives "true", and a nested object gives its JSON
    // text.
    return value.dump();
}

std::string trimmed(std::string_view text) {
    return std::string(trim_whitespace(text));
}

// The trimmed text under `key`; "" when missing.
std::string trimmed_value(const json& payload, const char* key) {
    const json* value = value_of(payload, key);
    // A missing key, a null value and whitespace-only text all come back as "".
    return value ? trimmed(to_text(*value)) : std::string();
}

// The trimmed text of the first key whose value is present and non-empty; "" when none is.
// A value that is present but blank still wins and trims to "".
std::string first_non_empty(const json& payload, std::initializer_list<const char*> keys) {
    // For example, {"external_id": "  ", "outlook_event_id": "E1"} returns "", because the blank
    // first key is present.
    for (const char* key : keys) {
        const json* value = value_of(payload, key);
        if (has_value(value)) {
            return trimmed(to_text(*value));
        }
    }
    return std::string();
}

// Turns "" into nullopt, so optional fields never hold an empty string.
std::optional<std::string> non_empty(std::string text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// ---- Shared conversions ----------------------------------------------------------------------

std::optional<long long> parse_whole_number(std::string_view text) {
    // Accepts an optional sign and then ASCII digits only. Surrounding blanks are trimmed, so " 12
    // " gives 12, while "1.0", "1e3", "+" and "-" give nullopt.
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
    // A magnitude too large for unsigned long long makes from_chars report an error, and the text
    // then reads as not a number.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        // Example: "-9223372036854775808" has magnitude max + 1 and maps straight to the minimum,
        // because negating that magnitude as a long long would overflow.
        if (magnitude > max + 1) {
            return std::nullopt;
        }
        return magnitude == max + 1 ? std::numeric_limits<long long>::min()
                                    : -static_cast<long long>(magnitude);
    }
    if (magnitude > max) {
        return std::nullopt;
    }
    return static_cast<long long>(magnitude);
}

long long case_id_from_value(const json& value) {
    // The unsigned test comes first because nlohmann's is_number_integer is also true for unsigned
    // values. Unsigned values above the long long maximum fall through to the throw.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
            return static_cast<long long>(number);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        // Fractions are truncated toward zero, so 12.9 gives 12 and -3.7 gives -3. NaN, infinities
        // and values outside the long long range are refused.
        double truncated = std::trunc(value.get<double>());
        // 2^63 is exactly representable; values at or beyond it do not fit.
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(truncated) && truncated >= -limit && truncated < limit) {
            return static_cast<long long>(truncated);
        }
    } else if (value.is_string()) {
        // Text must be a whole number: "42" and " 42 " are accepted, while "42.0" and "abc" are
        // refused.
        if (auto parsed = parse_whole_number(value.get_ref<const std::string&>())) {
            return *parsed;
        }
    }
    // Booleans, arrays, objects, out-of-range numbers and unreadable text all end here.
    throw PayloadError(std::string(INVALID_CASE_ID));
}

// "linked_case_id", else "case_id"; a missing key and empty text both fall through.
std::optional<long long> linked_case_from_payload(const json& payload) {
    // Example: {"linked_case_id": "", "case_id": 7} gives 7. A present but invalid linked_case_id
    // throws and never falls back to case_id.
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
    // A missing or null duration, or the text "", leaves the duration unset rather than failing.
    if (!has_value(value)) {
        return std::nullopt;
    }
    try {
        // Any ValidationError from converting or checking the value is reported as
        // INVALID_DURATION; other exceptions pass through unchanged.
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

// Parts are joined in order with " | ": {"Call", "Location: Room 4"} gives "Call | Location: Room
// 4". An empty list gives "".
std::string join_memo(const std::vector<std::string>& parts) {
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
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// ---- Date-time fallbacks ---------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A leading blank counts as tens 0, so " 7" reads 7. Callers check the field first, so only digits
// or that blank reach here.
int two_digits(char a, char b) {
    return (a == ' ' ? 0 : (a - '0') * 10) + (b - '0');
}

// A month written with two digits, 01 to 12.
bool is_month_field(char a, char b) {
    // "00" and "13" fail, as do single-digit months.
    return (a == '0' && b >= '1' && b <= '9') || (a == '1' && b >= '0' && b <= '2');
}

// A day written with two digits, 01 to 31, or a blank and one digit (" 7").
bool is_day_field(char a, char b) {
    // Each field is checked only against its own range; midnight_of then refuses dates such as 31
    // April, or 29 February outside leap years.
    return (a == '0' && b >= '1' && b <= '9') || ((a == '1' || a == '2') && is_digit(b)) ||
           (a == '3' && (b == '0' || b == '1')) || (a == ' ' && b >= '1' && b <= '9');
}

bool is_year_field(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), is_digit);
}

// Called only after is_year_field has confirmed four digits.
int year_of(std::string_view text) {
    return (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
}

// The fallback forms carry no time of day, so they become midnight with no offset, which later
// counts as a naive time.
std::optional<iso8601::DateTime> midnight_of(int year, int month, int day) {
    if (!iso8601::is_valid_date(year, month, day)) {
        return std::nullopt;
    }
    return iso8601::DateTime{iso8601::Date{year, month, day}, 0, 0, 0, 0, std::nullopt};
}

// Exactly ten characters "YYYY-MM-DD".
std::optional<iso8601::DateTime> year_month_day(std::string_view text) {
    // Each field is checked before it is read, so the arithmetic helpers never see a non-digit.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !is_year_field(text.substr(0, 4)) ||
        !is_month_field(text[5], text[6]) || !is_day_field(text[8], text[9])) {
        return std::nullopt;
    }
    return midnight_of(year_of(text.substr(0, 4)), two_digits(text[5], text[6]),
                       two_digits(text[8], text[9]));
}

// Exactly ten characters "MM-DD-YYYY".
std::optional<iso8601::DateTime> month_day_year(std::string_view text) {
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
    // to_chars in fixed format with two decimals rounds the value. For example, 0.125 is exact in
    // binary and gives "0.12", while 1.005 is stored just below its tie and gives "1.00". A value
    // too wide for the buffer, such as 1e300, is returned unrounded.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc()) {
        return value;
    }
    double rounded = 0;
    std::from_chars(buffer, end, rounded);
    return rounded;
}

}  // namespace

// ---- Date-times and durations ----------------------------------------------------------------

std::optional<iso8601::DateTime> parse_datetime(std::string_view value) {
    // Blank input returns nullopt before any parsing. A 'Z' anywhere is turned into "+00:00"
    // first, so "Z" times count as having an offset.
    std::string text = replace_zulu(trim_whitespace(value));
    if (text.empty()) {
        return std::nullopt;
    }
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
    // Empty texts give nullopt without parsing; whitespace-only texts give nullopt through
    // parse_datetime.
    if (start.empty() || end.empty()) {
        return std::nullopt;
    }
    std::optional<iso8601::DateTime> started = parse_datetime(start);
    std::optional<iso8601::DateTime> ended = parse_datetime(end);
    if (!started || !ended) {
        return std::nullopt;
    }
    // Comparing a time that has an offset with one that has none would need a guessed zone, so the
    // mix is refused with an error.
    if (started->has_offset() != ended->has_offset()) {
        throw PayloadError(std::string(INCOMPARABLE_START_END));
    }
    // Two naive times are both read as UTC, which leaves their wall-clock difference.
    auto elapsed = iso8601::to_utc(*ended) - iso8601::to_utc(*started);
    // An end equal to or before the start gives no duration rather than an error.
    if (elapsed.count() <= 0) {
        return std::nullopt;
    }
    // The tick count is divided by 1e6 to get seconds. Example: 09:00 to 10:20 is 4800 seconds,
    // which is 1.333… hours and becomes 1.33.
    double seconds = static_cast<double>(elapsed.count()) / 1e6;
    return round_half_even_2(seconds / 3600.0);
}

// ---- Providers -------------------------------------------------------------------------------

CommunicationContext CommunicationProvider::create_communication_context(const json& payload) const {
    // Validation runs first, so normalize_payload can rely on the required fields. The source is
    // set after normalizing, so any value the provider writes there is overwritten.
    validate_payload(payload);
    CommunicationContext context = normalize_payload(payload);
    context.source = std::string(source_name());
    return context;
}

void OutlookProvider::validate_payload(const json& payload) const {
    // Whitespace-only text counts as missing for either key.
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
    // The timestamp is stored as trimmed text and is not parsed here. Every Outlook e-mail is
    // marked "incoming", and the sender is also used as the contact.
    context.timestamp = non_empty(trimmed_value(payload, "timestamp"));
    context.direction = "incoming";
    context.duration = duration_from_payload(payload);
    context.linked_case_id = linked_case_from_payload(payload);
    context.memo = non_empty(trimmed_value(payload, "memo"));
    context.billing_status = billing_status_from_payload(payload);
    return context;
}

void CalendarProvider::validate_payload(const json& payload) const {
    // The checks run in this order, so a payload missing several fields reports the event id
    // first, then the title, then the start.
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
    // The start is kept as the trimmed text given, not as a parsed date-time.
    context.timestamp = start;
    context.direction = "meeting";
    context.duration = duration_from_payload(payload);
    // An explicit duration wins. Otherwise it is computed from the start and end; a missing or
    // unreadable end leaves it unset, and mixing an offset time with a naive one throws.
    if (!context.duration) {
        context.duration = calculate_duration_hours(start, first_non_empty(payload, {"end", "end_datetime"}));
    }
    context.linked_case_id = linked_case_from_payload(payload);

    // The title always comes first and is non-empty after validation, so the memo is never empty.
    // Example: title "Hearing prep", location "Room 4" and memo "bring file" give "Hearing prep |
    // Location: Room 4 | bring file".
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
    // The source is lowered before the lookup, so "SMS" and "sms" are treated alike.
    std::string source = lower_ascii(trimmed_value(payload, "source"));
    if (std::find(ALLOWED_SOURCES.begin(), ALLOWED_SOURCES.end(), source) == ALLOWED_SOURCES.end()) {
        throw PayloadError(std::string(UNSUPPORTED_MOBILE_SOURCE));
    }
    bool identified = false;
    // Presence is judged before trimming, so a value of "  " counts as identifying even though the
    // matching field may later normalize to nullopt.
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
    // Only "text" is renamed. The title check below still uses the unrenamed source.
    context.source = source == "text" ? "sms" : source;
    context.external_id = non_empty(trimmed_value(payload, "external_id"));
    // Each field prefers its own key and falls back to the other one, then to phone_number. A
    // blank key earlier in the list still wins and ends as nullopt.
    context.sender = non_empty(first_non_empty(payload, {"sender", "contact", "phone_number"}));
    context.contact = non_empty(first_non_empty(payload, {"contact", "sender", "phone_number"}));
    context.timestamp = non_empty(trimmed_value(payload, "timestamp"));
    // Direction is taken from the payload as free text, or left unset when blank, unlike the fixed
    // values the Outlook providers use.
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
    // When there is neither a title to carry nor a memo, the memo is nullopt rather than "".
    context.memo = non_empty(join_memo(parts));
    // Phone items always arrive unbilled, whatever the payload says.
    context.billing_status = std::string(DEFAULT_BILLING_STATUS);
    return context;
}

// This override skips the base class's source_name() stamp, so the source set in normalize_payload
// (lower-cased, with "text" stored as "sms") is kept.
CommunicationContext MobileProvider::create_communication_context(const json& payload) const {
    validate_payload(payload);
    return normalize_payload(payload);
}

}  // namespace qv::communication_framework
