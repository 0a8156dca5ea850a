#include "common/app_paths.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::testing;
namespace ap = qv::app_paths;

class AppPathsTest : public AppDataTest {};

TEST_F(AppPathsTest, DataFolderIsCreatedUnderAppdata) {
    EXPECT_EQ(ap::get_app_data_directory(), app_data());
    EXPECT_TRUE(fs::is_directory(app_data()));
}

TEST_F(AppPathsTest, WithoutAppdataTheHomeRoamingFolderIsUsed) {
    ScopedEnv no_appdata("APPDATA", std::string());
    ScopedEnv home("HOME", root().string());
    EXPECT_EQ(ap::get_app_data_directory(), root() / "AppData" / "Roaming" / "Pellamon");
    EXPECT_TRUE(fs::is_directory(root() / "AppData" / "Roaming" / "Pellamon"));
}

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
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(program, old_time);

    std::vector<fs::path> candidates = {root() / "missing" / "pellamon.db", program, workdir};
    EXPECT_TRUE(ap::copy_legacy_database(target, candidates));
    EXPECT_EQ(read_file(target), "program-db");
    EXPECT_EQ(fs::last_write_time(target), old_time);
    EXPECT_TRUE(fs::exists(program)) << "the candidate stays in place";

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
    EXPECT_FALSE(ap::copy_legacy_database(target, candidates));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AppPathsTest, LegacyCandidatesFollowTheDocumentedOrder) {
    ScopedEnv local("LOCALAPPDATA", (root() / "local").string());
    ap::set_program_path(root() / "bin" / "pellamon");
    auto candidates = ap::legacy_database_candidates();
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0], root() / "Pellamon Desk" / "pellamon.db");
    EXPECT_EQ(candidates[1], root() / "local" / "Pellamon Desk" / "pellamon.db");
    EXPECT_EQ(candidates[2], root() / "bin" / "pellamon.db");
    EXPECT_EQ(candidates[3], root() / "pellamon.db");
    EXPECT_EQ(candidates[4], fs::current_path() / "pellamon.db");
}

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

TEST_F(AppPathsTest, AddinLookupFallsBackToTheResourceCandidate) {
    ap::set_program_path(root() / "bin" / "pellamon");
    fs::create_directories(root() / "bin");
    EXPECT_EQ(ap::get_outlook_addin_directory(), root() / "bin" / "OutlookAddInStatic");
    fs::create_directories(root() / "OutlookAddInStatic");
    EXPECT_EQ(ap::get_outlook_addin_directory(), root() / "OutlookAddInStatic");
    fs::create_directories(root() / "bin" / "OutlookAddInStatic");
    EXPECT_EQ(ap::get_outlook_addin_directory(), root() / "bin" / "OutlookAddInStatic");
}
