// Software updates as the application starts them: the flow exists before the window, the Help
// and Tools entries and the Settings row reach it, and the automatic check runs once after the
// first-use delay, against a loopback update service.
#include "app/update_wiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <fstream>
#include <thread>

#include "app/main_window.h"
#include "app/tour_wiring.h"
#include "support/ui/application_tour_dialog.h"
#include "updates/ui/update_dialogs.h"
#include "common/iso8601.h"
#include "startup_settle.h"
#include "support/temp_app_data.h"
#include "test_update_service.h"
#include "ui/scripted_prompts.h"
#include "ui/settings_workspace.h"
#include "updates/ui/update_flow.h"
#include "updates/update_settings.h"

namespace {

using namespace qv::testing;
using qv::app::Startup;
using qv::app::StartupOptions;

// Whether a shared library whose file name contains `name` is loaded into this process.
bool library_loaded(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class UpdateWiringTest : public AppDataTest {
protected:
    UpdateWiringTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [this](int, std::function<void()> action) {
            scheduled.push_back(std::move(action));
        };
        qv::app::UpdateWiring wiring;
        wiring.config = service.config();
        wiring.start_worker = [this](std::function<void()> job) { held_jobs.push_back(std::move(job)); };
        qv::app::add_update_hooks(options.hooks, wiring);
        service.set_json("POST", "/api/v1/updates/check", catalog(nullptr, nullptr));
    }

    void run_scheduled() {
        while (!scheduled.empty()) {
            auto next = std::move(scheduled.front());
            scheduled.erase(scheduled.begin());
            next();
        }
        QCoreApplication::processEvents();
    }

    // Runs the held workers and waits until the flow has taken their results.
    void finish_checks(qv::updates_ui::UpdateFlow& flow) {
        for (auto& job : held_jobs) {
            std::thread(job).join();
        }
        held_jobs.clear();
        for (int i = 0; i < 1000 && flow.check_running(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    TempDir service_dir;
    TestUpdateService service{service_dir.path()};
    qv::ui::ScriptedPrompts prompts;
    StartupOptions options;
    std::vector<std::function<void()>> scheduled;
    std::vector<std::function<void()>> held_jobs;
};

}  // namespace

TEST_F(UpdateWiringTest, EntriesReachTheFlowAndTheStartupCheckRunsOnce) {
    const bool curl_loaded_before = library_loaded("libcurl.so");
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    ASSERT_TRUE(settle(startup));
    if (!curl_loaded_before) {
        EXPECT_FALSE(library_loaded("libcurl.so")) << "the transfer library waits for the first check";
    }
    auto& ctx = startup.context();
    ASSERT_NE(ctx.update_flow, nullptr);
    auto* window = ctx.main_window;
    for (const char* entry : {"Check for Updates", "Update Settings", "Download / Update Mobile App"}) {
        EXPECT_TRUE(window->menu_action(entry)->isEnabled()) << entry;
    }
    EXPECT_TRUE(window->settings_row("Update Settings")->open_button()->isEnabled());

    // The first-use sequence considers the automatic check; it starts on the next turn.
    run_scheduled();
    EXPECT_TRUE(ctx.update_flow->check_running());
    ASSERT_EQ(held_jobs.size(), 1u);
    EXPECT_TRUE(library_loaded("libcurl.so")) << "set up on this thread before the worker runs";
    window->menu_action("Check for Updates")->trigger();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().text, "An update check is already running.");
    finish_checks(*ctx.update_flow);
    EXPECT_FALSE(ctx.update_flow->check_running());
    EXPECT_EQ(prompts.shown().size(), 1u) << "an automatic check that finds nothing says nothing";

    window->menu_action("Check for Updates")->trigger();
    EXPECT_EQ(window->operation_status()->text(), "Checking for updates...");
    finish_checks(*ctx.update_flow);
    EXPECT_EQ(prompts.last().text, "Quorvane and the mobile companion are up to date.");
    EXPECT_EQ(window->operation_status()->text(), "Quorvane and the mobile companion are up to date.");
    EXPECT_EQ(qv::update_settings::load_update_settings().highest_catalog_version, 7);
}

TEST_F(UpdateWiringTest, NoAutomaticCheckWhenTheSettingSaysNo) {
    qv::update_settings::UpdateSettings off;
    off.automatically_check_at_startup = false;
    qv::update_settings::save_update_settings(off);
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    run_scheduled();
    EXPECT_FALSE(startup.context().update_flow->check_running());
    EXPECT_TRUE(held_jobs.empty());
}

// On the first start the guided tour opens and an update is waiting: the offer once opened under
// the tour and took every input, so "Skip Tour" did nothing. One modal window at a time, the
// tour first.
TEST_F(UpdateWiringTest, OnTheFirstStartTheTourComesBeforeTheUpdateOffer) {
    qv::app::add_tour_hooks(options.hooks);
    // The application's own clock decides expiry here.
    nlohmann::json release = desktop_release("5.1.0");
    release["token_expires_at"] = qv::iso8601::format_utc_z(
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) +
        std::chrono::hours(2));
    service.set_json("POST", "/api/v1/updates/check", catalog(release, nullptr));
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    auto& ctx = startup.context();
    ctx.main_window->show();
    // Answers the offer whenever it opens, noting whether the tour was open then.
    QString offered;
    bool over_the_tour = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&]() {
        if (auto* dialog = qobject_cast<qv::updates_ui::UpdateAvailableDialog*>(QApplication::activeModalWidget())) {
            offered = dialog->windowTitle();
            for (const auto* tour : ctx.main_window->findChildren<qv::support_ui::ApplicationTourDialog*>()) {
                over_the_tour = over_the_tour || tour->isVisible();
            }
            dialog->reject();
        }
    });
    watcher.start(20);
    run_scheduled();  // the first-use sequence: the check starts and the tour opens
    finish_checks(*ctx.update_flow);
    auto tours = ctx.main_window->findChildren<qv::support_ui::ApplicationTourDialog*>();
    ASSERT_EQ(tours.size(), 1);
    ASSERT_TRUE(tours.front()->isVisible());
    for (int i = 0; i < 60; ++i) {  // more than two of the offer's looks
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(offered.isEmpty()) << "the offer opened over the tour";

    // The tour is skipped; then, and only then, the offer comes.
    tours.front()->skip_button()->click();
    for (int i = 0; i < 300 && offered.isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(over_the_tour);
    EXPECT_EQ(offered, "Update Available");
}
