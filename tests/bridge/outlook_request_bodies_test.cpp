// What the endpoints make of request bodies: missing, unreadable, empty and unusable ones.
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
}
}  // namespace
}  // namespace qv::bridge::testing
