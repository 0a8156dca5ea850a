/*
 * Exercises the application's startup end to end. A Startup built from StartupOptions creates the
 * data folder, the settings files, the identity and the database, then shows the main window. Some
 * work waits for the window's first paint: the certificate check, the HTTPS listener, the
 * dashboard counts and the remaining pages. A scheduled first-use sequence runs after that. The
 * fixture supplies scripted prompts, system-chosen ports and a scheduler that only queues actions,
 * so run_scheduled can run them in order and report their delays. The tests also cover failures
 * and shutdown: silent replacement of bad settings, validation failures that end start() with code
 * 1 and one critical prompt, unexpected errors reported with a reference, and shutdown in a fixed
 * order that can run twice.
 */
#include "app/startup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/dashboard.h"
#include "app/main_window.h"
#include "bridge/bridge_server.h"
#include "common/app_log.h"
#include "common/errors.h"
#include "startup_settle.h"
#include "support/temp_app_data.h"
#include "records/ui/cases_workspace.h"
#include "ui/scripted_prompts.h"
#include "ui/settings_workspace.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
using qv::app::Startup;
using qv::app::StartupOptions;

namespace {

// One deferred action as handed to the scheduler: the delay it asked for and the work to run.
struct ScheduledAction {
    int delay_ms;
    std::function<void()> action;
};

class StartupTest : public AppDataTest {
protected:
    // The scheduler only queues. Delayed actions run only when a test calls run_scheduled, which
    // makes their order and delays observable.
    StartupTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [this](int delay, std::function<void()> action) {
            scheduled.push_back({delay, std::move(action)});
        };
    }

    fs::path log_file() const { return app_data() / "Logs" / "application.log"; }
    // A missing log reads as empty text, which the clean-start check treats the same as an empty
    // log.
    std::string log_text() const { return fs::exists(log_file()) ? read_file(log_file()) : std::string(); }

    // Runs the scheduled actions (and those they schedule) in order, recording their delays.
    std::vector<int> run_scheduled() {
        std::vector<int> delays;
        // Actions may schedule further actions, so emptiness is checked again on each pass and
        // those run too, first in first out. For example, a first launch yields {700}; a later
        // launch with a pending tour yields {700, 250, 1800}.
        while (!scheduled.empty()) {
            // The action is moved out and erased before it is called, so an action that pushes
            // onto scheduled cannot invalidate the element being run.
            auto next = std::move(scheduled.front());
            scheduled.erase(scheduled.begin());
            delays.push_back(next.delay_ms);
            next.action();
        }
        return delays;
    }

    qv::ui::ScriptedPrompts prompts;
    StartupOptions options;
    std::vector<ScheduledAction> scheduled;
};

// Maps each regular file's name to its contents, skipping .db files and not descending into
// subfolders, so only top-level files such as the settings are compared.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() != ".db") {
            files[entry.path().filename().string()] = read_file(entry.path());
        }
    }
    return files;
}

}  // namespace

