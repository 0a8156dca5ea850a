/*
 * Exercises backup creation, validation and restore end to end on a seeded data folder inside a
 * temporary directory. make_backup opens a connection and calls create_backup_archive with fixed
 * arguments, and validation_message turns BackupValidationError into its text or "valid". Archive
 * contents are inspected with the unzip and zipinfo tools, broken or tampered archives come from a
 * Python crafting script, and killed runs come from a probe program whose exit status shows that
 * it died. The checks cover which files go in, the rules that refuse archives, progress reports,
 * and rollback after a thrown error or a killed process.
 */
#include "support/backup_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "backup_test_data.h"
#include "common/database.h"
#include "support/backup_restore.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
namespace bk = qv::backup;

namespace {

// Each test gets its own TempDir; root and database are only paths, and seed_data_folder fills
// them.
class BackupTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path root() const { return dir.path() / "Pellamon"; }
    fs::path database() const { return root() / "pellamon.db"; }

    // The connection lives only for the call, and the returned path is that of the finished
    // archive.
    fs::path make_backup(const fs::path& destination) {
        auto db = qv::db::open_connection(database());
        return bk::create_backup_archive(root(), database(), *db, destination, "v5.0", 3);
    }

    // Returns the message of the first refused rule, or "valid" when validation passes.
    std::string validation_message(const fs::path& archive) {
        try {
            bk::validate_backup_archive(archive);
        } catch (const bk::BackupValidationError& e) {
            return e.what();
        }
        return "valid";
    }
};

// Preparing the query throws when the file has no cases table.
long long count_cases(const fs::path& file) {
    auto db = qv::db::open_connection(file);
    SQLite::Statement q(*db, "SELECT COUNT(*) FROM cases");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::string integrity(const fs::path& file) {
    auto db = qv::db::open_connection(file);
    SQLite::Statement q(*db, "PRAGMA integrity_check");
    q.executeStep();
    return q.getColumn(0).getString();
}

}  // namespace

TEST_F(BackupTest, ArchiveHoldsTheManifestFirstThenEveryFileDeflatedAndOwnerOnly) {
    seed_data_folder(root());
    // A directory symlink leading out of the folder must not be followed into the archive.
    fs::create_directory_symlink("/etc", root() / "linked");
    write_file(root() / "pellamon.db-journal", "hot journal");
    const fs::path archive = make_backup(root() / "Backups" / "Quorvane_Backup_test.zip");

    const std::string names = run_command("unzip -Z1 '" + archive.string() + "'");
    // rfind at position 0 tests for a prefix: the manifest must be the first member and the
    // database the second.
    EXPECT_EQ(names.rfind("backup_manifest.json\ndata/pellamon.db\n", 0), 0u) << names;
    for (const char* expected :
         {"data/beta_settings.json", "data/update_settings.json", "data/Invoices/case-1/Smith Invoice.pdf",
          "data/localhost.key", "data/localhost.crt"}) {
        EXPECT_NE(names.find(std::string(expected) + "\n"), std::string::npos) << expected;
    }
    for (const char* absent : {"installation_identity", "Logs/", "Temp/", "Backups/", "journal", "linked"}) {
        EXPECT_EQ(names.find(absent), std::string::npos) << absent;
    }
    // zipinfo: every member deflated.
    const std::string deflated = run_command("zipinfo '" + archive.string() + "' | grep -c ' def[NXFS] '");
    // The count of members that zipinfo lists as deflated must equal the count of names, one per
    // line.
    EXPECT_EQ(std::stoul(deflated), static_cast<unsigned long>(std::count(names.begin(), names.end(), '\n')));
    const json manifest =
        json::parse(run_command("unzip -p '" + archive.string() + "' backup_manifest.json"));
    EXPECT_EQ(manifest["format"], "pellamon-backup");
    EXPECT_EQ(manifest["files"][0]["path"], "pellamon.db");
    // created_at is UTC with an explicit +00:00 offset, whole seconds, and optional microseconds.
    EXPECT_TRUE(std::regex_match(manifest["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")));
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    // The archive is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(temp_entries(root()), 0u);
    // The temporary archive beside the destination is gone once the backup completes.
    EXPECT_FALSE(fs::exists(root() / "Backups" / "Quorvane_Backup_test.tmp.zip"));
}

