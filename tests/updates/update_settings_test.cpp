/*
 * Checks how update settings are validated from JSON into UpdateSettings, and how they are loaded
 * from and saved to update_settings.json in the app data folder that AppDataTest provides.
 * Validation trims version texts, drops unknown keys, caps texts at 80 characters and throws
 * ValidationError with a message per key. Loading falls back to defaults for a missing or broken
 * file and leaves that file untouched. Saving validates first and writes the five keys by way of
 * update_settings.tmp, so a failed save keeps the previous file.
 */
#include "updates/update_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::update_settings;
using namespace qv::testing;
using nlohmann::json;

namespace {

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The validated settings as JSON text, or "error: " and the message.
std::string outcome(const json& input) {
    try {
        // Converting back to JSON and dumping gives the same compact form that settings_with
        // produces, so the two can be compared as strings.
        return json(validate_update_settings(input)).dump();
    } catch (const qv::ValidationError& e) {
        return std::string("error: ") + e.what();
    }
}

// Starts from the defaults as JSON and overwrites only the keys given; every other key keeps its
// default value.
std::string settings_with(const json& changes) {
    json expected = UpdateSettings{};
    expected.update(changes);
    return expected.dump();
}

// The exact bytes a save of the defaults writes: two-space indentation, keys in alphabetical
// order, and no trailing newline.
const char* const DEFAULT_FILE =
    "{\n"
    "  \"automatically_check_at_startup\": true,\n"
    "  \"highest_android_release\": \"\",\n"
    "  \"highest_catalog_version\": 0,\n"
    "  \"highest_desktop_release\": \"\",\n"
    "  \"skipped_version\": \"\"\n"
    "}";

}  // namespace

class UpdateSettingsTest : public AppDataTest {
protected:
    fs::path file() const { return app_data() / "update_settings.json"; }
};

TEST(UpdateSettingsValidation, AcceptsAndNormalisesEachKey) {
    // Eighty "v"s and eighty two-byte characters are both accepted, so the 80 limit counts
    // characters, not bytes.
    const std::string eighty = repeat("v", 80);
    const std::string eighty_accented = repeat("\xC3\xA9", 80);  // 80 characters, 160 bytes
    struct Case {
        json input;
        std::string expected;
    };
    // Trimming removes tabs and the UTF-8 non-breaking space as well as spaces. A null
    // skipped_version means the default, the catalog version may reach the int64 maximum, and
    // unknown keys are dropped.
    const std::vector<Case> cases = {
        {json::object(), settings_with(json::object())},
        {{{"automatically_check_at_startup", false}},
         settings_with({{"automatically_check_at_startup", false}})},
        {{{"skipped_version", "  v5.1 \t"}}, settings_with({{"skipped_version", "v5.1"}})},
        {{{"skipped_version", nullptr}}, settings_with(json::object())},
        {{{"skipped_version", "  " + eighty + "  "}}, settings_with({{"skipped_version", eighty}})},
        {{{"highest_desktop_release", eighty_accented}},
         settings_with({{"highest_desktop_release", eighty_accented}})},
        {{{"highest_android_release",
           "\xC2\xA0"
           "4.1.0"}},
         settings_with({{"highest_android_release", "4.1.0"}})},
        {{{"highest_catalog_version", 7}}, settings_with({{"highest_catalog_version", 7}})},
        {{{"highest_catalog_version", std::numeric_limits<std::int64_t>::max()}},
         settings_with({{"highest_catalog_version", std::numeric_limits<std::int64_t>::max()}})},
        {{{"unknown", 1}, {"skipped_version", "v6"}}, settings_with({{"skipped_version", "v6"}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.input), c.expected) << c.input.dump();
    }
}

TEST(UpdateSettingsValidation, RefusesBrokenValuesWithTheirMessage) {
    // 81 characters is the first length refused.
    const std::string too_long = repeat("v", 81);
    struct Case {
        json input;
        const char* message;
    };
    // Flags must be JSON booleans, and the catalog version must be a non-negative integer that
    // fits in int64. So "false", 0, true, 3.0, "3", null and 2^63 are all refused. When several
    // keys are broken, the expected messages put automatically_check_at_startup before
    // skipped_version, and skipped_version before highest_catalog_version.
    const std::vector<Case> cases = {
        {json::array(), "Update settings must be an object."},
        {json("settings"), "Update settings must be an object."},
        {json(nullptr), "Update settings must be an object."},
        {{{"automatically_check_at_startup", "false"}},
         "Automatic update checking must be enabled or disabled."},
        {{{"automatically_check_at_startup", 0}}, "Automatic update checking must be enabled or disabled."},
        {{{"skipped_version", 5}}, "Skipped update version is invalid."},
        {{{"skipped_version", too_long}}, "Skipped update version is invalid."},
        {{{"skipped_version", repeat("\xC3\xA9", 81)}}, "Skipped update version is invalid."},
        {{{"highest_catalog_version", -1}}, "Update catalog version is invalid."},
        {{{"highest_catalog_version", true}}, "Update catalog version is invalid."},
        {{{"highest_catalog_version", 3.0}}, "Update catalog version is invalid."},
        {{{"highest_catalog_version", "3"}}, "Update catalog version is invalid."},
        {{{"highest_catalog_version", nullptr}}, "Update catalog version is invalid."},
        {{{"highest_catalog_version", std::uint64_t{1} << 63}}, "Update catalog version is invalid."},
        {{{"highest_desktop_release", json::array()}}, "Update release high-water mark is invalid."},
        {{{"highest_android_release", too_long}}, "Update release high-water mark is invalid."},
        // The first broken key in the file's key order wins.
        {{{"skipped_version", 5}, {"automatically_check_at_startup", 1}},
         "Automatic update checking must be enabled or disabled."},
        {{{"highest_catalog_version", -1}, {"skipped_version", 5}}, "Skipped update version is invalid."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.input), std::string("error: ") + c.message) << c.input.dump();
    }
}

