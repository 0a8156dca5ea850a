// The task pane's endpoints on a real loopback server, called with a real HTTP client: the
// answers and envelopes of each endpoint, what the saves write, the signals they raise, the
// concurrent duplicate save, the runtime report and the pane's files.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outlook_endpoints_fixture.h"

namespace qv::bridge::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using qv::testing::write_file;

// ---- /email-context ----------------------------------------------------------------------------

TEST_F(OutlookEndpointsTest, EmailContextListsCasesSuggestionsAndDefaultHours) {
    // Saved defaults supply the 0.3 expected as default_hours.
    communication_defaults::CommunicationDefaults defaults;
    defaults.email_default_hours = 0.3;
    communication_defaults::save_communication_defaults(defaults);
    // "alpha" is lowercase on purpose, so it sorts after the capitalized names.
    const long long delta = add_case("Delta");
    const long long beta = add_case("Beta");
    const long long alpha = add_case("alpha");
    const long long acme = add_case("Acme");
    const long long other = add_case("Other");
    add_entry(delta, "bob@example.com");
    add_entry(delta, "bob@example.com", "AAMk-logged");
    add_entry(beta, "bob@example.com");
    add_entry(alpha, "bob@example.com");
    add_entry(acme, "bob@example.com");
    add_entry(other, "Bob@example.com");  // another sender: exact comparison
    add_entry(other, "carol@example.com");

    // The blanks around both values are trimmed before they are used and echoed back.
    const Answer answer =
        post("/email-context", json{{"sender", "  bob@example.com "}, {"outlook_entry_id", " AAMk-new "}});
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["ok"], true);
    EXPECT_EQ(answer.body["sender"], "bob@example.com");
    EXPECT_EQ(answer.body["outlook_entry_id"], "AAMk-new");
    EXPECT_EQ(answer.body["already_logged"], false);
    EXPECT_EQ(answer.body["default_hours"], 0.3);
    // Delta has two matching entries. Acme, Beta and alpha have one each, and Other's rows use
    // other senders, giving four candidates. Ties are ordered by name with uppercase before
    // lowercase, so alpha comes fourth and is left out of the three returned.
    EXPECT_EQ(answer.body["suggested_cases"], (json{{{"id", delta}, {"name", "Delta"}, {"count", 2}},
                                                    {{"id", acme}, {"name", "Acme"}, {"count", 1}},
                                                    {{"id", beta}, {"name", "Beta"}, {"count", 1}}}));
    std::vector<std::string> names;
    for (const auto& item : answer.body["cases"]) {
        names.push_back(item["name"]);
    }
    // The full case list uses the same byte order, with "alpha" after "Other".
    EXPECT_EQ(names, (std::vector<std::string>{"Acme", "Beta", "Delta", "Other", "alpha"}));
    // Entries in the full list carry only id and name, with no count.
    EXPECT_EQ(answer.body["cases"][0], (json{{"id", acme}, {"name", "Acme"}}));

    const Answer logged =
        post("/email-context", json{{"sender", "bob@example.com"}, {"outlook_entry_id", "AAMk-logged"}});
    ASSERT_EQ(logged.status, 200);
    EXPECT_EQ(logged.body["already_logged"], true);
    EXPECT_EQ(logged.body["suggested_cases"].size(), 3u);
    EXPECT_EQ(logged.body["cases"].size(), 5u);
    // The context lookup only reads, so no communication is created.
    EXPECT_EQ(count("communications"), 0);
}

// ---- /save-email-time --------------------------------------------------------------------------

