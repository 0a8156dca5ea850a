// Every dialog the menus and pages open, in the running application: Enter pressed on it as it
// opens does nothing that cannot be taken back (no listener, deletion, invoice, import or
// download), and it is fully usable on the smallest supported screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>

#include "app/dashboard.h"
#include "app/main_window.h"
#include "app/mobile_wiring.h"
#include "app/startup.h"
#include "platform/secret_protection.h"
#include "records/ui/case_dialog.h"
#include "records/ui/cases_workspace.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"
#include "ui/window_fit.h"

namespace {

using namespace qv::testing;
using qv::app::Startup;

// Presses Enter on each dialog as it is shown, then closes what stays open, and notes what it saw.
class EnterOnEveryDialog final : public QObject {
public:
    // title and minimum are recorded when the dialog is shown. closed_by_enter is filled in later,
    // once Enter has been processed.
    struct Seen {
        QString title;
        QSize minimum;
        bool closed_by_enter = false;
    };

    // Installed on the application, the filter sees the Show event of every object. The destructor
    // removes it so it never outlives the test.
    EnterOnEveryDialog() { qApp->installEventFilter(this); }
    ~EnterOnEveryDialog() override { qApp->removeEventFilter(this); }

    // It always returns false, so every event still reaches the dialog unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // Only top-level dialogs are driven; a QDialog embedded as a child widget is skipped.
        if (event->type() != QEvent::Show || dialog == nullptr || !dialog->isWindow()) {
            return false;
        }
        seen.push_back({dialog->windowTitle(), qv::window_fit::enforced_minimum_size(dialog)});
        // An index is kept instead of a reference because later push_back calls can reallocate
        // seen.
        const std::size_t index = seen.size() - 1;
        // The QPointer turns null if the dialog is deleted, and it is checked before every later
        // use.
        QPointer<QDialog> guard(dialog);
        // Deferring with the dialog as context lets the show finish first, and the timer is
        // dropped if the dialog is destroyed before it fires.
        QTimer::singleShot(0, dialog, [this, guard, index]() {
            if (!guard) {
                return;
            }
            shoot(guard, QString::number(index) + "-" + guard->windowTitle());
            // Activating the dialog makes focusWidget report its focus, so Enter reaches whatever
            // a user's keypress would reach. If focus lies outside the dialog, the dialog itself
            // gets the key.
            QApplication::setActiveWindow(guard);
            QWidget* target = QApplication::focusWidget();
            if (target == nullptr || target->window() != guard) {
                target = guard;
            }
            QTest::keyClick(target, Qt::Key_Return);
            // A second deferral lets Enter's accept or close take effect before the check. qApp is
            // the context, so the check still runs after the dialog is gone.
            QTimer::singleShot(0, qApp, [this, guard, index]() {
                if (!guard) {
                    // A dialog deleted by Enter counts as closed by it.
                    seen[index].closed_by_enter = true;
                    return;
                }
                seen[index].closed_by_enter = !guard->isVisible();
                if (guard->isVisible()) {
                    // reject ends any exec loop the dialog runs, so the code that opened it
                    // returns; close hides it if it was shown without one.
                    guard->reject();
                    guard->close();
                }
            });
        });
        return false;
    }

    // With QV_SHOTS_DIR set, a picture of each window as it opened goes there (trying it as a user
    // under a real display at several screen sizes).
    static void shoot(QWidget* window, QString name) {
        const QString folder = qEnvironmentVariable("QV_SHOTS_DIR");
        if (folder.isEmpty()) {
            return;
        }
        // Each run of other characters becomes one "-": "3-Add Case" becomes "3-Add-Case".
        name.replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
        window->grab().save(folder + "/" + name + ".png");
    }

    std::vector<Seen> seen;
};