TEST_F(StartupTest, FirstStartCreatesTheDataFolderAndShowsTheWindow) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    auto& ctx = startup.context();

    for (const char* folder : {"Backups", "Invoices", "Logs", "Temp"}) {
        EXPECT_TRUE(fs::is_directory(app_data() / folder)) << folder;
    }
    // The fresh beta settings hold eight keys and the identity holds four; the lock file holds
    // exactly one NUL byte.
    EXPECT_EQ(json::parse(read_file(app_data() / "beta_settings.json")).size(), 8u);
    EXPECT_TRUE(fs::exists(app_data() / "communication_defaults.json"));
    EXPECT_TRUE(fs::exists(app_data() / "update_settings.json"));
    json identity = json::parse(read_file(app_data() / "installation_identity.json"));
    EXPECT_EQ(identity.size(), 4u);
    EXPECT_EQ(read_file(app_data() / "installation_identity.lock"), std::string(1, '\0'));
    ASSERT_TRUE(ctx.identity.has_value());
    EXPECT_EQ(ctx.identity->installation_id, identity["installation_id"]);

    SQLite::Database db((app_data() / "pellamon.db").string());
    EXPECT_EQ(
        db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
            .getInt(),
        9);  // the eight required tables and case_timers
    // Only indexes with the idx_ prefix are counted, so SQLite's automatic sqlite_ indexes are
    // left out.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")
                  .getInt(),
              11);

    ASSERT_NE(ctx.main_window, nullptr);
    EXPECT_TRUE(ctx.main_window->isVisible());
    EXPECT_EQ(ctx.main_window->windowTitle(), "Quorvane - v5.0");
    EXPECT_EQ(ctx.main_window->operation_status()->text(),
              "Status: Ready - Email bridge running at http://127.0.0.1:5055");
    EXPECT_GT(ctx.bridge_server->bridge_port(), 0);
    // The certificate check and the HTTPS listener wait until the window has painted.
    EXPECT_FALSE(startup.window_settled());
    // Before settle nothing deferred has run: no HTTPS listener, no certificate file and no
    // first-use card.
    EXPECT_FALSE(ctx.bridge_server->outlook_addin_listener_running());
    EXPECT_FALSE(fs::exists(app_data() / "localhost.crt"));
    // So do the dashboard's counts, which decide whether the first-case card is offered.
    qv::app::DashboardWidget* dashboard = ctx.main_window->dashboard();
    EXPECT_FALSE(dashboard->first_use_panel()->isVisibleTo(dashboard));
    // settle drives the event loop until window_settled. Afterwards the listener runs and the
    // certificate file exists. The database has no cases, so the first-use card is shown.
    ASSERT_TRUE(settle(startup));
    EXPECT_TRUE(ctx.bridge_server->outlook_addin_listener_running());
    EXPECT_TRUE(fs::exists(app_data() / "localhost.crt"));
    EXPECT_TRUE(dashboard->first_use_panel()->isVisibleTo(dashboard));
    EXPECT_TRUE(prompts.shown().empty());
    // A clean start must write nothing to the log, so any message added to the normal startup path
    // fails this test.
    EXPECT_EQ(log_text(), "") << "a clean start logs nothing";
}

// The window opens on the dashboard alone. The other pages are built, loaded and connected once it
// has painted, or at once when the user asks for one before that.
TEST_F(StartupTest, PagesComeAfterThePaintOrWhenFirstAskedFor) {
    // Runs once with Cases requested before the paint and once without; both runs must end with
    // the same seven pages, loaded and connected.
    for (const bool ask_early : {false, true}) {
        SCOPED_TRACE(ask_early ? "asked for before the paint" : "after the paint");
        Startup startup(options);
        ASSERT_FALSE(startup.start().has_value());
        qv::app::MainWindow* window = startup.context().main_window;
        // Right after start only the dashboard is in the stack.
        EXPECT_FALSE(window->pages_built());
        EXPECT_EQ(window->page_stack()->count(), 1);
        // The case is inserted after start but before the pages load. Finding it through
        // select_case therefore shows that the pages read the database when they are built.
        SQLite::Statement add(*startup.context().db, "INSERT INTO cases (name) VALUES (?)");
        add.bind(1, ask_early ? "Early v. Case" : "Later v. Case");
        add.exec();
        const long long case_id = startup.context().db->getLastInsertRowid();
        if (ask_early) {
            // Asking for Cases builds every page at once and switches to index 1. The later settle
            // must not build them again; the check below expects exactly one Start Timer button.
            window->menu_action("View/Cases")->trigger();
            EXPECT_EQ(window->page_stack()->currentIndex(), 1);
            EXPECT_TRUE(window->pages_built());
        }
        ASSERT_TRUE(settle(startup));
        EXPECT_EQ(window->page_stack()->count(), 7);
        // Loaded and connected as when they were built with the window.
        EXPECT_TRUE(window->cases_workspace()->select_case(case_id));
        EXPECT_TRUE(window->settings_row("Backup Reminder")->open_button()->isEnabled());
        int start_timer_buttons = 0;
        for (QPushButton* button : window->cases_workspace()->findChildren<QPushButton*>()) {
            start_timer_buttons += button->text() == "Start Timer" ? 1 : 0;
        }
        EXPECT_EQ(start_timer_buttons, 1);
    }
}