TEST_F(OutlookEndpointsTest, SaveEmailTimeRefusesBadInputWithoutWriting) {
    const long long case_id = add_case("Acme");
    const json identity = {{"sender", "bob@example.com"}, {"outlook_entry_id", "AAMk1"}};
    struct Case {
        json extra;
        int status;
        std::string error;
    };
    // Shows that hours must lie above 0 and below 25. Strings and numbers are both accepted, but a
    // boolean is refused. A case_id that is not a number gives the same message, while an unknown
    // id gets its own message. An unrecognized billing_status is answered with the generic 500
    // text.
    const std::vector<Case> cases = {
        {{{"hours", 0.5}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", case_id}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", case_id}, {"hours", "0"}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", case_id}, {"hours", "25"}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", case_id}, {"hours", "lots"}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", case_id}, {"hours", true}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", "abc"}, {"hours", 0.5}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", ""}, {"hours", 0.5}}, 400, "Missing or invalid case_id or hours"},
        {{{"case_id", case_id + 100}, {"hours", 0.5}}, 400, "Selected case was not found"},
        {{{"case_id", case_id}, {"hours", 0.5}, {"billing_status", "paid"}}, 500, GENERIC_500},
    };
    for (const auto& c : cases) {
        json body = identity;
        // update overwrites keys, so each case only needs to list the fields it changes.
        body.update(c.extra);
        SCOPED_TRACE(body.dump());
        expect_failure(post("/save-email-time", body), c.status, c.error);
    }
    // case_id and hours are valid here, so the only fault left is the missing outlook_entry_id.
    expect_failure(
        post("/save-email-time", json{{"sender", "bob@example.com"}, {"case_id", case_id}, {"hours", 1}}),
        400, "Missing sender or outlook_entry_id");
    EXPECT_EQ(count("time_entries"), 0);
    EXPECT_EQ(count("communications"), 0);
    deliver_signals();
    EXPECT_TRUE(saved_cases_.empty());
}

TEST_F(OutlookEndpointsTest, SaveEmailTimeWritesOneBilledEntryAndRefusesTheSecond) {
    // case_id and hours are given as strings and still accepted.
    const long long case_id = add_case("Acme");
    const json body = {{"case_id", std::to_string(case_id)},
                       {"hours", "0.25"},
                       {"sender", " bob@example.com "},
                       {"outlook_entry_id", "AAMk1"},
                       {"memo", "  Reply to counsel  "}};
    const Answer first = post("/save-email-time", body);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(first.body, (json{{"ok", true}, {"already_logged", false}}));

    const Answer second = post("/save-email-time", body);
    EXPECT_EQ(second.status, 409);
    // A second save of the same entry id is refused with 409, and the write below is checked to
    // happen only once.
    EXPECT_EQ(second.body, (json{{"ok", false}, {"already_logged", true}, {"error", "Already logged"}}));

    auto db = connection();
    SQLite::Statement entry(
        *db,
        "SELECT case_id, type, date, hours, memo, sender, outlook_entry_id, communication_id "
        "FROM time_entries");
    ASSERT_TRUE(entry.executeStep());
    EXPECT_EQ(entry.getColumn(0).getInt64(), case_id);
    EXPECT_EQ(entry.getColumn(1).getString(), "Email");
    // The entry date comes from the manual clock, not from the request.
    EXPECT_EQ(entry.getColumn(2).getString(), today());
    EXPECT_DOUBLE_EQ(entry.getColumn(3).getDouble(), 0.25);
    // The memo and sender are stored trimmed.
    EXPECT_EQ(entry.getColumn(4).getString(), "Reply to counsel");
    EXPECT_EQ(entry.getColumn(5).getString(), "bob@example.com");
    EXPECT_EQ(entry.getColumn(6).getString(), "AAMk1");
    const long long communication_id = entry.getColumn(7).getInt64();
    EXPECT_FALSE(entry.executeStep());

    const auto communication = communication_framework::get_communication_by_id(*db, communication_id);
    ASSERT_TRUE(communication);
    EXPECT_EQ(communication->source, "email");
    EXPECT_EQ(communication->external_id, "AAMk1");
    EXPECT_EQ(communication->billing_status, "billed");
    EXPECT_EQ(communication->timestamp, today());
    EXPECT_EQ(communication->linked_case_id, case_id);
    // The communication's duration equals the hours saved.
    EXPECT_EQ(communication->duration, qv::workflow_validation::NumericInput(0.25));
    EXPECT_EQ(count("communications"), 1);

    deliver_signals();
    // Only the first save raises email_time_saved, and it carries the case id.
    EXPECT_EQ(saved_cases_, std::vector<qint64>{case_id});
}

