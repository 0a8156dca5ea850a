#pragma once
// The rules behind the Communication Hub that need no window: which rows a quick filter keeps,
// what the preview shows for one communication, and how list values read in the table.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/iso8601.h"
#include "communications/communication_framework.h"

namespace qv::communication_hub_helpers {

// The quick filters in display order.
inline constexpr std::array<std::string_view, 12> QUICK_FILTERS = {
    "All",     "Needs Review", "Unlinked", "Unbilled", "Ignored",   "Email",
    "Meeting", "Call",         "Text",     "Today",    "This Week", "This Month"};

inline constexpr std::string_view UNLINKED_TEXT = "Unlinked";

// Whether the row passes the quick filter. The type filters look for words in the lower-cased
// source ("email"/"outlook", "meeting"/"calendar", "call"/"phone", "text"/"sms"); the date
// filters need a timestamp written as an ISO 8601 date or date-time and compare the date as
// written, without conversion to local time. `today` defaults to the local current date. An
// unknown filter name keeps nothing.
bool communication_matches_quick_filter(const communication_framework::CommunicationListRow& row,
                                        std::string_view filter_name,
                                        std::optional<iso8601::Date> today = std::nullopt);

// The local current date.
iso8601::Date local_today();

struct PreviewField {
    std::string label;
    std::string value;
    bool operator==(const PreviewField&) const = default;
};

// The preview labels in display order.
inline constexpr std::array<std::string_view, 8> PREVIEW_LABELS = {
    "Communication type", "Date/time",     "Case",   "Duration",
    "Billing status",     "Linked status", "Source", "Memo"};

// The (label, value) pairs the preview shows for one communication, in PREVIEW_LABELS order;
// none for an absent communication. `case_name` empty reads "Unlinked".
std::vector<PreviewField> preview_fields(
    const std::optional<communication_framework::DetailedCommunicationRecord>& communication,
    std::string_view case_name);

// ---- Table cells -----------------------------------------------------------------------------

// A duration as a plain number: the shortest text that reads back as the same value ("1.5",
// "2", "0.25").
std::string format_duration(double hours);

// True when a stored duration counts as not recorded: null or the number 0. A text, even "0",
// was recorded and goes to validation like any other stored value.
bool duration_not_recorded(const workflow_validation::NumericInput& duration);

// A stored duration as the hub shows it: numbers as format_duration, text as stored (so a
// broken value stays visible), empty for null.
std::string stored_duration_text(const workflow_validation::NumericInput& duration);

// The status lower-cased, "unbilled" when null or empty.
std::string effective_billing_status(const std::optional<std::string>& status);

// The status as the table shows it: first letter upper-cased, "Unbilled" when null or empty.
std::string billing_status_display(const std::optional<std::string>& status);

// Text colour of the "Billing Status" cell for a stored status (null or empty reads unbilled).
std::string_view billing_status_colour(const std::optional<std::string>& status);

// Text colour of the "Linked Case" cell: one for a case name, one for "Unlinked".
std::string_view linked_case_colour(bool linked);

// The "Sender/Contact" cell: the sender, or the contact when the sender is null or empty.
std::string sender_or_contact(const communication_framework::CommunicationListRow& row);

// ---- Hours ---------------------------------------------------------------------------------

// The saved default hours for an entry type that has one ("Email", "Text", "Phone Call",
// "Meeting"); nullopt for any other type.
std::optional<double> default_hours_for_entry_type(std::string_view entry_type);

}  // namespace qv::communication_hub_helpers