// The whole application starts with scripted prompts, no timers and no certificate setup. It gets
// a mobile setup that would bind to loopback, so a receiver started by a keypress would show in
// the status text.
class DialogKeyboardTest : public AppDataTest {
protected:
    DialogKeyboardTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        options.scheduler = [](int, std::function<void()>) {};
        options.hooks.offer_outlook_certificate_setup = [](qv::app::AppContext&) {};
        qv::app::MobileWiring wiring;
        // The protector's key lives in a separate temporary folder.
        wiring.make_protector = [key = key_dir.path() / "secret-protection.key"]() {
            return std::make_unique<qv::platform::UserKeySecretProtector>(key);
        };
        wiring.port = 0;
        // The loopback address stands for the LAN: a listener started by mistake would bind.
        wiring.local_address = []() { return std::optional<std::string>("127.0.0.1"); };
        qv::app::add_mobile_hooks(options.hooks, wiring);
    }

    // Row counts of every table the irreversible actions touch, and the queue's statuses.
    static std::map<std::string, std::string> state_of(SQLite::Database& db) {
        // Every value is kept as text, so the before and after maps compare with one EXPECT_EQ.
        std::map<std::string, std::string> state;
        for (const char* table : {"cases", "time_entries", "communications", "invoices", "invoice_items",
                                  "mobile_intake_queue", "mobile_sync_devices"}) {
            state[table] = db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getString();
        }
        // COALESCE turns the NULL that group_concat gives on an empty table into an empty string.
        state["queue statuses"] =
            db.execAndGet("SELECT COALESCE(group_concat(status), '') FROM mobile_intake_queue").getString();
        state["billing"] =
            db.execAndGet("SELECT COALESCE(group_concat(billing_status), '') FROM communications").getString();
        return state;
    }

    TempDir key_dir;
    qv::ui::ScriptedPrompts prompts;
    qv::app::StartupOptions options;
};

TEST_F(DialogKeyboardTest, EnterOnEveryDialogIsSafeAndEveryDialogFitsASmallScreen) {
    Startup startup(options);
    // An empty result is a normal start. A value would be the code to exit with.
    ASSERT_FALSE(startup.start().has_value());
    auto& ctx = startup.context();
    qv::app::MainWindow* window = ctx.main_window;
    window->show();
    SQLite::Database& db = *ctx.db;
    // One row of each kind, all tied to case 1, gives the dialogs something they could act on.
    db.exec("INSERT INTO cases (name, client_name) VALUES ('Acme Lease', 'Acme Ltd')");
    db.exec("INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (1, 'Email', '12-01-2026', 0.5, 'x')");
    db.exec("INSERT INTO communications (source, external_id, sender, timestamp, linked_case_id, billing_status) "
            "VALUES ('call', 'c-1', '+15550100', '2026-12-01T10:00:00', 1, 'unbilled')");
    db.exec("INSERT INTO mobile_intake_queue (source, external_id, sender, status) VALUES ('sms', 's-1', 'Ann', "
            "'pending')");
    window->cases_workspace()->load_cases();
    ASSERT_TRUE(window->cases_workspace()->select_case(1));
    // Selecting case 1 makes "Edit Selected Case" available, which the ASSERT below requires to be
    // enabled.
    window->cases_workspace()->case_selected();

    for (int page = 0; page < window->page_stack()->count(); ++page) {
        window->sidebar()->setCurrentRow(page);
        QApplication::processEvents();
        EnterOnEveryDialog::shoot(window, "page-" + QString::number(page) + "-" +
                                              window->sidebar()->item(page)->text());
    }
    const std::vector<QString> menu_entries = {
        "Add Case", "Edit Selected Case", "Communication Defaults", "Invoice Letterhead", "Mobile Sync / Pairing",
        "Guided Tour", "Getting Started", "Sample Workflow"};
    const std::vector<QString> page_buttons = {"Open Communication Hub", "Open Mobile Intake", "Sync Phone / Pairing"};

    // Only dialogs shown from here on are recorded and driven.
    EnterOnEveryDialog driver;
    const auto before = state_of(db);
    const auto run = [&](const std::function<void()>& open, const QString& what) {
        SCOPED_TRACE(what.toStdString());
        const std::size_t seen_before = driver.seen.size();
        open();
        // A dialog run with exec processes both timers inside its own loop before open returns.
        // The extra passes give time to dialogs shown without a loop.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        // Each entry must open a dialog and leave every counted table and status as it was, with
        // the receiver still stopped.
        EXPECT_GT(driver.seen.size(), seen_before) << "no dialog opened";
        EXPECT_EQ(state_of(db), before);
        EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: stopped");
    };
    for (const QString& entry : menu_entries) {
        QAction* action = window->menu_action(entry);
        ASSERT_NE(action, nullptr) << entry.toStdString();
        ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
        run([action]() { action->trigger(); }, entry);
    }
    for (const QString& text : page_buttons) {
        QPushButton* button = window->page_button(text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        run([button]() { button->click(); }, text);
    }

    // Nothing Enter did asked to start, import, download or delete.
    for (const auto& shown : prompts.shown()) {
        EXPECT_NE(shown.title, "Mobile Sync") << shown.text.toStdString();
        EXPECT_NE(shown.title, "Mobile Intake Import") << shown.text.toStdString();
        EXPECT_FALSE(shown.title.contains("Delete")) << shown.title.toStdString();
    }
    for (const auto& seen : driver.seen) {
        SCOPED_TRACE(seen.title.toStdString());
        // The minimum the window fitting enforces must fit within SMALL_LAPTOP_AT_150 in both
        // dimensions.
        EXPECT_LE(seen.minimum.width(), qv::window_fit::SMALL_LAPTOP_AT_150.width());
        EXPECT_LE(seen.minimum.height(), qv::window_fit::SMALL_LAPTOP_AT_150.height());
    }
    // The dialogs seen, for the record of what this covered.
    QStringList titles;
    for (const auto& seen : driver.seen) {
        // Titles are marked " (Enter)" when Enter alone closed that dialog.
        titles << seen.title + (seen.closed_by_enter ? " (Enter)" : "");
    }
    std::printf("Dialogs driven: %s\n", titles.join(", ").toStdString().c_str());
}

}  // namespace

