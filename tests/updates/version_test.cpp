#include "updates/version.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/errors.h"

using namespace qv::updates;

namespace {

std::string outcome(const std::string& text) {
    try {
        const Version v = parse_version(text);
        return v.major + "." + v.minor + "." + v.patch + "/" + std::to_string(static_cast<int>(v.stability)) +
               "/" + v.label_number;
    } catch (const qv::ValidationError& e) {
        return e.what();
    }
}

}  // namespace

TEST(Version, ParsesEveryAcceptedForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v5.0", "5.0.0/3/0"},
        {"  V5.0.0 ", "5.0.0/3/0"},
        {"5.1.0-rc1", "5.1.0/2/1"},
        {"5.1 beta 2", "5.1.0/1/2"},
        {"5.1.0.alpha", "5.1.0/0/0"},
        {"5.1.BETA", "5.1.0/1/0"},
        {"5.1.0_-. rc.7", "5.1.0/2/7"},
        {"5.1rc", "5.1.0/2/0"},
        {"007.010.0009", "7.10.9/3/0"},
        // Numbers far beyond 64 bits are kept as digits.
        {"5." + std::string(40, '9') + ".1", "5." + std::string(40, '9') + ".1/3/0"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(outcome(text), expected) << text;
    }
}

TEST(Version, RefusesEverythingElse) {
    for (const char* text :
         {"5.1.0.1", "5", "version 5", "", "v", "5.", "5.1.", "5.1-", "5.1.0-rc-", "5.1.0-rc..1",
          "5.1.0-gamma", "5.1.0-rc1x", "vv5.0", "5 .1", "5.1.0 rc 1 2", "+5.1", "5.-1"}) {
        EXPECT_EQ(outcome(text), "Version format is invalid.") << text;
    }
    for (const nlohmann::json& value :
         {nlohmann::json(5.1), nlohmann::json(nullptr), nlohmann::json::array()}) {
        try {
            parse_version_value(value);
            ADD_FAILURE() << value.dump();
        } catch (const qv::ValidationError& e) {
            EXPECT_STREQ(e.what(), "Version must be text.");
        }
    }
}

TEST(Version, ComparesAsTuples) {
    // Each entry is lower than the next.
    const std::vector<std::string> ascending = {"4.9.9",
                                                "5.0-alpha",
                                                "5.0.0-alpha.2",
                                                "5.0.0-beta",
                                                "5.0.0-rc1",
                                                "v5.0",
                                                "5.0.1",
                                                "5.1 beta 2",
                                                "5.1.0-rc1",
                                                "5.1.0-rc2",
                                                "5.1.0-rc10",
                                                "5.1.0",
                                                "5.9.0",
                                                "5.10.0",
                                                "10.0",
                                                "99999999999999999999.0",
                                                "100000000000000000000.0"};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_EQ(compare_versions(ascending[i], ascending[i + 1]), -1)
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(compare_versions(ascending[i + 1], ascending[i]), 1)
            << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_EQ(compare_versions("v5.0", "5.0.0"), 0);
    EXPECT_EQ(compare_versions("5.1.0-RC01", "5.1.0 rc 1"), 0);
    EXPECT_THROW(compare_versions("5.1.0", "version 5"), qv::ValidationError);

    EXPECT_TRUE(same_release(" 5.1.0 ", "5.1.0"));
    EXPECT_TRUE(same_release("v5.1", "5.1.0"));
    EXPECT_FALSE(same_release("5.1.0-rc1", "5.1.0"));
    EXPECT_FALSE(same_release("", ""));
    EXPECT_FALSE(same_release("version 5", "version 5"));

    EXPECT_TRUE(update_available("v5.0", {{"latest_version", "5.0.1"}}));
    EXPECT_FALSE(update_available("v5.0", {{"latest_version", "5.0.0"}}));
    EXPECT_FALSE(update_available("v5.0", {{"latest_version", "5.0.0-rc9"}}));
}
