/*
 * Tests the backup, restore and reminder flows by answering their prompts from a script instead of
 * a person. The fixture seeds a temporary data folder and opens its database. It wires a
 * BackupFlow whose stop-services, close-database and restart callbacks only append to `events`, so
 * tests can compare what happened and in what order. Each test queues answers, calls backup_data,
 * restore_data or a reminder function, then checks the prompts shown, the files in the data folder
 * and Backups, the log and the saved settings. hold_worker_at uses the flow's on_step hook to
 * pause the worker at a named step while a UI-thread timer inspects the progress dialog.
 */
#include "support/ui/backup_flow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/beta_settings.h"
#include "backup_test_data.h"
#include "common/app_log.h"
#include "common/database.h"
#include "common/iso8601.h"
#include "support/temp_app_data.h"
#include "support/ui/backup_job.h"
#include "ui/scripted_prompts.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
namespace bk = qv::backup;
namespace sui = qv::support_ui;
using Kind = qv::ui::ShownPrompt::Kind;

namespace {

// Each test gets a fresh temp folder, so archives, safety backups and settings never carry over
// between tests.
class BackupFlowTest : public ::testing::Test {
protected:
    BackupFlowTest() {
        seed_data_folder(root());
        // The database is opened only after seeding so it sees the seeded rows. flow.connection
        // hands out this raw pointer, so once close_database resets it, later calls get null.
        db = qv::db::open_connection(root() / "pellamon.db");
        logger.configure_rotating_logging(root());
        flow.prompts = &prompts;
        flow.app_data_directory = root();
        flow.database_file = root() / "pellamon.db";
        flow.settings_file = root() / "beta_settings.json";
        flow.settings = {qv::beta_settings::load_beta_settings, qv::beta_settings::save_beta_settings};
        flow.logger = &logger;
        flow.connection = [this]() { return db.get(); };
        flow.stop_services = [this]() { events.push_back("stop services"); };
        flow.close_database = [this]() {
            // A second close is recorded as "close closed database", so a duplicate close shows up
            // as a mismatch in the expected event list instead of passing silently.
            events.push_back(db ? "close database" : "close closed database");
            // Releasing the connection here lets the restore replace the database file underneath
            // it.
            db.reset();
        };
        flow.restart = [this]() { events.push_back("restart"); };
    }

    // The data folder is a Pellamon subfolder of the temp dir, so archives written straight to
    // dir.path() sit outside the data folder and are not picked up by backups().
    fs::path root() const { return dir.path() / "Pellamon"; }
    std::string log_text() const { return read_file(root() / "Logs" / "application.log"); }
    // Returns the Backups entries whose names start with `prefix`. rfind(prefix, 0) == 0 is a
    // starts-with test. The folder must exist, since directory_iterator throws on a missing path.
    std::vector<fs::path> backups(const std::string& prefix) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(root() / "Backups")) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                out.push_back(entry.path());
            }
        }
        return out;
    }

    // Holds what hold_worker_at saw during one hold. If reached stays false, the named step never
    // ran, and every other field keeps its default.
    struct Held {
        bool reached = false;
        bool on_worker_thread = false;
        int ticks_while_held = 0;  // timer ticks of the window's event loop while the worker waited
        int bar = 0;               // the progress bar's value then
        Qt::WindowModality modality = Qt::NonModal;
    };

    // Runs `action` with the worker held at the first `step` until the window's event loop has
    // ticked a few times and the progress bar shows the work done so far; `on_hold` then acts
    // in the window (after it the worker goes on). Were the loop blocked, nothing would tick
    // and the worker would go on after 30 s with nothing seen.
    Held hold_worker_at(const std::string& step, const std::function<void()>& action,
                        const std::function<void(sui::BackupProgressDialog&)>& on_hold = {}) {
        std::promise<void> release;
        // The shared_future is copied into the step hook so the worker thread can wait on it,
        // while the promise stays here to be set exactly once.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> reached{false};
        std::atomic<bool> other_thread{false};
        const auto ui_thread = std::this_thread::get_id();
        // The hook captures locals by reference, which is why it is cleared before this function
        // returns. exchange(true) makes only the first call with this step name hold; repeats of
        // the same step pass straight through.
        flow.on_step = [&, released](std::string_view name) {
            if (name == step && !reached.exchange(true)) {
                other_thread = std::this_thread::get_id() != ui_thread;
                // The 30 s cap keeps a broken test from hanging forever; after it the worker just
                // goes on.
                released.wait_for(std::chrono::seconds(30));
            }
        };
        Held held;
        bool let_go = false;
        QTimer ticker;
        // A 1 ms timer fires only while some event loop on this thread is spinning inside
        // `action`, so its tick count measures whether the UI stayed live during the work.
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Ticks before the worker reaches the step, or after it has been let go, are ignored
            // so they do not inflate the count.
            if (!reached || let_go) {
                return;
            }
            ++held.ticks_while_held;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<sui::BackupProgressDialog*>(widget);
                    dialog && dialog->isVisible()) {
                    held.bar = dialog->bar()->value();
                    held.modality = dialog->windowModality();
                    // Both conditions must hold. For example, three ticks with the bar still at 0
                    // keep the worker held, and a bar at 5 after two ticks waits for one more
                    // tick.
                    if (held.ticks_while_held >= 3 && held.bar > 0) {
                        let_go = true;
                        if (on_hold) {
                            on_hold(*dialog);
                        }
                        // let_go is set first, so later ticks return early and set_value is never
                        // called twice.
                        release.set_value();
                    }
                }
            }
        });
        ticker.start();
        action();
        ticker.stop();
        // If the hold never completed, the promise is satisfied here. Guarding on let_go avoids
        // the std::future_error a second set_value would throw.
        if (!let_go) {
            release.set_value();
        }
        // Cleared so no later step calls a hook that refers to this frame's destroyed locals.
        flow.on_step = {};
        held.reached = reached;
        held.on_worker_thread = other_thread;
        return held;
    }

    TempDir dir;
    std::unique_ptr<SQLite::Database> db;
    qv::app_log::Logger logger;
    qv::ui::ScriptedPrompts prompts;
    sui::BackupFlow flow;
    std::vector<std::string> events;
};

}  // namespace

