// One running copy per data folder: a second start while another copy holds the folder touches
// nothing, says so and brings the running window forward.
#include "app/instance_guard.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "app/main_window.h"
#include "app/startup.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace fs = std::filesystem;
using namespace qv::testing;
using qv::app::Startup;
using qv::app::StartupOptions;

namespace {

class InstanceGuardTest : public AppDataTest {
protected:
    InstanceGuardTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [](int, std::function<void()>) {};
    }

    // Every entry below the folder, files with their bytes, folders as themselves.
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> out;
        for (fs::recursive_directory_iterator it(app_data()), end; it != end; ++it) {
            const std::string relative = it->path().lexically_relative(app_data()).generic_string();
            out[relative] = it->is_directory() ? std::string("<folder>") : read_file(it->path());
        }
        return out;
    }

    qv::ui::ScriptedPrompts prompts;
    StartupOptions options;
};

}  // namespace

TEST_F(InstanceGuardTest, ASecondStartWhileAnotherProcessHoldsTheFolderTouchesNothing) {
    // The other copy is writing a backup: its temporary folder in "Temp" and its partial archive.
    for (const char* folder : {"Backups", "Invoices", "Logs", "Temp"}) {
        fs::create_directories(app_data() / folder);
    }
    write_file(app_data() / "Temp" / "qv-backup-0123456789abcdef" / "database.sqlite", "snapshot in progress");
    write_file(app_data() / "Backups" / "Quorvane_Backup_2026-08-12_1430.tmp.zip", "archive in progress");
    QProcess holder;
    holder.start(QV_INSTANCE_PROBE, {QString::fromStdString(app_data().string())});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    const auto before = everything();

    {
        Startup second(options);
        EXPECT_EQ(second.start(), std::optional<int>(0));
        EXPECT_EQ(second.context().main_window, nullptr);
        EXPECT_EQ(second.context().db, nullptr);
    }
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Quorvane");
    EXPECT_EQ(prompts.last().text, qv::app::ALREADY_RUNNING_TEXT);
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(fs::exists(app_data() / "pellamon.db"));

    // Once the other copy has ended, a start owns the folder and clears what the copy left.
    holder.kill();
    holder.waitForFinished();
    prompts.clear();
    Startup third(options);
    ASSERT_FALSE(third.start().has_value());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_FALSE(fs::exists(app_data() / "Temp" / "qv-backup-0123456789abcdef"));
    EXPECT_FALSE(fs::exists(app_data() / "Backups" / "Quorvane_Backup_2026-08-12_1430.tmp.zip"));
}

TEST_F(InstanceGuardTest, ASecondStartBringsTheRunningWindowForward) {
    Startup first(options);
    ASSERT_FALSE(first.start().has_value());
    QWidget* window = first.context().main_window;
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());

    StartupOptions second_options = options;
    Startup second(second_options);
    EXPECT_EQ(second.start(), std::optional<int>(0));
    EXPECT_EQ(prompts.last().text, qv::app::ALREADY_RUNNING_TEXT);

    QElapsedTimer waited;
    waited.start();
    while (window->isMinimized() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(InstanceGuardTest, TheCopyARestoreStartsWaitsForTheOldCopyToLetGo) {
    fs::create_directories(app_data() / "Temp");
    QProcess holder;
    holder.start(QV_INSTANCE_PROBE, {QString::fromStdString(app_data().string())});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    // The old copy ends a moment after it started the new one.
    QProcess::startDetached("sh", {"-c", "sleep 1; kill " + QString::number(holder.processId())});
    ScopedEnv restarted(qv::app::RESTART_ENVIRONMENT_VARIABLE, std::string("1"));
    Startup next(options);
    EXPECT_FALSE(next.start().has_value());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_FALSE(qEnvironmentVariableIsSet(qv::app::RESTART_ENVIRONMENT_VARIABLE));
    holder.waitForFinished();
}
