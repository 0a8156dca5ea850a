/*
 * Tests the communication framework from end to end. Provider classes turn JSON payloads into
 * CommunicationContext values or refuse them with a PayloadError message. A date-time parser and
 * an hour-span calculator read start and end times. A create-or-get service stores contexts in a
 * real SQLite database, and list and update functions work on the stored rows. Most tests are
 * tables of cases run in a loop under SCOPED_TRACE, so a failure names its case. Database tests
 * build on CommunicationDbTest, which creates the schema on a connection in the fixture's data
 * root. Its list and update subclasses seed rows in their constructors.
 */
#include "communications/communication_framework.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "common/database.h"
#include "common/errors.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/before_insert.h"
#include "support/temp_app_data.h"

namespace qv::communication_framework {

// Readable failures for context comparisons.
void PrintTo(const CommunicationContext& c, std::ostream* out) {
    // Absent values print as "-" and present ones in quotes, so an empty string ("") in a failure
    // message can be told apart from a missing value.
    auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("-"); };
    *out << "{source=" << c.source << " external_id=" << text(c.external_id) << " sender=" << text(c.sender)
         << " contact=" << text(c.contact) << " timestamp=" << text(c.timestamp)
         << " direction=" << text(c.direction)
         << " duration=" << (c.duration ? std::to_string(*c.duration) : "-")
         << " linked_case_id=" << (c.linked_case_id ? std::to_string(*c.linked_case_id) : "-")
         << " memo=" << text(c.memo) << " billing_status=" << c.billing_status << "}";
}

}  // namespace qv::communication_framework

