// A data folder whose path holds characters outside every ANSI code page, opened the two ways
// the application opens files: SQLite by its UTF-8 name, the C runtime by its wide name.
#include <windows.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/path_utf8.h"

namespace {

namespace fs = std::filesystem;

// C:\Users\José-张\AppData\Roaming\Quorvane, inside the Wine prefix.
const fs::path DATA_FOLDER = L"C:\\Users\\Jos\u00e9-\u5f20\\AppData\\Roaming\\Quorvane";

class UnicodeDataFolder : public testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(DATA_FOLDER.parent_path().parent_path().parent_path(), ec);
        fs::create_directories(DATA_FOLDER);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(DATA_FOLDER.parent_path().parent_path().parent_path(), ec);
    }
};

TEST_F(UnicodeDataFolder, SqliteOpensTheDatabaseByItsUtf8Name) {
    const fs::path database = DATA_FOLDER / L"quorvane.db";
    const std::string name = qv::path_text::to_utf8(database);
    EXPECT_EQ(name, "C:\\Users\\Jos\xc3\xa9-\xe5\xbc\xa0\\AppData\\Roaming\\Quorvane\\quorvane.db");
    EXPECT_EQ(qv::path_text::from_utf8(name), database);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE cases(name TEXT); INSERT INTO cases VALUES('M\xc3\xbcller');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The file is where the wide path says, not under a name mangled through the code page.
    ASSERT_TRUE(fs::is_regular_file(database));
    EXPECT_EQ(std::distance(fs::directory_iterator(DATA_FOLDER), fs::directory_iterator{}), 1);

    db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM cases", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "M\xc3\xbcller");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(UnicodeDataFolder, TheCRuntimeOpensFilesByTheirWideName) {
    const fs::path file = DATA_FOLDER / L"settings \u5f20.json";
    std::FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("{}", out);
    EXPECT_EQ(_commit(_fileno(out)), 0);
    std::fclose(out);

    std::FILE* in = _wfopen(file.c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    char text[4] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 2u);
    std::fclose(in);
    EXPECT_STREQ(text, "{}");
    // The narrow name goes through the ANSI code page and cannot reach the file.
    EXPECT_EQ(std::fopen(qv::path_text::to_utf8(file).c_str(), "rb"), nullptr);
}

}  // namespace