// A database that fails while the pages are built after the first paint is reported with a
// reference; the window stays, and the pages come once the database reads again.
TEST_F(StartupTest, PagesThatFailToLoadAreReportedAndBuiltOnceTheDatabaseReads) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    qv::app::MainWindow* window = startup.context().main_window;
    SQLite::Database& db = *startup.context().db;
    db.exec("INSERT INTO cases (name) VALUES ('Kept v. Case')");
    const long long case_id = db.getLastInsertRowid();
    // Renaming the table makes every read of cases fail. The page build deferred to the paint
    // therefore fails during settle and shows the Unexpected Error prompt, while the window stays
    // visible.
    db.exec("ALTER TABLE cases RENAME TO cases_unreadable");
    ASSERT_TRUE(settle(startup));
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.last().title, "Unexpected Error");
    EXPECT_TRUE(window->isVisible());

    // With the name restored, asking for Cases builds the pages again. The earlier case is found,
    // the pages are connected and no new prompt appears.
    db.exec("ALTER TABLE cases_unreadable RENAME TO cases");
    prompts.clear();
    window->menu_action("View/Cases")->trigger();
    EXPECT_EQ(window->page_stack()->currentIndex(), 1);
    EXPECT_EQ(window->page_stack()->count(), 7);
    EXPECT_TRUE(window->cases_workspace()->select_case(case_id));
    EXPECT_TRUE(window->settings_row("Backup Reminder")->open_button()->isEnabled());
    EXPECT_TRUE(prompts.shown().empty());
}

// A window that never paints (hidden, minimized) still gets the listener and its counts, shortly
// after the start and before the first-use sequence.
TEST_F(StartupTest, WorkLeftForTheFirstPaintRunsWithoutOne) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    // A hidden window gets no paint event, so settle returns true here only because the deferred
    // work also runs without a paint.
    startup.context().main_window->hide();
    ASSERT_TRUE(settle(startup));
    EXPECT_TRUE(startup.context().bridge_server->outlook_addin_listener_running());
    qv::app::DashboardWidget* dashboard = startup.context().main_window->dashboard();
    EXPECT_TRUE(dashboard->first_use_panel()->isVisibleTo(dashboard));
}

TEST_F(StartupTest, SecondStartRewritesSettingsInTheSameForm) {
    {
        Startup first(options);
        ASSERT_FALSE(first.start().has_value());
        // Lets the first-use sequence finish and write its settings before the snapshot. Otherwise
        // the second start would be the one to write them, and the files would differ.
        run_scheduled();
    }
    // Taken after the first Startup is destroyed, so anything written during its shutdown is part
    // of the baseline.
    auto before = snapshot(app_data());
    {
        Startup second(options);
        ASSERT_FALSE(second.start().has_value());
    }
    EXPECT_EQ(snapshot(app_data()), before);
}

TEST_F(StartupTest, InvalidSettingsFilesAreReplacedByDefaultsSilently) {
    // Three kinds of bad input are set up: text that is not JSON, JSON of the wrong kind and an
    // out-of-range value. Each is replaced without a prompt; for example, reminder days of 500
    // fall back to 7.
    write_file(app_data() / "communication_defaults.json", "{broken");
    write_file(app_data() / "update_settings.json", "[]");
    write_file(app_data() / "beta_settings.json", R"({"version": 1, "backup_reminder_days": 500})");
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(json::parse(read_file(app_data() / "communication_defaults.json")).is_object());
    // The array is replaced by an object holding the five default keys.
    EXPECT_EQ(json::parse(read_file(app_data() / "update_settings.json")).size(), 5u);
    EXPECT_EQ(json::parse(read_file(app_data() / "beta_settings.json"))["backup_reminder_days"], 7);
}