namespace {

using namespace qv::communication_framework;
using nlohmann::json;
using qv::testing::AppDataTest;

// Runs the action and returns the what() text of an exception of type Error. Exceptions of any
// other type pass through and fail the test as uncaught errors.
template <typename Error, typename Action>
std::string failure_of(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    // This text matches none of the expected messages, so an action that should have thrown shows
    // up as a readable mismatch instead of passing.
    return "(nothing thrown)";
}

// ---- Providers -------------------------------------------------------------------------------

const OutlookProvider OUTLOOK;
// The provider objects are shared by every table row through pointers. They are defined above
// PROVIDER_CASES in the same file, so they are constructed before the table that points at them.
const CalendarProvider CALENDAR;
const MobileProvider MOBILE;

// Each row is one provider call. The payload is JSON text, parsed fresh for each run. A non-null
// error means the call must throw a PayloadError with exactly that message.
struct ProviderCase {
    const char* name;
    const CommunicationProvider* provider;
    const char* payload;
    CommunicationContext expected;  // ignored when `error` is set
    // Left null in success rows, so the designated initialisers only name the error in refusal
    // rows.
    const char* error = nullptr;
};

// Worked rules shown by the rows below. Sender and id are trimmed. A blank "linked_case_id" falls
// through to "case_id", while a non-blank one wins over it. The text "0.125" is expected as 0.13,
// while the span calculator below expects 0.12 for an exact 0.125 hours, so the two paths round
// differently. Calendar memos join title, "Location: " plus location, and memo with " | ". Mobile
// sources are trimmed and lowercased, and "TEXT" becomes "sms". A JSON null payload reports the
// missing fields, but an array is refused as not being an object.
const std::vector<ProviderCase> PROVIDER_CASES = {
    // E-mail
    {"email trims identity, contact follows sender",
     &OUTLOOK,
     R"({"sender": "  ann@example.com ", "outlook_entry_id": "\tAAMk1 "})",
     {.source = "email",
      .external_id = "AAMk1",
      .sender = "ann@example.com",
      .contact = "ann@example.com",
      .direction = "incoming"}},
    {"email optional fields trimmed, blank ones absent",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "timestamp": " 03-14-2026 ", "memo": "  ",
         "billing_status": " billed ", "duration": "0.125", "linked_case_id": "", "case_id": 7})",
     {.source = "email",
      .external_id = "x",
      .sender = "a",
      .contact = "a",
      .timestamp = "03-14-2026",
      .direction = "incoming",
      .duration = 0.13,
      .linked_case_id = 7,
      .billing_status = "billed"}},
    {"email blank status stays blank for the service to refuse",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "billing_status": "   ", "memo": " note "})",
     {.source = "email",
      .external_id = "x",
      .sender = "a",
      .contact = "a",
      .direction = "incoming",
      .memo = "note",
      .billing_status = ""}},
    {"email numeric sender kept as text",
     &OUTLOOK,
     R"({"sender": 5551234, "outlook_entry_id": "x"})",
     {.source = "email",
      .external_id = "x",
      .sender = "5551234",
      .contact = "5551234",
      .direction = "incoming"}},
    {"email without sender",
     &OUTLOOK,
     R"({"outlook_entry_id": "x"})",
     {},
     "Missing sender or outlook_entry_id"},
    {"email blank entry id",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "   "})",
     {},
     "Missing sender or outlook_entry_id"},
    {"email null payload", &OUTLOOK, "null", {}, "Missing sender or outlook_entry_id"},
    {"payload that is not an object",
     &OUTLOOK,
     R"(["a", "x"])",
     {},
     "Communication payload must be a key-value object."},

    // Shared conversions
    {"case id zero kept",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "linked_case_id": 0})",
     {.source = "email",
      .external_id = "x",
      .sender = "a",
      .contact = "a",
      .direction = "incoming",
      .linked_case_id = 0}},
    {"case id fraction truncated toward zero",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "case_id": -7.9})",
     {.source = "email",
      .external_id = "x",
      .sender = "a",
      .contact = "a",
      .direction = "incoming",
      .linked_case_id = -7}},
    {"case id signed text with blanks",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "linked_case_id": " +12 "})",
     {.source = "email",
      .external_id = "x",
      .sender = "a",
      .contact = "a",
      .direction = "incoming",
      .linked_case_id = 12}},
    {"case id wins over case_id",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "linked_case_id": "3", "case_id": 9})",
     {.source = "email",
      .external_id = "x",
      .sender = "a",
      .contact = "a",
      .direction = "incoming",
      .linked_case_id = 3}},
    {"case id decimal text",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "case_id": "7.5"})",
     {},
     "Case id must be a whole number."},
    {"case id blank text",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "case_id": "  "})",
     {},
     "Case id must be a whole number."},
    {"case id boolean",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "case_id": true})",
     {},
     "Case id must be a whole number."},
    {"case id beyond 64 bits",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "case_id": "9223372036854775808"})",
     {},
     "Case id must be a whole number."},
    {"case id huge number",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "case_id": 1e30})",
     {},
     "Case id must be a whole number."},
    {"duration above a day",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "duration": 24.01})",
     {},
     "Duration must be a number between 0 and 24."},
    {"duration negative",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "duration": -1})",
     {},
     "Duration must be a number between 0 and 24."},
    {"duration not a number",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "duration": "soon"})",
     {},
     "Duration must be a number between 0 and 24."},
    {"duration blank text",
     &OUTLOOK,
     R"({"sender": "a", "outlook_entry_id": "x", "duration": " "})",
     {},
     "Duration must be a number between 0 and 24."},

    // Calendar
    {"calendar from alternative keys",
     &CALENDAR,
     R"({"subject": " Hearing ", "outlook_event_id": "ev-1", "start_datetime": "2026-03-14T10:00:00"})",
     {.source = "calendar",
      .external_id = "ev-1",
      .timestamp = "2026-03-14T10:00:00",
      .direction = "meeting",
      .memo = "Hearing"}},
    {"calendar memo joins title, location and memo",
     &CALENDAR,
     R"({"external_id": "ev", "title": "Hearing", "start": "2026-03-14", "location": " Room 4 ",
         "memo": " bring exhibits ", "organizer": " Judge ", "sender": "clerk"})",
     {.source = "calendar",
      .external_id = "ev",
      .sender = "Judge",
      .contact = "Judge",
      .timestamp = "2026-03-14",
      .direction = "meeting",
      .memo = "Hearing | Location: Room 4 | bring exhibits"}},
    {"calendar organizer falls back to sender, empty keys fall through",
     &CALENDAR,
     R"({"external_id": "", "outlook_event_id": "ev", "title": "", "subject": "Call", "start": "2026-03-14",
         "organizer": "", "sender": "clerk", "memo": "notes"})",
     {.source = "calendar",
      .external_id = "ev",
      .sender = "clerk",
      .contact = "clerk",
      .timestamp = "2026-03-14",
      .direction = "meeting",
      .memo = "Call | notes"}},
    {"calendar duration from start and end",
     &CALENDAR,
     R"({"external_id": "ev", "title": "T", "start": "2026-03-14T10:00:00", "end_datetime": "2026-03-14T11:30:00"})",
     {.source = "calendar",
      .external_id = "ev",
      .timestamp = "2026-03-14T10:00:00",
      .direction = "meeting",
      .duration = 1.5,
      .memo = "T"}},
    {"calendar month-day-year dates give a whole day",
     &CALENDAR,
     R"({"external_id": "ev", "title": "T", "start": "03-14-2026", "end": "03-15-2026"})",
     {.source = "calendar",
      .external_id = "ev",
      .timestamp = "03-14-2026",
      .direction = "meeting",
      .duration = 24.0,
      .memo = "T"}},
    {"calendar end before start gives no duration",
     &CALENDAR,
     R"({"external_id": "ev", "title": "T", "start": "2026-03-14T10:00:00", "end": "2026-03-14T09:00:00"})",
     {.source = "calendar",
      .external_id = "ev",
      .timestamp = "2026-03-14T10:00:00",
      .direction = "meeting",
      .memo = "T"}},
    {"calendar explicit duration wins",
     &CALENDAR,
     R"({"external_id": "ev", "title": "T", "start": "2026-03-14T10:00:00", "end": "2026-03-14T11:30:00",
         "duration": 0.25, "billing_status": "ignored"})",
     {.source = "calendar",
      .external_id = "ev",
      .timestamp = "2026-03-14T10:00:00",
      .direction = "meeting",
      .duration = 0.25,
      .memo = "T",
      .billing_status = "ignored"}},
    {"calendar start and end not comparable",
     &CALENDAR,
     R"({"external_id": "ev", "title": "T", "start": "2026-03-14T10:00:00Z", "end": "2026-03-14T11:00:00"})",
     {},
     "Start and end must both carry a UTC offset or both leave it out."},
    {"calendar blank id",
     &CALENDAR,
     R"({"external_id": "  ", "title": "T", "start": "2026-03-14"})",
     {},
     "Missing calendar event id"},
    {"calendar id checked before title",
     &CALENDAR,
     R"({"start": "2026-03-14"})",
     {},
     "Missing calendar event id"},
    {"calendar title checked before start",
     &CALENDAR,
     R"({"external_id": "ev"})",
     {},
     "Missing calendar title"},
    {"calendar without start",
     &CALENDAR,
     R"({"external_id": "ev", "subject": "T", "end": "2026-03-14"})",
     {},
     "Missing calendar start datetime"},

    // Phone
    {"mobile TEXT becomes sms",
     &MOBILE,
     R"({"source": " TEXT ", "phone_number": " 555-0100 "})",
     {.source = "sms", .sender = "555-0100", .contact = "555-0100"}},
    {"mobile note memo joins title and memo",
     &MOBILE,
     R"({"source": "note", "title": " Intake ", "memo": " client called back ", "external_id": " n1 "})",
     {.source = "note", .external_id = "n1", .memo = "Intake | client called back"}},
    {"mobile call keeps only its memo, status ignored",
     &MOBILE,
     R"({"source": "Call", "title": "Voicemail", "memo": "left message", "sender": "Bob",
         "billing_status": "billed", "direction": " incoming ", "timestamp": " 2026-03-14T09:00:00 ",
         "duration": "0.5", "case_id": "4"})",
     {.source = "call",
      .sender = "Bob",
      .contact = "Bob",
      .timestamp = "2026-03-14T09:00:00",
      .direction = "incoming",
      .duration = 0.5,
      .linked_case_id = 4,
      .memo = "left message"}},
    {"mobile sender and contact fall back on each other",
     &MOBILE,
     R"({"source": "sms", "contact": "Ann", "phone_number": 5550100, "direction": ""})",
     {.source = "sms", .sender = "Ann", .contact = "Ann"}},
    {"mobile call with only a title has no memo",
     &MOBILE,
     R"({"source": "call", "title": "Voicemail"})",
     {.source = "call"}},
    {"mobile photo title alone is the memo",
     &MOBILE,
     R"({"source": "photo", "title": "Receipt"})",
     {.source = "photo", .memo = "Receipt"}},
    {"mobile e-mail is not a phone source",
     &MOBILE,
     R"({"source": "email", "sender": "a"})",
     {},
     "Unsupported mobile intake source"},
    {"mobile without source", &MOBILE, R"({"sender": "a"})", {}, "Unsupported mobile intake source"},
    {"mobile without anything identifying",
     &MOBILE,
     R"({"source": "sms", "memo": "hi", "sender": ""})",
     {},
     "Mobile intake item needs contact, title, or external id"},
    {"mobile bad duration",
     &MOBILE,
     R"({"source": "sms", "sender": "a", "duration": 30})",
     {},
     "Duration must be a number between 0 and 24."},
};