TEST_F(BackupTest, SnapshotWhileAnotherConnectionWritesIsConsistent) {
    seed_data_folder(root(), 0);
    std::atomic<bool> stop{false};
    // Inserts in a loop until stopped; SQLite errors raised under contention are ignored so that
    // the writer keeps going.
    std::thread writer([&] {
        auto db = qv::db::open_connection(database());
        for (int i = 0; !stop; ++i) {
            try {
                SQLite::Statement insert(*db, "INSERT INTO cases (name) VALUES (?)");
                insert.bind(1, "Writer " + std::to_string(i));
                insert.exec();
            } catch (const SQLite::Exception&) {
            }
        }
    });
    fs::path archive;
    // Two backups are taken while the writer runs, and only the last archive is checked.
    for (int i = 0; i < 2; ++i) {
        archive = make_backup(root() / "Backups" / ("b" + std::to_string(i) + ".zip"));
    }
    stop = true;
    writer.join();
    const fs::path restored = dir.path() / "restored";
    fs::create_directories(restored);
    // Extracts the manifest's first file, the database, from the validated archive.
    bk::extract_member(archive, bk::validate_backup_archive(archive)["files"][0], restored / "copy.db");
    EXPECT_EQ(integrity(restored / "copy.db"), "ok");
    // A copy abandoned while the writer held the lock would be an empty file, which is "ok" too.
    EXPECT_NO_THROW(count_cases(restored / "copy.db"));
}

