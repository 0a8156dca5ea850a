// Archives made to hurt: each one must be refused before a single file of the data folder moves.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "backup_test_data.h"
#include "common/database.h"
#include "support/backup_internal.h"
#include "support/backup_restore.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::testing;
namespace bk = qv::backup;

namespace {

constexpr const char* FOREIGN_SCHEMA =
    "The backup's database holds objects that Quorvane does not create, so it was not restored.";
constexpr const char* DAMAGED = "The backup's database is damaged.";

class HostileBackupTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path victim() const { return dir.path() / "Pellamon"; }

    // A data folder whose database was changed by `sql`, archived the ordinary way.
    fs::path archive_with_database(const std::string& name, const std::string& sql) {
        const fs::path source = dir.path() / ("source-" + name);
        seed_data_folder(source);
        {
            auto db = qv::db::open_connection(source / "pellamon.db");
            db->exec("PRAGMA foreign_keys = OFF");
            if (!sql.empty()) {
                db->exec(sql);
            }
        }
        return make_archive(source, name);
    }

    fs::path make_archive(const fs::path& source, const std::string& name) {
        auto db = qv::db::open_connection(source / "pellamon.db");
        return bk::create_backup_archive(source, source / "pellamon.db", *db,
                                         dir.path() / (name + ".zip"), "v5.0", 3);
    }

    fs::path crafted(const std::string& name, const fs::path& database = {}) {
        const fs::path archive = dir.path() / ("crafted-" + std::to_string(++crafted_count_) + ".zip");
        int status = 0;
        run_command(std::string("python3 ") + QV_CRAFT_BACKUP + " '" + name + "' '" + archive.string() + "'" +
                        (database.empty() ? std::string() : " '" + database.string() + "'"),
                    &status);
        EXPECT_EQ(status, 0) << name;
        return archive;
    }

private:
    int crafted_count_ = 0;
};

// Overwrites part of the first page of table `table` so its b-tree no longer reads.
void damage_table_page(const fs::path& database, const std::string& table) {
    long long page = 0;
    long long page_size = 0;
    {
        auto db = qv::db::open_connection(database);
        SQLite::Statement q(*db, "SELECT rootpage FROM sqlite_schema WHERE name = ?");
        q.bind(1, table);
        ASSERT_TRUE(q.executeStep());
        page = q.getColumn(0).getInt64();
        page_size = db->execAndGet("PRAGMA page_size").getInt64();
    }
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * page_size + 3);  // cell count and content offset of the page header
    const std::string garbage(40, '\x7f');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

}  // namespace

