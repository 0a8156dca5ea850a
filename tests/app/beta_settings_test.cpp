/*
 * Tests loading and saving beta settings as JSON under a temporary app-data root. A missing or
 * invalid file loads as the full defaults, reminder days become integers, and unknown keys are
 * dropped on load but written by save with sorted keys and ASCII escapes. A save that cannot write
 * throws FileError and leaves no temporary file behind. Each test writes raw content with
 * write_file and checks the result through read_file or the loaded JSON.
 */
#include "app/beta_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "support/temp_app_data.h"

using nlohmann::json;
using namespace qv::testing;
namespace bs = qv::beta_settings;

class BetaSettingsTest : public AppDataTest {
protected:
    std::filesystem::path file() const { return root() / "beta_settings.json"; }
};

TEST_F(BetaSettingsTest, MissingFileLoadsDefaultsAndSaveWritesEightKeys) {
    json loaded = bs::load_beta_settings(file());
    EXPECT_EQ(loaded, bs::default_beta_settings());
    bs::save_beta_settings(file(), loaded);
    json written = json::parse(read_file(file()));
    // The defaults have eight keys, and save writes all of them.
    EXPECT_EQ(written.size(), 8u);
    EXPECT_EQ(written, bs::default_beta_settings());
    // Save must leave no beta_settings.tmp behind.
    EXPECT_FALSE(std::filesystem::exists(root() / "beta_settings.tmp"));
}

TEST_F(BetaSettingsTest, InvalidContentFallsBackToAllDefaults) {
    // Each case makes the whole file fall back to defaults, not only the bad key. The true
    // welcome_acknowledged in the same file is lost, and days must lie between 1 and 90.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "unparsable"},
        {"[1, 2]", "not an object"},
        {R"({"version": 2, "welcome_acknowledged": true})", "other version"},
        {R"({"version": "1", "welcome_acknowledged": true})", "version as text"},
        {R"({"version": true, "welcome_acknowledged": true})", "version as boolean"},
        {R"({"version": 1, "welcome_acknowledged": true, "backup_reminder_days": 0})", "days 0"},
        {R"({"version": 1, "welcome_acknowledged": true, "backup_reminder_days": 91})", "days 91"},
        {R"({"version": 1, "welcome_acknowledged": true, "backup_reminder_days": "abc"})", "days text"},
        {R"({"version": 1, "welcome_acknowledged": true, "backup_reminder_days": "7.5"})", "days fraction text"},
        {R"({"version": 1, "welcome_acknowledged": true, "backup_reminder_days": null})", "days null"},
        {R"({"version": 1, "welcome_acknowledged": true, "guided_tour_status": "started"})", "tour status"},
        {R"({"version": 1, "welcome_acknowledged": true, "tour_status": "not-eligible"})", "old tour status"},
    };
    for (const auto& [content, why] : cases) {
        write_file(file(), content);
        EXPECT_EQ(bs::load_beta_settings(file()), bs::default_beta_settings()) << why;
    }
    // After the loop the file holds the old "tour_status" key, and guided_tour_status still loads
    // as the default "not-eligible".
    EXPECT_EQ(bs::load_beta_settings(file())["guided_tour_status"], "not-eligible");
}

TEST_F(BetaSettingsTest, ReminderDaysAreConverted) {
    // Numbers and numeric text are both accepted. A fraction is truncated (7.9 gives 7) and 1.0
    // becomes the integer 1, while fractional text such as "7.5" is refused above.
    const std::pair<const char*, int> cases[] = {{"30", 30}, {"\"30\"", 30}, {"7.9", 7}, {"90", 90}, {"1.0", 1}};
    for (const auto& [value, expected] : cases) {
        write_file(file(), std::string(R"({"version": 1, "backup_reminder_days": )") + value + "}");
        json loaded = bs::load_beta_settings(file());
        EXPECT_EQ(loaded["backup_reminder_days"], expected) << value;
        EXPECT_TRUE(loaded["backup_reminder_days"].is_number_integer());
    }
}

TEST_F(BetaSettingsTest, UnknownKeysAreDroppedOnLoadButKeptBySave) {
    // last_backup_at is a known key, so it survives loading, unlike "extra".
    write_file(file(), R"({"version": 1, "welcome_acknowledged": true, "extra": 5, "last_backup_at": "2026-01-01T00:00:00+00:00"})");
    json loaded = bs::load_beta_settings(file());
    EXPECT_FALSE(loaded.contains("extra"));
    EXPECT_EQ(loaded["welcome_acknowledged"], true);
    EXPECT_EQ(loaded["last_backup_at"], "2026-01-01T00:00:00+00:00");

    loaded["extra"] = "é";
    // Save ignores the given version and always writes 1.
    loaded["version"] = 9;
    json written = bs::save_beta_settings(file(), loaded);
    EXPECT_EQ(written["version"], 1);
    EXPECT_EQ(written["extra"], "é");
    const std::string text = read_file(file());
    EXPECT_NE(text.find("\"extra\": \"\\u00e9\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"backup_reminder_days\""), text.find("\"extra\"")) << "keys are sorted";
}

TEST_F(BetaSettingsTest, SaveFailureReachesTheCaller) {
    // A non-empty directory at the target path makes the write fail.
    std::filesystem::create_directories(root() / "blocked.json" / "inside");
    EXPECT_THROW(bs::save_beta_settings(root() / "blocked.json", bs::default_beta_settings()), qv::FileError);
    // Even on failure, the temporary file named after the target must not remain.
    EXPECT_FALSE(std::filesystem::exists(root() / "blocked.tmp"));
}
