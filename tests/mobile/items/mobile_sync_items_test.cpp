/*
 * Tests the checks that incoming mobile sync items pass before reaching the intake queue, and the
 * queueing itself. Source names are normalised from aliases. sanitized_mobile_sync_item validates
 * a JSON item field by field and reports only the first broken rule; it trims text, counts limits
 * in characters, and flags message content without keeping it. The queue tests run on a real
 * database file. They cover case suggestions from linked communications and time entries,
 * duplicate detection by source and external id, a racing insert caught by the unique index, and a
 * scan of the file for message text.
 */
#include "mobile/items/mobile_sync_items.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/database.h"
#include "common/errors.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/before_insert.h"
#include "support/temp_app_data.h"

namespace {

using namespace qv::mobile_sync_items;
using nlohmann::json;

// Returns the ValidationError message, or "(accepted)" when the action completes. Any other
// exception still propagates and fails the test.
template <typename Action>
std::string validation_failure(Action&& action) {
    try {
        action();
    } catch (const qv::ValidationError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Builds the at-limit and over-limit strings below by repeating a multi-byte unit.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// A note needs nothing but its external id; calls and texts need more.
json note(json extra = json::object()) {
    // update merges the extra fields over the base, so a key given there replaces the default.
    // Passing null keeps the key present with a null value, which the sanitiser reads as missing.
    json item = {{"source", "note"}, {"external_id", "n-1"}};
    item.update(extra);
    return item;
}

// The smallest call that passes. Unlike a note, it needs a timestamp and at least one of sender,
// contact or phone number.
json call(json extra = json::object()) {
    json item = {{"source", "call"},
                 {"external_id", "c-1"},
                 {"timestamp", "2024-05-01T10:20:30Z"},
                 {"phone_number", "+15550100"}};
    item.update(extra);
    return item;
}

// Aliases such as Text and phone map to sms and call, and matching is trimmed and
// case-insensitive. For the generic source mobile, the type decides. A blank source is reported as
// "(blank)", and "voice note" with a space does not match voice_note.
TEST(MobileIntakeSource, NormalisesAliasesAndTheMobileItemType) {
    struct Case {
        const char* source;
        const char* type;
        const char* expected;  // or the failure message
    };
    const std::vector<Case> cases = {
        {"sms", "", "sms"},
        {"Text", "", "sms"},
        {"  CALL ", "", "call"},
        {"phone", "", "call"},
        {"note", "", "note"},
        {"Photo", "", "photo"},
        {"voice_note", "", "voice_note"},
        {"mobile", "Phone", "call"},
        {"mobile", " text ", "sms"},
        {"Mobile", "voice_note", "voice_note"},
        {"note", "call", "note"},  // the type only counts for "mobile"
        {"mobile", "", "Unsupported mobile intake source: mobile"},
        {"mobile", "email", "Unsupported mobile intake source: email"},
        {"", "call", "Unsupported mobile intake source: (blank)"},
        {"   ", "", "Unsupported mobile intake source: (blank)"},
        {"email", "", "Unsupported mobile intake source: email"},
        {"voice note", "", "Unsupported mobile intake source: voice note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + "/" + c.type);
        // Same pattern as the status table: accepted values are normalised again and compared in
        // place of a message.
        std::string result = validation_failure([&] { normalize_mobile_intake_source(c.source, c.type); });
        if (result == "(accepted)") {
            result = normalize_mobile_intake_source(c.source, c.type);
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST(MobileIntakeSource, CutsAnOverlongEchoedSourceShort) {
    const std::string message =
        validation_failure([] { normalize_mobile_intake_source(std::string(5000, 'x')); });
    // A 5000-character source is echoed as its first 100 characters plus one ellipsis character,
    // so the message stays bounded.
    EXPECT_EQ(message, "Unsupported mobile intake source: " + std::string(100, 'x') + "\u2026");
}

// Cases with two faults fix the order of checks: unknown keys before nested values, and the source
// before the external id. Each text field must be text, valid UTF-8 and free of control
// characters. Calls and texts need a timestamp and an identity. A direction longer than 20
// characters fails on length before its value is checked. Duration must be a number of hours no
// greater than 24 and not negative.
TEST(MobileSyncItem, RefusesBrokenItemsWithTheFirstBrokenRule) {
    struct Case {
        const char* name;
        json item;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"array", json::array({note()}), "Item must be an object"},
        {"text", "note", "Item must be an object"},
        {"null", nullptr, "Item must be an object"},
        {"unknown key", note({{"body_html", "x"}}), "Item contains unsupported fields"},
        {"unknown key before nesting", note({{"zzz", 1}, {"memo", json::object()}}),
         "Item contains unsupported fields"},
        {"object value", note({{"memo", json::object()}}), "Nested item values are not allowed"},
        {"array body", note({{"body", json::array({"hi"})}}), "Nested item values are not allowed"},
        {"numeric source", {{"source", 3}, {"external_id", "x"}}, "source must be text"},
        {"numeric type", {{"source", "mobile"}, {"type", true}, {"external_id", "x"}}, "type must be text"},
        {"numeric communication type",
         {{"source", "mobile"}, {"communication_type", 1.5}, {"external_id", "x"}},
         "communication_type must be text"},
        {"source before id", {{"source", "fax"}}, "Unsupported mobile intake source: fax"},
        {"no source", {{"external_id", "x"}}, "Unsupported mobile intake source: (blank)"},
        {"no external id", {{"source", "note"}}, "Missing external_id"},
        {"blank external id", note({{"external_id", " \t "}}), "Missing external_id"},
        {"null external id", note({{"external_id", nullptr}}), "Missing external_id"},
        {"numeric external id", note({{"external_id", 12}}), "external_id must be text"},
        {"numeric sender", note({{"sender", 5550100}}), "sender must be text"},
        {"boolean contact", note({{"contact", false}}), "contact must be text"},
        {"malformed UTF-8", note({{"title", std::string("\xC3\x28")}}), "title must be text"},
        {"control character", note({{"sender", "Ann\x01"}}), "sender contains control characters"},
        {"escape character", note({{"memo", "a\x1b[2Jb"}}), "memo contains control characters"},
        {"call without timestamp", call({{"timestamp", nullptr}}), "Missing timestamp"},
        {"text without identity",
         {{"source", "text"}, {"external_id", "t"}, {"timestamp", "2024-05-01"}},
         "Missing sender/contact/phone_number"},
        {"call with blank identity", call({{"phone_number", " "}, {"sender", ""}, {"contact", nullptr}}),
         "Missing sender/contact/phone_number"},
        {"reduced date", note({{"timestamp", "2024-05"}}), "Invalid timestamp"},
        {"word", note({{"timestamp", "yesterday"}}), "Invalid timestamp"},
        {"ordinal date", note({{"timestamp", "2024-122"}}), "Invalid timestamp"},
        {"month 13", note({{"timestamp", "2024-13-01"}}), "Invalid timestamp"},
        {"hour 24", note({{"timestamp", "2024-05-01T24:00:00"}}), "Invalid timestamp"},
        {"expanded year", note({{"timestamp", "+02024-05-01"}}), "Invalid timestamp"},
        {"Z as separator", note({{"timestamp", "2024-05-01Z10:20"}}), "Invalid timestamp"},
        {"capitalised direction", call({{"direction", "Incoming"}}), "Invalid direction"},
        {"other direction", call({{"direction", "sideways"}}), "Invalid direction"},
        {"long direction", call({{"direction", std::string(21, 'i')}}), "direction is too long"},
        {"numeric direction", call({{"direction", 1}}), "direction must be text"},
        {"25 hours", call({{"duration", 25}}), "Invalid duration"},
        {"negative hours", call({{"duration", -0.5}}), "Invalid duration"},
        {"boolean duration", call({{"duration", true}}), "Invalid duration"},
        {"word duration", call({{"duration", "half"}}), "Invalid duration"},
        {"numeric title", note({{"title", 7}}), "title must be text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must fail with exactly the listed message; an item that is accepted returns
        // "(accepted)" and fails the comparison.
        EXPECT_EQ(validation_failure([&] { sanitized_mobile_sync_item(c.item); }), c.message);
    }
}

// Each text field is checked at its limit and one character past it.
TEST(MobileSyncItem, CountsLimitsInCharactersAfterTrimming) {
    struct Field {
        const char* key;
        std::size_t limit;
    };
    const std::vector<Field> fields = {
        {"external_id", 200}, {"sender", 200}, {"contact", 200},
        {"phone_number", 64}, {"title", 300},  {"memo", 2000},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.key);
        // "é" is two bytes and one character; the surrounding blanks do not count.
        const std::string at_limit = "  " + repeat("\xC3\xA9", field.limit) + "\n";
        EXPECT_EQ(validation_failure([&] {
                      sanitized_mobile_sync_item(note({{field.key, at_limit}}));
                  }),
                  "(accepted)");
        // One character over the limit fails with the field's own name in the message, such as
        // "memo is too long".
        const std::string over = repeat("\xC3\xA9", field.limit + 1);
        EXPECT_EQ(validation_failure([&] {
                      sanitized_mobile_sync_item(note({{field.key, over}}));
                  }),
                  std::string(field.key) + " is too long");
    }
    // The timestamp limit comes before the format check.
    EXPECT_EQ(
        validation_failure([] {
            // The part up to the decimal point is 20 characters. So 44 fraction digits make 64
            // characters and pass, while 45 make 65 and fail on length, not on format.
            sanitized_mobile_sync_item(note({{"timestamp", "2024-05-01T10:20:30." + std::string(44, '1')}}));
        }),
        "(accepted)");
    EXPECT_EQ(
        validation_failure([] {
            sanitized_mobile_sync_item(note({{"timestamp", "2024-05-01T10:20:30." + std::string(45, '1')}}));
        }),
        "timestamp is too long");
}

// communication_type outranks type for the mobile source, so " Text " gives sms even though type
// says call. Values are trimmed, and the offset stays in the timestamp. An empty contact, null
// phone and blank title become absent. The memo keeps its newline and tab, and the text content is
// only flagged.
TEST(MobileSyncItem, KeepsTheStoredFormOfAcceptedItems) {
    const SanitizedMobileItem item = sanitized_mobile_sync_item({
        {"source", "mobile"},
        {"communication_type", " Text "},
        {"type", "call"},
        {"external_id", "  sms-77 "},
        {"timestamp", " 2024-05-01 10:20:30+02:00 "},
        {"sender", " Ann Smith "},
        {"contact", ""},
        {"phone_number", nullptr},
        {"direction", "incoming"},
        {"duration", "0,5"},
        {"title", "   "},
        {"memo", "Line one\n\tline two"},
        {"text", "the message itself"},
    });
    SanitizedMobileItem expected;
    expected.source = "sms";
    expected.external_id = "sms-77";
    expected.timestamp = "2024-05-01 10:20:30+02:00";
    expected.sender = "Ann Smith";
    expected.direction = "incoming";
    expected.duration = 0.5;
    expected.memo = "Line one\n\tline two";
    expected.body_ignored = true;
    EXPECT_EQ(item, expected);
}

TEST(MobileSyncItem, AcceptsTheIsoForms) {
    for (const char* timestamp :
         {"2024-05-01", "20240501", "2024-05-01T10:20:30Z", "2024-05-01 10:20:30+02:00", "2024-W18-3",
          "2024W183T1020", "2024-05-01T10:20:30,25-05:30", "2024-05-01T10", "2024-05-01T10:20Z"}) {
        SCOPED_TRACE(timestamp);
        // Each accepted timestamp is stored exactly as sent, without conversion, whether it uses
        // the basic, week-date, comma-fraction, hour-only or offset form.
        EXPECT_EQ(sanitized_mobile_sync_item(call({{"timestamp", timestamp}})).timestamp, timestamp);
    }
}

TEST(MobileSyncItem, ReadsDurationsAsHours) {
    struct Case {
        json value;
        std::optional<double> hours;
    };
    // Null or blank means no duration. Hours round to two decimals with halves going up: 0.125
    // gives 0.13, and 1.005 gives 1.01 even though its nearest double lies slightly below 1.005.
    // The decimal comma in "0,5" reads as 0.5, and 24 is accepted.
    const std::vector<Case> cases = {
        {nullptr, std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {0, 0.0}, {"0,5", 0.5},
        {0.125, 0.13},           {"24", 24.0},       {1.005, 1.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(sanitized_mobile_sync_item(call({{"duration", c.value}})).duration, c.hours);
    }
}

TEST(MobileSyncItem, FlagsMessageContentOnlyWhenThereIsSome) {
    struct Case {
        const char* key;
        json value;
        bool ignored;
    };
    // Content counts when it is a non-empty string (even a blank one), a non-zero number or true.
    // An empty string, zero, false and null leave the flag unset.
    const std::vector<Case> cases = {
        {"body", "hello", true}, {"message", 3, true},  {"text", true, true},   {"text", -0.5, true},
        {"body", "", false},     {"message", 0, false}, {"text", false, false}, {"body", nullptr, false},
        {"message", 0.0, false}, {"body", " ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        EXPECT_EQ(sanitized_mobile_sync_item(note({{c.key, c.value}})).body_ignored, c.ignored);
    }
}

// Values come back trimmed, in the order sender, contact, phone number, with blanks and repeats
// removed, so " Ann " and "Ann" yield one "Ann".
TEST(MobileIdentityValues, TrimsAndDropsRepeats) {
    EXPECT_EQ(mobile_identity_values(" Ann ", "Ann", "+1555"), (std::vector<std::string>{"Ann", "+1555"}));
    EXPECT_EQ(mobile_identity_values(std::nullopt, " ", "Bob"), std::vector<std::string>{"Bob"});
    EXPECT_TRUE(mobile_identity_values(std::nullopt, std::nullopt, std::nullopt).empty());
}

class MobileIntakeQueueTest : public qv::testing::AppDataTest {
protected:
    // The member initialiser opens the database file before this body runs, so the schema is
    // created on that connection before any test uses it.
    MobileIntakeQueueTest() { qv::schema::initialize_database(*db); }

    long long add_case(const std::string& name) {
        qv::cases::CaseRecord record;
        record.name = name;
        return qv::cases::insert_case(*db, record);
    }

    void add_communication(long long case_id, const std::string& sender, const std::string& contact) {
        // Static, so each seeded communication gets a distinct external id, even across tests.
        static int serial = 0;
        SQLite::Statement insert(*db,
                                 "INSERT INTO communications (source, external_id, sender, contact, "
                                 "linked_case_id) VALUES ('sms', ?, ?, ?, ?)");
        insert.bind(1, "seed-" + std::to_string(++serial));
        insert.bind(2, sender);
        insert.bind(3, contact);
        insert.bind(4, static_cast<std::int64_t>(case_id));
        insert.exec();
    }

    void add_time_entry(long long case_id, const std::string& sender) {
        SQLite::Statement insert(*db,
                                 "INSERT INTO time_entries (case_id, type, date, hours, sender) "
                                 "VALUES (?, 'Email', '05-01-2024', 0.1, ?)");
        insert.bind(1, static_cast<std::int64_t>(case_id));
        insert.bind(2, sender);
        insert.exec();
    }

    long long queue_count() { return db->execAndGet("SELECT COUNT(*) FROM mobile_intake_queue").getInt64(); }

    std::filesystem::path db_file() const { return root() / "pellamon.db"; }

    std::unique_ptr<SQLite::Database> db = qv::db::open_connection(db_file());
};

TEST_F(MobileIntakeQueueTest, SuggestsTheCaseMostOftenSeenWithTheIdentity) {
    const long long alpha = add_case("Alpha v. Beta");
    const long long beta = add_case("Beta Holdings");
    const long long gamma = add_case("Gamma Estate");

    // Ann: two communications for Beta (as sender and as contact), one for Alpha.
    add_communication(beta, "Ann", "someone");
    add_communication(beta, "other", "Ann");
    add_communication(alpha, "Ann", "x");
    // Bob: one each for Gamma and Alpha: the tie goes to the name first in order.
    add_communication(gamma, "Bob", "");
    add_communication(alpha, "", "Bob");
    // Carol only in time entries; communications win when both exist.
    add_time_entry(gamma, "Carol");
    add_time_entry(gamma, "Carol");
    add_time_entry(beta, "Carol");
    add_time_entry(alpha, "Ann");
    add_time_entry(alpha, "Ann");
    add_time_entry(alpha, "Ann");
    // An unlinked communication counts for nothing.
    SQLite::Statement unlinked(*db, "INSERT INTO communications (source, sender) VALUES ('sms', 'Dave')");
    unlinked.exec();

    struct Case {
        std::optional<std::string> sender, contact, phone;
        std::optional<long long> expected;
    };
    // For each identity value, linked communications where it equals the sender or contact are
    // counted per case, and the case with most wins. Ann has two communications for Beta, so Beta
    // wins even though her three time entries are Alpha's. Values are trimmed and tried in order
    // sender, contact, phone number.
    const std::vector<Case> cases = {
        {"Ann", std::nullopt, std::nullopt, beta},
        {" Bob ", std::nullopt, std::nullopt, alpha},
        {std::nullopt, "Carol", std::nullopt, gamma},
        {"Dave", "Carol", std::nullopt, gamma},             // the first value without a case is passed over
        {"Carol", "Ann", std::nullopt, gamma},              // the first value that finds a case decides
        {"ann", std::nullopt, std::nullopt, std::nullopt},  // exact equality only
        {"Dave", std::nullopt, "+1555", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender.value_or("-") + "/" + c.contact.value_or("-"));
        SanitizedMobileItem item;
        item.source = "call";
        item.sender = c.sender;
        item.contact = c.contact;
        item.phone_number = c.phone;
        EXPECT_EQ(bridge_get_suggested_case_id_for_mobile_item(*db, item), c.expected);
    }
}

TEST_F(MobileIntakeQueueTest, QueuesAPendingRowWithTheSuggestedCase) {
    const long long case_id = add_case("Smith v. Jones");
    // The seeded communication's sender equals the call's phone number, which is how the queued
    // item finds the case.
    add_communication(case_id, "+15550100", "");

    const MobileIntakeInsert result = bridge_create_mobile_intake_item(
        *db,
        call({{"duration", 0.75}, {"direction", "outgoing"}, {"memo", "Called back"}, {"title", "Ring"}}));
    ASSERT_TRUE(result.inserted);
    ASSERT_TRUE(result.row_id);
    // An item without body content reports body_ignored as false.
    EXPECT_FALSE(result.body_ignored);

    SQLite::Statement row(*db,
                          "SELECT source, external_id, sender, contact, phone_number, timestamp, direction, "
                          "duration, title, memo, suggested_case_id, linked_case_id, status, "
                          "created_at IS NOT NULL, updated_at IS NOT NULL "
                          "FROM mobile_intake_queue WHERE id = ?");
    row.bind(1, static_cast<std::int64_t>(*result.row_id));
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "call");
    EXPECT_EQ(row.getColumn(1).getString(), "c-1");
    // The call has no sender or contact, and absent values are stored as NULL rather than as empty
    // text.
    EXPECT_TRUE(row.getColumn(2).isNull());
    EXPECT_TRUE(row.getColumn(3).isNull());
    EXPECT_EQ(row.getColumn(4).getString(), "+15550100");
    EXPECT_EQ(row.getColumn(5).getString(), "2024-05-01T10:20:30Z");
    EXPECT_EQ(row.getColumn(6).getString(), "outgoing");
    // Duration is stored as a floating-point column value, not as text.
    EXPECT_EQ(row.getColumn(7).getType(), SQLITE_FLOAT);
    EXPECT_EQ(row.getColumn(7).getDouble(), 0.75);
    EXPECT_EQ(row.getColumn(8).getString(), "Ring");
    EXPECT_EQ(row.getColumn(9).getString(), "Called back");
    EXPECT_EQ(row.getColumn(10).getInt64(), case_id);
    // The suggestion is also written to linked_case_id, so the row starts linked to the suggested
    // case.
    EXPECT_EQ(row.getColumn(11).getInt64(), case_id);
    EXPECT_EQ(row.getColumn(12).getString(), "pending");
    EXPECT_EQ(row.getColumn(13).getInt(), 1);
    EXPECT_EQ(row.getColumn(14).getInt(), 1);
}

TEST_F(MobileIntakeQueueTest, CountsAQueuedItemAsDuplicateInAnyStatus) {
    const MobileIntakeInsert first = bridge_create_mobile_intake_item(*db, note({{"memo", "first"}}));
    ASSERT_TRUE(first.inserted);
    for (const char* status : {"pending", "captured", "ignored", "deleted"}) {
        SCOPED_TRACE(status);
        // The UPDATE has no WHERE clause, and only one row exists, so each pass re-tests the
        // duplicate check under another status.
        SQLite::Statement set(*db, "UPDATE mobile_intake_queue SET status = ?");
        set.bind(1, status);
        set.exec();
        // A duplicate is neither stored nor merged, and the changed memo is dropped. No row id is
        // returned, yet the content flag is still reported.
        const MobileIntakeInsert again =
            bridge_create_mobile_intake_item(*db, note({{"memo", "changed"}, {"body", "hi"}}));
        EXPECT_FALSE(again.inserted);
        EXPECT_FALSE(again.row_id);
        EXPECT_TRUE(again.body_ignored);
    }
    EXPECT_EQ(queue_count(), 1);
    EXPECT_EQ(db->execAndGet("SELECT memo FROM mobile_intake_queue").getString(), "first");

    // The same identifier under another kind is another item.
    EXPECT_TRUE(bridge_create_mobile_intake_item(*db, note({{"source", "photo"}})).inserted);
    EXPECT_EQ(queue_count(), 2);
}

TEST_F(MobileIntakeQueueTest, RefusesABrokenItemWithoutStoringIt) {
    // Validation fails before anything is written, so the queue stays empty.
    EXPECT_EQ(validation_failure([&] {
                  bridge_create_mobile_intake_item(*db, call({{"timestamp", "soon"}}));
              }),
              "Invalid timestamp");
    EXPECT_EQ(queue_count(), 0);
}

TEST_F(MobileIntakeQueueTest, LeavesARacingInsertToTheUniqueIndex) {
    auto other = qv::db::open_connection(db_file());
    // The callback inserts the same note through a second connection just before this connection's
    // insert, so the duplicate is caught by the unique index. The losing insert surfaces as an
    // SQLite constraint violation rather than a ValidationError.
    qv::testing::BeforeInsert race(*db, "mobile_intake_queue",
                                   [&] { bridge_create_mobile_intake_item(*other, note()); });
    try {
        bridge_create_mobile_intake_item(*db, note());
        ADD_FAILURE() << "the second insert was accepted";
    } catch (const SQLite::Exception& e) {
        EXPECT_TRUE(qv::db::is_constraint_violation(e));
    }
    // fired confirms the race took place; the single remaining row is the one the other connection
    // wrote.
    EXPECT_TRUE(race.fired());
    EXPECT_EQ(queue_count(), 1);
}

TEST_F(MobileIntakeQueueTest, NeverWritesMessageContentToTheDatabaseFile) {
    const std::string secret = "PRIVILEGED-MESSAGE-CONTENT-4711";
    // Each of the three content keys is tried on its own item, all carrying the same marker
    // string.
    for (const char* key : {"body", "message", "text"}) {
        json item = note({{"external_id", std::string("id-") + key}, {key, secret}});
        EXPECT_TRUE(bridge_create_mobile_intake_item(*db, item).body_ignored);
    }
    EXPECT_EQ(queue_count(), 3);
    db.reset();  // close, so that every page is in the file

    std::ifstream file(db_file(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // The marker must not occur anywhere in the file, while a stored external id must, which shows
    // the rows were written out.
    EXPECT_EQ(bytes.find(secret), std::string::npos);
    EXPECT_NE(bytes.find("id-message"), std::string::npos);
}

}  // namespace
