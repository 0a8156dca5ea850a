// The guided tour in the running application: a fresh installation sees it once, by itself,
// after the first-use sequence; the Help menu replays it and opens the guides and the sample
// workflow over the main window.
#include "app/tour_wiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/main_window.h"
#include "app/startup.h"
#include "support/application_tour.h"
#include "support/temp_app_data.h"
#include "support/ui/application_tour_dialog.h"
#include "ui/scripted_prompts.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
using qv::app::Startup;
using qv::support_ui::ApplicationTourDialog;

namespace {

// Keeps each scheduled action with its delay instead of running it, so each test decides when the
// first-use sequence and the tour happen.
class TourWiringTest : public AppDataTest {
protected:
    TourWiringTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [this](int delay, std::function<void()> action) {
            scheduled.emplace_back(delay, std::move(action));
        };
        // The certificate offer of later starts is not what these tests look at.
        options.hooks.offer_outlook_certificate_setup = [](qv::app::AppContext&) {};
        // The tour hooks go into the options before any Startup is built from them.
        qv::app::add_tour_hooks(options.hooks);
    }

    // Runs queued actions first in, first out, and keeps going until the queue is empty, so
    // actions queued by earlier ones also run. Returns the delays in run order; a fresh
    // installation gives {700, 250}.
    std::vector<int> run_scheduled() {
        std::vector<int> delays;
        while (!scheduled.empty()) {
            // The entry is moved out and erased before the action runs, so anything the action
            // schedules is appended to the queue without touching it.
            auto [delay, action] = std::move(scheduled.front());
            scheduled.erase(scheduled.begin());
            delays.push_back(delay);
            action();
        }
        return delays;
    }

    // Reads guided_tour_status from the file on disk each time, so it reports what was saved
    // rather than what is held in memory.
    std::string tour_status() const {
        return json::parse(read_file(app_data() / "beta_settings.json"))["guided_tour_status"];
    }

    // Only visible dialogs count, since closed tour dialogs can remain children of the window.
    static std::vector<ApplicationTourDialog*> open_windows(qv::app::MainWindow* window) {
        std::vector<ApplicationTourDialog*> open;
        for (auto* dialog : window->findChildren<ApplicationTourDialog*>()) {
            if (dialog->isVisible()) {
                open.push_back(dialog);
            }
        }
        return open;
    }

    // Activates the dialog and sends the key to its focus widget. The assertions make sure the key
    // lands in the dialog and not in the main window; when one fails, only this helper returns.
    static void press(QWidget* dialog, Qt::Key key) {
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->window(), dialog);
        QTest::keyClick(target, key);
    }

    // Fails if the menu entry is missing or disabled, so a test never triggers a dead action
    // unnoticed.
    static void trigger(qv::app::MainWindow* window, const QString& entry) {
        QAction* action = window->menu_action(entry);
        ASSERT_NE(action, nullptr) << entry.toStdString();
        ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
        action->trigger();
    }

    qv::ui::ScriptedPrompts prompts;
    qv::app::StartupOptions options;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
};

TEST_F(TourWiringTest, FreshInstallationShowsTheTourOnceAndEscapeSkipsIt) {
    {
        Startup startup(options);
        ASSERT_FALSE(startup.start().has_value());
        auto* window = startup.context().main_window;
        EXPECT_TRUE(open_windows(window).empty()) << "nothing before the first-use sequence";
        // The tour is only scheduled by the first-use action (700), as a 250 delay of its own;
        // nothing opens before these run.
        EXPECT_EQ(run_scheduled(), (std::vector<int>{700, 250}));
        EXPECT_EQ(tour_status(), "pending");

        const auto open = open_windows(window);
        ASSERT_EQ(open.size(), 1u);
        ApplicationTourDialog* tour = open.front();
        EXPECT_EQ(tour->windowTitle(), "Application Tour");
        EXPECT_EQ(window->page_stack()->currentIndex(), 0);
        // Two Returns move two steps on, to step 3, which switches the page stack and sidebar to
        // Cases (index 1).
        press(tour, Qt::Key_Return);
        press(tour, Qt::Key_Return);
        EXPECT_EQ(window->page_stack()->currentIndex(), 1) << "step 3 shows Cases";
        EXPECT_EQ(window->sidebar()->currentRow(), 1);
        press(tour, Qt::Key_Escape);
        EXPECT_EQ(tour_status(), "skipped");
        EXPECT_TRUE(open_windows(window).empty());
    }
    {
        // The first Startup was destroyed at the end of its block before this one is made. Its
        // schedule has no 250 entry, so no tour opens.
        Startup again(options);
        ASSERT_FALSE(again.start().has_value());
        EXPECT_EQ(run_scheduled(), (std::vector<int>{700, 1800})) << "no tour on the second start";
        EXPECT_TRUE(open_windows(again.context().main_window).empty());
        EXPECT_EQ(tour_status(), "skipped");
    }
    // Neither start showed any prompt.
    EXPECT_TRUE(prompts.shown().empty());
}

