// Starting the tour, the guides and the sample workflow over a window, with the tour's outcome
// read back from a real first-use settings file.
#include "support/ui/guided_tour.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/beta_settings.h"
#include "support/help_guides.h"
#include "support/temp_app_data.h"
#include "support/ui/application_tour_dialog.h"
#include "support/ui/sample_workflow_dialog.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
using qv::support_ui::ApplicationTourDialog;
using qv::support_ui::GuidedTour;
namespace bs = qv::beta_settings;

namespace {

// Fixture over a shown top-level window in a fresh app-data folder. Each GuidedTour it builds
// reports workspace selections, status messages and modal dialogs into the fields below, so tests
// check them without a real event loop or user.
class GuidedTourTest : public AppDataTest {
protected:
    // The app-data folder must exist because store_status and the tour write beta_settings.json
    // there. The window is shown so dialogs parented to it can become active and take key focus.
    GuidedTourTest() {
        fs::create_directories(app_data());
        window.resize(400, 300);
        window.show();
    }

    // The settings callbacks are the real beta-settings load and save, so outcomes land in
    // settings_file on disk. run_modal records each dialog, then defers to the test's hook if one
    // is set and otherwise returns Rejected at once, so no modal loop can block a test.
    std::unique_ptr<GuidedTour> make(const fs::path& settings_file) {
        qv::support_ui::GuidedTourContext context;
        context.main_window = &window;
        context.select_workspace = [this](int workspace) { workspaces.push_back(workspace); };
        context.settings_file = settings_file;
        context.settings = {bs::load_beta_settings, bs::save_beta_settings};
        context.report_status = [this](const QString& text) { statuses << text; };
        context.run_modal = [this](QDialog& dialog) {
            modal_dialogs.push_back(&dialog);
            return run_modal ? run_modal(dialog) : int(QDialog::Rejected);
        };
        return std::make_unique<GuidedTour>(std::move(context));
    }

    fs::path file() const { return app_data() / "beta_settings.json"; }
    // Writes the default settings with only the tour status replaced, so every pass starts from a
    // known file rather than whatever the previous pass left.
    void store_status(const std::string& status) {
        auto settings = bs::default_beta_settings();
        settings["guided_tour_status"] = status;
        bs::save_beta_settings(file(), settings);
    }
    // Reparses the file on every call, so it reflects what was last saved to disk.
    std::string status() const { return json::parse(read_file(file()))["guided_tour_status"]; }

    // The key goes to the focused widget, as a real key press would. The asserts stop the helper
    // if nothing has focus or if focus sits in another window, where the key would reach the wrong
    // target.
    static void press(ApplicationTourDialog* dialog, Qt::Key key) {
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->window(), dialog);
        QTest::keyClick(target, key);
    }
    // Lets closed windows be deleted, as the event loop does between user actions.
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QWidget window;
    // Every workspace index selected by the tour or a guide, in call order.
    std::vector<int> workspaces;
    QStringList statuses;
    std::vector<QDialog*> modal_dialogs;
    // Optional per-test hook for modal dialogs; when empty, each modal is rejected at once.
    std::function<int(QDialog&)> run_modal;
};

// Runs the automatic tour three times from a stored "pending". Escape and closing the window both
// store "skipped", and pressing Return through every step stores "completed". The file must still
// read "pending" while the dialog is open, and report_status must stay silent when saving
// succeeds.
TEST_F(GuidedTourTest, AutomaticTourStoresHowItEnded) {
    const std::pair<const char*, std::function<void(ApplicationTourDialog*)>> endings[] = {
        {"skipped", [](ApplicationTourDialog* d) { press(d, Qt::Key_Escape); }},
        {"skipped", [](ApplicationTourDialog* d) { d->close(); }},
        {"completed",
         [](ApplicationTourDialog* d) {
             // Ten presses, one per step (the replay test checks ten steps); the last Return
             // finishes the tour.
             for (int i = 0; i < 10; ++i) {
                 press(d, Qt::Key_Return);
             }
         }},
    };
    for (const auto& [outcome, end] : endings) {
        store_status("pending");
        workspaces.clear();
        auto tour = make(file());
        tour->start_application_tour(true);
        ApplicationTourDialog* dialog = tour->tour_window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(status(), "pending") << "nothing is stored before the tour ends";
        end(dialog);
        EXPECT_EQ(status(), outcome);
        // The closed dialog is deleted only when deferred deletes run, and only then is
        // tour_window expected to be null.
        settle();
        EXPECT_EQ(tour->tour_window(), nullptr) << "a closed tour window is forgotten";
        EXPECT_TRUE(statuses.isEmpty());
    }
    // workspaces is cleared on each pass, so only the last, completed run is compared with
    // TOUR_WORKSPACES, order included.
    EXPECT_EQ(workspaces, qv::application_tour::TOUR_WORKSPACES)
        << "the completed run showed every workspace";
}

