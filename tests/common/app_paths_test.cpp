/*
 * Tests the app-data path helpers against a temporary root supplied by AppDataTest. The cases
 * cover where the data folder resolves from APPDATA or HOME, and that it and its standard
 * subfolders are created on disk. They also check that a legacy database is copied in once from
 * the first existing candidate, and how the static add-in folder is looked up near the program
 * path. Several tests set the program path or environment variables before the call, because the
 * helpers read them when called.
 */
#include "common/app_paths.h"

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/database.h"
#include "common/json_file.h"
#include "common/path_text.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::testing;
namespace ap = qv::app_paths;

// Takes the root() and app_data() folders from AppDataTest and adds nothing of its own.
class AppPathsTest : public AppDataTest {};

// The call must both return app_data() and leave it on disk as a directory, so resolving the path
// also creates the folder.
TEST_F(AppPathsTest, DataFolderIsCreatedUnderAppdata) {
    EXPECT_EQ(ap::get_app_data_directory(), app_data());
    EXPECT_TRUE(fs::is_directory(app_data()));
}

TEST_F(AppPathsTest, WithoutAppdataTheHomeRoamingFolderIsUsed) {
    // An empty APPDATA counts as absent, so the lookup falls back to HOME/AppData/Roaming plus the
    // application folder, which is also created.
    ScopedEnv no_appdata("APPDATA", std::string());
    ScopedEnv home("HOME", root().string());
    EXPECT_EQ(ap::get_app_data_directory(), root() / "AppData" / "Roaming" / "Pellamon");
    EXPECT_TRUE(fs::is_directory(root() / "AppData" / "Roaming" / "Pellamon"));
}

TEST_F(AppPathsTest, ADataFolderWithNonAsciiLettersHoldsTheDatabaseAndSettings) {
    // A profile such as C:\Users\José: every file of the data folder must open under it.
    const fs::path profile = qv::path_text::from_utf8("Jos\xC3\xA9 \xC3\x84rzte \xE6\x9D\xB1");
    // APPDATA is set from UTF-8 text, so the non-ASCII path must survive the UTF-8 round trip
    // through the environment.
    ScopedEnv appdata("APPDATA", qv::path_text::to_utf8(root() / profile));
    const fs::path folder = ap::get_app_data_directory();
    EXPECT_EQ(folder, root() / profile / "Pellamon");
    // The path must also come back unchanged from a Qt string.
    EXPECT_EQ(qv::path_text::from_qstring(qv::path_text::to_qstring(folder)), folder);

    auto db = qv::db::open_connection(folder / "pellamon.db");
    db->exec("CREATE TABLE t (v)");
    // Resetting the connection closes the database before the file check.
    db.reset();
    EXPECT_TRUE(fs::is_regular_file(folder / "pellamon.db"));

    // Settings go through the atomic writer and the reader to show both open files under the
    // non-ASCII folder.
    qv::json_file::write_atomic(folder / "settings.json", nlohmann::json{{"k", 1}});
    const auto read = qv::json_file::read(folder / "settings.json");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["k"], 1);
}

// bool_or and string_or return the stored value only when its JSON type matches. Null, numbers,
// strings where a bool is wanted, a missing key and a non-object document all give the fallback.
TEST(JsonSettingsValueTest, ValuesOfAnotherTypeGiveTheFallback) {
    using nlohmann::json;
    const json settings = {
        {"flag", true}, {"null", nullptr}, {"one", 1}, {"yes", "yes"}, {"text", "pending"}};
    EXPECT_TRUE(qv::json_file::bool_or(settings, "flag", false));
    // Each key is tried with both fallbacks, so a stored 1 or "yes" is never read as true: with
    // false it gives false, and with true it gives true.
    for (const char* key : {"null", "one", "yes", "missing"}) {
        EXPECT_FALSE(qv::json_file::bool_or(settings, key, false)) << key;
        EXPECT_TRUE(qv::json_file::bool_or(settings, key, true)) << key;
    }
    EXPECT_EQ(qv::json_file::string_or(settings, "text", ""), "pending");
    EXPECT_EQ(qv::json_file::string_or(settings, "one", "d"), "d");
    EXPECT_EQ(qv::json_file::string_or(json::array(), "text", "d"), "d");
}

// Exactly four subfolders are made and returned in a map by name. A second call on existing
// folders must not throw.
TEST_F(AppPathsTest, StandardDirectoriesAreCreatedInOrder) {
    auto map = ap::ensure_standard_directories(app_data());
    ASSERT_EQ(map.size(), 4u);
    for (const char* name : {"Backups", "Invoices", "Logs", "Temp"}) {
        EXPECT_TRUE(fs::is_directory(app_data() / name)) << name;
        EXPECT_EQ(map.at(name), app_data() / name);
    }
    EXPECT_NO_THROW(ap::ensure_standard_directories(app_data()));
}