// A name without .zip gets it appended ("backup" becomes "backup.zip"), another suffix is replaced
// ("backup.tar" becomes "backup.zip"), and an upper-case .ZIP is kept as typed.
TEST_F(BackupFlowTest, TypedNamesBecomeZipArchivesAndTheBackupIsRecorded) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"backup.tar", "backup.zip"}, {"backup", "backup.zip"}, {"Mine.ZIP", "Mine.ZIP"}};
    for (const auto& [typed, saved] : names) {
        prompts.clear();
        // The full path is the answer to the save-file chooser. Each round is checked on its own
        // prompt list, cleared just above.
        prompts.push_text(QString::fromStdString((dir.path() / typed).string()));
        const auto archive = sui::backup_data(flow);
        ASSERT_TRUE(archive.has_value()) << typed;
        EXPECT_EQ(archive->filename(), saved);
        EXPECT_TRUE(fs::exists(dir.path() / saved));
        // Exactly two prompts: the save chooser and the completion message.
        ASSERT_EQ(prompts.shown().size(), 2u);
        EXPECT_EQ(prompts.shown()[0].kind, Kind::SaveFile);
        EXPECT_EQ(prompts.shown()[0].title, "Backup Data");
        EXPECT_EQ(prompts.last().title, "Backup Complete");
        EXPECT_EQ(prompts.last().text, "Backup saved to:\n" + QString::fromStdString(archive->string()));
    }
    const json settings = qv::beta_settings::load_beta_settings(flow.settings_file);
    // last_backup_at is written by the successful backups above and must parse as an ISO 8601 time
    // with a zero UTC offset.
    const auto recorded = qv::iso8601::parse_datetime(settings["last_backup_at"].get<std::string>());
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->utc_offset_seconds, 0);

    prompts.clear();
    // Cancelling the chooser returns no archive, and the chooser is the only prompt shown.
    prompts.push_cancel();
    EXPECT_FALSE(sui::backup_data(flow).has_value());
    EXPECT_EQ(prompts.shown().size(), 1u);  // cancelling says nothing
}

