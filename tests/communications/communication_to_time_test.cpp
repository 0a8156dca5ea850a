/*
 * Tests turning a captured communication into a time entry: the entry type taken from the source,
 * the entry date taken from the timestamp, the hours taken from the given input or saved defaults,
 * and the write that stores the entry and marks the communication billed. The fixture opens a
 * database in temporary app data, initialises the schema and inserts one case. Its helpers capture
 * communications through the communication framework and read stored entries back as raw columns.
 * Refused conversions must leave entries and communications unchanged. Lookups find an existing
 * entry by communication id or by source plus external id.
 */
#include "communications/communication_to_time.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDate>
#include <functional>
#include <string>
#include <vector>

#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/before_insert.h"
#include "support/temp_app_data.h"

namespace {

using namespace qv::communication_to_time;
using qv::communication_framework::CommunicationContext;
using qv::communication_framework::DetailedCommunicationRecord;
using qv::testing::AppDataTest;
using qv::workflow_validation::NumericInput;

// Returns the what() text of an Error thrown by the action, or "(nothing thrown)" when it returns
// normally. Any other exception type propagates to the test.
template <typename Error, typename Action>
std::string failure_of(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Gives today in the MM-dd-yyyy form that entries store, for comparison with fallback dates.
std::string local_today() {
    return QDate::currentDate().toString("MM-dd-yyyy").toStdString();
}

// Source matching ignores letter case but not surrounding spaces, so " email" is Other. Unlike the
// hub's Text quick filter, "text" maps to Other here, and only "sms" gives Text.
TEST(EntryType, FollowsTheSourceInAnyLetterCase) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"email", "Email"},     {"EMAIL", "Email"},      {"sms", "Text"},         {"Sms", "Text"},
        {"call", "Phone Call"}, {"phone", "Phone Call"}, {"calendar", "Meeting"}, {"Meeting", "Meeting"},
        {"note", "Other"},      {"photo", "Other"},      {"voice_note", "Other"}, {"text", "Other"},
        {"", "Other"},          {" email", "Other"},
    };
    for (const auto& [source, type] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(communication_source_to_entry_type(source), type);
    }
}