// A communication captured earlier under the same source and external id is reused. Only its
// billing status changes, and its timestamp and memo stay as they were.
TEST_F(OutlookEndpointsTest, SaveEmailTimeUsesAnEarlierCaptureUnchangedButBilled) {
    const long long case_id = add_case("Acme");
    long long communication_id = 0;
    {
        auto db = connection();
        communication_framework::CommunicationContext captured;
        captured.source = "email";
        captured.external_id = "AAMk1";
        captured.sender = "bob@example.com";
        captured.timestamp = "2026-01-05T10:00:00";
        captured.memo = "captured earlier";
        communication_id = communication_framework::create_or_get_communication(*db, captured).record.id;
    }
    const Answer answer = post("/save-email-time", json{{"case_id", case_id},
                                                        {"hours", 1},
                                                        {"sender", "bob@example.com"},
                                                        {"outlook_entry_id", "AAMk1"}});
    ASSERT_EQ(answer.status, 200) << answer.raw;
    auto db = connection();
    const auto communication = communication_framework::get_communication_by_id(*db, communication_id);
    ASSERT_TRUE(communication);
    EXPECT_EQ(communication->timestamp, "2026-01-05T10:00:00");
    EXPECT_EQ(communication->memo, "captured earlier");
    EXPECT_EQ(communication->billing_status, "billed");
    EXPECT_EQ(db->execAndGet("SELECT communication_id FROM time_entries").getInt64(), communication_id);
    // The request had no memo, and the entry's memo is not copied from the earlier capture.
    EXPECT_EQ(db->execAndGet("SELECT memo FROM time_entries").getString(), "");
    EXPECT_EQ(count("communications"), 1);
}

TEST_F(OutlookEndpointsTest, ConcurrentSavesOfOneEmailMakeOneEntry) {
    const long long case_id = add_case("Acme");
    // Each round uses a new entry id, so every round starts with nothing logged and adds exactly
    // one entry.
    for (int round = 0; round < 5; ++round) {
        const json body = {{"case_id", case_id},
                           {"hours", 0.5},
                           {"sender", "bob@example.com"},
                           {"outlook_entry_id", "AAMk-race-" + std::to_string(round)}};
        std::mutex mutex;
        std::condition_variable go;
        bool started = false;
        std::vector<int> statuses(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                // The client is created before the wait, so the two posts start as close together
                // as the threads allow.
                httplib::Client client("127.0.0.1", server_->bridge_port());
                {
                    std::unique_lock lock(mutex);
                    go.wait(lock, [&] { return started; });
                }
                auto result = client.Post("/save-email-time", body.dump(), "application/json");
                // -1 records a missing response, which then fails the 200/409 comparison.
                statuses[static_cast<std::size_t>(i)] = result ? result->status : -1;
            });
        }
        {
            std::lock_guard lock(mutex);
            started = true;
        }
        go.notify_all();
        for (auto& thread : threads) {
            thread.join();
        }
        // Sorting makes the check ignore which thread won.
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses, (std::vector<int>{200, 409})) << "round " << round;
    }
    // Five rounds with one winner each give five entries and five billed communications.
    EXPECT_EQ(count("time_entries"), 5);
    EXPECT_EQ(count("communications"), 5);
    EXPECT_EQ(count("communications WHERE billing_status = 'billed'"), 5);
}

// ---- Calendar ------------------------------------------------------------------------------------