// Error rows compare only the message. Success rows compare the whole context with operator==, and
// the PrintTo above renders both sides when they differ.
TEST(Providers, BuildContextsOrRefusePayloads) {
    for (const ProviderCase& c : PROVIDER_CASES) {
        SCOPED_TRACE(c.name);
        // The "null" row parses to a JSON null value, not a parse failure, so that row reaches the
        // provider.
        json payload = json::parse(c.payload);
        if (c.error) {
            EXPECT_EQ(
                failure_of<qv::PayloadError>([&] { c.provider->create_communication_context(payload); }),
                c.error);
        } else {
            EXPECT_EQ(c.provider->create_communication_context(payload), c.expected);
        }
    }
}

// The mobile provider's name differs from the sources it produces. Its contexts carry "sms",
// "call", "note" or "photo", never "mobile".
TEST(Providers, SourceNames) {
    EXPECT_EQ(OUTLOOK.source_name(), "email");
    EXPECT_EQ(CALENDAR.source_name(), "calendar");
    EXPECT_EQ(MOBILE.source_name(), "mobile");
}

// ---- Date-times and durations ----------------------------------------------------------------

TEST(ParseDatetime, ReadsIsoThenLeadingDates) {
    using qv::iso8601::DateTime;
    // An absent expected value means the text must be rejected outright.
    struct Case {
        const char* text;
        std::optional<DateTime> expected;
    };
    // The offset is nullopt here, which differs from the offset 0 that a trailing "Z" gives. Dates
    // read without a time or offset compare equal to this value only when they also carry no
    // offset.
    const DateTime midnight_14{{2026, 3, 14}, 0, 0, 0, 0, std::nullopt};
    // Worked readings from these rows. "-05:00" becomes an offset of -5 * 3600 = -18000 seconds.
    // When the ISO form fails, a leading date in either year-month-day or two-digit month-day-year
    // order is read as midnight with no offset. A one-digit month ("3-14-2026"), a day-first slash
    // form and impossible dates such as February 30 give nullopt, as do empty and blank text.
    const std::vector<Case> cases = {
        {"2026-03-14T10:30:00Z", DateTime{{2026, 3, 14}, 10, 30, 0, 0, 0}},
        {"  2026-03-14 10:30:00-05:00 ", DateTime{{2026, 3, 14}, 10, 30, 0, 0, -5 * 3600}},
        {"20260314", midnight_14},
        {"2026-03-14", midnight_14},
        {"2026-03-14 at ten", midnight_14},    // ISO fails; the leading date is read
        {"03-14-2026 10:00 AM", midnight_14},  // month-day-year
        {"2026-03- 5", DateTime{{2026, 3, 5}, 0, 0, 0, 0, std::nullopt}},  // a blank-padded day
        {"2026-02-30", std::nullopt},
        {"02-30-2026", std::nullopt},
        {"3-14-2026", std::nullopt},
        {"14/03/2026", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    // Each text is traced, so a failing case names its input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_datetime(c.text), c.expected);
    }
}

// The result is in hours, rounded to two decimals with ties going to the even digit. Spans that
// are empty, backward or unreadable give nullopt rather than an error.
TEST(CalculateDurationHours, RoundsTiesToEvenAndIgnoresEmptyOrBackwardSpans) {
    struct Case {
        const char* start;
        const char* end;
        std::optional<double> expected;
    };
    // Worked numbers. 7 min 30 s is 450 s, or exactly 0.125 h, which rounds to 0.12. 22 min 30 s
    // is 1350 s, or 0.375 h, which rounds to 0.38. 80 min is 1.333 h, which rounds to 1.33.
    // 06:00-05:00 is 11:00Z, one hour after 10:00Z, so offsets are applied before the subtraction.
    // Two days give 48.0, with no 24-hour cap.
    const std::vector<Case> cases = {
        {"2026-03-14T10:00:00", "2026-03-14T11:30:00", 1.5},
        {"2026-03-14T10:00:00", "2026-03-14T10:07:30", 0.12},  // 0.125 exactly: tie to even
        {"2026-03-14T10:00:00", "2026-03-14T10:22:30", 0.38},  // 0.375 exactly: tie to even
        {"2026-03-14T10:00:00", "2026-03-14T11:20:00", 1.33},
        {"2026-03-14", "2026-03-16", 48.0},  // no upper bound
        {"2026-03-14T10:00:00Z", "2026-03-14T06:00:00-05:00", 1.0},
        {"2026-03-14T10:00:00", "2026-03-14T10:00:00", std::nullopt},
        {"2026-03-14T10:00:00", "2026-03-14T09:59:59", std::nullopt},
        {"2026-03-14T10:00:00", "", std::nullopt},
        {"", "2026-03-14T10:00:00", std::nullopt},
        {"2026-03-14T10:00:00", "later", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " -> " + c.end);
        EXPECT_EQ(calculate_duration_hours(c.start, c.end), c.expected);
    }
    // Only a start and end that differ in whether they carry an offset throw. This is the same
    // message the calendar provider reports for such a payload.
    EXPECT_EQ(failure_of<qv::PayloadError>(
                  [] { calculate_duration_hours("2026-03-14T10:00:00", "2026-03-14T11:00:00+01:00"); }),
              INCOMPARABLE_START_END);
}

// ---- Database fixture ------------------------------------------------------------------------

class CommunicationDbTest : public AppDataTest {
protected:
    // Member initialisers run before this body, so db is already open here. The base AppDataTest
    // is built even earlier, so root() is usable when db_file() is called.
    CommunicationDbTest() { qv::schema::initialize_database(*db); }

    // Inserts a case with only a name set and returns its new id, which the tests use as
    // linked_case_id.
    long long add_case(const std::string& name) {
        qv::cases::CaseRecord record;
        record.name = name;
        return qv::cases::insert_case(*db, record);
    }

    // Reads the first column of a single-row query as a 64-bit integer. The tests use it with
    // COUNT(*) to prove how many rows were written.
    long long count(const std::string& sql) { return db->execAndGet(sql).getInt64(); }

    // A second connection opened on this same path shares the database file with db. The race test
    // depends on this.
    std::filesystem::path db_file() const { return root() / "pellamon.db"; }

    // Declared after the fixture's functions but still initialised before the constructor body
    // runs, which is the order that body needs.
    std::unique_ptr<SQLite::Database> db = qv::db::open_connection(db_file());
};

using qv::testing::BeforeInsert;

// Builds the smallest context the service accepts. billing_status keeps its default, which the
// first service test shows is stored as "unbilled".
CommunicationContext email(const std::string& external_id) {
    return {.source = "email",
            .external_id = external_id,
            .sender = "ann@example.com",
            .contact = "ann@example.com",
            .direction = "incoming"};
}

// ---- Service ---------------------------------------------------------------------------------

TEST_F(CommunicationDbTest, RepeatedCaptureReturnsTheStoredRowUnchanged) {
    // Linking a real case lets the returned record carry the joined case name.
    long long case_id = add_case("Smith v. Jones");
    CommunicationContext first = email("AAMk1");
    first.timestamp = "03-14-2026";
    first.linked_case_id = case_id;
    first.memo = "first";
    first.duration = 0.2;

    // The first capture of a source and external id pair inserts a row and reports created as
    // true.
    auto [record, created] = create_or_get_communication(*db, first);
    EXPECT_TRUE(created);
    EXPECT_EQ(record.source, "email");
    EXPECT_EQ(record.external_id, "AAMk1");
    EXPECT_EQ(record.case_name, "Smith v. Jones");
    // Duration comes back as a NumericInput variant, so it is compared in that form and not as a
    // plain double.
    EXPECT_EQ(record.duration, qv::workflow_validation::NumericInput(0.2));
    EXPECT_EQ(record.billing_status, "unbilled");
    EXPECT_TRUE(record.created_at.has_value());

    // The second capture has the same source and id but a different timestamp and memo and no case
    // link. None of these are written. The stored row is returned as it was.
    CommunicationContext again = email("AAMk1");
    again.timestamp = "03-20-2026";
    again.memo = "second";
    auto [repeat, created_again] = create_or_get_communication(*db, again);
    EXPECT_FALSE(created_again);
    EXPECT_EQ(repeat.id, record.id);
    EXPECT_EQ(repeat.memo, "first");
    EXPECT_EQ(repeat.timestamp, "03-14-2026");
    EXPECT_EQ(repeat.linked_case_id, case_id);
    // The repeat capture added no row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 1);
}

TEST_F(CommunicationDbTest, OnlyTheSameSourceAndExactExternalIdAreMerged) {
    struct Capture {
        CommunicationContext context;
        bool created;
    };
    // The same identifier under another source counts as a separate item.
    CommunicationContext calendar_same_id = email("X1");
    calendar_same_id.source = "calendar";
    CommunicationContext no_id = email("");
    // With no external id there is nothing to match on, so each capture inserts a new row.
    no_id.external_id.reset();

    // Expected flags in capture order. Six captures with one merge leave five rows, and the final
    // count checks this.
    const std::vector<Capture> captures = {
        {email("X1"), true},      {email("X1"), false}, {email("x1"), true},  // identifiers compare exactly
        {calendar_same_id, true}, {no_id, true},        {no_id, true},  // never merged without an identifier
    };
    for (std::size_t i = 0; i < captures.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the created flag is checked here. The row contents are covered by the previous
        // test.
        EXPECT_EQ(create_or_get_communication(*db, captures[i].context).created, captures[i].created);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 5);
}

// These refusals throw ValidationError, not PayloadError, and the final count of zero proves no
// row was written. The status check is case-sensitive, so "Billed" is refused.
TEST_F(CommunicationDbTest, InvalidContextsAreRefusedBeforeAnyWrite) {
    struct Case {
        CommunicationContext context;
        const char* message;
    };
    CommunicationContext no_source = email("a");
    no_source.source = "";
    CommunicationContext blank_status = email("b");
    blank_status.billing_status = "";
    CommunicationContext capital_status = email("c");
    capital_status.billing_status = "Billed";
    for (const Case& c : std::vector<Case>{{no_source, "Communication source is required"},
                                           {blank_status, "Invalid billing status"},
                                           {capital_status, "Invalid billing status"}}) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure_of<qv::ValidationError>([&] { create_or_get_communication(*db, c.context); }),
                  c.message);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 0);
}