TEST_F(AppPathsTest, FirstExistingLegacyCandidateIsCopiedOnce) {
    const fs::path target = app_data() / "pellamon.db";
    fs::create_directories(app_data());
    const fs::path program = root() / "program" / "pellamon.db";
    const fs::path workdir = root() / "work" / "pellamon.db";
    write_file(program, "program-db");
    write_file(workdir, "workdir-db");
    // The program copy is back-dated 48 hours so the later check can tell that the copy keeps the
    // source's modification time rather than the current time.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(program, old_time);

    // The first candidate does not exist and is skipped. The program copy is then the first that
    // exists, so it wins over the working-directory copy.
    std::vector<fs::path> candidates = {root() / "missing" / "pellamon.db", program, workdir};
    EXPECT_TRUE(ap::copy_legacy_database(target, candidates));
    EXPECT_EQ(read_file(target), "program-db");
    EXPECT_EQ(fs::last_write_time(target), old_time);
    EXPECT_TRUE(fs::exists(program)) << "the candidate stays in place";

    // Changing the later candidate and calling again returns false, because a target that already
    // exists stops any copy.
    write_file(workdir, "newer");
    EXPECT_FALSE(ap::copy_legacy_database(target, candidates));
    EXPECT_EQ(read_file(target), "program-db") << "an existing target is never overwritten";
}

TEST_F(AppPathsTest, CandidateThatIsTheTargetItselfIsSkipped) {
    const fs::path target = app_data() / "pellamon.db";
    fs::create_directories(app_data());
    // A link to the target's path resolves to the target; it must not be copied onto itself.
    fs::create_directory_symlink(app_data(), root() / "alias");
    std::vector<fs::path> candidates = {root() / "alias" / "pellamon.db"};
    write_file(target, "x");
    fs::remove(target);
    // The call returns false and leaves no file at the target.
    EXPECT_FALSE(ap::copy_legacy_database(target, candidates));
    EXPECT_FALSE(fs::exists(target));
}

// Five candidates come in a fixed order: one folder under root(), the LOCALAPPDATA one, the
// program's folder, that folder's parent, and the current working directory.
TEST_F(AppPathsTest, LegacyCandidatesFollowTheDocumentedOrder) {
    ScopedEnv local("LOCALAPPDATA", (root() / "local").string());
    // With the program at root/bin/pellamon, root/bin gives the third candidate and root gives the
    // fourth.
    ap::set_program_path(root() / "bin" / "pellamon");
    auto candidates = ap::legacy_database_candidates();
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0], root() / "Pellamon Desk" / "pellamon.db");
    EXPECT_EQ(candidates[1], root() / "local" / "Pellamon Desk" / "pellamon.db");
    EXPECT_EQ(candidates[2], root() / "bin" / "pellamon.db");
    EXPECT_EQ(candidates[3], root() / "pellamon.db");
    EXPECT_EQ(candidates[4], fs::current_path() / "pellamon.db");
}

// get_database_file copies a legacy database into the data folder and returns the data-folder
// path. The program directory comes earlier in the candidate list than the working directory, so
// its content is what arrives.
TEST_F(AppPathsTest, ProgramDirectoryDatabaseWinsOverWorkingDirectory) {
    ap::set_program_path(root() / "bin" / "pellamon");
    write_file(root() / "bin" / "pellamon.db", "from-program-dir");
    fs::create_directories(root() / "cwd");
    write_file(root() / "cwd" / "pellamon.db", "from-cwd");
    auto previous = fs::current_path();
    fs::current_path(root() / "cwd");
    fs::path db = ap::get_database_file();
    fs::current_path(previous);
    EXPECT_EQ(db, app_data() / "pellamon.db");
    EXPECT_EQ(read_file(db), "from-program-dir");
}

// With neither static add-in folder present, the program folder's path is still returned. Once
// only the parent's folder exists it is used, and once the program folder's copy exists that one
// takes precedence again.
TEST_F(AppPathsTest, AddinLookupFallsBackToTheResourceCandidate) {
    ap::set_program_path(root() / "bin" / "pellamon");
    fs::create_directories(root() / "bin");
    EXPECT_EQ(ap::get_outlook_addin_directory(), root() / "bin" / "OutlookAddInStatic");
    fs::create_directories(root() / "OutlookAddInStatic");
    EXPECT_EQ(ap::get_outlook_addin_directory(), root() / "OutlookAddInStatic");
    fs::create_directories(root() / "bin" / "OutlookAddInStatic");
    EXPECT_EQ(ap::get_outlook_addin_directory(), root() / "bin" / "OutlookAddInStatic");
}
