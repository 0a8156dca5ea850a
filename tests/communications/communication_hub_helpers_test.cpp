/*
 * Tests the pure helpers behind the communication hub: quick-filter matching on billing status,
 * link state, source type and timestamp date; the preview field list and its fallbacks; cell text
 * and colours; the sender-to-contact fallback; and per-type default hours read from saved
 * settings. Each test is table-driven, pairing an input with its expected result and printing the
 * inputs when a case fails. The date cases pass a fixed "today" so the results do not depend on
 * the clock, and only TodayDefaultsToTheLocalDate uses the real local date.
 */
#include <gtest/gtest.h>

#include <QDate>

#include <string>
#include <vector>

#include "communications/communication_defaults.h"
#include "communications/communication_hub_helpers.h"
#include "support/temp_app_data.h"

namespace qv::testing {
namespace {

namespace helpers = communication_hub_helpers;
using communication_framework::CommunicationListRow;
using communication_framework::DetailedCommunicationRecord;
using helpers::PreviewField;

// Builds a minimal list row with id 1, billing status "unbilled", no linked case and no timestamp
// unless the caller gives them.
CommunicationListRow list_row(std::string source, std::optional<std::string> status = "unbilled",
                              std::optional<long long> linked = std::nullopt,
                              std::optional<std::string> timestamp = std::nullopt) {
    CommunicationListRow row;
    row.id = 1;
    row.source = std::move(source);
    row.billing_status = std::move(status);
    row.linked_case_id = linked;
    row.timestamp = std::move(timestamp);
    return row;
}

// One quick-filter expectation: the filter name, the row tested against it, and whether the row
// should pass.
struct FilterCase {
    const char* filter;
    CommunicationListRow row;
    bool passes;
};

TEST(QuickFilterTest, StatusLinkAndTypeFilters) {
    // Status matching ignores letter case, so "UNBILLED" and "IGNORED" pass. "Needs Review"
    // requires the row to be unlinked and not ignored, while "Unlinked" passes whatever the status
    // and "Unbilled" passes whatever the link. Each type filter accepts several source spellings,
    // such as "Outlook Import" for Email, "team_meeting" for Meeting, "Phone" for Call, and "SMS"
    // or "text" for Text. An empty source, a voice note or an unknown filter name fails.
    const std::vector<FilterCase> cases = {
        {"All", list_row("voice_note", "ignored", 3), true},
        {"Needs Review", list_row("email"), true},
        {"Needs Review", list_row("email", std::nullopt), true},
        {"Needs Review", list_row("email", "Ignored"), false},
        {"Needs Review", list_row("email", "unbilled", 4), false},
        {"Unlinked", list_row("email", "ignored"), true},
        {"Unlinked", list_row("email", "unbilled", 4), false},
        {"Unbilled", list_row("sms", std::nullopt, 4), true},
        {"Unbilled", list_row("sms", ""), false},  // only a missing status is unbilled
        {"Unbilled", list_row("sms", "UNBILLED"), true},
        {"Unbilled", list_row("sms", "billed"), false},
        {"Ignored", list_row("sms", "IGNORED"), true},
        {"Ignored", list_row("sms", std::nullopt), false},
        {"Email", list_row("email"), true},
        {"Email", list_row("Outlook Import"), true},
        {"Email", list_row("calendar"), false},
        {"Meeting", list_row("calendar"), true},
        {"Meeting", list_row("team_meeting"), true},
        {"Meeting", list_row("email"), false},
        {"Call", list_row("call"), true},
        {"Call", list_row("Phone"), true},
        {"Call", list_row("sms"), false},
        {"Text", list_row("SMS"), true},
        {"Text", list_row("text"), true},
        {"Text", list_row("call"), false},
        {"Email", list_row("voice_note"), false},
        {"Meeting", list_row("voice_note"), false},
        {"Call", list_row("voice_note"), false},
        {"Text", list_row("voice_note"), false},
        {"Email", list_row(""), false},
        {"No Such Filter", list_row("email"), false},
    };
    // The message names the filter, source, status and link presence so that the failing row can
    // be found among the many cases in this loop.
    for (const auto& c : cases) {
        EXPECT_EQ(helpers::communication_matches_quick_filter(c.row, c.filter), c.passes)
            << c.filter << " source=" << c.row.source << " status=" << c.row.billing_status.value_or("<null>")
            << " linked=" << c.row.linked_case_id.has_value();
    }
}

// Gives the expected result of the Today, This Week and This Month filters for one timestamp,
// measured against the given today.
struct DateCase {
    iso8601::Date today;
    std::optional<std::string> timestamp;
    bool today_passes;
    bool week_passes;
    bool month_passes;
};

// Weeks start on Monday. With today Wednesday 18 March 2026, the 16th passes This Week, and the
// 15th at 23:59:59 fails it but still passes This Month. With today Sunday the 22nd, the week
// still starts on the 16th. With today 2 April, the week starts on Monday 30 March, so that date
// passes This Week but not This Month. A month without a leading zero, an impossible day, slashes,
// a null, an empty string or free text fails all three filters.
TEST(QuickFilterTest, DateFiltersUseTheDateAsWrittenInIsoTimestamps) {
    const iso8601::Date wednesday{2026, 3, 18};
    const iso8601::Date monday{2026, 3, 16};
    const iso8601::Date sunday{2026, 3, 22};
    const std::vector<DateCase> cases = {
        {wednesday, "2026-03-18T09:00:00", true, true, true},
        {wednesday, "2026-03-18", true, true, true},
        {wednesday, "20260318", true, true, true},
        {wednesday, "2026-03-18T09:00:00Z", true, true, true},
        {wednesday, "2026-03-18 09:00:00", true, true, true},
        // Not shifted to local time or UTC: the 18th as written.
        {wednesday, "2026-03-18T23:30:00-05:00", true, true, true},
        {wednesday, "2026-03-18T00:30:00+09:00", true, true, true},
        // E-mails logged from Outlook carry "MM-dd-yyyy": the same dates, exactly in that form.
        {wednesday, "03-18-2026", true, true, true},
        {wednesday, "03-16-2026", false, true, true},
        {wednesday, "02-28-2026", false, false, false},
        {wednesday, "3-18-2026", false, false, false},
        {wednesday, "02-30-2026", false, false, false},
        {wednesday, "03/18/2026", false, false, false},
        {wednesday, std::nullopt, false, false, false},
        {wednesday, "", false, false, false},
        {wednesday, "yesterday", false, false, false},
        {wednesday, "2026-03-16T08:00:00", false, true, true},
        {wednesday, "2026-03-15T23:59:59", false, false, true},
        {wednesday, "2026-03-25", false, true, true},
        {wednesday, "2026-04-02", false, true, false},
        {wednesday, "2026-02-28", false, false, false},
        {wednesday, "2025-03-18", false, false, false},
        {monday, "2026-03-16", true, true, true},
        {monday, "2026-03-15", false, false, true},
        {sunday, "2026-03-16", false, true, true},
        {sunday, "2026-03-15", false, false, true},
        {sunday, "2026-03-22T10:00:00Z", true, true, true},
        // Week start across a month boundary.
        {{2026, 4, 2}, "2026-03-30", false, true, false},
        {{2026, 4, 2}, "2026-03-29", false, false, false},
    };
    // The same row goes through all three date filters. The label spells out today from its
    // separate year, month and day numbers.
    for (const auto& c : cases) {
        const CommunicationListRow row = list_row("call", "unbilled", std::nullopt, c.timestamp);
        const std::string label = c.timestamp.value_or("<null>") + " today=" + std::to_string(c.today.year) +
                                  "-" + std::to_string(c.today.month) + "-" + std::to_string(c.today.day);
        EXPECT_EQ(helpers::communication_matches_quick_filter(row, "Today", c.today), c.today_passes)
            << label;
        EXPECT_EQ(helpers::communication_matches_quick_filter(row, "This Week", c.today), c.week_passes)
            << label;
        EXPECT_EQ(helpers::communication_matches_quick_filter(row, "This Month", c.today), c.month_passes)
            << label;
    }
}

// Without an explicit today argument, the filters compare against the local date. The timestamp is
// therefore built from QDate::currentDate in ISO form with noon appended.
TEST(QuickFilterTest, TodayDefaultsToTheLocalDate) {
    const std::string written = QDate::currentDate().toString(Qt::ISODate).toStdString() + "T12:00:00";
    const CommunicationListRow row = list_row("call", "unbilled", std::nullopt, written);
    EXPECT_TRUE(helpers::communication_matches_quick_filter(row, "Today"));
    EXPECT_TRUE(helpers::communication_matches_quick_filter(row, "This Week"));
    EXPECT_TRUE(helpers::communication_matches_quick_filter(row, "This Month"));
}

// An absent record gives no fields at all, not placeholder values.
TEST(PreviewFieldsTest, AbsentCommunicationHasNoFields) {
    EXPECT_TRUE(helpers::preview_fields(std::nullopt, "Case").empty());
}

TEST(PreviewFieldsTest, FieldsInOrderWithTheirFallbacks) {
    DetailedCommunicationRecord record;
    record.id = 7;
    record.source = "call";
    record.timestamp = "2026-03-18T09:00:00";
    record.duration = 1.25;
    record.linked_case_id = 3;
    record.case_name = "Stored Name";
    record.memo = "Discussed settlement";
    record.billing_status = "billed";

    // The fields always come in this fixed order. "Case" shows the name the caller passes, not the
    // record's stored case_name. The status is capitalised, the linked status comes from
    // linked_case_id, and "Source" repeats the source.
    EXPECT_EQ(helpers::preview_fields(record, "Smith v. Jones"),
              (std::vector<PreviewField>{{"Communication type", "call"},
                                         {"Date/time", "2026-03-18T09:00:00"},
                                         {"Case", "Smith v. Jones"},
                                         {"Duration", "1.25"},
                                         {"Billing status", "Billed"},
                                         {"Linked status", "Linked"},
                                         {"Source", "call"},
                                         {"Memo", "Discussed settlement"}}));

    // With only an id and an empty source, the fallbacks appear: no link gives "Unlinked" for both
    // the case and the linked status, a missing duration reads "Not recorded", and a missing
    // status reads "Unbilled".
    DetailedCommunicationRecord bare;
    bare.id = 8;
    bare.source = "";
    EXPECT_EQ(helpers::preview_fields(bare, ""), (std::vector<PreviewField>{{"Communication type", ""},
                                                                            {"Date/time", ""},
                                                                            {"Case", "Unlinked"},
                                                                            {"Duration", "Not recorded"},
                                                                            {"Billing status", "Unbilled"},
                                                                            {"Linked status", "Unlinked"},
                                                                            {"Source", ""},
                                                                            {"Memo", ""}}));

    // Each case overwrites the duration and status of the bare record and checks only field 3
    // (Duration) and field 4 (Billing status).
    struct Case {
        qv::workflow_validation::NumericInput duration;
        std::optional<std::string> status;
        const char* duration_text;
        const char* status_text;
    };
    // A numeric zero, whether floating or integer, reads "Not recorded", but the text "0" is shown
    // as written. An empty status reads "Unbilled", and a status of several words is capitalised
    // word by word, so "not yet billed" becomes "Not Yet Billed".
    const std::vector<Case> cases = {
        {0.0, "", "Not recorded", "Unbilled"},
        {std::int64_t{0}, "billed", "Not recorded", "Billed"},
        {2.0, "ignored", "2", "Ignored"},
        {0.1, "not yet billed", "0.1", "Not Yet Billed"},
        // Stored text stays visible as it is, so a broken value can be found and corrected.
        {std::string("1.5 hours"), "billed", "1.5 hours", "Billed"},
        {std::string("0"), "billed", "0", "Billed"},
    };
    for (const auto& c : cases) {
        bare.duration = c.duration;
        bare.billing_status = c.status;
        const auto fields = helpers::preview_fields(bare, "");
        EXPECT_EQ(fields.at(3).value, c.duration_text);
        EXPECT_EQ(fields.at(4).value, c.status_text);
    }
}

// Hours print with no trailing zeros, so 2.0 gives "2", 0.0 gives "0", and 1.33 stays "1.33".
TEST(HubCellsTest, DurationsReadAsPlainNumbers) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1.5, "1.5"}, {2.0, "2"}, {0.1, "0.1"}, {0.25, "0.25"}, {24.0, "24"}, {1.33, "1.33"}, {0.0, "0"}};
    for (const auto& [hours, text] : cases) {
        EXPECT_EQ(helpers::format_duration(hours), text) << hours;
    }
}