namespace {

// In the case dialog a person tabs from the start date to the notes and types there.
TEST_F(DialogKeyboardTest, TabLeavesTheCaseDialogsStartDate) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    qv::app::MainWindow* window = startup.context().main_window;
    window->show();
    QString notes;
    QDate date;
    bool on_notes = false;
    // The timer is set before the menu action because "Add Case" opens the dialog modally, and
    // this timer then runs inside its loop. A failed ASSERT leaves only the lambda, so on_notes
    // stays false and the checks below fail.
    QTimer::singleShot(0, [&]() {
        auto* dialog = qobject_cast<qv::records_ui::CaseDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QApplication::setActiveWindow(dialog);
        dialog->start_date_check()->setChecked(true);
        dialog->start_date_edit()->setDate(QDate(2026, 12, 15));
        dialog->start_date_edit()->setFocus();
        // Tab must leave the date editor and land on the notes instead of moving between date
        // sections.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        on_notes = QApplication::focusWidget() == dialog->notes_edit();
        QTest::keyClicks(QApplication::focusWidget(), "Filed");
        notes = dialog->notes_edit()->toPlainText();
        // Typing after the Tab must not change the date that was set.
        date = dialog->start_date_edit()->date();
        dialog->reject();
    });
    window->menu_action("Add Case")->trigger();
    EXPECT_TRUE(on_notes);
    EXPECT_EQ(notes, "Filed");
    EXPECT_EQ(date, QDate(2026, 12, 15));
}

// The dashboard stays on screen under the case dialog: after "Create First Case" it counts the case
// and no longer invites the first one.
TEST_F(DialogKeyboardTest, TheDashboardFollowsTheFirstCase) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    qv::app::MainWindow* window = startup.context().main_window;
    window->show();
    // The refresh gives the dashboard its counts before the check that it starts at zero.
    window->refresh_dashboard();
    qv::app::DashboardWidget* dashboard = window->dashboard();
    const auto active_cases = [dashboard]() {
        for (QLabel* label : dashboard->findChildren<QLabel*>()) {
            if (label->accessibleName() == "Active Cases value") {
                return label->text();
            }
        }
        return QString("<no value label>");
    };
    ASSERT_EQ(active_cases(), "0");
    ASSERT_TRUE(dashboard->first_use_panel()->isVisibleTo(dashboard));
    // The timer types a name into the modal case dialog and presses Save.
    QTimer::singleShot(0, []() {
        auto* dialog = qobject_cast<qv::records_ui::CaseDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->name_edit(), "Acme Lease");
        dialog->button_box()->button(QDialogButtonBox::Save)->click();
    });
    // The first-use button opens the case dialog. Once it returns, the dashboard must already
    // count the new case and have hidden the invitation, with no refresh by the test.
    dashboard->first_use_panel()->action_button()->click();
    EXPECT_EQ(active_cases(), "1");
    EXPECT_FALSE(dashboard->first_use_panel()->isVisibleTo(dashboard));
}

}  // namespace