TEST_F(CommunicationDbTest, ConcurrentCaptureOfTheSameItemResolvesToTheStoredRow) {
    // A second connection on the same file plays the part of another writer.
    auto other = qv::db::open_connection(db_file());
    // The callback is expected to run on db before its insert into communications. It stores the
    // same item first through the other connection, so our insert then collides with that row.
    BeforeInsert race(*db, "communications", [&] {
        CommunicationContext theirs = email("AAMk-race");
        theirs.memo = "stored by the other connection";
        create_or_get_communication(*other, theirs);
    });

    CommunicationContext ours = email("AAMk-race");
    ours.memo = "ours";
    // The service must treat the collision as "already stored" and return the other connection's
    // row.
    auto [record, created] = create_or_get_communication(*db, ours);

    // Asserted first, because without the callback firing the remaining checks would pass without
    // testing any race.
    ASSERT_TRUE(race.fired());
    EXPECT_FALSE(created);
    // The returned memo belongs to the other connection, so the row was re-read rather than built
    // from our context.
    EXPECT_EQ(record.memo, "stored by the other connection");
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 1);
}

// A foreign-key failure caused by an unknown case must reach the caller as a constraint violation
// and not be handled like the duplicate race above. The count shows nothing was stored.
TEST_F(CommunicationDbTest, OtherInsertFailuresAreNotMistakenForARace) {
    CommunicationContext unknown_case = email("AAMk-fk");
    unknown_case.linked_case_id = 999;
    try {
        create_or_get_communication(*db, unknown_case);
        ADD_FAILURE() << "an unknown case was accepted";
    } catch (const SQLite::Exception& e) {
        EXPECT_TRUE(qv::db::is_constraint_violation(e));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 0);
}

