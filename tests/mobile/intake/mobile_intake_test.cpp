/*
 * Exercises the mobile intake queue against a database fixture. It covers label and status
 * normalisation, filtered newest-first listing, lookups, proposed hours, capture into a
 * communication, and assignment into a billed time entry. Items are queued through the fixture's
 * queue helper or through create_mobile_intake_item, then moved between statuses with
 * update_mobile_intake_item_status. The capture and assign tests depend on each other, because
 * both reuse the communication an item already has. Repeating either one, or running one after the
 * other, must leave one communication and at most one time entry per item.
 */
#include "mobile/intake/mobile_intake.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"
#include "communications/communication_to_time.h"
#include "mobile_intake_fixture.h"

namespace {

using namespace qv::mobile_intake;
using nlohmann::json;
using qv::testing::failure_of;
using qv::testing::MobileIntakeTest;

// Keeps the ids in the order the listing returned them, so the comparisons below also check the
// sort order.
std::vector<long long> ids_of(const std::vector<MobileIntakeItem>& items) {
    std::vector<long long> ids;
    for (const MobileIntakeItem& item : items) {
        ids.push_back(item.id);
    }
    return ids;
}

// Source labels match case-insensitively, and unknown or empty sources pass through unchanged, so
// "fax" stays "fax". Statuses are trimmed and lower-cased, and a blank status means pending. A
// refused status is echoed in its normalised form, so " Archived " is reported as "archived".
TEST(MobileIntakeLabels, LabelsSourcesAndNormalisesStatuses) {
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"sms", "Text"}, {"CALL", "Call"}, {"note", "Note"}, {"photo", "Photo"}, {"voice_note", "Voice Note"},
        {"fax", "fax"},  {"", ""},
    };
    for (const auto& [source, label] : labels) {
        EXPECT_EQ(mobile_intake_source_label(source), label) << source;
    }
    const std::vector<std::pair<const char*, const char*>> statuses = {
        {"", "pending"},
        {"  ", "pending"},
        {" Captured ", "captured"},
        {"IGNORED", "ignored"},
        {"deleted", "deleted"},
        {"done", "Unsupported mobile intake status: done"},
        {" Archived ", "Unsupported mobile intake status: archived"},
    };
    for (const auto& [value, expected] : statuses) {
        // One table holds both outcomes. When no ValidationError is thrown, a second call fetches
        // the normalised value, and that value is compared instead of a message.
        std::string result = failure_of<qv::ValidationError>([&] { normalize_mobile_intake_status(value); });
        if (result == "(nothing thrown)") {
            result = normalize_mobile_intake_status(value);
        }
        EXPECT_EQ(result, expected) << value;
    }
}

TEST_F(MobileIntakeTest, ListsByStatusSourceAndSearchNewestFirst) {
    const long long acme = add_case("Acme Ltd");
    // Seeds an sms communication naming Ann Lee and linked to Acme; queued item a later takes its
    // suggested and linked case from it.
    qv::communication_framework::create_or_get_communication(
        *db, {"sms", "seed", "Ann Lee", {}, {}, {}, {}, acme});
    const long long a = queue({{"source", "sms"},
                               {"external_id", "a"},
                               {"timestamp", "2024-05-02T09:00:00"},
                               {"sender", "Ann Lee"},
                               {"memo", "Invoice question"}});
    const long long b = queue({{"source", "call"},
                               {"external_id", "b"},
                               {"timestamp", "2024-05-03T09:00:00"},
                               {"phone_number", "+1 555 0100"}});
    const long long c = queue({{"source", "note"}, {"external_id", "c_100%"}, {"title", "Site visit"}});
    const long long d =
        queue({{"source", "photo"}, {"external_id", "d"}, {"timestamp", "2024-05-03T09:00:00"}});
    // Without a timestamp a row sorts by its creation time, which is later than any of these.
    db->exec("UPDATE mobile_intake_queue SET created_at = '2024-05-01 00:00:00' WHERE id = " +
             std::to_string(c));
    // Only d is deleted, so the default pending listing leaves it out, while both status-free
    // queries include it.
    qv::mobile_intake::update_mobile_intake_item_status(*db, d, "deleted");

    struct Case {
        MobileIntakeQuery query;
        std::vector<long long> expected;
    };
    // With no status, or an empty one, every status is listed. d and b share a timestamp, and d,
    // queued later, comes first. The default query lists only pending rows, newest first: b (May
    // 3), then a (May 2), then c, whose creation time, set back to May 1, is used for ordering.
    const std::vector<Case> cases = {
        {{}, {b, a, c}},
        {{"deleted", {}, {}}, {d}},
        {{std::nullopt, {}, {}}, {d, b, a, c}},
        {{"", {}, {}}, {d, b, a, c}},
        {{std::nullopt, "call", {}}, {b}},
        {{"pending", {}, "ann"}, {a}},       // LIKE ignores ASCII case
        {{"pending", {}, "QUESTION"}, {a}},  // memo
        {{"pending", {}, "555"}, {b}},       // phone number
        {{"pending", {}, "site"}, {c}},      // title
        {{"pending", {}, "c_1"}, {c}},       // external id
        {{"pending", {}, "%"}, {b, a, c}},   // typed wildcards stay wildcards
        {{"pending", {}, "zzz"}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids_of(list_mobile_intake_items(*db, cases[i].query)), cases[i].expected);
    }

    // Filtering on pending sms leaves only a, whose sender matches the seeded communication, so
    // both case-name fields carry Acme's name.
    const MobileIntakeItem first = list_mobile_intake_items(*db, {"pending", "sms", {}}).at(0);
    EXPECT_EQ(first.suggested_case_id, acme);
    EXPECT_EQ(first.suggested_case_name, "Acme Ltd");
    EXPECT_EQ(first.linked_case_name, "Acme Ltd");
    EXPECT_EQ(first.status, "pending");
}

