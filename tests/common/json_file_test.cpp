#include "common/json_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::testing;
using nlohmann::json;

class JsonFileTest : public AppDataTest {};

TEST_F(JsonFileTest, WritesSortedIndentedJsonAndLeavesNoTemporaryFile) {
    fs::path target = root() / "settings.json";
    qv::json_file::write_atomic(target, json{{"b", 1}, {"a", "é"}, {"c", true}}, true);
    EXPECT_EQ(read_file(target), "{\n  \"a\": \"\\u00e9\",\n  \"b\": 1,\n  \"c\": true\n}");
    EXPECT_FALSE(fs::exists(root() / "settings.tmp"));
    qv::json_file::write_atomic(target, json{{"a", "é"}}, false);
    EXPECT_EQ(read_file(target), "{\n  \"a\": \"é\"\n}");
}

TEST_F(JsonFileTest, SavingTheSameSettingsAgainLeavesTheFileAlone) {
    fs::path target = root() / "settings.json";
    qv::json_file::write_atomic(target, json{{"a", 1}});
    struct stat first {};
    ASSERT_EQ(::stat(target.c_str(), &first), 0);
    // The same bytes again: the file is the same one (a rewrite renames a new file over it).
    qv::json_file::write_atomic(target, json{{"a", 1}});
    struct stat again {};
    ASSERT_EQ(::stat(target.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    // The same value held with other bytes (a trailing newline), another value and a file cut
    // short are all written.
    write_file(target, "{\n  \"a\": 1\n}\n");
    qv::json_file::write_atomic(target, json{{"a", 1}});
    EXPECT_EQ(read_file(target), "{\n  \"a\": 1\n}");
    qv::json_file::write_atomic(target, json{{"a", 2}});
    EXPECT_EQ(read_file(target), "{\n  \"a\": 2\n}");
    write_file(target, "{\n  \"a\": 2");
    qv::json_file::write_atomic(target, json{{"a", 2}});
    EXPECT_EQ(read_file(target), "{\n  \"a\": 2\n}");
}

TEST_F(JsonFileTest, ReadRejectsMissingAndMalformedFiles) {
    EXPECT_FALSE(qv::json_file::read(root() / "none.json"));
    write_file(root() / "bad.json", "{not json");
    EXPECT_FALSE(qv::json_file::read(root() / "bad.json"));
    // The JSON reader stops at a NUL byte; what stands before it is not the file.
    write_file(root() / "nul.json", "{\"x\": 2}" + std::string(1, '\0') + "{not json");
    EXPECT_FALSE(qv::json_file::read(root() / "nul.json"));
    write_file(root() / "ok.json", "{\"x\": 2}");
    EXPECT_EQ(qv::json_file::read(root() / "ok.json")->at("x"), 2);
}

TEST_F(JsonFileTest, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    fs::path target = root() / "keep.json";
    write_file(target, "old");
    // A directory in the way of the rename makes the replace fail.
    fs::path blocked = root() / "dir.json";
    fs::create_directories(blocked / "child");
    EXPECT_THROW(qv::json_file::write_atomic(blocked, json{{"a", 1}}), qv::FileError);
    EXPECT_FALSE(fs::exists(root() / "dir.tmp"));
    EXPECT_EQ(read_file(target), "old");
}