// The row is inserted inside an open transaction. Finding it in the archive's database shows the
// backup committed it before copying.
TEST_F(BackupFlowTest, AnOpenTransactionIsCommittedBeforeTheSnapshot) {
    db->exec("BEGIN");
    db->exec("INSERT INTO cases (name) VALUES ('Uncommitted')");
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "tx.zip", false);
    ASSERT_TRUE(archive.has_value());
    // No transaction open: nothing to commit, no error.
    ASSERT_TRUE(sui::backup_data(flow, nullptr, dir.path() / "tx2.zip", false).has_value());
    const fs::path copy = dir.path() / "copy.db";
    // The first entry in the validated archive's "files" list is extracted as the database copy
    // that is checked below.
    bk::extract_member(*archive, bk::validate_backup_archive(*archive)["files"][0], copy);
    auto restored = qv::db::open_connection(copy);
    SQLite::Statement q(*restored, "SELECT COUNT(*) FROM cases WHERE name = 'Uncommitted'");
    q.executeStep();
    EXPECT_EQ(q.getColumn(0).getInt(), 1);
}

// "occupied" is a plain file, so creating b.zip beneath it fails. The failure must warn, log only
// its category, and leave last_backup_at unset.
TEST_F(BackupFlowTest, AFailedBackupWarnsLogsTheCategoryAndLeavesNoFile) {
    write_file(dir.path() / "occupied", "a file where a folder should be");
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "occupied" / "b.zip");
    EXPECT_FALSE(archive.has_value());
    EXPECT_EQ(prompts.last().title, "Backup Failed");
    EXPECT_EQ(prompts.last().text, "The backup could not be completed.");
    EXPECT_NE(log_text().find("ERROR Backup failed (backup_error)."), std::string::npos);
    EXPECT_TRUE(qv::beta_settings::load_beta_settings(flow.settings_file)["last_backup_at"].is_null());
}

// The archive is taken before the new row and the changed invoice, so a real restore must undo
// both.
TEST_F(BackupFlowTest, RestoreConfirmsTakesASafetyBackupClosesEverythingThenRestarts) {
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "source.zip", false);
    ASSERT_TRUE(archive.has_value());
    db->exec("INSERT INTO cases (name) VALUES ('After the backup')");
    write_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf", "changed");

    // Cancel at the confirmation: nothing happens.
    prompts.push_text(QString::fromStdString(archive->string()));
    // Button 1 is "Cancel" in the Yes/Cancel confirmation.
    prompts.push_button(1);
    sui::restore_data(flow);
    ASSERT_EQ(prompts.shown().size(), 2u);
    EXPECT_EQ(prompts.shown()[0].kind, Kind::OpenFile);
    EXPECT_EQ(prompts.shown()[0].title, "Restore Data");
    const auto& confirm = prompts.shown()[1];
    EXPECT_EQ(confirm.title, "Restore Data");
    EXPECT_EQ(confirm.icon, qv::ui::MessageIcon::Warning);
    EXPECT_EQ(confirm.buttons, (QStringList{"Yes", "Cancel"}));
    const QStringList lines = confirm.text.split('\n');
    // Twelve lines: the warning, a blank line, the creation time, five summary lines, three
    // further count lines, a blank line and "Continue?".
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(
        lines[0],
        "Restoring will replace the current database, settings, pairing configuration, and archived invoices "
        "contained in the backup. A safety backup will be created first.");
    EXPECT_EQ(lines[1], "");
    // Only the century is checked, since the creation time is the moment the archive above was
    // made.
    EXPECT_TRUE(lines[2].startsWith("Backup created: 20")) << lines[2].toStdString();
    EXPECT_EQ(lines.mid(3), (QStringList{"Database version: 3", "Validation status: Validated",
                                         "Record counts:", "  Cases: 2", "  Communications: 0",
                                         "  Time entries: 0", "  Invoices: 0", "", "Continue?"}));
    // No events and the unchanged invoice prove a cancelled confirmation touches nothing.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(read_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf"), "changed");

    prompts.clear();
    prompts.push_text(QString::fromStdString(archive->string()));
    prompts.push_button(0);
    sui::restore_data(flow);
    // Services stop before the database closes, and the restart comes last.
    EXPECT_EQ(events, (std::vector<std::string>{"stop services", "close database", "restart"}));
    const auto safety = backups("BeforeRestore_SafetyBackup_");
    ASSERT_EQ(safety.size(), 1u);
    EXPECT_NO_THROW(bk::validate_backup_archive(safety[0]));
    EXPECT_EQ(prompts.last().title, "Restore Complete");
    EXPECT_EQ(prompts.last().text, "Data was restored successfully.\n\nSafety backup:\n" +
                                       QString::fromStdString(safety[0].string()) +
                                       "\n\nThe application will now restart.");
    // The invoice must now hold the archived content instead of "changed".
    EXPECT_NE(read_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf"), "changed");
    auto reopened = qv::db::open_connection(root() / "pellamon.db");
    SQLite::Statement q(*reopened, "SELECT COUNT(*) FROM cases");
    q.executeStep();
    // Two cases again: the row added after the backup is gone.
    EXPECT_EQ(q.getColumn(0).getInt(), 2);
}