TEST_F(StartupTest, ValidationFailuresEndTheStartWithTheirMessage) {
    // Each case prepares its own data folder. start() must then return 1 with one critical prompt
    // and leave no window and no database connection. The log must contain the case's ERROR line
    // and no data-folder path.
    struct Case {
        const char* why;
        std::function<void(const fs::path&)> prepare;
        const char* text;
        const char* log_line;
    };
    // The three cases: a directory at the settings file's path makes writing it fail, an identity
    // with version 2 is refused, and a view named invoices blocks the schema.
    const Case cases[] = {
        {"settings file cannot be written",
         [](const fs::path& dir) { fs::create_directories(dir / "update_settings.json" / "in-the-way"); },
         "Application data validation could not be completed. Verify access to the application data folder "
         "and try again.",
         "First-run validation failed (startup_error)."},
        {"identity of another version",
         [](const fs::path& dir) {
             // Only this case writes an identity before start, so only this case runs the
             // untouched-data checks below.
             write_file(
                 dir / "installation_identity.json",
                 R"({"created_at": "2026-01-01T00:00:00Z", "format": "pellamon-installation-identity", )"
                 R"("installation_id": "3f2a9c1e-7b4d-4e21-9a55-0c8d7e6f5a4b", "version": 2})");
         },
         "This build cannot read the local installation identity version. Application data was not changed; "
         "install a compatible update.",
         "Installation identity unavailable (identity_version_unsupported)."},
        {"database schema cannot be created",
         [](const fs::path& dir) {
             SQLite::Database db((dir / "pellamon.db").string(),
                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             db.exec("CREATE VIEW invoices AS SELECT 1 AS id");
         },
         "Application data validation could not be completed. Verify access to the application data folder "
         "and try again.",
         "First-run validation failed (startup_error)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from an empty folder, so nothing one case wrote affects the next.
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        c.prepare(app_data());
        prompts.clear();
        // Left empty when no identity file was prepared; the checks further down depend on that.
        const std::string identity_before = fs::exists(app_data() / "installation_identity.json")
                                                ? read_file(app_data() / "installation_identity.json")
                                                : "";
        Startup startup(options);
        EXPECT_EQ(startup.start(), 1);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().icon, qv::ui::MessageIcon::Critical);
        EXPECT_EQ(prompts.last().title, "Startup Validation Failed");
        EXPECT_EQ(prompts.last().text, c.text);
        EXPECT_EQ(startup.context().main_window, nullptr);
        EXPECT_EQ(startup.context().db, nullptr) << "the connection is closed";
        const std::string log = log_text();
        EXPECT_NE(log.find(std::string(" ERROR ") + c.log_line), std::string::npos) << log;
        EXPECT_EQ(log.find(app_data().string()), std::string::npos) << "no path in the log";
        // A refused identity must stay byte for byte and must not be renamed to an .invalid copy.
        // Neither settings nor schema may be written.
        if (!identity_before.empty()) {
            EXPECT_EQ(read_file(app_data() / "installation_identity.json"), identity_before);
            EXPECT_FALSE(fs::exists(app_data() / "installation_identity.invalid.json"));
            // "Application data was not changed": no settings file written, no schema created.
            EXPECT_FALSE(fs::exists(app_data() / "update_settings.json"));
            EXPECT_FALSE(fs::exists(app_data() / "beta_settings.json"));
            // The database is opened without OPEN_CREATE, so the file must already exist; zero
            // rows in sqlite_master means start created no table, index or view in it.
            SQLite::Database db((app_data() / "pellamon.db").string());
            EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt(), 0);
        }
    }
}

TEST_F(StartupTest, UnreadableDatabaseStopsTheStartWithTheGenericMessage) {
    // 4096 bytes of 'x' do not form a valid database, so the start fails. The file must then be
    // left exactly as written rather than replaced.
    write_file(app_data() / "pellamon.db", std::string(4096, 'x'));
    Startup startup(options);
    EXPECT_EQ(startup.start(), 1);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Startup Validation Failed");
    EXPECT_EQ(read_file(app_data() / "pellamon.db"), std::string(4096, 'x')) << "nothing is overwritten";
}

