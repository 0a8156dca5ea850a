// What the endpoints make of request bodies: missing, unreadable, empty and unusable ones, and
// bodies nested too deep to be read at all, which never reach a handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outlook_endpoints_fixture.h"

namespace qv::bridge::testing {
namespace {

using nlohmann::json;

TEST_F(OutlookEndpointsTest, EmailContextRefusesUnusableBodies) {
    struct Case {
        const char* body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        // Missing, unreadable and empty bodies read as {} and lack the e-mail identity.
        {"", 400, "Missing sender or outlook_entry_id"},
        {"not json", 400, "Missing sender or outlook_entry_id"},
        {"null", 400, "Missing sender or outlook_entry_id"},
        {"0", 400, "Missing sender or outlook_entry_id"},
        {"[]", 400, "Missing sender or outlook_entry_id"},
        {R"({"sender": "bob@example.com"})", 400, "Missing sender or outlook_entry_id"},
        {R"({"sender": "  ", "outlook_entry_id": "AAMk1"})", 400, "Missing sender or outlook_entry_id"},
        {R"({"sender": "a@b", "outlook_entry_id": "AAMk1", "duration": "long"})", 400,
         "Missing sender or outlook_entry_id"},
        {R"({"sender": "a@b", "outlook_entry_id": "AAMk1", "case_id": "x1"})", 400,
         "Missing sender or outlook_entry_id"},
        // Non-empty values that are not objects, and text fields holding other values.
        {"[1]", 500, GENERIC_500},
        {R"("text")", 500, GENERIC_500},
        {"true", 500, GENERIC_500},
        {R"({"sender": 5, "outlook_entry_id": "AAMk1"})", 500, GENERIC_500},
        {R"({"sender": "a@b", "outlook_entry_id": ["AAMk1"]})", 500, GENERIC_500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expect_failure(post("/email-context", std::string(c.body)), c.status, c.error);
    }
    // A NUL byte ends the JSON reader's input: the object in front of it is not the body.
    const std::string identity = R"({"sender": "a@b", "outlook_entry_id": "AAMk1"})";
    expect_failure(post("/email-context", identity + std::string(1, '\0') + "junk"), 400,
                   "Missing sender or outlook_entry_id");
    EXPECT_EQ(post("/email-context", identity).status, 200);
}
TEST_F(OutlookEndpointsTest, DeeplyNestedBodiesGetEachEndpointsAnswerToUnreadableBodies) {
    const long long case_id = add_case("Smith v. Jones");
    // 120 KB of brackets: far inside the size limit, far too deep to walk.
    const std::string nested = std::string(60000, '[') + std::string(60000, ']');
    const auto with_nested = [&nested](json body, const std::string& key) {
        body[key] = "NESTED";
        std::string text = body.dump();
        return text.replace(text.find("\"NESTED\""), 8, nested);
    };
    struct Case {
        const char* path;
        std::string body;
        int status;
        std::string error;  // empty: a success
    };
    const std::vector<Case> cases = {
        {"/save-email-time",
         with_nested({{"case_id", case_id}, {"sender", "a@b"}, {"outlook_entry_id", "AAMk1"}}, "hours"), 400,
         "Missing or invalid case_id or hours"},
        {"/calendar-context",
         with_nested({{"external_id", "E1"}, {"title", "Call"}, {"start", "2026-09-10T10:00:00"}},
                     "duration"),
         400, "Missing calendar event id"},
        {"/save-calendar-time",
         with_nested({{"case_id", case_id},
                      {"hours", 1},
                      {"external_id", "E1"},
                      {"title", "Call"},
                      {"start", "2026-09-10T10:00:00"}},
                     "duration"),
         400, "Missing or invalid case_id or hours"},
        {"/email-context", with_nested({{"sender", "a@b"}, {"outlook_entry_id", "AAMk1"}}, "duration"), 400,
         "Missing sender or outlook_entry_id"},
        {"/log-email", with_nested({{"sender", "a@b"}, {"outlook_entry_id", "AAMk1"}}, "memo"), 400,
         "Missing sender or outlook_entry_id"},
        {"/addin-runtime", with_nested(perfect_report(), "host_name"), 400,
         "Runtime diagnostic payload is invalid."},
        {"/addin-version", nested, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = post(c.path, c.body);
        // The same answer as for a body that is not JSON at all.
        const Answer unreadable = post(c.path, std::string("not json"));
        EXPECT_EQ(answer.status, unreadable.status);
        EXPECT_EQ(answer.body, unreadable.body);
        if (c.error.empty()) {
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.body.value("ok", false), true);
        } else {
            expect_failure(answer, c.status, c.error);
        }
    }
    deliver_signals();
    EXPECT_TRUE(received_.empty());
    EXPECT_TRUE(saved_cases_.empty());
    EXPECT_EQ(count("time_entries"), 0);
    EXPECT_EQ(count("communications"), 0);
    EXPECT_FALSE(reports_.snapshot().value("reported", false));

    // The server is still there and serves the next request.
    const Answer saved =
        post("/save-email-time",
             json{{"case_id", case_id}, {"hours", 0.5}, {"sender", "a@b"}, {"outlook_entry_id", "AAMk1"}});
    EXPECT_EQ(saved.status, 200) << saved.raw;
    EXPECT_EQ(count("time_entries"), 1);
}

}  // namespace
}  // namespace qv::bridge::testing