TEST_F(BackupTest, RoundTripRestoresEveryListedFileAndLeavesTheRestAlone) {
    seed_data_folder(root());
    const fs::path archive = make_backup(root() / "Backups" / "round.zip");
    const auto before = folder_state(root());

    // Change everything the archive holds, and some things it does not.
    {
        auto db = qv::db::open_connection(database());
        db->exec("INSERT INTO cases (name) VALUES ('Later case')");
    }
    write_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf", "changed");
    fs::remove(root() / "beta_settings.json");
    write_file(root() / "Invoices" / "case-9" / "new.pdf", "newer than the backup");
    // Installation identity, logs and the journal are not archived, so a restore must leave the
    // first two alone and remove the stale journal.
    write_file(root() / "installation_identity.json", R"({"installation_id": "still local"})");
    write_file(root() / "Logs" / "application.log", "newer log\n");
    write_file(root() / "pellamon.db-journal", "stale journal");
    // Widens the key's permissions so the restore must bring back owner-only access.
    fs::permissions(root() / "localhost.key", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);

    const json manifest = bk::restore_backup_archive(archive, root());
    EXPECT_EQ(manifest["format"], "pellamon-backup");

    auto after = folder_state(root());
    EXPECT_EQ(after["Invoices/case-9/new.pdf"], "newer than the backup");
    EXPECT_EQ(after["installation_identity.json"], R"({"installation_id": "still local"})");
    EXPECT_EQ(after["Logs/application.log"], "newer log\n");
    EXPECT_EQ(after.count("pellamon.db-journal"), 0u);
    // Every file saved in the backup must match its earlier bytes again; excluded paths and the
    // database, which is checked by content below, are skipped.
    for (const auto& [path, bytes] : before) {
        if (path == "installation_identity.json" || path.rfind("Logs/", 0) == 0 ||
            path.rfind("Backups/", 0) == 0 || path == "pellamon.db") {
            continue;
        }
        EXPECT_EQ(after[path], bytes) << path;
    }
    EXPECT_EQ(integrity(database()), "ok");
    // The case count from the archive comes back, without the case inserted after the backup.
    EXPECT_EQ(count_cases(database()), 2);
    EXPECT_EQ(fs::status(root() / "localhost.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(temp_entries(root()), 0u);
}

// Each highest_* mark keeps whichever of the local and archived values is higher, while ordinary
// preferences come from the archive.
TEST_F(BackupTest, RestoreKeepsTheHigherUpdateMarks) {
    seed_data_folder(root());
    const fs::path archive = make_backup(root() / "Backups" / "marks.zip");
    write_file(root() / "update_settings.json", json{{"automatically_check_at_startup", false},
                                                     {"skipped_version", ""},
                                                     {"highest_catalog_version", 9},
                                                     {"highest_desktop_release", "v5.10"},
                                                     {"highest_android_release", "3.0.0"}}
                                                    .dump());
    bk::restore_backup_archive(archive, root());
    const json settings = json::parse(read_file(root() / "update_settings.json"));
    EXPECT_EQ(settings["highest_catalog_version"], 9);
    EXPECT_EQ(settings["highest_desktop_release"], "v5.10");
    EXPECT_EQ(settings["highest_android_release"], "4.0.0");
    EXPECT_EQ(settings["automatically_check_at_startup"], true);  // the preference itself is restored
}

TEST_F(BackupTest, CraftedArchivesAreRefusedWithTheMessageOfTheirRule) {
    // Each name is passed to the crafting script, which writes an archive that breaks one rule,
    // and validation must answer with that rule's message. Several rules share a message:
    // duplicates that differ only in letter case, and the unsafe path forms.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"valid", "valid"},
        {"not_zip", "The selected file is not a valid ZIP backup."},
        {"duplicate", "Backup contains duplicate archive members."},
        {"case_duplicate", "Backup contains duplicate archive members."},
        {"case_duplicate_accented", "Backup contains duplicate archive members."},
        {"case_duplicate_manifest", "Backup contains duplicate archive members."},
        {"no_manifest", "This is not a supported Quorvane backup."},
        {"too_many", "Backup contains too many files."},
        {"malformed", "Backup manifest is malformed."},
        {"bad_version", "Backup format or version is not supported."},
        {"invalid_record", "Backup manifest contains an invalid record."},
        {"empty_path", "Backup contains an invalid file path."},
        {"dotdot", "Backup contains an unsafe file path."},
        {"absolute", "Backup contains an unsafe file path."},
        {"dot", "Backup contains an unsafe file path."},
        {"backslash", "Backup contains an unsafe file path."},
        {"drive", "Backup contains an unsafe file path."},
        {"excluded", "Backup contains an excluded directory."},
        {"identity", "Backup contains installation-local identity state."},
        {"journal", "Backup contains a database journal file."},
        {"missing", "Backup is missing a required file."},
        {"directory_member", "Backup file size validation failed."},
        {"wrong_size", "Backup file size validation failed."},
        {"lying_size", "Backup file size validation failed."},
        {"symlink", "Backup contains an unsafe file path."},
        {"directory_attribute", "Backup file size validation failed."},
        {"nested_record", "Backup contains an unsafe file path."},
        {"too_large", "Backup is too large to restore safely."},
        {"wrong_hash", "Backup integrity validation failed."},
        {"unexpected", "Backup contains unexpected files."},
        {"two_databases", "Backup must contain exactly one database."},
    };
    for (const auto& [name, message] : cases) {
        const fs::path archive = dir.path() / (name + ".zip");
        int status = 0;
        // The script's stderr is discarded, and its exit status shows whether the archive was
        // written.
        run_command(std::string("python3 ") + QV_CRAFT_BACKUP + " " + name + " '" + archive.string() +
                        "' 2>/dev/null",
                    &status);
        ASSERT_EQ(status, 0) << name;
        EXPECT_EQ(validation_message(archive), message) << name;
    }
}

TEST_F(BackupTest, ProgressIsPlannedOnceAndOnlyMovesForward) {
    seed_data_folder(root());
    for (int i = 0; i < 6; ++i) {
        // Six 1 MiB invoices push the total above 6 MiB, so progress covers real work.
        write_file(root() / "Invoices" / "big" / (std::to_string(i) + ".pdf"), std::string(1 << 20, 'a' + i));
    }
    const fs::path archive = dir.path() / "progress.zip";
    struct Report {
        std::string step;
        std::uint64_t done;
        std::uint64_t total;
    };
    struct Case {
        const char* name;
        std::function<void(const bk::Observer&)> run;
        // During these steps more bytes follow, so done must stay below total.
        std::set<std::string> steps_with_bytes_to_come;  // the bar must not be full during these
    };
    const std::vector<Case> cases = {
        {"backup",
         [&](const bk::Observer& o) {
             auto db = qv::db::open_connection(database());
             bk::create_backup_archive(root(), database(), *db, archive, "v5.0", 3, o);
         },
         {"snapshot", "hash", "write"}},
        {"summary",
         [&](const bk::Observer& o) { bk::backup_restore_summary(archive, root() / "Temp", o); },
         {"validate"}},
        {"restore",
         [&](const bk::Observer& o) { bk::restore_backup_archive(archive, root(), o); },
         {"validate"}},
    };
    for (const auto& c : cases) {
        std::vector<Report> reports;
        bk::Observer observer;
        observer.on_progress = [&reports](std::string_view step, std::uint64_t done, std::uint64_t total) {
            reports.push_back({std::string(step), done, total});
        };
        c.run(observer);
        ASSERT_GE(reports.size(), 3u) << c.name;
        // Known once the first bytes are counted; never grown afterwards, or the bar would jump back.
        const std::uint64_t total = reports.back().total;
        EXPECT_GT(total, 6u << 20) << c.name;
        double last = 0;
        for (const auto& r : reports) {
            // Reports with done at zero are skipped, because the total may not be known before the
            // first bytes are counted.
            if (r.done == 0) {
                continue;
            }
            EXPECT_EQ(r.total, total) << c.name << " " << r.step;
            const double fraction = static_cast<double>(r.done) / static_cast<double>(r.total);
            EXPECT_GE(fraction, last) << c.name << " " << r.step;
            last = fraction;
            if (c.steps_with_bytes_to_come.count(r.step) != 0) {
                // A full bar during a step with bytes still to come would reach the end too early.
                EXPECT_LT(r.done, r.total) << c.name << " " << r.step;
            }
        }
        // The last counted fraction must reach at least 90%.
        EXPECT_GE(last, 0.9) << c.name;
    }
}

TEST_F(BackupTest, OneChangedByteOfAnInvoiceFailsTheIntegrityCheck) {
    seed_data_folder(root());
    const fs::path archive = make_backup(dir.path() / "good.zip");
    const fs::path tampered = dir.path() / "tampered.zip";
    int status = 0;
    // The crafting script's tamper mode copies the archive with one invoice byte changed.
    run_command(std::string("python3 ") + QV_CRAFT_BACKUP + " tamper '" + archive.string() + "' '" +
                    tampered.string() + "'",
                &status);
    ASSERT_EQ(status, 0);
    // The untampered archive stays valid, so the failure below comes from the changed byte alone.
    EXPECT_EQ(validation_message(archive), "valid");
    EXPECT_EQ(validation_message(tampered), "Backup integrity validation failed.");
}

TEST_F(BackupTest, ABackupThatWouldNotValidateIsNeverPutInPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* message;
    };
    // Each case makes the folder yield an archive that would fail one validation rule, and the
    // backup must refuse it before putting it in place.
    const std::vector<Case> cases = {
        {"second database", [](const fs::path& r) { write_file(r / "old" / "copy.db", "x"); },
         "Backup must contain exactly one database."},
        {"names differing only in case",
         [](const fs::path& r) {
             write_file(r / "Invoices" / "case-1" / "a.pdf", "a");
             write_file(r / "Invoices" / "case-1" / "A.pdf", "A");
         },
         "Backup contains duplicate archive members."},
        {"10,001 files",
         [](const fs::path& r) {
             // Together with the seeded files, these 10,000 invoices go past the file-count limit.
             for (int i = 0; i < 10000; ++i) {
                 write_file(r / "Invoices" / "many" / (std::to_string(i) + ".pdf"), "");
             }
         },
         "Backup contains too many files."},
    };
    for (const auto& c : cases) {
        fs::remove_all(root());
        seed_data_folder(root());
        c.prepare(root());
        const fs::path destination = root() / "Backups" / "refused.zip";
        try {
            make_backup(destination);
            ADD_FAILURE() << c.name;
        } catch (const bk::BackupValidationError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        // Neither the destination nor its temporary archive may exist after the refusal.
        EXPECT_FALSE(fs::exists(destination)) << c.name;
        EXPECT_FALSE(fs::exists(root() / "Backups" / "refused.tmp.zip")) << c.name;
        EXPECT_EQ(temp_entries(root()), 0u) << c.name;
    }
}

TEST_F(BackupTest, AFailureAtAnyRestoreStepLeavesTheFolderAsItWas) {
    seed_data_folder(root());
    // The empty journal is part of the state that each failed restore must leave untouched.
    write_file(root() / "pellamon.db-journal", "");
    const fs::path archive = make_backup(dir.path() / "steps.zip");
    // Later changes the restore would undo.
    write_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf", "changed");
    fs::remove(root() / "beta_settings.json");
    std::vector<std::string> steps;
    {
        // Record the steps on a copy of the folder.
        const fs::path copy = dir.path() / "copy";
        // The steps are recorded on a copy so the real folder keeps its changed state for the
        // checks that follow.
        fs::copy(root(), copy, fs::copy_options::recursive);
        bk::restore_backup_archive(archive, copy,
                                   [&steps](std::string_view step) { steps.emplace_back(step); });
    }
    // Fewer steps would mean the step hook is not reached, and the loop below would prove little.
    ASSERT_GE(steps.size(), 6u);
    const auto before = folder_state(root());
    // Fails each recorded step in turn; the injected FileError must reach the caller and the
    // folder must match its state before the restore.
    for (const auto& failing : steps) {
        if (failing == "cleanup") {
            continue;  // past the commit: the restore has happened
        }
        EXPECT_THROW(bk::restore_backup_archive(archive, root(),
                                                [&failing](std::string_view step) {
                                                    if (step == failing) {
                                                        throw qv::FileError("injected");
                                                    }
                                                }),
                     qv::FileError)
            << failing;
        EXPECT_EQ(folder_state(root()), before) << failing;
        EXPECT_EQ(temp_entries(root()), 0u) << failing;
    }
}

TEST_F(BackupTest, AKilledBackupOrRestoreLeavesTheOldOrTheNewStateAndNoTemporaryFiles) {
    seed_data_folder(root());
    const fs::path archive = make_backup(dir.path() / "base.zip");
    write_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf", "changed after the backup");
    write_file(root() / "Invoices" / "case-7" / "only-now.pdf", "not in the backup");
    const auto old_state = folder_state(root());
    // Runs the probe program on the folder with a mode, a file and the step at which it dies; a
    // nonzero status shows it did not finish.
    auto probe = [&](const std::string& mode, const fs::path& file, const std::string& step) {
        int status = 0;
        run_command(std::string(QV_BACKUP_PROBE) + " " + mode + " '" + root().string() + "' '" +
                        file.string() + "' " + step + " 2>&1",
                    &status);
        return status;
    };
    // Plays the next application start: recover an interrupted restore, then remove leftover
    // temporaries.
    auto start_again = [&] {
        bk::recover_interrupted_restore(root());
        bk::remove_stale_backup_temporaries(root());
    };

    // A backup killed at any step leaves no destination file and the folder unchanged.
    for (const char* step : {"snapshot", "hash", "write", "verify", "replace"}) {
        const fs::path destination = root() / "Backups" / "killed.zip";
        EXPECT_NE(probe("backup", destination, step), 0) << step;
        start_again();
        EXPECT_FALSE(fs::exists(destination)) << step;
        EXPECT_EQ(folder_state(root()), old_state) << step;
        EXPECT_EQ(temp_entries(root()), 0u) << step;
    }

    // A restore killed before its commit, including part way through the swap, leaves the old
    // state and a sound database.
    for (const char* step : {"extract", "swap:0", "swap:2", "swap:5", "commit"}) {
        EXPECT_NE(probe("restore", archive, step), 0) << step;
        start_again();
        EXPECT_EQ(folder_state(root()), old_state) << step;
        EXPECT_EQ(temp_entries(root()), 0u) << step;
        EXPECT_EQ(integrity(database()), "ok") << step;
    }

    // Killed in the middle of writing to a folder of the user's choice outside "Backups": the
    // partial archive there, readable by its owner only while it existed, goes at the next start.
    for (int i = 0; i < 4; ++i) {
        write_file(root() / "Invoices" / "large" / (std::to_string(i) + ".pdf"), std::string(1 << 20, 'a' + i));
    }
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    EXPECT_NE(probe("backup", elsewhere / "Client copy.zip", "during:write"), 0);
    std::vector<fs::path> partial;
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
        partial.push_back(entry.path());
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    EXPECT_FALSE(partial.empty()) << "the kill came before anything was written";
    // A look-alike temporary name not made by this backup must survive the cleanup.
    write_file(elsewhere / "unrelated.tmp.zip", "not this backup's");
    start_again();
    // Only the unrelated file is left, so the partial archive was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(elsewhere / "unrelated.tmp.zip"));
    EXPECT_EQ(temp_entries(root()), 0u);
    fs::remove_all(root() / "Invoices" / "large");

    // A restore journal that was being written when the process died.
    write_file(root() / "Temp" / "restore_journal.tmp", "{\"state\": \"swa");
    start_again();
    EXPECT_EQ(temp_entries(root()), 0u);

    // Killed while libzip was writing: its own temporary file beside the archive goes too, the
    // user's archives stay.
    write_file(root() / "Backups" / "killed.tmp.zip.Ab12Cd", "partial");
    write_file(root() / "Backups" / "kept.zip", "an archive");
    start_again();
    EXPECT_FALSE(fs::exists(root() / "Backups" / "killed.tmp.zip.Ab12Cd"));
    EXPECT_TRUE(fs::exists(root() / "Backups" / "kept.zip"));
    fs::remove(root() / "Backups" / "kept.zip");

    // Killed after the commit: the restored state stays.
    EXPECT_NE(probe("restore", archive, "cleanup"), 0);
    start_again();
    auto restored = folder_state(root());
    // The invoice holds its seeded bytes again, since the restore had committed.
    EXPECT_EQ(restored["Invoices/case-1/Smith Invoice.pdf"],
              std::string("%PDF-1.4\n") + std::string(5000, 'p'));
    // A file that the archive does not list is left alone by the restore.
    EXPECT_EQ(restored["Invoices/case-7/only-now.pdf"], "not in the backup");
    EXPECT_EQ(temp_entries(root()), 0u);
    // The database holds the archived case count, without the cases added later.
    EXPECT_EQ(count_cases(database()), 2);
}

TEST(BackupNames, DefaultNameCarriesThePrefixAndTheLocalMinute) {
    // The name is the prefix, the local date, and the hour and minute as four digits.
    const std::string name = bk::backup_default_filename("Quorvane_Backup");
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Quorvane_Backup_\d{4}-\d\d-\d\d_\d{4}\.zip)"))) << name;
}

TEST(BackupPaths, RecordPathsAreReadByComponents) {
    using V = std::vector<std::string>;
    // Empty components and "." are dropped, while any ".." or a leading slash gives an empty list,
    // meaning refused; backslashes are not separators, so that path stays one component.
    EXPECT_EQ(bk::normalise_record_path("a//b"), (V{"a", "b"}));
    EXPECT_EQ(bk::normalise_record_path("./a/./b/"), (V{"a", "b"}));
    EXPECT_EQ(bk::normalise_record_path("a/../b"), V{});
    EXPECT_EQ(bk::normalise_record_path("/x"), V{});
    EXPECT_EQ(bk::normalise_record_path("."), V{});
    EXPECT_EQ(bk::normalise_record_path("a\\..\\b"), (V{"a\\..\\b"}));  // refused later, by character
}