TEST_F(MobileIntakeTest, FindsItemsByIdAndBySourceAndExternalId) {
    const long long id = queue({{"source", "note"}, {"external_id", "n-1"}});
    EXPECT_EQ(get_mobile_intake_item_by_id(*db, id)->source, "note");
    // An unknown id yields an empty result rather than throwing.
    EXPECT_FALSE(get_mobile_intake_item_by_id(*db, id + 1));
    EXPECT_EQ(get_mobile_intake_item_by_source_external_id(*db, "note", "n-1"), id);
    // The lookup needs both parts, so the same external id under another source is not found.
    EXPECT_FALSE(get_mobile_intake_item_by_source_external_id(*db, "call", "n-1"));
    // A row stored with an empty external id is not returned by a lookup for an empty id.
    db->exec("INSERT INTO mobile_intake_queue (source, external_id) VALUES ('note', '')");
    EXPECT_FALSE(get_mobile_intake_item_by_source_external_id(*db, "note", ""));
}

TEST_F(MobileIntakeTest, ProposesHoursByTheCommunicationDefaults) {
    qv::communication_defaults::CommunicationDefaults settings;
    settings.text_default_hours = 0.3;
    settings.call_minimum_hours = 0.25;
    // The defaults are saved before the cases run, so default_mobile_intake_hours reads 0.3 for
    // texts and a 0.25 minimum for calls.
    qv::communication_defaults::save_communication_defaults(settings);

    struct Case {
        const char* source;
        qv::workflow_validation::NumericInput duration;
        double hours;
    };
    // A call uses its own duration, but never less than the minimum, and takes the minimum when it
    // has no duration. Texts take the text default. Photos, notes and voice notes get 0.1 whatever
    // their duration, so a two-hour photo still proposes 0.1.
    const std::vector<Case> cases = {
        {"call", 0.75, 0.75},  // the actual duration
        {"call", 0.1, 0.25},   // held at the minimum
        {"call", std::monostate{}, 0.25},
        {"sms", std::monostate{}, 0.3},
        {"photo", 2.0, 0.1},
        {"note", std::monostate{}, 0.1},
        {"voice_note", std::monostate{}, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        MobileIntakeItem item;
        item.source = c.source;
        item.duration = c.duration;
        EXPECT_DOUBLE_EQ(default_mobile_intake_hours(item), c.hours);
    }
}

TEST_F(MobileIntakeTest, CaptureMakesOneCommunicationLinkedToTheItemsCase) {
    const long long acme = add_case("Acme Ltd");
    const long long id = queue({{"source", "note"},
                                {"external_id", "n-7"},
                                {"contact", "Ann Lee"},
                                {"title", "Site visit"},
                                {"memo", "Photos taken"}});
    // The UPDATE has no WHERE clause; with only one row queued, it links that row to Acme.
    db->exec("UPDATE mobile_intake_queue SET linked_case_id = " + std::to_string(acme));

    const CaptureResult first = capture_mobile_intake_item(*db, id);
    EXPECT_TRUE(first.created);
    // The communication takes the contact as its sender when the item has none, and it joins title
    // and memo with " | ".
    const auto stored = qv::communication_framework::get_communication_by_id(*db, first.communication_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source, "note");
    EXPECT_EQ(stored->external_id, "n-7");
    EXPECT_EQ(stored->sender, "Ann Lee");
    EXPECT_EQ(stored->contact, "Ann Lee");
    EXPECT_EQ(stored->memo, "Site visit | Photos taken");
    EXPECT_EQ(stored->linked_case_id, acme);
    EXPECT_EQ(stored->billing_status, "unbilled");
    EXPECT_EQ(get_mobile_intake_item_by_id(*db, id)->status, "captured");
    // Capturing records the communication as unbilled and creates no time entry.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);

    // A captured item cannot be captured again directly, and an unknown id fails with its own
    // message.
    EXPECT_EQ(failure_of<qv::ValidationError>([&] { capture_mobile_intake_item(*db, id); }),
              "Mobile intake item is already captured");
    EXPECT_EQ(failure_of<qv::ValidationError>([&] { capture_mobile_intake_item(*db, id + 100); }),
              "Mobile intake item not found");

    // Ignored after capture and captured again: the same communication, none added.
    update_mobile_intake_item_status(*db, id, "ignored");
    // Only the captured status blocks a capture; once the item is ignored, its existing
    // communication is returned.
    const CaptureResult again = capture_mobile_intake_item(*db, id);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.communication_id, first.communication_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 1);
}

