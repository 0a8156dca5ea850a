/*
 * Decides which Communication Hub list rows pass a quick filter, builds the labelled preview for
 * one detailed record, and turns stored durations, billing statuses and link state into table text
 * and colours. The date filters read the date written in a row's timestamp: a strict "MM-dd-yyyy"
 * form is tried first, then the ISO 8601 parser. That date is compared with a caller-given current
 * date, or else the local one. Letter case is handled for ASCII only, so other bytes pass through
 * unchanged. Default hours come from communication_defaults, and only four entry types reach it.
 */
#include "communications/communication_hub_helpers.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "communications/communication_defaults.h"

namespace qv::communication_hub_helpers {

namespace {

using communication_framework::CommunicationListRow;
using communication_framework::DetailedCommunicationRecord;

// Only A to Z are lowered; other bytes, including parts of multibyte UTF-8 characters, stay as
// they are, so comparisons with the lower-case literals below ignore case for ASCII text only.
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

char upper_ascii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Word separators for capitalize_words. Any other byte, punctuation included, continues a word, so
// "o'neil-smith" becomes "O'neil-smith".
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Exactly "MM-dd-yyyy", the service date e-mails logged from Outlook store as their timestamp.
std::optional<iso8601::Date> outlook_logged_date(std::string_view text) {
    // Reads `count` digits starting at `from`. It is only called after the length and dash check
    // below, so every index stays inside the text; a single non-digit fails the whole date.
    const auto digits = [&text](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() != 10 || text[2] != '-' || text[5] != '-') {
        return std::nullopt;
    }
    const auto month = digits(0, 2);
    const auto day = digits(3, 2);
    const auto year = digits(6, 4);
    // The digit checks alone would pass "02-30-2024"; is_valid_date refuses such a day for its
    // month and year.
    if (!month || !day || !year || !iso8601::is_valid_date(*year, *month, *day)) {
        return std::nullopt;
    }
    return iso8601::Date{*year, *month, *day};
}

// The date written in the timestamp: an ISO 8601 date or date-time ("Z" read as "+00:00"), or
// the "MM-dd-yyyy" date of an e-mail logged from Outlook; other text has none.
std::optional<iso8601::Date> written_date(const std::optional<std::string>& timestamp) {
    if (!timestamp) {
        return std::nullopt;
    }
    // A ten-character text that matches the logged form returns here and never reaches the ISO
    // parser.
    if (const auto logged = outlook_logged_date(*timestamp)) {
        return logged;
    }
    std::string text;
    text.reserve(timestamp->size());
    // Every 'Z' is replaced, not only a trailing one: "2024-05-01T09:00:00Z" becomes
    // "2024-05-01T09:00:00+00:00". The offset only helps the text parse, because only the date is
    // kept.
    for (char c : *timestamp) {
        if (c == 'Z') {
            text += "+00:00";
        } else {
            text += c;
        }
    }
    const auto parsed = iso8601::parse_datetime(text);
    if (!parsed) {
        return std::nullopt;
    }
    // The date part as written, with the offset ignored: "2024-05-01T23:30:00-05:00" gives 1 May,
    // although that moment is 2 May in UTC.
    return parsed->date;
}

// Converts to a day count for the week arithmetic. Callers pass only dates that came from parsing
// or from QDate, which were already checked.
std::chrono::sys_days days_of(const iso8601::Date& date) {
    return std::chrono::sys_days{std::chrono::year{date.year} /
                                 std::chrono::month{static_cast<unsigned>(date.month)} /
                                 std::chrono::day{static_cast<unsigned>(date.day)}};
}

std::string value_or_empty(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

// Every word's first letter upper-cased; the other letters stay as they are.
std::string capitalize_words(std::string_view text) {
    std::string result(text);
    bool word_start = true;
    for (char& c : result) {
        if (is_blank(c)) {
            word_start = true;
        } else if (word_start) {
            c = upper_ascii(c);
            word_start = false;
        }
    }
    return result;
}

}  // namespace

// The date is read from the system clock on each call, so a filter left to its default moves on at
// local midnight.
iso8601::Date local_today() {
    const QDate today = QDate::currentDate();
    return {today.year(), today.month(), today.day()};
}

bool communication_matches_quick_filter(const CommunicationListRow& row, std::string_view filter_name,
                                        std::optional<iso8601::Date> today) {
    // Sources are matched by substring on the lowered text, so "Outlook Calendar" passes both
    // Email (through "outlook") and Meeting (through "calendar").
    const std::string source = lower_ascii(row.source);
    // Only a missing status reads as unbilled here; an empty stored text is no status at all.
    const std::string status =
        row.billing_status ? lower_ascii(*row.billing_status) : std::string("unbilled");
    const bool linked = row.linked_case_id.has_value();

    if (filter_name == "All") {
        return true;
    }
    // The status was lowered above, so a stored "Ignored" or "IGNORED" also keeps a row out of
    // Needs Review.
    if (filter_name == "Needs Review") {
        return !linked && status != "ignored";
    }
    if (filter_name == "Unlinked") {
        return !linked;
    }
    if (filter_name == "Unbilled") {
        return status == "unbilled";
    }
    if (filter_name == "Ignored") {
        return status == "ignored";
    }
    if (filter_name == "Email") {
        return contains(source, "email") || contains(source, "outlook");
    }
    if (filter_name == "Meeting") {
        return contains(source, "meeting") || contains(source, "calendar");
    }
    if (filter_name == "Call") {
        return contains(source, "call") || contains(source, "phone");
    }
    if (filter_name == "Text") {
        return contains(source, "text") || contains(source, "sms");
    }
    // Filter names are matched exactly, so anything not handled by now keeps nothing, a
    // differently cased "today" included.
    if (filter_name != "Today" && filter_name != "This Week" && filter_name != "This Month") {
        return false;
    }

    // A row whose timestamp is missing or unreadable fails every date filter.
    const auto date = written_date(row.timestamp);
    if (!date) {
        return false;
    }
    // Passing `today` pins the current date, for example for repeatable checks; without it, the
    // local date is used.
    const iso8601::Date current = today.value_or(local_today());
    if (filter_name == "Today") {
        return *date == current;
    }
    if (filter_name == "This Month") {
        return date->year == current.year && date->month == current.month;
    }
    // This Week: from the Monday of today's week on; later dates pass too.
    const std::chrono::sys_days current_days = days_of(current);
    // Example: for Wednesday 2024-05-15, iso_encoding is 3, so Monday is 15 − 2 = 2024-05-13. On a
    // Sunday the encoding is 7, which steps back six days.
    const std::chrono::weekday weekday{current_days};
    const std::chrono::sys_days monday = current_days - std::chrono::days{weekday.iso_encoding() - 1};
    return days_of(*date) >= monday;
}

std::vector<PreviewField> preview_fields(const std::optional<DetailedCommunicationRecord>& communication,
                                         std::string_view case_name) {
    if (!communication) {
        return {};
    }
    const DetailedCommunicationRecord& record = *communication;
    // A duration stored as the text "0" counts as recorded and shows as "0".
    const bool has_duration = !duration_not_recorded(record.duration);
    // Unlike the quick filter, an empty status is replaced by the default here, just as a missing
    // one is.
    const std::string status = record.billing_status && !record.billing_status->empty()
                                   ? *record.billing_status
                                   : std::string(communication_framework::DEFAULT_BILLING_STATUS);
    // The array's size is tied to PREVIEW_LABELS, so listing more values than labels fails to
    // compile, while a value left out becomes an empty string. Values pair with labels by
    // position, which is why `record.source` fills both "Communication type" and "Source".
    const std::array<std::string, PREVIEW_LABELS.size()> values = {
        record.source,
        value_or_empty(record.timestamp),
        case_name.empty() ? std::string(UNLINKED_TEXT) : std::string(case_name),
        has_duration ? stored_duration_text(record.duration) : std::string("Not recorded"),
        capitalize_words(status),
        record.linked_case_id ? std::string("Linked") : std::string(UNLINKED_TEXT),
        record.source,
        value_or_empty(record.memo),
    };
    std::vector<PreviewField> fields;
    fields.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        fields.push_back({std::string(PREVIEW_LABELS[i]), values[i]});
    }
    return fields;
}

// Without a format argument, std::to_chars writes the shortest text that reads back as the same
// double, which can be scientific for large values (1e20 gives "1e+20"). Sixty-four characters are
// more than any such text needs.
std::string format_duration(double hours) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), hours);
    return std::string(buffer.data(), result.ptr);
}

