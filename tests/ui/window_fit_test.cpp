/*
 * Tests the window-fitting helpers on real Qt dialogs: how Enter behaves after keep_enter_safe,
 * how Tab leaves a date field under the application-wide accessibility filter, and how
 * fit_to_screen shrinks, grows or moves a window against its screen's available geometry. Each
 * test builds a QDialog with a QVBoxLayout, adds widgets, runs the helpers in the order a shown
 * window gets them, then checks clicks, focus or size. press_enter shows and activates the dialog
 * first, because a key click only reaches the focus widget of the active window.
 */
#include "ui/window_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/ui_accessibility.h"

namespace {

using namespace qv;

// Enter goes to the focus widget of the shown, active dialog.
void press_enter(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // With no focus widget the key goes to the dialog itself, so its default-button handling still
    // sees Enter.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog;
    QTest::keyClick(target, Qt::Key_Return);
}

TEST(WindowFit, EnterPressesOnlyTheButtonBoxOrAnIntendedDefault) {
    // Each row sets up one layout and the clicks Enter must cause; for example "a button box, the
    // other button focused" puts focus on Start, yet Enter must click Ok once and Start never.
    struct Case {
        const char* name;
        bool with_box;
        bool start_is_default;  // the dialog made it its default on purpose
        bool focus_on_start;
        int start_clicks;
        int ok_clicks;
    };
    const Case cases[] = {
        {"first button in the tab order", false, false, false, 0, 0},
        {"first button with focus", false, false, true, 0, 0},
        {"a button box beside it", true, false, false, 0, 1},
        {"a button box, the other button focused", true, false, true, 0, 1},
        {"an intended default", false, true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* start = new QPushButton("Start LAN Receiver");
        auto* field = new QLineEdit();
        layout->addWidget(start);
        layout->addWidget(field);
        QPushButton* ok = nullptr;
        if (c.with_box) {
            auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
            ok = box->button(QDialogButtonBox::Ok);
            layout->addWidget(box);
        }
        if (c.start_is_default) {
            start->setDefault(true);
        }
        // Start is always present, so a QSignalSpy counts its clicks; Ok exists only with a button
        // box, so it gets a counting lambda only when it is non-null.
        QSignalSpy started(start, &QPushButton::clicked);
        int ok_clicks = 0;
        if (ok != nullptr) {
            QObject::connect(ok, &QPushButton::clicked, [&ok_clicks]() { ++ok_clicks; });
        }
        if (c.focus_on_start) {
            start->setFocus();
        }
        // The rules of every shown window, as the application-wide filter applies them.
        ui_accessibility::apply_accessibility_defaults(&dialog);
        // Accessibility defaults run before keep_enter_safe, so the Enter rule is checked against
        // a dialog already carrying the defaults every shown window gets.
        window_fit::keep_enter_safe(&dialog);
        press_enter(dialog);
        EXPECT_EQ(started.count(), c.start_clicks);
        EXPECT_EQ(ok_clicks, c.ok_clicks);
    }
}

TEST(WindowFit, TabLeavesADateFieldInsteadOfSteppingThroughIt) {
    // The application-wide filter the application installs at start-up.
    ui_accessibility::install_accessibility(*static_cast<QApplication*>(QCoreApplication::instance()));
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* before = new QLineEdit();
    auto* date = new QDateEdit(QDate(2026, 12, 15));
    date->setDisplayFormat("MM/dd/yyyy");
    auto* notes = new QLineEdit();
    layout->addWidget(before);
    layout->addWidget(date);
    layout->addWidget(notes);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    date->setFocus();
    // Tab must move focus out of the date field to notes rather than on to the date's next
    // section.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), notes);
    QTest::keyClicks(notes, "Filed the motion");
    EXPECT_EQ(notes->text(), "Filed the motion");
    // An unchanged date shows the typed text went to notes and not into the date field.
    EXPECT_EQ(date->date(), QDate(2026, 12, 15));

    date->setFocus();
    // Shift+Tab arrives as Key_Backtab with the Shift modifier and must reach the field before the
    // date.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST(WindowFit, AWindowLargerThanItsScreenIsShrunkToFit) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLineEdit());
    const QRect available = dialog.screen()->availableGeometry();
    // The window is made 300 pixels larger than the available area in each direction.
    dialog.resize(available.width() + 300, available.height() + 300);
    window_fit::fit_to_screen(&dialog);
    EXPECT_LT(dialog.width(), available.width());
    EXPECT_LT(dialog.height(), available.height());

    // A window that fits keeps its size.
    dialog.resize(400, 300);
    window_fit::fit_to_screen(&dialog);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
}

// Content that scrolls lets a dialog fit a small screen; where the screen has room, the dialog
// opens large enough that nothing scrolls, and stays on the screen.
TEST(WindowFit, ScrollingContentFitsASmallScreenAndScrollsOnlyThere) {
    QDialog dialog;
    // Widgets go into this layout rather than the dialog's own, so their minimum size no longer
    // sets the dialog's minimum; the check below expects under 200 even though the child asks for
    // half the screen.
    QVBoxLayout* layout = window_fit::scrolling_content_layout(&dialog);
    auto* wide = new QWidget();
    const QRect available = dialog.screen()->availableGeometry();
    wide->setMinimumSize(available.width() / 2, available.height() / 2);
    layout->addWidget(wide);
    EXPECT_LT(window_fit::enforced_minimum_size(&dialog).width(), 200) << "no longer held by its content";

    dialog.resize(200, 150);
    // The small dialog sits 20 pixels from the available bottom-right corner, so growing it to
    // half the screen would push it off unless fit_to_screen also moves it.
    dialog.move(available.right() - 220, available.bottom() - 170);
    window_fit::fit_to_screen(&dialog);
    EXPECT_GE(dialog.width(), available.width() / 2);
    EXPECT_GE(dialog.height(), available.height() / 2);
    // right() and bottom() are inclusive edges, so adding 1 gives the first pixel outside the
    // area.
    EXPECT_LE(dialog.x() + dialog.width(), available.right() + 1);
    EXPECT_LE(dialog.y() + dialog.height(), available.bottom() + 1);

    // Content larger than the screen: the dialog takes the room there is and the content scrolls.
    wide->setMinimumSize(available.width() * 2, available.height() * 2);
    dialog.resize(200, 150);
    window_fit::fit_to_screen(&dialog);
    EXPECT_LE(dialog.width(), available.width());
    EXPECT_LE(dialog.height(), available.height());
    EXPECT_GT(dialog.width(), 200);
}

}  // namespace