// A file that is not a ZIP is refused with its reason, before any safety backup or callback runs.
TEST_F(BackupFlowTest, InvalidArchivesAreShownWithTheirReasonAndNothingIsTouched) {
    write_file(dir.path() / "junk.zip", "not a zip");
    prompts.push_text(QString::fromStdString((dir.path() / "junk.zip").string()));
    sui::restore_data(flow);
    EXPECT_EQ(prompts.last().title, "Invalid Backup");
    EXPECT_EQ(prompts.last().text, "The selected file is not a valid ZIP backup.");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(backups("BeforeRestore").empty());
}

TEST_F(BackupFlowTest, HostileArchivesAreRefusedBeforeTheSafetyBackup) {
    // An invoice that exists only in the live folder, whose survival is part of the before/after
    // folder comparison.
    write_file(root() / "Invoices" / "case-7" / "Only Copy.pdf", "%PDF-1.4 the only copy");
    // A backup whose database doubles every saved hour, made the ordinary way from another folder.
    const fs::path source = dir.path() / "source";
    seed_data_folder(source);
    {
        auto other = qv::db::open_connection(source / "pellamon.db");
        other->exec("CREATE TRIGGER double_hours AFTER INSERT ON time_entries BEGIN "
                    "UPDATE time_entries SET hours = hours * 2 WHERE id = new.id; END");
        bk::create_backup_archive(source, source / "pellamon.db", *other, dir.path() / "trigger.zip", "v5.0", 3);
    }
    // A file named like the folder of invoices, around a sound database.
    int status = 0;
    // An external python3 script builds this archive. A nonzero exit status stops the test at the
    // assertion below.
    run_command(std::string("python3 ") + QV_CRAFT_BACKUP + " file_over_folder '" +
                    (dir.path() / "over.zip").string() + "' '" + (root() / "pellamon.db").string() + "'",
                &status);
    ASSERT_EQ(status, 0);
    // A snapshot of the whole data folder, compared after each refusal to prove nothing was
    // written.
    const auto before = folder_state(root());
    for (const auto& [archive, message] :
         {std::pair<fs::path, std::string>{dir.path() / "trigger.zip",
                    "The backup's database holds objects that Quorvane does not create, so it was not restored."},
          std::pair<fs::path, std::string>{dir.path() / "over.zip",
                    "Backup contains a file where the data folder holds a folder of the same name."}}) {
        prompts.clear();
        prompts.push_text(QString::fromStdString(archive.string()));
        sui::restore_data(flow);
        EXPECT_EQ(prompts.last().title, "Invalid Backup");
        EXPECT_EQ(prompts.last().text.toStdString(), message);
        // No events and no BeforeRestore files show the refusal came before the safety backup and
        // before any shutdown.
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(backups("BeforeRestore").empty());
        EXPECT_EQ(folder_state(root()), before);
    }
}

TEST_F(BackupFlowTest, AFailedSafetyBackupCancelsTheRestore) {
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "source.zip", false);
    ASSERT_TRUE(archive.has_value());
    // Throwing at the "snapshot" step makes the safety backup fail.
    flow.on_step = [](std::string_view step) {
        if (step == "snapshot") {
            throw qv::FileError("disk full");
        }
    };
    prompts.push_text(QString::fromStdString(archive->string()));
    prompts.push_button(0);
    sui::restore_data(flow);
    const auto& shown = prompts.shown();
    ASSERT_GE(shown.size(), 2u);
    // The safety backup's own failure message comes second to last, followed by the restore's
    // cancellation notice.
    EXPECT_EQ(shown[shown.size() - 2].title, "Backup Failed");
    EXPECT_EQ(prompts.last().title, "Restore Cancelled");
    EXPECT_EQ(prompts.last().text, "The safety backup could not be created, so no data was restored.");
    // Services were never stopped, so nothing needs a restart.
    EXPECT_TRUE(events.empty());
}

