// The network settings file: the exact bytes written, what loading accepts, and the atomic
// replacement.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/errors.h"
#include "mobile/network/network_settings.h"
#include "support/temp_app_data.h"

namespace qv::mobile_network {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Tests share one settings path inside the fixture's app data folder.
class NetworkSettingsTest : public testing::AppDataTest {
protected:
    fs::path file() const { return app_data() / MOBILE_NETWORK_SETTINGS_FILE; }
};

// Each case overwrites the same file and compares the whole byte string, including the absence of
// a final line feed.
TEST_F(NetworkSettingsTest, WritesBothKeysInOrderEscapedWithoutTrailingLineFeed) {
    struct Case {
        const char* label;
        NetworkSettings settings;
        std::string bytes;
    };
    const Case cases[] = {
        {"defaults", {}, "{\n  \"preferred_ip\": \"\",\n  \"last_pairing_endpoint\": \"\"\n}"},
        {"plain values",
         {"192.168.1.20", "http://192.168.1.20:5057/mobile-sync"},
         "{\n  \"preferred_ip\": \"192.168.1.20\",\n"
         "  \"last_pairing_endpoint\": \"http://192.168.1.20:5057/mobile-sync\"\n}"},
        {"quotes, backslashes and control characters",
         {"a\"b\\c", std::string("t\tn\nr\rb\bf\f\x01\x1f\x7f", 13)},
         "{\n  \"preferred_ip\": \"a\\\"b\\\\c\",\n"
         "  \"last_pairing_endpoint\": \"t\\tn\\nr\\rb\\bf\\f\\u0001\\u001f\\u007f\"\n}"},
        {"non-ASCII as lower-case escapes, astral characters as surrogate pairs",
         {"caf\xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x93\xB1 /"},
         "{\n  \"preferred_ip\": \"caf\\u00e9\",\n  \"last_pairing_endpoint\": \"\\u20ac \\ud83d\\udcf1 "
         "/\"\n}"},
        {"the preference cut to 64 characters, the endpoint to 500",
         {std::string(200, 'x'), std::string(600, 'y')},
         "{\n  \"preferred_ip\": \"" + std::string(64, 'x') + "\",\n  \"last_pairing_endpoint\": \"" +
             std::string(500, 'y') + "\"\n}"},
        {"cuts count characters, not bytes",
         {[] {
              // 70 two-byte characters make 140 bytes. Cutting by characters keeps 64 of them (128
              // bytes), and each is written as a six-character escape.
              std::string s;
              for (int i = 0; i < 70; ++i)
                  s += "\xC3\xA9";
              return s;
          }(),
          ""},
         [] {
             std::string s = "{\n  \"preferred_ip\": \"";
             for (int i = 0; i < 64; ++i)
                 s += "\\u00e9";
             return s + "\",\n  \"last_pairing_endpoint\": \"\"\n}";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        save_network_settings(file(), c.settings);
        EXPECT_EQ(read_file(file()), c.bytes);
        // The save writes through a temporary file in the same folder, and none may remain after a
        // successful save.
        EXPECT_FALSE(fs::exists(app_data() / "mobile_network_settings.tmp"));
    }
}

// Anything but a JSON object of strings yields the defaults. A single value that is not a string
// resets only its own key.
TEST_F(NetworkSettingsTest, LoadingTakesTextValuesAndFallsBackToDefaults) {
    struct Case {
        const char* label;
        std::optional<std::string> content;  // nullopt: no file
        NetworkSettings expected;
    };
    // Longer than the 64-character cut applied on saving, but within the 500-character cut applied
    // on loading.
    const std::string long_preference(200, '1');
    // A byte order mark, or one invalid byte anywhere, rejects the whole file rather than one key.
    // The deep nesting case must give the defaults rather than fail.
    const Case cases[] = {
        {"missing file", std::nullopt, {}},
        {"written form",
         "{\n  \"preferred_ip\": \"10.0.0.15\",\n  \"last_pairing_endpoint\": \"http://x\"\n}",
         {"10.0.0.15", "http://x"}},
        {"escapes are read",
         R"({"preferred_ip": "caf\u00e9 \ud83d\udcf1"})",
         {"caf\xC3\xA9 \xF0\x9F\x93\xB1", ""}},
        {"array at the top", R"(["10.0.0.15"])", {}},
        {"string at the top", R"("10.0.0.15")", {}},
        {"not JSON", "preferred_ip=10.0.0.15", {}},
        {"truncated JSON", R"({"preferred_ip": "10.0.0.15")", {}},
        {"empty file", "", {}},
        {"undecodable bytes", "{\"preferred_ip\": \"10.0.0.\xFF\"}", {}},
        {"byte order mark", "\xEF\xBB\xBF{\"preferred_ip\": \"10.0.0.15\"}", {}},
        {"values that are not text are skipped",
         R"({"preferred_ip": 10, "last_pairing_endpoint": null})",
         {}},
        {"one good key, one bad",
         R"({"preferred_ip": ["x"], "last_pairing_endpoint": "http://y"})",
         {"", "http://y"}},
        {"unknown keys ignored", R"({"other": "x", "preferred_ip": "10.1.1.1"})", {"10.1.1.1", ""}},
        {"values cut to 500 characters",
         "{\"last_pairing_endpoint\": \"" + std::string(700, 'e') + "\"}",
         {"", std::string(500, 'e')}},
        {"a 200-character preference loads whole",
         "{\"preferred_ip\": \"" + long_preference + "\"}",
         {long_preference, ""}},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removed before each case so that the "missing file" case and the written content start
        // from nothing.
        fs::remove(file());
        if (c.content) {
            write_file(file(), *c.content);
        }
        EXPECT_EQ(load_network_settings(file()), c.expected);
    }

    // The long preference is cut to 64 characters by the next save.
    write_file(file(), "{\"preferred_ip\": \"" + long_preference + "\"}");
    // The round trip shows the 64-character limit is applied on saving, not on loading.
    save_network_settings(file(), load_network_settings(file()));
    EXPECT_EQ(load_network_settings(file()).preferred_ip, std::string(64, '1'));
}

TEST_F(NetworkSettingsTest, SavingCreatesTheFolderAndReportsFailures) {
    const fs::path nested = root() / "new" / "folder" / MOBILE_NETWORK_SETTINGS_FILE;
    // None of `new/folder` exists yet, so the save must create the folders.
    save_network_settings(nested, {"10.0.0.15", ""});
    EXPECT_EQ(load_network_settings(nested).preferred_ip, "10.0.0.15");

    // A directory where the file should be: the replacement fails, the error reaches the caller
    // and no temporary file is left.
    fs::create_directories(file());
    // The directory is non-empty, so the rename over it cannot succeed.
    write_file(file() / "keep", "x");
    // The failure reaches the caller as `FileError` instead of being swallowed.
    EXPECT_THROW(save_network_settings(file(), {"10.0.0.15", ""}), FileError);
    EXPECT_FALSE(fs::exists(app_data() / "mobile_network_settings.tmp"));
    // Loading from a directory path gives the defaults.
    EXPECT_EQ(load_network_settings(file()), NetworkSettings{});
}

}  // namespace
}  // namespace qv::mobile_network