// A string alternative, even "0" or blank, reaches the final return and counts as recorded. A bool
// false counts as not recorded.
bool duration_not_recorded(const workflow_validation::NumericInput& duration) {
    if (std::holds_alternative<std::monostate>(duration)) {
        return true;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&duration)) {
        return *integer == 0;
    }
    if (const auto* number = std::get_if<double>(&duration)) {
        return *number == 0.0;
    }
    if (const auto* flag = std::get_if<bool>(&duration)) {
        return !*flag;
    }
    return false;
}

// An integer 2 and a double 2.0 both read "2". The monostate alternative, and any alternative not
// handled here, gives "".
std::string stored_duration_text(const workflow_validation::NumericInput& duration) {
    if (const auto* number = std::get_if<double>(&duration)) {
        return format_duration(*number);
    }
    if (const auto* integer = std::get_if<std::int64_t>(&duration)) {
        return std::to_string(*integer);
    }
    if (const auto* text = std::get_if<std::string>(&duration)) {
        return *text;
    }
    if (const auto* flag = std::get_if<bool>(&duration)) {
        return *flag ? "1" : "0";
    }
    return {};
}

// The status is lowered but not trimmed, so " billed" differs from "billed" and takes the fallback
// colour below.
std::string effective_billing_status(const std::optional<std::string>& status) {
    if (!status || status->empty()) {
        return std::string(communication_framework::DEFAULT_BILLING_STATUS);
    }
    return lower_ascii(*status);
}