TEST_F(OutlookEndpointsTest, CalendarContextReportsDurationDefaultsAndCaptureState) {
    const long long case_id = add_case("Acme");
    // Gives the organizer's address one entry on Acme, which becomes the single suggestion below.
    add_entry(case_id, "org@example.com");
    const json meeting = {{"outlook_event_id", "EV1"},
                          {"subject", " Hearing prep "},
                          {"start", "2026-03-10T09:00:00+01:00"},
                          {"end", "2026-03-10T10:30:00+01:00"},
                          {"organizer", "org@example.com"},
                          {"location", "Room 4"}};

    // The event id is present but neither subject nor title is.
    expect_failure(post("/calendar-context", json{{"outlook_event_id", "EV1"}, {"start", "2026-03-10"}}), 400,
                   "Missing calendar title");
    expect_failure(post("/calendar-context", json{{"title", "T"}, {"start", "2026-03-10"}}), 400,
                   "Missing calendar event id");

    Answer answer = post("/calendar-context", meeting);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["source"], "calendar");
    EXPECT_EQ(answer.body["external_id"], "EV1");
    EXPECT_EQ(answer.body["organizer"], "org@example.com");
    // subject is accepted as the title and trimmed.
    EXPECT_EQ(answer.body["title"], "Hearing prep");
    EXPECT_EQ(answer.body["start"], "2026-03-10T09:00:00+01:00");
    // 09:00 to 10:30 gives 1.5 hours, which also becomes default_hours.
    EXPECT_EQ(answer.body["duration"], 1.5);
    EXPECT_EQ(answer.body["default_hours"], 1.5);
    // The memo joins the title and the location.
    EXPECT_EQ(answer.body["memo"], "Hearing prep | Location: Room 4");
    EXPECT_EQ(answer.body["already_captured"], false);
    EXPECT_EQ(answer.body["already_logged"], false);
    EXPECT_EQ(answer.body["suggested_cases"], (json{{{"id", case_id}, {"name", "Acme"}, {"count", 1}}}));
    EXPECT_EQ(answer.body["cases"].size(), 1u);

    json reversed = meeting;
    // An end before the start gives no duration and default_hours falls back to 0.1. Without an
    // organizer there are no suggestions.
    reversed["end"] = "2026-03-10T08:00:00+01:00";
    reversed.erase("organizer");
    answer = post("/calendar-context", reversed);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_TRUE(answer.body["duration"].is_null());
    EXPECT_EQ(answer.body["default_hours"], 0.1);
    EXPECT_EQ(answer.body["organizer"], "");
    EXPECT_EQ(answer.body["suggested_cases"], json::array());

    // Captured elsewhere, then logged.
    {
        auto db = connection();
        // The CalendarProvider builds the context from the same meeting JSON, and the single
        // communication counted at the end shows the endpoint found that capture instead of adding
        // another.
        communication_framework::create_or_get_communication(
            *db, communication_framework::CalendarProvider().create_communication_context(meeting));
    }
    answer = post("/calendar-context", meeting);
    EXPECT_EQ(answer.body["already_captured"], true);
    EXPECT_EQ(answer.body["already_logged"], false);
    json save = meeting;
    save.update({{"case_id", case_id}, {"hours", 1.5}});
    // Saving marks the captured event as logged, while it stays the same single communication.
    ASSERT_EQ(post("/save-calendar-time", save).status, 200);
    answer = post("/calendar-context", meeting);
    EXPECT_EQ(answer.body["already_captured"], true);
    EXPECT_EQ(answer.body["already_logged"], true);
    EXPECT_EQ(count("communications"), 1);
}

TEST_F(OutlookEndpointsTest, SaveCalendarTimeMakesAMeetingEntryOnce) {
    const long long case_id = add_case("Acme");
    // This body names its fields external_id and title, not outlook_event_id and subject.
    json body = {{"external_id", "EV2"}, {"title", "Settlement call"}, {"start", "2026-03-10T09:00:00+01:00"},
                 {"location", "Room 4"}, {"memo", " bring the file "}, {"case_id", case_id},
                 {"hours", "1.25"}};

    for (const auto& [extra, status, error] : std::vector<std::tuple<json, int, std::string>>{
             {{{"hours", "0"}}, 400, "Missing or invalid case_id or hours"},
             {{{"case_id", nullptr}}, 400, "Missing or invalid case_id or hours"},
             {{{"case_id", case_id + 7}}, 400, "Selected case was not found"},
             {{{"start", ""}}, 400, "Missing calendar start datetime"},
         }) {
        json broken = body;
        broken.update(extra);
        SCOPED_TRACE(broken.dump());
        expect_failure(post("/save-calendar-time", broken), status, error);
    }
    // None of the refused saves created a communication.
    EXPECT_EQ(count("communications"), 0);

    const Answer first = post("/save-calendar-time", body);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(first.body["ok"], true);
    EXPECT_EQ(first.body["already_logged"], false);
    auto db = connection();
    SQLite::Statement entry(*db, "SELECT id, type, date, hours, memo, communication_id FROM time_entries");
    ASSERT_TRUE(entry.executeStep());
    EXPECT_EQ(first.body["time_entry_id"], entry.getColumn(0).getInt64());
    EXPECT_EQ(entry.getColumn(1).getString(), "Meeting");
    // The date comes from the event start, not from the clock.
    EXPECT_EQ(entry.getColumn(2).getString(), "03-10-2026");
    EXPECT_DOUBLE_EQ(entry.getColumn(3).getDouble(), 1.25);
    // Title, location and the trimmed memo are joined with " | ".
    EXPECT_EQ(entry.getColumn(4).getString(), "Settlement call | Location: Room 4 | bring the file");
    EXPECT_EQ(first.body["communication_id"], entry.getColumn(5).getInt64());

    // The repeated save is refused with the shared 409 text, and the response also sets
    // already_logged.
    expect_failure(post("/save-calendar-time", body), 409, "Already logged");
    EXPECT_EQ(post("/save-calendar-time", body).body["already_logged"], true);
    EXPECT_EQ(count("time_entries"), 1);
    EXPECT_EQ(count("communications WHERE billing_status = 'billed'"), 1);
    deliver_signals();
    // Only the successful save raised the signal.
    EXPECT_EQ(saved_cases_, std::vector<qint64>{case_id});
}