// The JSON key order is part of the output and is checked exactly.
TEST_F(CommunicationDbTest, RecordsKeepTheirKeyOrder) {
    long long case_id = add_case("Doe");
    CommunicationContext context = email("k");
    context.linked_case_id = case_id;
    auto [record, created] = create_or_get_communication(*db, context);
    ASSERT_TRUE(created);

    std::vector<std::string> keys;
    const auto detailed = communication_record_to_json(record);
    for (const auto& item : detailed.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "source", "external_id", "sender", "contact", "timestamp",
                                              "direction", "duration", "linked_case_id", "case_name", "memo",
                                              "billing_status", "created_at", "updated_at"}));
    // The cast to the base record type selects the overload without a case name, giving 13 keys
    // where the detailed record gives 14.
    auto plain = communication_record_to_json(static_cast<const CommunicationRecord&>(record));
    EXPECT_FALSE(plain.contains("case_name"));
    EXPECT_EQ(plain.size(), 13u);
    EXPECT_EQ(detailed["case_name"], "Doe");
}

// ---- Listing ---------------------------------------------------------------------------------

class CommunicationListTest : public CommunicationDbTest {
protected:
    // Seeds five rows with two cases. Rows without a link, status or direction keep their defaults
    // or stay empty.
    CommunicationListTest() {
        smith = add_case("Smith v. Jones");
        doe = add_case("Doe");
        a = add({.source = "email",
                 .external_id = "e-1",
                 .sender = "Alice Smith",
                 .timestamp = "2026-03-10",
                 .linked_case_id = smith});
        b = add({.source = "sms",
                 .sender = "bob",
                 .timestamp = "2026-03-12",
                 .memo = "50% settled",
                 .billing_status = "billed"});
        c = add({.source = "call", .sender = "Carol", .direction = "outgoing"});
        d = add({.source = "note",
                 .contact = "dave_x",
                 .timestamp = "2026-03-12",
                 .duration = 0.5,
                 .linked_case_id = doe,
                 .memo = "file note"});
        e = add({.source = "calendar",
                 .external_id = "ev-9",
                 .timestamp = "2026-03-09",
                 .memo = "Meeting re: SMITH",
                 .billing_status = "ignored"});
        // A row without timestamp is placed by when it was created.
        db->exec("UPDATE communications SET created_at = '2026-03-11 09:00:00' WHERE id = " +
                 std::to_string(c));
    }

