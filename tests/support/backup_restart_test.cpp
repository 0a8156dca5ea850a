// The File menu's backup and restore in the running application: the restore stops the loopback
// listeners and closes the database before the new instance is started.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QAction>
#include <QHostAddress>
#include <QPushButton>
#include <QTcpServer>
#include <regex>

#include "app/main_window.h"
#include "app/startup.h"
#include "backup_test_data.h"
#include "bridge/bridge_server.h"
#include "common/app_log.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"
#include "ui/settings_workspace.h"

namespace fs = std::filesystem;
using namespace qv::testing;

namespace {

class BackupRestartTest : public AppDataTest {
protected:
    BackupRestartTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [](int, std::function<void()>) {};
    }
    qv::ui::ScriptedPrompts prompts;
    qv::app::StartupOptions options;
};

long long cases(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM cases");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

TEST_F(BackupRestartTest, RestoreFreesThePortAndClosesTheDatabaseBeforeTheRestart) {
    bool restarted = false;
    int port = 0;
    qv::app::AppContext* context = nullptr;
    options.restart = [&]() {
        restarted = true;
        EXPECT_EQ(context->bridge_server, nullptr);
        EXPECT_EQ(context->db, nullptr);
        // The next instance binds the same port at once.
        QTcpServer next;
        EXPECT_TRUE(next.listen(QHostAddress("127.0.0.1"), static_cast<quint16>(port)));
    };
    qv::app::Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    auto& ctx = startup.context();
    context = &ctx;
    port = ctx.bridge_server->bridge_port();
    ASSERT_GT(port, 0);
    QTcpServer taken;
    EXPECT_FALSE(taken.listen(QHostAddress("127.0.0.1"), static_cast<quint16>(port)));

    auto* window = ctx.main_window;
    ASSERT_TRUE(window->menu_action("Backup Data")->isEnabled());
    ASSERT_TRUE(window->settings_row("Backup Reminder")->open_button()->isEnabled());
    ctx.db->exec("INSERT INTO cases (name) VALUES ('Kept')");
    const fs::path archive = root() / "manual";
    prompts.push_text(QString::fromStdString(archive.string()));
    window->menu_action("Backup Data")->trigger();
    ASSERT_EQ(prompts.last().title, "Backup Complete");
    ASSERT_TRUE(fs::exists(root() / "manual.zip"));

    ctx.db->exec("INSERT INTO cases (name) VALUES ('Lost by the restore')");
    prompts.push_text(QString::fromStdString((root() / "manual.zip").string()));
    prompts.push_button(0);
    window->menu_action("Restore Data")->trigger();
    EXPECT_TRUE(restarted);
    EXPECT_EQ(prompts.last().title, "Restore Complete");
    SQLite::Database reopened((app_data() / "pellamon.db").string());
    EXPECT_EQ(cases(reopened), 1);
    // The restored settings find a backup due, but the closing instance must not wait on a prompt.
    const auto shown = prompts.shown().size();
    window->close();
    EXPECT_EQ(prompts.shown().size(), shown);
}

TEST_F(BackupRestartTest, ClosingAWindowWhoseDataWasNeverBackedUpRemindsOnce) {
    qv::app::Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    auto* window = startup.context().main_window;
    prompts.push_button(1);  // Remind Me Later
    window->close();
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.last().title, "Backup Reminder");
    EXPECT_TRUE(window->backup_reminder_shown());
}

TEST_F(BackupRestartTest, HelpExportsCarryNoPathNamesOrClientData) {
    qv::app::Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    auto& ctx = startup.context();
    auto* window = ctx.main_window;
    ctx.db->exec("INSERT INTO cases (name, client_name) VALUES ('Smith v Jones', 'Eleanor Smith')");
    // Paths without digits: the phone pattern cannot be what keeps them out of the exports.
    ctx.logger->warning("Failed for eleanor.smith@example.com at +44 20 7946 0958 in "
                        "C:\\Users\\eleanor.smith\\Documents\\Cases\\Smith v Jones.pdf");
    ctx.logger->error("Open failed in /home/eleanorsmith/Cases/Smith v Jones.pdf");
    const std::string user = qgetenv("USER").isEmpty() ? std::string("root") : qgetenv("USER").toStdString();

    const fs::path report = root() / "exports" / "report";
    const fs::path package = root() / "exports" / "package.txt";
    const fs::path feedback = root() / "exports" / "feedback";
    prompts.push_text(QString::fromStdString(report.string()));
    window->menu_action("Export Diagnostic Report")->trigger();
    EXPECT_EQ(prompts.last().title, "Diagnostic Report");
    prompts.push_text(QString::fromStdString(package.string()));
    window->menu_action("Export Support Package")->trigger();
    EXPECT_EQ(prompts.last().title, "Support Package");
    prompts.push_text(QString::fromStdString(feedback.string()));
    window->menu_action("Report Feedback")->trigger();
    EXPECT_EQ(prompts.last().text, "The feedback template was saved.");

    const std::string report_json = run_command("unzip -p '" + root().string() + "/exports/report.zip'");
    const std::string package_text = run_command("unzip -p '" + root().string() + "/exports/package.zip'");
    ASSERT_NE(report_json.find("\"application_name\": \"Quorvane\""), std::string::npos);
    ASSERT_NE(package_text.find("Privacy-limited"), std::string::npos);
    EXPECT_TRUE(fs::exists(root() / "exports" / "feedback.md"));
    // The lines themselves still say when they happened, and the updates this build checks for.
    EXPECT_NE(package_text.find(" WARNING Failed for [EMAIL REDACTED] at [PHONE REDACTED] in [PATH REDACTED]"),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(package_text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} ERROR Open)")))
        << package_text;
    EXPECT_NE(package_text.find("\"update_channel\": \"Configured HTTPS\""), std::string::npos);
    for (const std::string& text : {report_json, package_text}) {
        for (const std::string& personal :
             {app_data().string(), std::string("eleanor.smith"), std::string("eleanorsmith"),
              std::string("7946 0958"), std::string("Smith v Jones"), std::string("Eleanor"),
              qgetenv("HOSTNAME").toStdString(), "/home/" + user}) {
            if (!personal.empty()) {
                EXPECT_EQ(text.find(personal), std::string::npos) << personal;
            }
        }
    }

    window->menu_action("About")->trigger();
    const QStringList about = prompts.last().text.split('\n');
    EXPECT_EQ(prompts.last().title, "About");
    ASSERT_EQ(about.size(), 8);
    EXPECT_EQ(about[0], "Quorvane");
    EXPECT_TRUE(about[7].startsWith("Installation identifier: "));
    EXPECT_TRUE(about[7].endsWith("-\u2026") || about[7].endsWith("Unavailable")) << about[7].toStdString();
}