TEST_F(UpdateSettingsTest, LoadGivesDefaultsForAnythingWrong) {
    // With no file present, loading gives the defaults and creates nothing.
    EXPECT_EQ(load_update_settings(), UpdateSettings{});
    EXPECT_FALSE(fs::exists(file()));
    // Non-objects, invalid values, truncated JSON and an empty file all load as the defaults, and
    // each file is left exactly as written.
    for (const char* content : {"[1, 2]", "\"text\"", "{\"highest_catalog_version\": -3}",
                                "{\"skipped_version\": 12}", "{\"automatically_check_at_startup\": ", ""}) {
        write_file(file(), content);
        EXPECT_EQ(load_update_settings(), UpdateSettings{}) << content;
        EXPECT_EQ(read_file(file()), content);
    }
    // Valid keys are loaded and the unknown key is ignored.
    write_file(file(), R"({"automatically_check_at_startup": false, "highest_catalog_version": 12, "x": 1})");
    UpdateSettings loaded = load_update_settings();
    EXPECT_FALSE(loaded.automatically_check_at_startup);
    EXPECT_EQ(loaded.highest_catalog_version, 12);
}

TEST_F(UpdateSettingsTest, SaveWritesTheFiveKeysAtomically) {
    // Save returns the validated settings, and for the defaults the file matches DEFAULT_FILE
    // exactly.
    EXPECT_EQ(save_update_settings(load_update_settings()), UpdateSettings{});
    EXPECT_EQ(read_file(file()), DEFAULT_FILE);

    // Save also accepts raw JSON: the version text is trimmed, the unknown key is dropped, the
    // file still holds exactly five keys, and no temporary file is left behind.
    UpdateSettings saved = save_update_settings(
        json{{"skipped_version", " v5.2 "}, {"highest_catalog_version", 4}, {"obsolete", true}});
    EXPECT_EQ(saved.skipped_version, "v5.2");
    json written = json::parse(read_file(file()));
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written["skipped_version"], "v5.2");
    EXPECT_EQ(written["highest_catalog_version"], 4);
    EXPECT_FALSE(written.contains("obsolete"));
    EXPECT_FALSE(fs::exists(app_data() / "update_settings.tmp"));
    EXPECT_EQ(load_update_settings(), saved);

    // The two release high-water marks survive a save and a reload unchanged.
    UpdateSettings marks;
    marks.highest_desktop_release = "v5.3";
    marks.highest_android_release = "4.2.0";
    EXPECT_EQ(save_update_settings(marks), marks);
    EXPECT_EQ(load_update_settings(), marks);
}

TEST_F(UpdateSettingsTest, FailedSavesLeaveTheOldFile) {
    save_update_settings(json{{"skipped_version", "v5.1"}});
    const std::string before = read_file(file());

    try {
        // Validation runs before anything is written, so a refused value leaves the earlier file
        // unchanged.
        save_update_settings(json{{"highest_desktop_release", repeat("9", 81)}});
        ADD_FAILURE() << "a long release text was accepted";
    } catch (const qv::ValidationError& e) {
        EXPECT_STREQ(e.what(), "Update release high-water mark is invalid.");
    }
    EXPECT_EQ(read_file(file()), before);

    // A settings struct is validated on save too, not only JSON input.
    UpdateSettings too_long;
    too_long.skipped_version = repeat("x", 81);
    EXPECT_THROW(save_update_settings(too_long), qv::ValidationError);
    EXPECT_EQ(read_file(file()), before);

    // A non-empty folder where the temporary file goes makes the write fail.
    fs::create_directories(app_data() / "update_settings.tmp" / "occupied");
    // The failed write surfaces as a FileError, and the existing file survives.
    EXPECT_THROW(save_update_settings(UpdateSettings{}), qv::FileError);
    EXPECT_EQ(read_file(file()), before);
}