TEST_F(MobileIntakeTest, AssignBillsAnItemOnceWhateverItsStatus) {
    const long long acme = add_case("Acme Ltd");
    const long long other = add_case("Other Matter");
    const long long id = queue({{"source", "call"},
                                {"external_id", "c-9"},
                                {"timestamp", "2024-05-01T10:20:30Z"},
                                {"phone_number", "+15550100"},
                                {"duration", 0.5},
                                {"memo", "phone memo"}});

    // The reviewed hours 0.75 and the memo replace the queued duration 0.5 and memo. The ISO
    // timestamp 2024-05-01T10:20:30Z becomes the entry date 05-01-2024, and a call gives the entry
    // type Phone Call.
    const AssignResult first =
        assign_mobile_intake_item_and_create_time_entry(*db, id, acme, "Reviewed call", 0.75);
    EXPECT_TRUE(first.communication_created);
    EXPECT_TRUE(first.time_entry_created);
    EXPECT_FALSE(first.already_complete);
    const auto entry =
        qv::communication_to_time::get_time_entry_by_communication_id(*db, first.communication_id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, first.time_entry_id);
    EXPECT_EQ(entry->case_id, acme);
    EXPECT_EQ(entry->type, "Phone Call");
    EXPECT_EQ(entry->date, "05-01-2024");
    EXPECT_EQ(entry->hours, qv::workflow_validation::NumericInput(0.75));
    EXPECT_EQ(entry->memo, "Reviewed call");
    // Only one communication exists, so this reads its status; assigning marks it billed.
    EXPECT_EQ(text("SELECT billing_status FROM communications"), "billed");

    // The queue row is rewritten with the reviewed case, memo and hours, moves to captured, and
    // records the communication it produced.
    const MobileIntakeItem reviewed = *get_mobile_intake_item_by_id(*db, id);
    EXPECT_EQ(reviewed.linked_case_id, acme);
    EXPECT_EQ(reviewed.memo, "Reviewed call");
    EXPECT_EQ(reviewed.duration, qv::workflow_validation::NumericInput(0.75));
    EXPECT_EQ(reviewed.status, "captured");
    EXPECT_EQ(reviewed.communication_id, first.communication_id);

    // Again, also after the item was deleted: the existing entry, nothing new, nothing moved.
    update_mobile_intake_item_status(*db, id, "deleted");
    // Once a time entry exists, the other case, memo and hours passed here are not applied.
    const AssignResult again = assign_mobile_intake_item_and_create_time_entry(*db, id, other, "Again", 1.0);
    EXPECT_TRUE(again.already_complete);
    EXPECT_FALSE(again.time_entry_created);
    EXPECT_FALSE(again.communication_created);
    EXPECT_EQ(again.time_entry_id, first.time_entry_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 1);
    // count reads the single linked_case_id, so this checks that the communication stayed on Acme
    // rather than moving to the other case.
    EXPECT_EQ(count("SELECT linked_case_id FROM communications"), acme);
    // The queue row still shows what was billed: the entry's case, memo and hours, not the
    // review that changed nothing.
    const MobileIntakeItem kept = *get_mobile_intake_item_by_id(*db, id);
    EXPECT_EQ(kept.status, "captured");
    EXPECT_EQ(kept.linked_case_id, acme);
    EXPECT_EQ(kept.memo, "Reviewed call");
    EXPECT_EQ(kept.duration, qv::workflow_validation::NumericInput(0.75));

    // Captured again from the ignored view: the billed communication is reused where it is.
    update_mobile_intake_item_status(*db, id, "ignored");
    const CaptureResult recaptured = capture_mobile_intake_item(*db, id);
    EXPECT_EQ(recaptured.communication_id, first.communication_id);
    EXPECT_FALSE(recaptured.created);
    EXPECT_EQ(count("SELECT linked_case_id FROM communications"), acme);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);

    EXPECT_EQ(failure_of<qv::ValidationError>(
                  [&] { assign_mobile_intake_item_and_create_time_entry(*db, id + 100, acme, "", 1.0); }),
              "Mobile intake item not found");
}

