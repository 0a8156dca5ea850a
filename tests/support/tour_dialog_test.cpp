// The tour window driven by keys and buttons as a user drives it: which steps and workspaces it
// shows, and that finishing, skipping and closing resolve it exactly once.
#include "support/ui/application_tour_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QTest>
#include <stdexcept>

namespace tour = qv::application_tour;
using qv::support_ui::ApplicationTourDialog;

namespace {

// Records the dialog's callbacks: each workspace in the order shown, and how many times finish and
// skip fired.
struct Calls {
    std::vector<int> steps;
    int finished = 0;
    int skipped = 0;
};

std::unique_ptr<ApplicationTourDialog> make_tour(Calls& calls) {
    // The callbacks capture calls by reference; each test declares calls before the dialog, so
    // calls is destroyed after it.
    return std::make_unique<ApplicationTourDialog>(
        [&calls](int workspace) { calls.steps.push_back(workspace); }, [&calls]() { ++calls.finished; },
        [&calls]() { ++calls.skipped; });
}

// Shows the window, makes it the active one and sends the key to whatever has the focus there.
void show_active(QWidget& window) {
    window.show();
    window.activateWindow();
    // Makes the dialog the application's active window, so that focusWidget() points inside it.
    QApplication::setActiveWindow(&window);
}

void press(QWidget& window, int key) {
    // The key goes to the focused widget, as a real key press would; if focus is missing or in
    // another window, the asserts record a failure and return before any key is sent.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->window(), &window);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

TEST(ApplicationTourDialog, RefusesEmptyOrMisalignedSteps) {
    const std::vector<tour::GuideStep> two = {{"A", "a"}, {"B", "b"}};
    // Each pair is steps and workspace targets: both empty, one target short, one target too many,
    // and targets with no steps.
    const std::pair<std::vector<tour::GuideStep>, std::vector<int>> cases[] = {
        {{}, {}},
        {two, {0}},
        {two, {0, 1, 2}},
        {{}, {0}},
    };
    for (const auto& [steps, workspaces] : cases) {
        try {
            ApplicationTourDialog dialog({}, {}, {}, nullptr, steps, workspaces);
            // Reached only if construction did not throw.
            ADD_FAILURE() << "built with " << steps.size() << " steps and " << workspaces.size()
                          << " targets";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Guide steps and workspace targets must be non-empty and aligned.");
        }
    }
}

TEST(ApplicationTourDialog, WindowAndFirstStep) {
    Calls calls;
    auto dialog = make_tour(calls);
    show_active(*dialog);
    EXPECT_EQ(dialog->windowTitle(), "Application Tour");
    EXPECT_EQ(dialog->accessibleName(), "Quorvane Application Tour");
    // The count in the description comes from the default tour's ten steps.
    EXPECT_EQ(dialog->accessibleDescription(), "10-step keyboard-accessible Quorvane guide.");
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->minimumSize(), QSize(460, 280));
    EXPECT_EQ(dialog->size(), QSize(600, 340));
    EXPECT_TRUE(dialog->isSizeGripEnabled());
    EXPECT_EQ(dialog->progress_label()->text(), "Step 1 of 10");
    EXPECT_EQ(dialog->progress_label()->accessibleName(), "Tour progress");
    EXPECT_EQ(dialog->title_label()->text(), "Welcome to Quorvane");
    EXPECT_EQ(dialog->title_label()->font().pointSizeF(), 15);
    EXPECT_TRUE(dialog->title_label()->font().bold());
    EXPECT_TRUE(
        dialog->text_label()->text().startsWith("Every conversation, accounted for.\n\nQuorvane organizes"));
    EXPECT_EQ(dialog->text_label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog->text_label()->wordWrap());
    EXPECT_FALSE(dialog->back_button()->isEnabled());
    EXPECT_EQ(dialog->next_button()->text(), "Next");
    EXPECT_EQ(dialog->next_button()->property("primaryAction").toBool(), true);
    EXPECT_EQ(dialog->skip_button()->text(), "Skip Tour");
    // Focus starts on Next, so Enter pressed right after opening advances the tour.
    EXPECT_EQ(QApplication::focusWidget(), dialog->next_button());
    // Showing the first step reports its workspace once, before any key is pressed.
    EXPECT_EQ(calls.steps, std::vector<int>{0});
}

TEST(ApplicationTourDialog, EnterThroughAllStepsFinishesOnce) {
    Calls calls;
    auto dialog = make_tour(calls);
    show_active(*dialog);
    // Nine presses go from step 1 to step 10; after each press the counter reads i + 1 and Back is
    // enabled.
    for (int i = 1; i < 10; ++i) {
        press(*dialog, Qt::Key_Return);
        EXPECT_EQ(dialog->progress_label()->text(), QString("Step %1 of 10").arg(i + 1));
        EXPECT_TRUE(dialog->back_button()->isEnabled());
    }
    EXPECT_EQ(dialog->title_label()->text(), "Getting Started");
    EXPECT_EQ(dialog->next_button()->text(), "Finish");
    // Every step shown reports its workspace, so the recorded list equals the default tour's
    // workspace list, first step included.
    EXPECT_EQ(calls.steps, tour::TOUR_WORKSPACES);
    // Key_Enter here, after Key_Return earlier, shows that both keys act as Next and Finish.
    press(*dialog, Qt::Key_Enter);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(calls.finished, 1);
    EXPECT_EQ(calls.skipped, 0);
    // Nothing that happens to a finished window counts as a skip.
    dialog->close();
    dialog->reject();
    EXPECT_EQ(calls.finished, 1);
    EXPECT_EQ(calls.skipped, 0);
}

TEST(ApplicationTourDialog, EscapeSkipButtonAndCloseButtonEachSkipOnce) {
    // Each way of leaving runs on a fresh dialog with fresh counters, so one way cannot hide
    // another.
    const std::pair<const char*, std::function<void(ApplicationTourDialog&)>> ways[] = {
        {"Escape", [](ApplicationTourDialog& d) { press(d, Qt::Key_Escape); }},
        {"skip button", [](ApplicationTourDialog& d) { QTest::mouseClick(d.skip_button(), Qt::LeftButton); }},
        {"title-bar close", [](ApplicationTourDialog& d) { d.close(); }},
    };
    for (const auto& [name, skip] : ways) {
        Calls calls;
        auto dialog = make_tour(calls);
        show_active(*dialog);
        // Moving one step first means the skip happens mid-tour rather than on the opening step.
        press(*dialog, Qt::Key_Return);
        skip(*dialog);
        EXPECT_FALSE(dialog->isVisible()) << name;
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << name;
        EXPECT_EQ(calls.skipped, 1) << name;
        EXPECT_EQ(calls.finished, 0) << name;
        dialog->close();
        dialog->reject();
        EXPECT_EQ(calls.skipped, 1) << name << ": a second close is no second skip";
    }
}

TEST(ApplicationTourDialog, BackReturnsToThePreviousWorkspaceAndEnterAlwaysMeansNext) {
    Calls calls;
    auto dialog = make_tour(calls);
    show_active(*dialog);
    press(*dialog, Qt::Key_Return);  // step 2, Dashboard
    press(*dialog, Qt::Key_Return);  // step 3, Cases
    press(*dialog, Qt::Key_Return);  // step 4, Communication Hub
    QTest::mouseClick(dialog->back_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->progress_label()->text(), "Step 3 of 10");
    // Opening shows 0, steps 2 to 4 show 0, 1 and 2, and Back to step 3 shows 1 again; steps 1 and
    // 2 share workspace 0.
    EXPECT_EQ(calls.steps, (std::vector<int>{0, 0, 1, 2, 1}));
    EXPECT_EQ(QApplication::focusWidget(), dialog->next_button());

    // With the focus on Back, Enter still goes forward.
    dialog->back_button()->setFocus();
    // The key goes to Back directly, yet the dialog still treats Return as Next.
    QTest::keyClick(dialog->back_button(), Qt::Key_Return);
    EXPECT_EQ(dialog->progress_label()->text(), "Step 4 of 10");
    EXPECT_EQ(calls.steps.back(), 2);

    // Back on the first step stays there.
    for (int i = 0; i < 5; ++i) {
        // From index 3, three calls reach the first step; the extra calls change nothing and count
        // as neither a skip nor a finish.
        dialog->go_back();
    }
    EXPECT_EQ(dialog->current_step(), 0);
    EXPECT_FALSE(dialog->back_button()->isEnabled());
    EXPECT_EQ(calls.skipped + calls.finished, 0);
}

TEST(ApplicationTourDialog, GuideUsesItsOwnStepsTitleAndSkipLabel) {
    std::vector<int> steps;
    // Markup in a step is shown as literal text because the labels use the plain text format.
    const std::vector<tour::GuideStep> guide = {{"<b>One</b>", "first & <i>only</i>"}, {"Two", "second"}};
    // Two steps with targets 6 and 3, plus a custom title and skip label; the finish and skip
    // callbacks are left empty.
    ApplicationTourDialog dialog([&steps](int w) { steps.push_back(w); }, {}, {}, nullptr, guide, {6, 3},
                                 "Backup & Restore", "Close Guide");
    show_active(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Backup & Restore");
    EXPECT_EQ(dialog.accessibleName(), "Quorvane Backup & Restore");
    EXPECT_EQ(dialog.accessibleDescription(), "2-step keyboard-accessible Quorvane guide.");
    EXPECT_EQ(dialog.skip_button()->text(), "Close Guide");
    EXPECT_EQ(dialog.title_label()->text(), "<b>One</b>");
    EXPECT_EQ(dialog.title_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.progress_label()->text(), "Step 1 of 2");
    press(dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.next_button()->text(), "Finish");
    press(dialog, Qt::Key_Return);  // no finish action: it just closes
    EXPECT_FALSE(dialog.isVisible());
    // Each step reports its own target once, in order.
    EXPECT_EQ(steps, (std::vector<int>{6, 3}));
}

}  // namespace