TEST_F(HostileBackupTest, EachHostileArchiveIsRefusedBeforeTheSwapAndTheFolderStaysByteIdentical) {
    seed_data_folder(victim());
    write_file(victim() / "Invoices" / "case-7" / "Only Copy.pdf", std::string("%PDF-1.4 the only copy"));

    // A database with the application's schema, for crafted archives that must pass its checks.
    const fs::path good_source = dir.path() / "good";
    seed_data_folder(good_source);
    const fs::path good_database = good_source / "pellamon.db";

    // A damaged page: a copy of a good database with some cases, then one page overwritten.
    const fs::path damaged_source = dir.path() / "damaged";
    seed_data_folder(damaged_source, 40);
    damage_table_page(damaged_source / "pellamon.db", "cases");

    struct Case {
        std::string name;
        std::function<fs::path()> archive;
        std::string message;
    };
    auto path_case = [this](const std::string& path, const std::string& message) {
        return Case{path, [this, path] { return crafted("path:" + path); }, message};
    };
    const std::string excluded = "Backup contains an excluded directory.";
    const std::string identity = "Backup contains installation-local identity state.";
    const std::string unsafe = "Backup contains an unsafe file path.";
    std::vector<Case> cases = {
        {"file record over a folder", [&] { return crafted("file_over_folder", good_database); },
         "Backup contains a file where the data folder holds a folder of the same name."},
        {"folder record over a file", [&] { return crafted("path:beta_settings.json/x", good_database); },
         "Backup contains a folder where the data folder holds a file of the same name."},
        path_case("backups", excluded),
        path_case("Backups.", excluded),
        path_case("Backups ", excluded),
        path_case("BACKUPS/x.zip", excluded),
        path_case("logs/application.log", excluded),
        path_case("temp/restore_journal.json", excluded),
        path_case("INSTALLATION_IDENTITY.JSON", identity),
        path_case("installation_identity.json.", identity),
        path_case("CON", unsafe),
        path_case("NUL", unsafe),
        path_case("Invoices/AUX.pdf", unsafe),
        path_case("Invoices/com1.txt", unsafe),
        path_case("nul .txt", unsafe),
        path_case("BACKUP~1", unsafe),
        path_case("Invoices/INVOIC~2.PDF", unsafe),
        path_case("...", unsafe),
        path_case("pellamon.db.", "Backup contains duplicate archive members."),
        path_case("PELLAMON.DB-JOURNAL", "Backup contains a database journal file."),
        {"trigger that doubles saved hours",
         [&] {
             return archive_with_database(
                 "trigger", "CREATE TRIGGER double_hours AFTER INSERT ON time_entries BEGIN "
                            "UPDATE time_entries SET hours = hours * 2 WHERE id = new.id; END");
         },
         FOREIGN_SCHEMA},
        {"view", [&] { return archive_with_database("view", "CREATE VIEW open_cases AS SELECT * FROM cases"); },
         FOREIGN_SCHEMA},
        {"recursive view in place of a table",
         [&] {
             return archive_with_database(
                 "recursive", "DROP TABLE cases; CREATE VIEW cases AS WITH RECURSIVE r(id) AS "
                              "(SELECT 1 UNION ALL SELECT id + 1 FROM r) SELECT id, id AS name FROM r");
         },
         FOREIGN_SCHEMA},
        {"computed column", [&] {
             return archive_with_database("generated",
                                          "ALTER TABLE time_entries ADD COLUMN billed AS (hours * 2)");
         },
         FOREIGN_SCHEMA},
        {"index of its own name on another column", [&] {
             return archive_with_database("index", "DROP INDEX idx_invoices_case_id; "
                                                   "CREATE UNIQUE INDEX idx_invoices_case_id ON invoices (total)");
         },
         FOREIGN_SCHEMA},
        {"damaged page", [&] { return make_archive(damaged_source, "damaged"); }, DAMAGED},
        {"newer schema version", [&] { return crafted("newer_schema", good_database); },
         "Backup database version is not supported."},
    };

    const auto before = folder_state(victim());
    for (const auto& c : cases) {
        const fs::path archive = c.archive();
        std::string message = "restored";
        try {
            bk::restore_backup_archive(archive, victim());
        } catch (const bk::BackupValidationError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(folder_state(victim()), before) << c.name;
        EXPECT_EQ(temp_entries(victim()), 0u) << c.name;
        // The restore command refuses the same archives before its safety backup.
        std::string summary_message = "accepted";
        try {
            const auto summary = bk::backup_restore_summary(archive, victim() / "Temp");
            bk::check_restore_destinations(victim(), summary.paths);
        } catch (const bk::BackupValidationError& e) {
            summary_message = e.what();
        }
        EXPECT_EQ(summary_message, c.message) << c.name;
    }

    // The good database itself passes, and a folder record into an existing folder is fine.
    const fs::path fine = crafted("path:Invoices/case-7/Second.pdf", good_database);
    EXPECT_NO_THROW(bk::restore_backup_archive(fine, victim()));
    EXPECT_EQ(read_file(victim() / "Invoices" / "case-7" / "Only Copy.pdf"), "%PDF-1.4 the only copy");
}

TEST_F(HostileBackupTest, AStatementOnAnArchivedDatabaseEndsOnStopOrWhenItsTimeIsUp) {
    seed_data_folder(victim());
    const std::string runaway =
        "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT COUNT(*) FROM r";

    std::atomic<bool> stop{false};
    bk::Observer observer;
    observer.stop = &stop;
    bk::ProgressTracker tracker(observer);
    bk::StagedDatabase stoppable(victim() / "pellamon.db", tracker);
    std::thread cancel([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    EXPECT_THROW(stoppable.query_integer(runaway), bk::BackupCancelled);
    cancel.join();

    bk::Observer no_stop;
    bk::ProgressTracker unstoppable(no_stop);
    bk::StagedDatabase bounded(victim() / "pellamon.db", unstoppable, std::chrono::milliseconds(300));
    try {
        bounded.query_integer(runaway);
        ADD_FAILURE() << "the runaway query finished";
    } catch (const bk::BackupValidationError& e) {
        EXPECT_STREQ(e.what(), "The backup's database could not be checked in a reasonable time.");
    }
}