TEST_F(BackupFlowTest, AFailureDuringTheSwapRollsBackReportsAndRestarts) {
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "source.zip", false);
    ASSERT_TRUE(archive.has_value());
    write_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf", "changed");
    std::atomic<bool> thrown_on_worker{false};
    // Records which thread ran the step, so the test can show the swap runs on the worker rather
    // than the UI thread.
    flow.on_step = [&thrown_on_worker, ui = std::this_thread::get_id()](std::string_view step) {
        if (step == "swap:3") {
            thrown_on_worker = std::this_thread::get_id() != ui;
            throw qv::FileError("injected");
        }
    };
    prompts.push_text(QString::fromStdString(archive->string()));
    prompts.push_button(0);
    sui::restore_data(flow);
    EXPECT_EQ(prompts.last().title, "Restore Failed");
    EXPECT_EQ(prompts.last().icon, qv::ui::MessageIcon::Critical);
    EXPECT_EQ(
        prompts.last().text,
        "Restore failed and the previous files were retained where possible. The application will restart.");
    EXPECT_NE(log_text().find("ERROR Restore failed after validation (restore_error)."), std::string::npos);
    EXPECT_EQ(events.back(), "restart");
    // The invoice changed after the backup is still present, so the partial swap was rolled back.
    // No temp entries are left in the data folder.
    EXPECT_EQ(read_file(root() / "Invoices" / "case-1" / "Smith Invoice.pdf"), "changed");
    EXPECT_EQ(temp_entries(root()), 0u);
    EXPECT_TRUE(thrown_on_worker);
}