// The date part is taken as written, with offsets and time zones ignored. A compact form such as
// 20260314T0930, and MM-dd-yyyy followed by anything, are accepted. An impossible date such as 29
// February 2026, a month without a leading zero, or an unknown layout falls back to today.
TEST(EntryDate, IsTheDateAsWrittenOrToday) {
    struct Case {
        const char* timestamp;
        const char* expected;  // nullptr: today
    };
    const std::vector<Case> cases = {
        {"2026-03-14T23:30:00-05:00", "03-14-2026"},  // not shifted to local time or UTC
        {"2026-03-14T00:30:00+09:00", "03-14-2026"},
        {"2026-03-14T23:30:00Z", "03-14-2026"},
        {"2026-03-14", "03-14-2026"},
        {"20260314T0930", "03-14-2026"},
        {"03-14-2026", "03-14-2026"},
        {"03-14-2026 9:30 AM", "03-14-2026"},
        {"2026-03-14 09:30:00.5 local", "03-14-2026"},
        {"12-31-1999", "12-31-1999"},
        {"02-29-2024", "02-29-2024"},
        {"02-29-2026", nullptr},
        {"3-14-2026", nullptr},
        {"14.03.2026", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        std::string before = local_today();
        std::string date = communication_timestamp_to_entry_date(c.timestamp);
        if (c.expected) {
            EXPECT_EQ(date, c.expected);
        } else {
            // Either side of a midnight passing during the call.
            EXPECT_TRUE(date == before || date == local_today()) << date;
        }
    }
}

using qv::testing::BeforeInsert;

// A time entry row as stored.
struct StoredEntry {
    // Mirrors the stored columns, with NULL text kept as nullopt. The defaulted operator==
    // compares every field, so one EXPECT_EQ checks the whole row.
    long long case_id = 0;
    std::string type{};
    std::string date{};
    double hours = 0;
    std::optional<std::string> memo{};
    std::optional<std::string> sender{};
    std::optional<std::string> outlook_entry_id{};
    std::optional<long long> communication_id{};
    bool operator==(const StoredEntry&) const = default;
};

class CommunicationToTimeTest : public AppDataTest {
protected:
    // Runs after the db member is opened, so the schema and the one case exist before any test
    // body. case_id is the case every conversion links to.
    CommunicationToTimeTest() {
        qv::schema::initialize_database(*db);
        qv::cases::CaseRecord record;
        record.name = "Smith v. Jones";
        case_id = qv::cases::insert_case(*db, record);
    }

    // Captures through the framework and keeps only the id of the stored communication.
    long long capture(const CommunicationContext& context) {
        return qv::communication_framework::create_or_get_communication(*db, context).record.id;
    }

    // Inserts a time entry the way the Outlook bridge logs an e-mail.
    long long log_email(SQLite::Database& conn, const std::string& outlook_entry_id) {
        // Writes fixed values: an Email entry dated 03-01-2026 for 0.2 hours, carrying the Outlook
        // item id but no communication_id. The connection is a parameter so that a second
        // connection can log the entry.
        SQLite::Statement insert(
            conn,
            "INSERT INTO time_entries (case_id, type, date, hours, memo, outlook_entry_id) "
            "VALUES (?, 'Email', '03-01-2026', 0.2, 'from Outlook', ?)");
        insert.bind(1, static_cast<std::int64_t>(case_id));
        insert.bind(2, outlook_entry_id);
        insert.exec();
        return conn.getLastInsertRowid();
    }

    StoredEntry entry(long long id) {
        SQLite::Statement query(*db,
                                "SELECT case_id, type, date, hours, memo, sender, outlook_entry_id, "
                                "communication_id FROM time_entries WHERE id = ?");
        query.bind(1, static_cast<std::int64_t>(id));
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(query.executeStep());
        auto text = [&](int i) {
            // A NULL column becomes nullopt rather than an empty string, so expected rows can tell
            // the two apart.
            return query.getColumn(i).isNull() ? std::nullopt : std::optional(query.getColumn(i).getString());
        };
        StoredEntry stored;
        stored.case_id = query.getColumn(0).getInt64();
        stored.type = query.getColumn(1).getString();
        stored.date = query.getColumn(2).getString();
        stored.hours = query.getColumn(3).getDouble();
        stored.memo = text(4);
        stored.sender = text(5);
        stored.outlook_entry_id = text(6);
        if (!query.getColumn(7).isNull()) {
            stored.communication_id = query.getColumn(7).getInt64();
        }
        return stored;
    }

    DetailedCommunicationRecord communication(long long id) {
        return *qv::communication_framework::get_communication_by_id(*db, id);
    }

    long long entry_count() { return db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt64(); }

    // The fixture connection and any second connection open this same file.
    std::filesystem::path db_file() const { return root() / "pellamon.db"; }

    // Initialised before the constructor body runs and after the AppDataTest base, so root() is
    // already available here and the schema set-up finds an open connection.
    std::unique_ptr<SQLite::Database> db = qv::db::open_connection(db_file());
    long long case_id = 0;
};

TEST_F(CommunicationToTimeTest, ConversionWritesTheEntryAndBillsTheCommunication) {
    struct Case {
        const char* name;
        CommunicationContext communication;
        NumericInput hours;
        StoredEntry expected;  // case_id and communication_id are filled in
    };
    // The text "0.255" is rounded to 0.26. With no hours given, a call takes its duration, or the
    // minimum of 0.1 when the duration is 0.05 and below it. Empty hours text counts as no hours.
    // An e-mail uses the 0.1 default. An empty or missing sender falls back to the contact. Only
    // an e-mail's external id becomes outlook_entry_id.
    const std::vector<Case> cases = {
        {"text message with given hours, date as written",
         {.source = "sms",
          .sender = "555-0100",
          .contact = "Ann",
          .timestamp = "2026-03-14T23:30:00-05:00",
          .memo = "captured memo"},
         std::string("0.255"),
         {.type = "Text", .date = "03-14-2026", .hours = 0.26, .memo = "entry memo", .sender = "555-0100"}},
        {"call below the minimum takes the minimum",
         {.source = "call", .contact = "Bob", .timestamp = "03-14-2026", .duration = 0.05},
         std::monostate{},
         {.type = "Phone Call", .date = "03-14-2026", .hours = 0.1, .memo = "entry memo", .sender = "Bob"}},
        {"call with a recorded duration",
         {.source = "call", .sender = "", .contact = "Bob", .timestamp = "03-14-2026", .duration = 1.33},
         std::string(""),
         {.type = "Phone Call", .date = "03-14-2026", .hours = 1.33, .memo = "entry memo", .sender = "Bob"}},
        {"e-mail keeps its Outlook item id",
         {.source = "email", .external_id = "AAMk-7", .sender = "ann@example.com", .timestamp = "03-02-2026"},
         std::monostate{},
         {.type = "Email",
          .date = "03-02-2026",
          .hours = 0.1,
          .memo = "entry memo",
          .sender = "ann@example.com",
          .outlook_entry_id = "AAMk-7"}},
        {"calendar item with its meeting duration",
         {.source = "calendar", .external_id = "ev-1", .timestamp = "2026-03-14T10:00:00", .duration = 1.5},
         std::monostate{},
         {.type = "Meeting", .date = "03-14-2026", .hours = 1.5, .memo = "entry memo"}},
        {"a phone id is not an Outlook item id",
         {.source = "note", .external_id = "n-1", .sender = "Cy", .timestamp = "2026-03-14"},
         std::int64_t{2},
         {.type = "Other", .date = "03-14-2026", .hours = 2.0, .memo = "entry memo", .sender = "Cy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long long id = capture(c.communication);
        long long entry_id = create_time_entry_from_communication(*db, id, case_id, c.hours, "entry memo");

        StoredEntry expected = c.expected;
        expected.case_id = case_id;
        expected.communication_id = id;
        EXPECT_EQ(entry(entry_id), expected);

        // After conversion, the communication is billed and linked to the case. Its memo is
        // replaced by the entry memo, and its duration becomes the entry's hours.
        DetailedCommunicationRecord billed = communication(id);
        EXPECT_EQ(billed.billing_status, "billed");
        EXPECT_EQ(billed.linked_case_id, case_id);
        EXPECT_EQ(billed.memo, "entry memo");
        EXPECT_EQ(billed.duration, qv::workflow_validation::NumericInput(expected.hours));

        std::optional<ExistingTimeEntry> found = get_time_entry_by_communication_id(*db, id);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->id, entry_id);
        EXPECT_EQ(found->case_name, "Smith v. Jones");
        EXPECT_EQ(found->type, expected.type);
    }
}

// The saved e-mail default of 0.3 is used when no hours are given. An omitted memo is stored as an
// empty string, not NULL.
TEST_F(CommunicationToTimeTest, UsesTheSavedDefaults) {
    qv::communication_defaults::CommunicationDefaults settings;
    settings.email_default_hours = 0.3;
    qv::communication_defaults::save_communication_defaults(settings);

    long long id = capture({.source = "email", .external_id = "AAMk-d", .sender = "a"});
    long long entry_id = create_time_entry_from_communication(*db, id, case_id);
    EXPECT_EQ(entry(entry_id).hours, 0.3);
    EXPECT_EQ(entry(entry_id).memo, "");
}

TEST_F(CommunicationToTimeTest, RefusedConversionsWriteNothing) {
    // Set-up: an e-mail whose Outlook item is already logged, an sms already converted once, a
    // note with no default, and a call.
    long long logged_email = capture({.source = "email", .external_id = "AAMk-logged", .sender = "a"});
    log_email(*db, "AAMk-logged");
    long long converted = capture({.source = "sms", .sender = "b"});
    create_time_entry_from_communication(*db, converted, case_id, 0.5, "first");
    long long note = capture({.source = "note", .sender = "c"});
    long long call = capture({.source = "call", .sender = "d"});

    struct Case {
        const char* name;
        long long communication_id;
        NumericInput hours;
        std::function<std::string(const std::function<void()>&)> failure;
        const char* message;
    };
    // Each case picks the exception type its failure must have.
    auto validation = [](const std::function<void()>& f) { return failure_of<qv::ValidationError>(f); };
    auto constraint = [](const std::function<void()>& f) { return failure_of<qv::ConstraintError>(f); };
    // An unknown id is a ValidationError, while an existing entry, whether linked by communication
    // or by Outlook item, is a ConstraintError. Hours must lie in (0, 24], so 0, "24.01", blank
    // text and non-numeric text all fail.
    const std::vector<Case> cases = {
        {"unknown communication", note + 100, 1.0, validation, "Communication not found"},
        {"second conversion", converted, 1.0, constraint, "This communication already has a time entry"},
        {"e-mail logged from Outlook", logged_email, 1.0, constraint,
         "This communication already has a time entry"},
        {"no default for other items", note, std::monostate{}, validation,
         "No communication default exists for: Other"},
        {"zero hours", call, 0.0, validation, "Hours must be a number greater than 0 and no more than 24."},
        {"hours beyond a day", call, std::string("24.01"), validation,
         "Hours must be a number greater than 0 and no more than 24."},
        {"blank hours text", call, std::string(" "), validation,
         "Hours must be a number greater than 0 and no more than 24."},
        {"hours that are not a number", call, std::string("abc"), validation,
         "Hours must be a number greater than 0 and no more than 24."},
    };

    // Snapshots the entry count and the four records, so the checks after the loop can show that
    // no failed call changed anything.
    long long entries_before = entry_count();
    std::vector<DetailedCommunicationRecord> before;
    for (long long id : {logged_email, converted, note, call}) {
        before.push_back(communication(id));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure([&] {
            create_time_entry_from_communication(*db, c.communication_id, case_id, c.hours, "x");
        }),
                  c.message);
    }
    EXPECT_EQ(entry_count(), entries_before);
    std::vector<DetailedCommunicationRecord> after;
    for (long long id : {logged_email, converted, note, call}) {
        after.push_back(communication(id));
    }
    EXPECT_EQ(after, before);
}

// The hook registered with BeforeInsert logs the same Outlook item through a second connection.
// race.fired() confirms that it ran, and the conversion must then report a constraint failure and
// leave the communication unbilled.
TEST_F(CommunicationToTimeTest, OutlookItemLoggedMeanwhileByAnotherConnectionIsAConstraintFailure) {
    long long id = capture({.source = "email", .external_id = "AAMk-race", .sender = "a"});
    auto other = qv::db::open_connection(db_file());
    BeforeInsert race(*db, "time_entries", [&] { log_email(*other, "AAMk-race"); });

    EXPECT_EQ(
        failure_of<qv::ConstraintError>([&] { create_time_entry_from_communication(*db, id, case_id, 0.5); }),
        "This communication already has a time entry");
    EXPECT_TRUE(race.fired());
    EXPECT_EQ(communication(id).billing_status, "unbilled");
    // Counts only the entry written by the other connection.
    EXPECT_EQ(entry_count(), 1);  // only the other connection's entry
}

// A case id with no row fails as a raw SQLite::Exception classed as a constraint violation, not as
// the ConstraintError used for duplicate entries. The communication stays unbilled.
TEST_F(CommunicationToTimeTest, AnUnknownCaseIsADatabaseFailure) {
    long long id = capture({.source = "sms", .sender = "a"});
    try {
        create_time_entry_from_communication(*db, id, case_id + 10, 0.5);
        ADD_FAILURE() << "an entry was made for an unknown case";
    } catch (const SQLite::Exception& e) {
        EXPECT_TRUE(qv::db::is_constraint_violation(e));
    }
    EXPECT_EQ(communication(id).billing_status, "unbilled");
}

TEST_F(CommunicationToTimeTest, ExistingEntryLookUps) {
    long long id = capture({.source = "email", .external_id = "AAMk-2", .sender = "a"});
    long long older = log_email(*db, "AAMk-other");
    // Has no WHERE clause, but only the older entry exists at this point, so only that entry gets
    // the communication id.
    db->exec("UPDATE time_entries SET communication_id = " + std::to_string(id));
    long long newer = log_email(*db, "AAMk-2");
    db->exec("UPDATE time_entries SET communication_id = " + std::to_string(id) +
             ", memo = NULL WHERE id = " + std::to_string(newer));

    std::optional<ExistingTimeEntry> by_communication = get_time_entry_by_communication_id(*db, id);
    ASSERT_TRUE(by_communication.has_value());
    // Two entries now share the communication id, and the lookup returns the newer one. Its NULL
    // memo comes back as nullopt.
    EXPECT_EQ(*by_communication, (ExistingTimeEntry{newer, case_id, "Smith v. Jones", "03-01-2026", "Email",
                                                    NumericInput{0.2}, std::nullopt}));
    EXPECT_NE(by_communication->id, older);

    struct Case {
        const char* source;
        const char* external_id;
        std::optional<long long> expected{};
    };
    // Both source and external id must match exactly, including letter case. An empty external id
    // or another source finds nothing.
    for (const Case& c : std::vector<Case>{{"email", "AAMk-2", newer},
                                           {"email", "AAMk-other", older},
                                           {"email", "aamk-2", std::nullopt},
                                           {"email", "", std::nullopt},
                                           {"Email", "AAMk-2", std::nullopt},
                                           {"calendar", "AAMk-2", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.source) + "/" + c.external_id);
        std::optional<ExistingTimeEntry> found =
            get_time_entry_by_source_external_id(*db, c.source, c.external_id);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected);
    }
    // An id with no converted entry gives nullopt.
    EXPECT_EQ(get_time_entry_by_communication_id(*db, id + 1), std::nullopt);
}

}  // namespace