    // Calls the repository directly, without going through create_or_get_communication. This lets
    // later tests store rows the service would refuse, such as an empty source.
    long long add(const CommunicationContext& context) {
        return get_communication_repository(*db).create_communication(context);
    }

    // Keeps only the ids, so each case compares the filtering and the order together.
    std::vector<long long> ids(const CommunicationListQuery& query) {
        std::vector<long long> result;
        for (const CommunicationListRow& row : list_communications(*db, query)) {
            result.push_back(row.id);
        }
        return result;
    }

    // All start at zero and are assigned by the constructor.
    long long smith = 0, doe = 0, a = 0, b = 0, c = 0, d = 0, e = 0;
};

TEST_F(CommunicationListTest, FiltersSearchOrderAndLimit) {
    struct Case {
        const char* name;
        CommunicationListQuery query;
        std::vector<long long> expected;
    };
    // Default order worked through. d and b both have the timestamp 2026-03-12, and d was inserted
    // later, so it comes first. c has no timestamp, so it sorts by its created_at of 2026-03-11
    // 09:00. Then comes a (03-10), then e (03-09). The search "2026-03-1" matches d, b and a but
    // not e (03-09) and not c, whose date exists only in created_at. "b_b" matches "bob" because
    // "_" stands for any single character.
    const std::vector<Case> cases = {
        {"newest first, null timestamp by created_at, ties by id", {}, {d, b, c, a, e}},
        {"unlinked only", {.linked_case_id = std::string(UNLINKED_CASE_FILTER)}, {b, c, e}},
        {"one case by id", {.linked_case_id = smith}, {a}},
        {"one case by id text", {.linked_case_id = std::to_string(doe)}, {d}},
        {"billing status", {.billing_status = "billed"}, {b}},
        {"empty filters are no filters",
         {.billing_status = "", .source = "", .search_text = ""},
         {d, b, c, a, e}},
        {"source", {.source = "sms"}, {b}},
        {"source compares exactly", {.source = "SMS"}, {}},
        {"search ignores ASCII case across sender, memo and case name", {.search_text = "smith"}, {a, e}},
        {"search in contact", {.search_text = "DAVE"}, {d}},
        {"search in direction", {.search_text = "outgo"}, {c}},
        {"search in timestamp, not in created_at", {.search_text = "2026-03-1"}, {d, b, a}},
        {"search by case name only", {.search_text = "Doe"}, {d}},
        {"percent typed is a wildcard", {.search_text = "%"}, {d, b, c, a, e}},
        {"underscore typed is a wildcard", {.search_text = "b_b"}, {b}},
        {"percent inside text", {.search_text = "50%set"}, {b}},
        {"filters combine", {.linked_case_id = std::string(UNLINKED_CASE_FILTER), .source = "call"}, {c}},
        {"limit", {.limit = 2}, {d, b}},
        {"limit with a filter", {.limit = 1, .linked_case_id = std::string(UNLINKED_CASE_FILTER)}, {b}},
    };
    // Each query is run against the same five seeded rows.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ids(test.query), test.expected);
    }
}