// ---- /log-email --------------------------------------------------------------------------------

TEST_F(OutlookEndpointsTest, LogEmailHandsTheEmailToTheDesktop) {
    // A sender of blanks only counts as missing.
    expect_failure(post("/log-email", json{{"sender", "  "}, {"outlook_entry_id", "AAMk1"}}), 400,
                   "Missing sender or outlook_entry_id");
    expect_failure(post("/log-email", json{{"sender", "bob@example.com"}}), 400,
                   "Missing sender or outlook_entry_id");
    // A number where a string is expected is answered with the generic 500, not the missing-field
    // message.
    expect_failure(post("/log-email", json{{"sender", 7}, {"outlook_entry_id", "AAMk1"}}), 500, GENERIC_500);
    deliver_signals();
    // Refused requests raise no email_received.
    EXPECT_TRUE(received_.empty());

    const Answer answer =
        post("/log-email", json{{"sender", " bob@example.com "}, {"outlook_entry_id", " AAMk1 "}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, (json{{"ok", true}}));
    deliver_signals();
    ASSERT_EQ(received_.size(), 1u);
    // The desktop gets the trimmed sender and entry id.
    EXPECT_EQ(received_[0], (std::pair<std::string, std::string>{"bob@example.com", "AAMk1"}));
    EXPECT_EQ(received_subjects_[0], "") << "no subject sent";

    // A subject, when sent, goes to the dialog as typed (trimmed) and is stored nowhere.
    EXPECT_EQ(post("/log-email", json{{"sender", "bob@example.com"},
                                      {"outlook_entry_id", "AAMk2"},
                                      {"subject", "  Draft lease \u2013 Acme  "}})
                  .status,
              200);
    // A subject that is not a string fails the whole request, and no signal is raised for it.
    expect_failure(post("/log-email", json{{"sender", "bob@example.com"},
                                           {"outlook_entry_id", "AAMk3"},
                                           {"subject", json::array({"x"})}}),
                   500, GENERIC_500);
    deliver_signals();
    // Two signals arrived: the empty subject from the first success and the trimmed one from the
    // second.
    ASSERT_EQ(received_subjects_.size(), 2u);
    EXPECT_EQ(received_subjects_[1], "Draft lease \u2013 Acme");
    // Handing the email over writes nothing to the database.
    EXPECT_EQ(count("communications"), 0);
}

// ---- Version and runtime report ----------------------------------------------------------------

TEST_F(OutlookEndpointsTest, AddinVersionAnswersTheVersionFacts) {
    // Any body, even one that is not JSON, gets the same answer.
    const Answer answer = post("/addin-version", std::string("this body is not read"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, (json{{"ok", true},
                                 {"desktop_version", "v5.0"},
                                 {"expected_manifest_version", "2.0.9.0"},
                                 {"taskpane_build", "4.0.0-20260812"}}));
    // OPTIONS outside the cross-origin rules (the HTTPS listener) is answered by the route.
    for (const char* path : {"/addin-version", "/addin-runtime"}) {
        // Built directly and passed through admit, without a client, to reach the HTTPS listener
        // kind.
        const IncomingRequest request{ListenerKind::LoopbackHttps, "OPTIONS", path, "127.0.0.1", {}};
        const auto admission = server_->application().admit(request);
        // No ready answer from admit means the request goes on to the routes.
        ASSERT_FALSE(admission.answer.has_value());
        const Reply reply = server_->application().answer(request, {});
        EXPECT_EQ(reply.status, 204);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(OutlookEndpointsTest, AddinRuntimeStoresValidReportsAndClassifies) {
    // The snapshot below holds the report's 14 fields plus reported and reported_at, giving the 16
    // keys checked.
    const Answer accepted = post("/addin-runtime", perfect_report());
    ASSERT_EQ(accepted.status, 200) << accepted.raw;
    EXPECT_EQ(accepted.body["classification"], "PINNING_SUPPORTED_AND_DECLARED");
    EXPECT_EQ(accepted.body["next_action"], pinning_next_action("PINNING_SUPPORTED_AND_DECLARED"));
    json stored = reports_.snapshot();
    EXPECT_EQ(stored["reported"], true);
    // reported_at is the manual clock's instant in local time.
    EXPECT_EQ(stored["reported_at"],
              QDateTime::fromSecsSinceEpoch(NOW_SECONDS).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
    EXPECT_EQ(stored["host_name"], "Outlook");
    EXPECT_EQ(stored.size(), 16u);

    json missing = perfect_report();
    missing.erase("pin_visibility");
    json gmail = perfect_report();
    gmail["account_type"] = "gmail";
    // Refused bodies include broken JSON, an empty body, a missing field, an array, a number where
    // a boolean is expected, and a valid report followed by a NUL and junk, which shows trailing
    // bytes fail the whole body.
    for (const std::string& body : {std::string("{not json"), std::string(""), missing.dump(),
                                    std::string("[]"), json{{"office_ready", 1}}.dump(),
                                    perfect_report().dump() + std::string(1, '\0') + "junk"}) {
        SCOPED_TRACE(body);
        expect_failure(post("/addin-runtime", body), 400, "Runtime diagnostic payload is invalid.");
    }
    // Refused reports leave the stored one untouched.
    EXPECT_EQ(reports_.snapshot(), stored);

    // A valid report replaces the stored one.
    const Answer replaced = post("/addin-runtime", gmail);
    EXPECT_EQ(replaced.body["classification"], "PINNING_UNSUPPORTED_ACCOUNT");
    EXPECT_EQ(reports_.snapshot()["account_type"], "gmail");
}

// ---- Task pane files ---------------------------------------------------------------------------

TEST_F(OutlookEndpointsTest, ServesThePaneFilesFromTheAddinFolderOnly) {
    struct Case {
        const char* path;
        int status;
        const char* body;
        const char* type;
    };
    // Only the three pane files and the assets and taskpane folders are served. "..", its
    // percent-encoded form and a doubled slash must not reach files outside the folder, and
    // manifest.xml is not served even by name.
    const Case cases[] = {
        {"/taskpane.html", 200, "<html>pane</html>", "text/html; charset=utf-8"},
        {"/taskpane.js", 200, "console.log('pane');", "text/javascript; charset=utf-8"},
        {"/taskpane.css", 200, "body { margin: 0; }", "text/css; charset=utf-8"},
        {"/assets/icon.png", 200, "PNG-BYTES", "image/png"},
        {"/assets/missing.png", 404, nullptr, nullptr},
        {"/taskpane/view.js", 200, "console.log('view');", "text/javascript; charset=utf-8"},
        {"/taskpane/missing.js", 404, nullptr, nullptr},
        {"/assets/../taskpane.html", 404, nullptr, nullptr},
        {"/assets/%2e%2e/%2e%2e/outside.txt", 404, nullptr, nullptr},
        {"/assets//etc/passwd", 404, nullptr, nullptr},
        {"/manifest.xml", 404, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = get(c.path);
        if (c.status == 200) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.raw, c.body);
            EXPECT_EQ(answer.content_type, c.type);
        } else {
            // A 404 uses the same JSON error envelope as the endpoints.
            expect_failure(answer, 404, "Not found.");
        }
    }
    // Removing the folder after start still gives 404, which shows each file is looked up when it
    // is requested.
    fs::remove_all(addin_folder());
    expect_failure(get("/taskpane.css"), 404, "Not found.");
}

}  // namespace
}  // namespace qv::bridge::testing