// A replay, start_application_tour(false), shows all ten steps whatever status is stored,
// "not-eligible" included. Neither finishing nor escaping it may rewrite the file; comparing raw
// bytes also catches a rewrite with equal content.
TEST_F(GuidedTourTest, ReplayShowsEveryStepAndKeepsTheStoredOutcome) {
    for (const char* stored : {"skipped", "completed", "not-eligible", "pending"}) {
        store_status(stored);
        const std::string before = read_file(file());
        auto tour = make(file());
        tour->start_application_tour(false);
        ApplicationTourDialog* dialog = tour->tour_window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->step_count(), 10);
        for (int i = 0; i < 10; ++i) {
            press(dialog, Qt::Key_Return);
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(read_file(file()), before) << stored;

        // A second replay on the same tour object, ended with Escape this time.
        tour->start_application_tour(false);
        press(tour->tour_window(), Qt::Key_Escape);
        EXPECT_EQ(read_file(file()), before) << stored;
        settle();
    }
}

// After one step, a second start request, even for a replay, raises the open dialog at step 1
// rather than opening another. The tour stays the automatic one, so Escape still stores "skipped".
TEST_F(GuidedTourTest, StartingAgainWhileOpenOnlyRaisesTheWindow) {
    store_status("pending");
    auto tour = make(file());
    tour->start_application_tour(true);
    ApplicationTourDialog* first = tour->tour_window();
    press(first, Qt::Key_Return);
    tour->start_application_tour(false);
    EXPECT_EQ(tour->tour_window(), first);
    EXPECT_EQ(first->current_step(), 1) << "the open tour keeps its place";
    // Counting dialogs parented to the window shows that no second tour dialog was created.
    EXPECT_EQ(window.findChildren<ApplicationTourDialog*>().size(), 1);
    // It is still the automatic tour: skipping it is stored.
    press(first, Qt::Key_Escape);
    EXPECT_EQ(status(), "skipped");
}

