/*
 * Tests json_nesting_exceeds, which tells whether text nests arrays and objects more than 64
 * levels deep. It counts brackets only outside JSON strings and never checks that the text is
 * JSON. Depth is the deepest point reached, not a total, so siblings do not add up. Brackets of
 * either kind share one count. Closers beyond the opening brackets do not hide depth that comes
 * later.
 */
#include "bridge/json_nesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::bridge {
namespace {

// Builds depth opening brackets followed by as many closers, so arrays(2) is "[[]]".
std::string arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Builds one array of 1001 empty objects, so it is wide but only two levels deep.
std::string many_siblings() {
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) {
        text += "{},";
    }
    return text + "{}]";
}

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
    struct Case {
        const char* name;
        std::string text;
        bool too_deep;
    };
    // 33 '[' plus 32 '{' is 65 levels, one too many. In the escaped-backslash case, "\\" ends its
    // escape, so the next quote closes the string. The 65 brackets that follow then sit under the
    // outer brace, giving 66.
    const std::vector<Case> cases = {
        {"flat object", R"({"sender": "a@b", "hours": 1.5})", false},
        {"deepest allowed", arrays(64), false},
        {"one level more", arrays(65), true},
        {"objects and arrays mixed", std::string(33, '[') + std::string(32, '{'), true},
        {"siblings do not add up", "[" + arrays(63) + "," + arrays(63) + "]", false},
        {"many flat siblings", many_siblings(), false},
        {"brackets in a string", R"({"memo": ")" + std::string(100, '[') + R"("})", false},
        {"escaped quote does not end the string", R"({"memo": "\")" + std::string(100, '{') + R"("})", false},
        {"escaped backslash ends before the quote",
         R"({"memo": "\\")" + std::string(",\"x\":") + std::string(65, '['), true},
        {"stray closers do not hide depth", std::string(10, ']') + arrays(65), true},
        {"not JSON at all", "hours=[[[", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_nesting_exceeds(c.text), c.too_deep);
    }
}

}  // namespace
}  // namespace qv::bridge