// The twelve values come in a fixed order. Each null is one of d's unset fields, and "Doe" is the
// joined case name.
TEST_F(CommunicationListTest, RowsHoldTheirTwelveValuesInOrder) {
    auto rows = list_communications(*db, {.linked_case_id = doe});
    ASSERT_EQ(rows.size(), 1u);
    json expected = json::array({d, "2026-03-12", "note", nullptr, "dave_x", "Doe", "file note", "unbilled",
                                 nullptr, 0.5, nullptr, doe});
    EXPECT_EQ(list_row_values(rows[0]), expected);
    // LIST_ROW_SIZE must stay equal to the length list_row_values produces.
    EXPECT_EQ(list_row_values(rows[0]).size(), static_cast<std::size_t>(LIST_ROW_SIZE));
}

TEST_F(CommunicationListTest, DefaultLimitIsOneHundred) {
    // Wrapping the 100 inserts in one transaction commits them together.
    qv::db::Transaction transaction(*db);
    for (int i = 0; i < 100; ++i) {
        add({.source = "sms", .sender = "bulk"});
    }
    transaction.commit();
    // With the five seeded rows there are 105 in all. The default limit cuts this to 100, and an
    // explicit limit of 200 returns all 105.
    EXPECT_EQ(list_communications(*db).size(), 100u);
    EXPECT_EQ(list_communications(*db, {.limit = 200}).size(), 105u);
}

TEST_F(CommunicationListTest, SourcesAreDistinctNonEmptyAndSorted) {
    // A duplicate "sms" and an empty source inserted through the repository must not appear in the
    // result, which is sorted alphabetically.
    add({.source = "sms", .sender = "again"});
    add({.source = "", .sender = "hand-made"});
    EXPECT_EQ(get_communication_sources(*db),
              (std::vector<std::string>{"calendar", "call", "email", "note", "sms"}));
}

// ---- Updates ---------------------------------------------------------------------------------

class CommunicationUpdateTest : public CommunicationDbTest {
protected:
    CommunicationUpdateTest() {
        case_id = add_case("Roe");
        CommunicationContext context = email("u-1");
        context.memo = "original";
        context.duration = 0.3;
        context.linked_case_id = case_id;
        // The record comes from create_or_get_communication, so the row starts linked, with memo
        // "original" and duration 0.3.
        id = create_or_get_communication(*db, context).record.id;
        // Backdating updated_at lets each test detect whether an update touched it.
        db->exec("UPDATE communications SET updated_at = '2000-01-01 00:00:00'");
    }