TEST_F(StartupTest, FirstUseSequenceAcknowledgesWelcomeAndOffersTheCertificateLater) {
    std::vector<std::string> calls;
    // The hooks only record their names, so the order of the first-use steps can be checked
    // without real update checks, dialogs or tours.
    options.hooks.consider_startup_update_check = [&](auto&) { calls.push_back("update-check"); };
    options.hooks.offer_outlook_certificate_setup = [&](auto&) { calls.push_back("certificate"); };
    options.hooks.start_guided_tour_automatic = [&](auto&) { calls.push_back("tour"); };
    {
        Startup first(options);
        ASSERT_FALSE(first.start().has_value());
        // A first launch schedules a single action at 700 ms. It runs the update check and records
        // the welcome as acknowledged, but makes no certificate offer.
        EXPECT_EQ(run_scheduled(), (std::vector<int>{700}));
        EXPECT_EQ(calls, (std::vector<std::string>{"update-check"}))
            << "no certificate offer on the first launch";
        EXPECT_EQ(json::parse(read_file(app_data() / "beta_settings.json"))["welcome_acknowledged"], true);
    }
    calls.clear();
    // Marking the tour pending before the second launch adds two more actions, at 250 and then
    // 1800 ms. The resulting order is update check, tour, certificate.
    json beta = json::parse(read_file(app_data() / "beta_settings.json"));
    beta["guided_tour_status"] = "pending";
    write_file(app_data() / "beta_settings.json", beta.dump());
    {
        Startup second(options);
        ASSERT_FALSE(second.start().has_value());
        EXPECT_EQ(run_scheduled(), (std::vector<int>{700, 250, 1800}));
        EXPECT_EQ(calls, (std::vector<std::string>{"update-check", "tour", "certificate"}));
    }
}

TEST_F(StartupTest, SettingsValuesOfTheWrongTypeReadAsTheirDefaults) {
    // The loader keeps these values without checking their type; the first-use sequence must
    // still run to its end on each of them.
    for (const json& stored : {json(nullptr), json(1), json("yes"), json::array({true})}) {
        fs::remove(app_data() / "beta_settings.json");
        write_file(
            app_data() / "beta_settings.json",
            json{{"version", 1}, {"welcome_acknowledged", stored}, {"outlook_certificate_prompted", stored}}
                .dump());
        std::vector<std::string> calls;
        options.hooks.consider_startup_update_check = [&](auto&) { calls.push_back("update-check"); };
        options.hooks.offer_outlook_certificate_setup = [&](auto&) { calls.push_back("certificate"); };
        // Prompts and the queue are cleared on each pass, so nothing left from one value can
        // satisfy the next pass's checks.
        prompts.clear();
        scheduled.clear();
        {
            Startup startup(options);
            ASSERT_FALSE(startup.start().has_value()) << stored.dump();
            run_scheduled();
        }
        EXPECT_TRUE(prompts.shown().empty()) << stored.dump() << ": " << prompts.last().title.toStdString();
        // Each non-boolean value reads as false, so every pass behaves as a first launch: only the
        // update check runs, and welcome_acknowledged is written back as true.
        EXPECT_EQ(calls, (std::vector<std::string>{"update-check"}))
            << stored.dump() << " reads as a first launch";
        EXPECT_EQ(json::parse(read_file(app_data() / "beta_settings.json"))["welcome_acknowledged"], true)
            << stored.dump();
    }
}

TEST_F(StartupTest, DatabaseFailureWhileTheWindowIsBuiltIsReportedAndEndsTheStart) {
    // Validation passed; then the cases table becomes unreadable before the window's first read.
    options.hooks.connect_email_bridge = [](qv::app::AppContext& ctx) {
        ctx.db->exec("ALTER TABLE cases RENAME TO cases_unreadable");
    };
    Startup startup(options);
    EXPECT_EQ(startup.start(), 1);
    EXPECT_EQ(startup.context().main_window, nullptr);
    EXPECT_EQ(startup.context().db, nullptr);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Unexpected Error");
    // Takes the text after "Reference: " up to the end of that line. It must be ERR- plus eight
    // uppercase hex digits, and the same reference must appear in the log.
    const QString reference = prompts.last().text.section("Reference: ", 1).section('\n', 0, 0);
    EXPECT_TRUE(QRegularExpression("^ERR-[0-9A-F]{8}$").match(reference).hasMatch())
        << prompts.last().text.toStdString();
    EXPECT_NE(log_text().find("Unexpected error " + reference.toStdString()), std::string::npos)
        << log_text();
}