// Quitting closes every window first, the open tour among them: that counts as skipping it.
TEST_F(TourWiringTest, QuittingWithTheTourOpenSkipsIt) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    run_scheduled();
    ASSERT_EQ(open_windows(startup.context().main_window).size(), 1u);
    // The quit is queued with a zero delay so it runs inside exec's event loop, and exec then
    // returns.
    QTimer::singleShot(0, []() { QCoreApplication::quit(); });
    startup.exec();
    EXPECT_EQ(tour_status(), "skipped");
}

// A process that ends without the tour being closed (killed, or restarted by a restore) leaves it
// pending, so the next start offers it again.
TEST_F(TourWiringTest, TourNeverEndedIsOfferedAgainUntilFinished) {
    {
        Startup startup(options);
        ASSERT_FALSE(startup.start().has_value());
        run_scheduled();
        ASSERT_EQ(open_windows(startup.context().main_window).size(), 1u);
    }
    // Destroying the startup without closing the tour leaves the stored status pending.
    EXPECT_EQ(tour_status(), "pending");
    Startup again(options);
    ASSERT_FALSE(again.start().has_value());
    // The pending tour is scheduled again (250), along with the 1800 action seen on later starts.
    EXPECT_EQ(run_scheduled(), (std::vector<int>{700, 250, 1800}));
    auto* window = again.context().main_window;
    const auto open = open_windows(window);
    ASSERT_EQ(open.size(), 1u);
    // Ten Returns walk every step. After each of the first nine, the page stack shows the next
    // step's workspace from TOUR_WORKSPACES; the tenth finishes the tour and stores completed.
    for (int i = 0; i < 10; ++i) {
        press(open.front(), Qt::Key_Return);
        if (i < 9) {
            EXPECT_EQ(window->page_stack()->currentIndex(), qv::application_tour::TOUR_WORKSPACES[i + 1]);
        }
    }
    EXPECT_EQ(tour_status(), "completed");
}

TEST_F(TourWiringTest, ExistingInstallationIsNotToured) {
    // Writing not-eligible before start marks an installation that existed before the tour.
    write_file(
        app_data() / "beta_settings.json",
        json{{"version", 1}, {"welcome_acknowledged", true}, {"guided_tour_status", "not-eligible"}}.dump());
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    EXPECT_EQ(run_scheduled(), (std::vector<int>{700, 1800}));
    EXPECT_TRUE(open_windows(startup.context().main_window).empty());
    EXPECT_EQ(tour_status(), "not-eligible");
}

TEST_F(TourWiringTest, HelpMenuReplaysTheTourAndOpensGuidesAndTheSampleWorkflow) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    run_scheduled();
    auto* window = startup.context().main_window;
    // The automatic tour is skipped first, so the stored outcome is already skipped when the
    // replay starts.
    press(open_windows(window).front(), Qt::Key_Escape);
    ASSERT_EQ(tour_status(), "skipped");

    trigger(window, "Guided Tour");
    auto open = open_windows(window);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front()->step_count(), 10);
    trigger(window, "Guided Tour");
    EXPECT_EQ(open_windows(window), open) << "a second choice only raises the open tour";
    for (int i = 0; i < 10; ++i) {
        press(open.front(), Qt::Key_Return);
    }
    EXPECT_EQ(tour_status(), "skipped") << "a replay never changes the stored outcome";

    // Each guide opens on its first step's workspace.
    const std::tuple<const char*, int> guides[] = {{"Getting Started", 0},
                                                   {"Set Up Outlook Add-in", 2},
                                                   {"Set Up Mobile Capture", 3},
                                                   {"Backup & Restore", 6}};
    for (const auto& [entry, workspace] : guides) {
        trigger(window, entry);
        open = open_windows(window);
        ASSERT_EQ(open.size(), 1u) << entry << " replaces the guide before it";
        EXPECT_EQ(open.front()->windowTitle(), entry);
        EXPECT_EQ(window->page_stack()->currentIndex(), workspace) << entry;
    }
    EXPECT_EQ(open.front()->skip_button()->text(), "Close Guide");

    // Sample Workflow opens a modal window that blocks inside trigger. The zero-delay shot runs in
    // that modal's event loop, records its title and closes it, so trigger can return.
    QString shown;
    QTimer::singleShot(0, window, [&shown]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = modal->windowTitle();
            modal->close();
        }
    });
    trigger(window, "Sample Workflow");
    EXPECT_EQ(shown, "Sample Workflow");
}

}  // namespace