    // Dereferences without checking. The row is created in the constructor and never deleted by
    // these tests.
    DetailedCommunicationRecord stored() { return *get_communication_by_id(*db, id); }

    long long case_id = 0;
    long long id = 0;
};

TEST_F(CommunicationUpdateTest, UpdatesWriteTheirColumnsAndTouchUpdatedAt) {
    struct Case {
        const char* name;
        // Returns the update function's result, which is true when a row with the given id
        // existed.
        std::function<bool(SQLite::Database&, long long)> update;
        std::function<void(const DetailedCommunicationRecord&)> check;
    };
    const std::vector<Case> cases = {
        {"full update",
         [&](SQLite::Database& conn, long long target) {
             return update_communication(conn, target, case_id, "new memo", "billed", 1.25);
         },
         [&](const DetailedCommunicationRecord& r) {
             EXPECT_EQ(r.linked_case_id, case_id);
             EXPECT_EQ(r.case_name, "Roe");
             EXPECT_EQ(r.memo, "new memo");
             EXPECT_EQ(r.billing_status, "billed");
             EXPECT_EQ(r.duration, qv::workflow_validation::NumericInput(1.25));
         }},
        {"absent values store null, status defaults to unbilled",
         [](SQLite::Database& conn, long long target) {
             // Passing absent case and memo values and leaving out the rest stores nulls, resets
             // the status to "unbilled" and empties the duration.
             return update_communication(conn, target, std::nullopt, std::nullopt);
         },
         [](const DetailedCommunicationRecord& r) {
             EXPECT_EQ(r.linked_case_id, std::nullopt);
             EXPECT_EQ(r.case_name, std::nullopt);
             EXPECT_EQ(r.memo, std::nullopt);
             EXPECT_EQ(r.billing_status, "unbilled");
             EXPECT_TRUE(std::holds_alternative<std::monostate>(r.duration));
         }},
        {"unlink",
         [](SQLite::Database& conn, long long target) {
             // Clears only the link. The memo check below shows the other columns are left alone.
             return update_communication_linked_case(conn, target, std::nullopt);
         },
         [](const DetailedCommunicationRecord& r) {
             EXPECT_EQ(r.linked_case_id, std::nullopt);
             EXPECT_EQ(r.memo, "original");
         }},
        {"status only",
         [](SQLite::Database& conn, long long target) {
             // Changes only the status. The link and duration stay as they were.
             return update_communication_billing_status(conn, target, "ignored");
         },
         [&](const DetailedCommunicationRecord& r) {
             EXPECT_EQ(r.billing_status, "ignored");
             EXPECT_EQ(r.linked_case_id, case_id);
             EXPECT_EQ(r.duration, qv::workflow_validation::NumericInput(0.3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the starting row before every case, so the cases do not depend on their order.
        db->exec("UPDATE communications SET linked_case_id = " + std::to_string(case_id) +
                 ", memo = 'original', billing_status = 'unbilled', duration = 0.3,"
                 " updated_at = '2000-01-01 00:00:00'");
        EXPECT_TRUE(c.update(*db, id));
        DetailedCommunicationRecord r = stored();
        c.check(r);
        // Each kind of update must also refresh updated_at away from the backdated value.
        EXPECT_NE(r.updated_at, "2000-01-01 00:00:00");
        // An id with no row gives false instead of throwing.
        EXPECT_FALSE(c.update(*db, id + 100));  // no such row
    }
}

TEST_F(CommunicationUpdateTest, StatusOutsideTheSetChangesNothing) {
    DetailedCommunicationRecord before = stored();
    // A leading space is refused too, so the status is not trimmed before it is checked against
    // the allowed set.
    for (const char* status : {"paid", "", "Billed", " billed"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(
            failure_of<qv::ValidationError>([&] { update_communication_billing_status(*db, id, status); }),
            "Invalid billing status");
        // The full update is refused on its status alone, even though its memo and duration are
        // acceptable.
        EXPECT_EQ(failure_of<qv::ValidationError>(
                      [&] { update_communication(*db, id, std::nullopt, "changed", status, 1.0); }),
                  "Invalid billing status");
    }
    // The whole record, including the backdated updated_at, must be unchanged after all eight
    // refusals.
    EXPECT_EQ(stored(), before);
}

TEST_F(CommunicationUpdateTest, LinkingToAnUnknownCaseIsRefusedByTheDatabase) {
    try {
        // No case with this id exists, so the foreign key rejects the link.
        update_communication_linked_case(*db, id, case_id + 50);
        ADD_FAILURE() << "an unknown case was linked";
    } catch (const SQLite::Exception& e) {
        EXPECT_TRUE(qv::db::is_constraint_violation(e));
    }
    // The refused update left the original link in place.
    EXPECT_EQ(stored().linked_case_id, case_id);
}

}  // namespace