TEST_F(StartupTest, QuittingRunsTheShutdownInOrder) {
    std::vector<std::string> calls;
    options.hooks.stop_lan_receiver = [&](auto&) { calls.push_back("receiver"); };
    options.hooks.stop_https_listener = [&](auto&) { calls.push_back("https"); };
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    // A zero-delay quit makes exec return as soon as the event loop starts. The shutdown then
    // runs, and it must stop the receiver before the HTTPS listener.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(startup.exec(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"receiver", "https"}));
    EXPECT_EQ(startup.context().db, nullptr);
    startup.shutdown_application_services();  // a second close is harmless
}

namespace {
// Throws a ValidationError whose message contains an address, which the log check below expects
// never to reach the log.
[[gnu::noinline]] void edit_time_entry() {
    throw qv::ValidationError("Client secret@example.com failed");
}
}  // namespace

TEST_F(StartupTest, FailuresEscapingAnActionAreReportedAndTheApplicationContinues) {
    // Quitting closes the window; the backup reminder is not what this test looks at.
    write_file(app_data() / "beta_settings.json", R"({"version": 1, "backup_reminders_enabled": false})");
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    // The exception escapes a timer callback inside the event loop. The application must catch it,
    // show one prompt parented to the main window and keep running until the quit 10 ms later.
    QTimer::singleShot(0, qApp, []() { edit_time_entry(); });
    QTimer::singleShot(10, qApp, &QCoreApplication::quit);
    EXPECT_EQ(startup.exec(), 0);

    ASSERT_EQ(prompts.shown().size(), 1u);
    const auto& dialog = prompts.last();
    EXPECT_EQ(dialog.title, "Unexpected Error");
    EXPECT_EQ(dialog.parent, startup.context().main_window);
    const QString reference = dialog.text.section("Reference: ", 1).section('\n', 0, 0);
    EXPECT_TRUE(QRegularExpression("^ERR-[0-9A-F]{8}$").match(reference).hasMatch())
        << dialog.text.toStdString();
    const std::string log = log_text();
    // The log line carries the reference, the operation and the exception class, but never the
    // exception's message.
    EXPECT_NE(log.find("Unexpected error " + reference.toStdString() +
                       " operation=TIME_ENTRY_EDIT class=ValidationError"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret@example.com"), std::string::npos);
}

TEST_F(StartupTest, ListenerPortsInUse) {
    // A plain socket holds a port, as another program would.
    QTcpServer holder;
    // Port 0 lets the system choose a free port, which is then offered to one listener at a time.
    ASSERT_TRUE(holder.listen(QHostAddress("127.0.0.1"), 0));
    const int taken = holder.serverPort();
    {
        // A taken HTTPS port is not fatal: start succeeds, the listener is still off after settle,
        // the status text is unchanged and no prompt appears.
        options.outlook_addin_port = taken;
        Startup startup(options);
        ASSERT_FALSE(startup.start().has_value()) << "the HTTPS listener is optional";
        ASSERT_TRUE(settle(startup));
        EXPECT_FALSE(startup.context().bridge_server->outlook_addin_listener_running());
        EXPECT_EQ(startup.context().main_window->operation_status()->text(),
                  "Status: Ready - Email bridge running at http://127.0.0.1:5055");
        EXPECT_TRUE(prompts.shown().empty());
    }
    {
        options.outlook_addin_port = 0;
        // A taken bridge port ends the start with code 1 and one Unexpected Error prompt, and its
        // reference is logged.
        options.bridge_port = taken;
        Startup startup(options);
        EXPECT_EQ(startup.start(), 1);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().title, "Unexpected Error");
        EXPECT_NE(log_text().find("Unexpected error ERR-"), std::string::npos);
    }
}

TEST_F(StartupTest, SelfCheckWithoutAPathEndsWithCodeTwo) {
    // The self-check flag without a path makes start return 2 before any window is built.
    options.arguments = {"--billing-integrity-smoke"};
    Startup startup(options);
    EXPECT_EQ(startup.start(), 2);
    EXPECT_EQ(startup.context().main_window, nullptr);
}