// Assigning a captured item bills the communication that capture made, links it to the chosen
// case, and adds only the time entry; an empty memo is accepted.
TEST_F(MobileIntakeTest, AssignAfterCaptureBillsTheCapturedCommunication) {
    const long long acme = add_case("Acme Ltd");
    const long long id =
        queue({{"source", "sms"}, {"external_id", "s-1"}, {"timestamp", "2024-05-01"}, {"sender", "Ann"}});
    const CaptureResult captured = capture_mobile_intake_item(*db, id);
    const AssignResult assigned = assign_mobile_intake_item_and_create_time_entry(*db, id, acme, "", 0.2);
    EXPECT_EQ(assigned.communication_id, captured.communication_id);
    EXPECT_FALSE(assigned.communication_created);
    EXPECT_TRUE(assigned.time_entry_created);
    EXPECT_EQ(count("SELECT linked_case_id FROM communications"), acme);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
}

TEST_F(MobileIntakeTest, AnItemWithoutExternalIdIsNeverBilledTwice) {
    const long long acme = add_case("Acme Ltd");
    // Rows of earlier releases could lack the phone's identifier.
    db->exec(
        "INSERT INTO mobile_intake_queue (source, sender, timestamp) VALUES ('call', 'Ann', '2024-05-01')");
    // The row is inserted directly, with no external_id column value.
    const long long id = db->getLastInsertRowid();

    const CaptureResult captured = capture_mobile_intake_item(*db, id);
    // The item is set back to pending before the assign, which still reuses the captured
    // communication.
    update_mobile_intake_item_status(*db, id, "pending");
    const AssignResult first = assign_mobile_intake_item_and_create_time_entry(*db, id, acme, "", 0.5);
    EXPECT_EQ(first.communication_id, captured.communication_id);
    EXPECT_TRUE(first.time_entry_created);
    // Without an external_id, the second assign still finds the first entry and reports
    // already_complete.
    const AssignResult second = assign_mobile_intake_item_and_create_time_entry(*db, id, acme, "", 0.5);
    EXPECT_TRUE(second.already_complete);
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
}

TEST_F(MobileIntakeTest, ImportedItemsTakeTheSuggestionAndStayPending) {
    const long long acme = add_case("Acme Ltd");
    // A time entry with sender Ann gives the imported item its suggested case, since no
    // communication names Ann.
    db->exec("INSERT INTO time_entries (case_id, type, date, hours, sender) VALUES (" + std::to_string(acme) +
             ", 'Email', '05-01-2024', 0.1, 'Ann')");
    // The import maps source mobile with type Phone to call and trims the text fields. It reads
    // the decimal comma in "0,5" as 0.5 and drops both the blank title and the message body. The
    // item is queued as pending, with the suggestion also set as its linked case.
    const auto [id, created] = create_mobile_intake_item(*db, {{"source", "mobile"},
                                                               {"type", "Phone"},
                                                               {"external_id", " x-1 "},
                                                               {"sender", " Ann "},
                                                               {"timestamp", "2024-05-01"},
                                                               {"duration", "0,5"},
                                                               {"title", " "},
                                                               {"body", "dropped"}});
    EXPECT_TRUE(created);
    const MobileIntakeItem item = *get_mobile_intake_item_by_id(*db, id);
    EXPECT_EQ(item.source, "call");
    EXPECT_EQ(item.external_id, "x-1");
    EXPECT_EQ(item.sender, "Ann");
    EXPECT_EQ(item.title, std::nullopt);
    EXPECT_EQ(item.duration, qv::workflow_validation::NumericInput(0.5));
    EXPECT_EQ(item.suggested_case_id, acme);
    EXPECT_EQ(item.linked_case_id, acme);
    EXPECT_EQ(item.status, "pending");

    // Importing the same source and external id again returns the existing row id with false
    // instead of adding a row.
    EXPECT_EQ(create_mobile_intake_item(*db, {{"source", "call"}, {"external_id", "x-1"}}),
              std::make_pair(id, false));
}

}  // namespace