// A regular file at "blocker" sits where the settings folder should be, so saving the outcome
// fails. The tour window must still close and TOUR_STATUS_NOT_SAVED must be reported exactly once.
TEST_F(GuidedTourTest, UnsavableOutcomeIsReportedAndTheWindowStillCloses) {
    write_file(root() / "blocker", "a file where the folder should be");
    auto tour = make(root() / "blocker" / "beta_settings.json");
    tour->start_application_tour(true);
    ApplicationTourDialog* dialog = tour->tour_window();
    press(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(statuses, QStringList{qv::support_ui::TOUR_STATUS_NOT_SAVED});
}

// Guides use a slot of their own beside the tour window. Opening a second guide closes the first
// and, after deferred deletes, destroys it. Escaping one guide and finishing another both leave
// the stored tour status at "pending".
TEST_F(GuidedTourTest, GuidesReplaceEachOtherBesideTheTour) {
    store_status("pending");
    auto tour = make(file());
    tour->start_application_tour(true);
    tour->show_help_guide("getting_started");
    // A QPointer becomes null once the dialog is deleted, which lets the later check tell deletion
    // from mere hiding.
    QPointer<ApplicationTourDialog> getting_started = tour->guide_window();
    ASSERT_TRUE(getting_started);
    EXPECT_EQ(getting_started->windowTitle(), "Getting Started");
    EXPECT_EQ(getting_started->skip_button()->text(), "Close Guide");

    // Cleared here so the final check covers only the backup and mobile guides.
    workspaces.clear();
    tour->show_help_guide("backup");
    EXPECT_FALSE(getting_started && getting_started->isVisible()) << "the open guide is closed first";
    ApplicationTourDialog* backup = tour->guide_window();
    ASSERT_NE(backup, nullptr);
    EXPECT_NE(backup, getting_started.data());
    EXPECT_EQ(backup->windowTitle(), "Backup & Restore");
    EXPECT_EQ(backup->step_count(), 4);
    EXPECT_TRUE(tour->tour_window()->isVisible()) << "the tour stays open beside a guide";
    settle();
    EXPECT_FALSE(getting_started) << "the replaced guide window is gone";

    // Guides never touch the tour's outcome, however they end.
    press(backup, Qt::Key_Escape);
    tour->show_help_guide("mobile");
    for (int i = 0; i < 6; ++i) {
        press(tour->guide_window(), Qt::Key_Return);
    }
    EXPECT_EQ(status(), "pending");
    // Workspace selections made while the backup guide and then the mobile guide ran, in call
    // order.
    EXPECT_EQ(workspaces, (std::vector<int>{6, 3, 6, 6, 6, 3, 3}));
}

// Each guide key opens a dialog with the listed title and step count. After deferred deletes only
// the last guide remains under the window, since no tour was started. An unknown key throws
// std::invalid_argument with a fixed message.
TEST_F(GuidedTourTest, EachGuideOpensWithItsTitleAndSteps) {
    auto tour = make(file());
    const std::tuple<const char*, const char*, int> guides[] = {
        {"getting_started", "Getting Started", 5},
        {"outlook", "Set Up Outlook Add-in", 9},
        {"mobile", "Set Up Mobile Capture", 6},
        {"backup", "Backup & Restore", 4},
    };
    for (const auto& [key, title, count] : guides) {
        tour->show_help_guide(key);
        EXPECT_EQ(tour->guide_window()->windowTitle(), title);
        EXPECT_EQ(tour->guide_window()->step_count(), count);
    }
    settle();
    EXPECT_EQ(window.findChildren<ApplicationTourDialog*>().size(), 1);
    // try and catch are used instead of EXPECT_THROW so the exception text can be checked as well.
    try {
        tour->show_help_guide("updates");
        ADD_FAILURE() << "opened an unknown guide";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unknown Help guide.");
    }
}

// Four Return presses reach the fifth step, whose title, the page it names and its closing
// sentence are checked.
TEST_F(GuidedTourTest, OutlookGuideNamesTheSideloadingPage) {
    auto tour = make(file());
    tour->show_help_guide("outlook");
    ApplicationTourDialog* guide = tour->guide_window();
    for (int i = 0; i < 4; ++i) {
        press(guide, Qt::Key_Return);
    }
    EXPECT_EQ(guide->title_label()->text(), "Add the Custom Add-in");
    EXPECT_TRUE(guide->text_label()->text().contains("https://aka.ms/olksideload"));
    EXPECT_TRUE(
        guide->text_label()->text().endsWith("select the exact manifest shown by Quorvane and accept "
                                             "Outlook's prompts."));
}

// The sample workflow opens through run_modal, so the hook inspects the dialog while it exists:
// its parent, title, size, a read-only text view holding SAMPLE_WORKFLOW, and that view's
// accessible name and description. Returning Accepted ends it, and exactly one modal may run.
TEST_F(GuidedTourTest, SampleWorkflowIsAReadOnlyModalOverTheWindow) {
    auto tour = make(file());
    run_modal = [this](QDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_EQ(dialog.windowTitle(), "Sample Workflow");
        EXPECT_EQ(dialog.size(), QSize(520, 600));
        auto* view = dialog.findChild<QPlainTextEdit*>();
        EXPECT_TRUE(view && view->isReadOnly());
        EXPECT_EQ(view->toPlainText().toStdString(), qv::help_guides::SAMPLE_WORKFLOW);
        EXPECT_EQ(view->accessibleName(), "Sample workflow");
        EXPECT_EQ(view->accessibleDescription(), "Read-only example of the application workflow.");
        return int(QDialog::Accepted);
    };
    tour->show_sample_workflow();
    EXPECT_EQ(modal_dialogs.size(), 1u);
}

// The dialog is built directly with create_sample_workflow_dialog, bypassing run_modal, so real
// input can close it. One pass presses Escape on the focused widget and the other clicks the
// button labelled "Close", and both must hide the dialog. The text must begin and end with the
// expected steps, arrows and bullets.
TEST_F(GuidedTourTest, SampleWorkflowClosesWithEscapeOrClose) {
    for (const bool escape : {true, false}) {
        std::unique_ptr<QDialog> dialog(qv::support_ui::create_sample_workflow_dialog(&window));
        dialog->show();
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        if (escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QPushButton* close = nullptr;
            // If several buttons read "Close", the last one found is clicked.
            for (auto* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == "Close") {
                    close = button;
                }
            }
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
        }
        EXPECT_FALSE(dialog->isVisible()) << (escape ? "Escape" : "Close");
        const QString text = dialog->findChild<QPlainTextEdit*>()->toPlainText();
        EXPECT_TRUE(
            text.startsWith("Create Case\n\n\u2193\n\nCapture Communication\n\u2022 Outlook Email\n"));
        EXPECT_TRUE(text.endsWith("Generate Invoice\n\u2193\nBackup\n"));
    }
}

}  // namespace