TEST_F(BackupFlowTest, TheWindowKeepsRunningWhileTheWorkerBacksUpAndRestores) {
    QWidget window;
    window.show();
    // With a parent window, the progress dialog is expected to be window-modal to it, which is
    // checked through Held::modality.
    flow.parent = &window;
    const fs::path destination = dir.path() / "responsive.zip";
    const Held backup = hold_worker_at(
        "write", [&] { EXPECT_TRUE(sui::backup_data(flow, nullptr, destination, false).has_value()); });
    EXPECT_TRUE(backup.reached);
    EXPECT_TRUE(backup.on_worker_thread);
    EXPECT_GE(backup.ticks_while_held, 3);
    EXPECT_GT(backup.bar, 0);
    EXPECT_EQ(backup.modality, Qt::WindowModal);
    EXPECT_NO_THROW(bk::validate_backup_archive(destination));

    // A restore past its safety backup cannot be cancelled: Escape leaves it running.
    prompts.push_text(QString::fromStdString(destination.string()));
    prompts.push_button(0);
    const Held restore = hold_worker_at(
        "extract", [&] { sui::restore_data(flow); },
        [](sui::BackupProgressDialog& dialog) {
            // Past the safety backup the dialog has no cancel button, and Escape must not stop the
            // restore.
            EXPECT_EQ(dialog.cancel_button(), nullptr);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
    EXPECT_TRUE(restore.reached);
    EXPECT_TRUE(restore.on_worker_thread);
    EXPECT_GE(restore.ticks_while_held, 3);
    EXPECT_GT(restore.bar, 0);
    EXPECT_EQ(prompts.last().title, "Restore Complete");
    EXPECT_EQ(events, (std::vector<std::string>{"stop services", "close database", "restart"}));
}

// Cancelling while the archived database is being checked must end the restore before the
// confirmation, with no safety backup and no temp files.
TEST_F(BackupFlowTest, CancelStopsTheCheckOfTheArchivedDatabaseInTheMiddle) {
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "source.zip", false);
    ASSERT_TRUE(archive.has_value());
    QWidget window;
    window.show();
    flow.parent = &window;
    prompts.clear();
    prompts.push_text(QString::fromStdString(archive->string()));
    // Held as the check starts; once Cancel is pressed only the database's own statements are
    // left, so nothing but their interruption can stop it before the confirmation.
    const Held held = hold_worker_at("check", [&] { sui::restore_data(flow); },
                                     [](sui::BackupProgressDialog& dialog) { dialog.cancel_button()->click(); });
    EXPECT_TRUE(held.reached);
    // Only the file chooser was shown, so neither the confirmation nor any error message appeared.
    ASSERT_EQ(prompts.shown().size(), 1u);  // the file chooser, and nothing after it
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(backups("BeforeRestore").empty());
    EXPECT_EQ(temp_entries(root()), 0u);
}

TEST_F(BackupFlowTest, AStoppedBackupLeavesNothingBehindAndSaysNothing) {
    QWidget window;
    // Each case names the worker step to hold at and the action that stops the backup once the
    // hold is reached.
    struct Case {
        const char* name;
        const char* step;
        std::function<void(sui::BackupProgressDialog&)> stop;
    };
    const std::vector<Case> cases = {
        {"Cancel button", "hash", [](sui::BackupProgressDialog& d) { d.cancel_button()->click(); }},
        {"Escape", "write", [](sui::BackupProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"window closed", "hash", [&window](sui::BackupProgressDialog&) { window.close(); }},
        {"window closed while writing", "write", [&window](sui::BackupProgressDialog&) { window.close(); }},
        {"application quits", "hash",
         [](sui::BackupProgressDialog&) {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
         }},
    };
    // The destination is inside Backups, so the empty-folder check below also catches a partial
    // archive left behind.
    const fs::path destination = root() / "Backups" / "stopped.zip";
    for (const auto& c : cases) {
        window.show();
        flow.parent = &window;
        prompts.clear();
        // Reset for each case; backup_data must return no value when stopped.
        std::optional<fs::path> archive;
        const Held held = hold_worker_at(
            c.step, [&] { archive = sui::backup_data(flow, nullptr, destination); }, c.stop);
        EXPECT_TRUE(held.reached) << c.name;
        EXPECT_FALSE(archive.has_value()) << c.name;
        EXPECT_TRUE(prompts.shown().empty()) << c.name;
        EXPECT_FALSE(fs::exists(destination)) << c.name;
        // Backups must be empty: no partial archive and no other file.
        EXPECT_EQ(std::distance(fs::directory_iterator(root() / "Backups"), fs::directory_iterator()), 0)
            << c.name;
        EXPECT_EQ(temp_entries(root()), 0u) << c.name;
        EXPECT_TRUE(qv::beta_settings::load_beta_settings(flow.settings_file)["last_backup_at"].is_null())
            << c.name;
        // Quitting leaves every later event loop of this thread returning at once; running the
        // application's own loop once clears that for the next case.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    // Stops are logged as an INFO cancellation and never as backup_error.
    EXPECT_NE(log_text().find("INFO Backup cancelled."), std::string::npos);
    EXPECT_EQ(log_text().find("backup_error"), std::string::npos);
}

TEST_F(BackupFlowTest, TwoSafetyBackupsInOneMinuteAreBothKept) {
    const auto archive = sui::backup_data(flow, nullptr, dir.path() / "source.zip", false);
    ASSERT_TRUE(archive.has_value());
    // A frozen clock gives both safety backups the same timestamp, so only some other part of the
    // name can keep them apart.
    const auto fixed = std::chrono::system_clock::now();
    flow.now = [fixed]() { return fixed; };
    flow.close_database = [this]() { events.push_back("close database"); };  // keep it for the second run
    for (int i = 0; i < 2; ++i) {
        prompts.push_text(QString::fromStdString(archive->string()));
        prompts.push_button(0);
        sui::restore_data(flow);
    }
    EXPECT_EQ(backups("BeforeRestore_SafetyBackup_").size(), 2u);
}

TEST(BackupReminder, DueRules) {
    TempDir dir;
    const fs::path db = dir.path() / "pellamon.db";
    write_file(db, "x");
    // The database file's modification time is the reference every case is measured from.
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(db));
    using namespace std::chrono;
    // Formats a time as a UTC ISO 8601 string at microsecond precision, as last_backup_at is
    // stored.
    auto at = [](system_clock::time_point t) {
        return qv::iso8601::format(
            qv::iso8601::from_utc(qv::iso8601::UtcTime(time_point_cast<microseconds>(t).time_since_epoch())));
    };
    // The last backup is one hour before the last modification, so the data has changed since it.
    const auto backed_up = modified - hours(1);
    struct Case {
        const char* name;
        json settings;
        system_clock::time_point now;
        bool due;
    };
    // Default interval is 7 days. Backed up at T and modified at T+1h, now at T+6d23h is not due
    // while T+7d is. A backup taken after the modification is not due even after 8 days.
    // Unreadable or wrongly typed values fall back to the defaults.
    const std::vector<Case> cases = {
        {"never backed up", json::object(), modified, true},
        {"reminders off", json{{"backup_reminders_enabled", false}}, modified + days(30), false},
        {"6 days 23 hours", json{{"last_backup_at", at(backed_up)}}, backed_up + days(7) - hours(1), false},
        {"7 days", json{{"last_backup_at", at(backed_up)}}, backed_up + days(7), true},
        {"7 days, unchanged since", json{{"last_backup_at", at(modified + seconds(5))}}, modified + days(8),
         false},
        {"naive time is UTC", json{{"last_backup_at", at(backed_up).substr(0, 19)}}, backed_up + days(7),
         true},
        {"unreadable time", json{{"last_backup_at", "yesterday"}}, modified, true},
        {"wrong types fall back", json{{"backup_reminders_enabled", "no"}, {"backup_reminder_days", "3"}},
         modified, true},
        {"interval of 2 days", json{{"last_backup_at", at(backed_up)}, {"backup_reminder_days", 2}},
         backed_up + days(2), true},
        {"not an object", json::array(), modified, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bk::backup_reminder_due(c.settings, db, c.now), c.due) << c.name;
    }
    // A missing database file is never due, even with no backup recorded.
    EXPECT_FALSE(bk::backup_reminder_due(json::object(), dir.path() / "missing.db", modified));
}

TEST_F(BackupFlowTest, ReminderPromptOffersTheThreeChoices) {
    // Button 1 is "Remind Me Later", which leaves reminders enabled.
    prompts.push_button(1);
    sui::show_backup_reminder(flow, nullptr);
    EXPECT_EQ(prompts.last().title, "Backup Reminder");
    EXPECT_EQ(prompts.last().text, "Modified application data has not been backed up recently.");
    EXPECT_EQ(prompts.last().informative_text, "Regular backups are recommended.");
    EXPECT_EQ(prompts.last().buttons, (QStringList{"Backup Now", "Remind Me Later", "Don't Remind Again"}));
    EXPECT_TRUE(
        qv::beta_settings::load_beta_settings(flow.settings_file)["backup_reminders_enabled"].get<bool>());

    // "Backup Now" goes straight to the save chooser, and cancelling it ends the backup.
    prompts.push_button(0);
    prompts.push_cancel();
    sui::show_backup_reminder(flow, nullptr);
    EXPECT_EQ(prompts.last().kind, Kind::SaveFile);

    // "Don't Remind Again" turns reminders off in the saved settings.
    prompts.push_button(2);
    sui::show_backup_reminder(flow, nullptr);
    EXPECT_FALSE(
        qv::beta_settings::load_beta_settings(flow.settings_file)["backup_reminders_enabled"].get<bool>());
}

TEST_F(BackupFlowTest, ReminderSettingsDialogSavesOnlyOnSave) {
    {
        sui::BackupReminderDialog dialog(flow);
        EXPECT_EQ(dialog.windowTitle(), "Backup Reminder");
        EXPECT_TRUE(dialog.enabled_box()->isChecked());
        // Defaults shown: reminders on with a 7-day interval.
        EXPECT_EQ(dialog.days_box()->value(), 7);
        EXPECT_EQ(dialog.days_box()->suffix(), " days");
        dialog.show();
        // The click toggles the box off and the typed 14 replaces the selected value. Cancel must
        // then discard both.
        QTest::mouseClick(dialog.enabled_box(), Qt::LeftButton);
        dialog.days_box()->selectAll();
        QTest::keyClicks(dialog.days_box(), "14");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    }
    json settings = qv::beta_settings::load_beta_settings(flow.settings_file);
    EXPECT_EQ(settings["backup_reminder_days"], 7);
    EXPECT_EQ(settings["backup_reminders_enabled"], true);
    {
        sui::BackupReminderDialog dialog(flow);
        dialog.show();
        QTest::mouseClick(dialog.enabled_box(), Qt::LeftButton);
        dialog.days_box()->selectAll();
        QTest::keyClicks(dialog.days_box(), "14");
        // The same edits followed by Save persist 14 days and reminders off.
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    settings = qv::beta_settings::load_beta_settings(flow.settings_file);
    EXPECT_EQ(settings["backup_reminder_days"], 14);
    EXPECT_EQ(settings["backup_reminders_enabled"], false);
}