TEST(HubCellsTest, BillingStatusTextAndColour) {
    struct Case {
        std::optional<std::string> status;
        const char* text;
        const char* colour;
    };
    // The display text capitalises the first letter without lowering the rest, so "BILLED" stays
    // "BILLED". Its colour still matches billed, so colour lookup ignores letter case. A missing
    // or empty status shows as Unbilled with the unbilled colour, and an unknown status such as
    // "disputed" gets #333333.
    const std::vector<Case> cases = {
        {"billed", "Billed", "#476b52"},       {"unbilled", "Unbilled", "#7a5b20"},
        {std::nullopt, "Unbilled", "#7a5b20"}, {"", "Unbilled", "#7a5b20"},
        {"ignored", "Ignored", "#66717c"},     {"BILLED", "BILLED", "#476b52"},
        {"disputed", "Disputed", "#333333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helpers::billing_status_display(c.status), c.text) << c.status.value_or("<null>");
        EXPECT_EQ(helpers::billing_status_colour(c.status), c.colour) << c.status.value_or("<null>");
    }
    EXPECT_EQ(helpers::linked_case_colour(true), "#476b52");
    EXPECT_EQ(helpers::linked_case_colour(false), "#8a5a2b");
}

// An empty sender counts as absent, so the contact shows instead. With neither set, the result is
// an empty string.
TEST(HubCellsTest, SenderFallsBackToContact) {
    CommunicationListRow row = list_row("sms");
    row.contact = "+1 555 0100";
    EXPECT_EQ(helpers::sender_or_contact(row), "+1 555 0100");
    row.sender = "";
    EXPECT_EQ(helpers::sender_or_contact(row), "+1 555 0100");
    row.sender = "Ann";
    EXPECT_EQ(helpers::sender_or_contact(row), "Ann");
    row.sender.reset();
    row.contact.reset();
    EXPECT_EQ(helpers::sender_or_contact(row), "");
}

// Derives from AppDataTest so that saving defaults writes into the fixture's temporary app data.
class DefaultHoursTest : public AppDataTest {};

// Entry-type names must match exactly, so "email" in lower case, "Other" and the empty string get
// no default. "Phone Call" reads 0.4, the saved call minimum, rather than the call default of 0.3.
TEST_F(DefaultHoursTest, OnlyTheFourCommunicationTypesHaveDefaults) {
    communication_defaults::CommunicationDefaults saved;
    saved.email_default_hours = 0.5;
    saved.text_default_hours = 0.2;
    saved.call_default_hours = 0.3;
    saved.call_minimum_hours = 0.4;
    saved.meeting_default_hours = 1.0;
    communication_defaults::save_communication_defaults(saved);

    const std::vector<std::pair<const char*, std::optional<double>>> cases = {
        {"Email", 0.5},          {"Text", 0.2},           {"Phone Call", 0.4}, {"Meeting", 1.0},
        {"Other", std::nullopt}, {"email", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [type, hours] : cases) {
        EXPECT_EQ(helpers::default_hours_for_entry_type(type), hours) << type;
    }
}

}  // namespace
}  // namespace qv::testing