std::string billing_status_display(const std::optional<std::string>& status) {
    // The fallback guarantees a non-empty text, so front() always has a character. Only the first
    // letter is raised: "partially billed" becomes "Partially billed".
    std::string text = status && !status->empty() ? *status : std::string("unbilled");
    text.front() = upper_ascii(text.front());
    return text;
}

// Statuses are compared after effective_billing_status, so "BILLED" and "billed" share a colour.
// Any status outside the three known ones gets the last colour.
std::string_view billing_status_colour(const std::optional<std::string>& status) {
    const std::string effective = effective_billing_status(status);
    if (effective == "billed") {
        return "#476b52";
    }
    if (effective == "unbilled") {
        return "#7a5b20";
    }
    if (effective == "ignored") {
        return "#66717c";
    }
    return "#333333";
}

std::string_view linked_case_colour(bool linked) {
    return linked ? "#476b52" : "#8a5a2b";
}

// An empty sender falls through to the contact; when the contact is also null, the cell is "".
std::string sender_or_contact(const CommunicationListRow& row) {
    if (row.sender && !row.sender->empty()) {
        return *row.sender;
    }
    return value_or_empty(row.contact);
}

// Only these four exact, case-sensitive names are passed to resolve_default_hours; "email" or
// "Phone" returns nullopt.
std::optional<double> default_hours_for_entry_type(std::string_view entry_type) {
    if (entry_type != "Email" && entry_type != "Text" && entry_type != "Phone Call" &&
        entry_type != "Meeting") {
        return std::nullopt;
    }
    return communication_defaults::resolve_default_hours(entry_type);
}

}  // namespace qv::communication_hub_helpers
