/*
 * Tests the main window on a freshly initialized database in a temporary data folder, without
 * running the startup sequence: the fixture fills the context by hand, swaps the desktop for a
 * recorder and counts SQL statements through an SQLite trace callback. The tests cover the window
 * frame, the fixed order of every menu entry, pages beyond the dashboard being built only on
 * demand, which pages read the database when shown, settings rows and help entries that go to the
 * desktop, and the once-per-window backup reminder on close. Two helpers flatten menus so their
 * texts can be compared as lists.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/beta_settings.h"
#include "app/dashboard.h"
#include "common/app_log.h"
#include "common/database.h"
#include "platform/desktop.h"
#include "records/schema.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"
#include "ui/settings_workspace.h"

namespace fs = std::filesystem;
using namespace qv::testing;
using qv::app::MainWindow;

namespace {

// Records each path or URL the window asks the desktop to open, in order, and returns `answer` so
// a test can make opening fail.
class RecordingDesktop final : public qv::platform::Desktop {
public:
    bool open_path(const fs::path& path) override {
        opened.push_back(path.string());
        return answer;
    }
    bool open_url(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
    std::vector<std::string> opened;
    bool answer = true;
};

// Trace callback for sqlite3_trace_v2: the context pointer is the int counter, each traced event
// adds one, the other arguments are ignored and 0 is returned.
int count_statements(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
}

class MainWindowTest : public AppDataTest {
protected:
    // The context is complete before MainWindow is built from it; the schema is created first so
    // the window's queries find their tables.
    MainWindowTest() {
        fs::create_directories(app_data());
        context.app_data_directory = app_data();
        context.beta_settings_file = app_data() / "beta_settings.json";
        context.db = qv::db::open_connection(app_data() / "pellamon.db");
        qv::schema::initialize_database(*context.db);
        context.prompts = &prompts;
        // The fixture keeps a raw pointer while the context takes ownership. context is declared
        // before window, so it is destroyed after the window and the recorder outlives every use
        // the window makes of it.
        auto desktop_owned = std::make_unique<RecordingDesktop>();
        desktop = desktop_owned.get();
        context.desktop = std::move(desktop_owned);
        window = std::make_unique<MainWindow>(context);
        window->finish_view_menu();
    }

    // Statements the shared connection runs while `action` runs.
    int statements_during(const std::function<void()>& action) {
        int counter = 0;
        // SQLITE_TRACE_STMT reports each statement as it starts. The trace is removed right after,
        // so statements outside the action are not counted and the callback never writes to this
        // local counter once it is gone.
        sqlite3_trace_v2(context.db->getHandle(), SQLITE_TRACE_STMT, count_statements, &counter);
        action();
        sqlite3_trace_v2(context.db->getHandle(), 0, nullptr, nullptr);
        return counter;
    }

    qv::app::AppContext context;
    qv::ui::ScriptedPrompts prompts;
    RecordingDesktop* desktop = nullptr;
    std::unique_ptr<MainWindow> window;
};

// The entries as the menu shows them: an escaped ampersand ("&&") is drawn as one.
QStringList menu_texts(QMenu* menu) {
    // Separators become "---" so their positions are compared as well.
    QStringList texts;
    for (QAction* action : menu->actions()) {
        // The text is copied because QString::replace changes the string in place.
        texts << (action->isSeparator() ? QString("---") : QString(action->text()).replace("&&", "&"));
    }
    return texts;
}

// Every entry of the menu and its submenus.
QList<QAction*> all_entries(QMenu* menu) {
    // Depth first: a submenu's own entry comes before the entries inside it.
    QList<QAction*> entries;
    for (QAction* action : menu->actions()) {
        entries << action;
        if (action->menu() != nullptr) {
            entries << all_entries(action->menu());
        }
    }
    return entries;
}

}  // namespace

TEST_F(MainWindowTest, FrameSidebarAndStatusBar) {
    EXPECT_EQ(window->objectName(), "quorvaneMainWindow");
    EXPECT_EQ(window->windowTitle(), "Quorvane - v5.0");
    EXPECT_EQ(window->minimumSize(), QSize(900, 560));
    EXPECT_EQ(window->size(), QSize(1280, 800));
    // Seven rows in WORKSPACES order; row 4 is Time Entries, the row the View menu test switches
    // to.
    ASSERT_EQ(window->sidebar()->count(), 7);
    EXPECT_EQ(window->sidebar()->item(4)->text(), "Time Entries");
    EXPECT_EQ(window->sidebar()->width(), 204);
    // The window opens on the dashboard alone; the other pages come when first needed.
    EXPECT_EQ(window->page_stack()->count(), 1);
    EXPECT_EQ(window->page_stack()->currentIndex(), 0);
    EXPECT_FALSE(window->pages_built());
    // build_pages adds the other six pages, from 1 to 7, while the dashboard stays current.
    window->build_pages();
    EXPECT_EQ(window->page_stack()->count(), 7);
    EXPECT_EQ(window->page_stack()->currentIndex(), 0);
    EXPECT_EQ(window->operation_status()->text(), "Ready");
    EXPECT_EQ(window->operation_status()->accessibleName(), "Application status");
    // Operations report names and error texts from the database here: never read as markup.
    EXPECT_EQ(window->operation_status()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->receiver_status()->text(), "Mobile receiver: stopped");
}

TEST_F(MainWindowTest, MenuBarHoldsEveryEntryInOrder) {
    const auto menus = window->menuBar()->actions();
    QStringList titles;
    for (QAction* menu : menus) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Tools", "Help"}));
    EXPECT_EQ(menu_texts(menus[0]->menu()), (QStringList{"Backup Data", "Restore Data", "---", "Exit"}));
    EXPECT_EQ(menu_texts(menus[1]->menu()), (QStringList{"Add Case", "Edit Selected Case", "Delete Selected Case"}));
    EXPECT_EQ(menu_texts(menus[2]->menu()), qv::app::WORKSPACES);
    EXPECT_EQ(menu_texts(menus[3]->menu()), (QStringList{"Communication Defaults", "Invoice Letterhead",
                                                         "E-Billing Settings", "Download / Update Mobile App",
                                                         "Mobile Sync / Pairing"}));
    EXPECT_EQ(menu_texts(menus[4]->menu()),
              (QStringList{"Guided Tour", "Guides", "---", "Sample Workflow", "Contact Support", "Check for Updates",
                           "Update Settings", "Repair Outlook Add-in", "Repair Outlook Add-in Installation",
                           "Outlook Add-in Diagnostics", "Export Support Package", "Export Diagnostic Report",
                           "Report Feedback", "Open Data Folder", "Open Invoices Folder", "Open Backups Folder",
                           "Open Logs Folder", "About"}));
    // actions()[1] of the Help menu is "Guides", the only submenu.
    EXPECT_EQ(menu_texts(menus[4]->menu()->actions()[1]->menu()),
              (QStringList{"Getting Started", "Set Up Outlook Add-in", "Set Up Mobile Capture", "Backup & Restore"}));
    // No entry carries a mnemonic: "Backup & Restore" shows its ampersand.
    for (QAction* menu : menus) {
        for (QAction* entry : all_entries(menu->menu())) {
            // QKeySequence::mnemonic finds a shortcut only from a single ampersand; "&&" yields
            // none, so "Backup & Restore" passes.
            EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty()) << entry->text().toStdString();
        }
    }
    // Entries of components that are not in this build are present but disabled; none is faked.
    EXPECT_FALSE(window->menu_action("Backup Data")->isEnabled());
    EXPECT_FALSE(window->menu_action("Check for Updates")->isEnabled());
    EXPECT_TRUE(window->menu_action("Add Case")->isEnabled());
    EXPECT_TRUE(window->menu_action("Open Logs Folder")->isEnabled());
    EXPECT_TRUE(window->menu_action("Communication Defaults")->isEnabled());
    EXPECT_TRUE(window->page_button("Open Communication Hub")->isEnabled());
    // In this bare window the intake button stays disabled; the started application enables it.
    EXPECT_FALSE(window->page_button("Open Mobile Intake")->isEnabled());
}

TEST_F(MainWindowTest, ViewMenuSwitchesThePageThroughTheSidebar) {
    // Inserted in reverse alphabetical order; the selector lists "Alpha" first, so it is ordered
    // by name, not by insertion.
    context.db->exec("INSERT INTO cases (name) VALUES ('Beta'), ('Alpha')");
    // No build_pages call here: the View entry moves the sidebar row, and the page is built when
    // first switched to.
    window->menu_action("View/Time Entries")->trigger();
    EXPECT_EQ(window->sidebar()->currentRow(), 4);
    EXPECT_EQ(window->page_stack()->currentIndex(), 4);
    // The Time Entries page reloaded its case selector from the database.
    auto* selector = window->page_stack()->currentWidget()->findChild<QComboBox*>();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(0), "Alpha");
}

TEST_F(MainWindowTest, SomePagesReadNothingWhenShown) {
    window->build_pages();
    // Rows 2, 3 and 6 must run no statement when selected, while returning to row 0 runs at least
    // one because the dashboard refreshes.
    for (int index : {2, 3, 6}) {
        EXPECT_EQ(statements_during([&] { window->sidebar()->setCurrentRow(index); }), 0)
            << qv::app::WORKSPACES[index].toStdString();
        EXPECT_EQ(window->page_stack()->currentIndex(), index);
    }
    EXPECT_GT(statements_during([&] { window->sidebar()->setCurrentRow(0); }), 0) << "the dashboard refreshes";
    // An index of -1 leaves the stack on the dashboard that is already current.
    window->switch_workspace(-1);
    EXPECT_EQ(window->page_stack()->currentIndex(), 0);
}

TEST_F(MainWindowTest, SettingsRowsOpenTheirActions) {
    auto* data_folder = window->settings_row("Open Data Folder");
    ASSERT_NE(data_folder, nullptr);
    data_folder->open_button()->click();
    ASSERT_EQ(desktop->opened.size(), 1u);
    // The data folder is opened as a plain path, equal to the fixture's app_data().
    EXPECT_EQ(desktop->opened[0], app_data().string());
    EXPECT_FALSE(window->settings_row("Backup Reminder")->open_button()->isEnabled());

    // With the desktop refusing, Contact Support falls back to a prompt naming the page to visit.
    desktop->answer = false;
    window->menu_action("Contact Support")->trigger();
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.last().title, "Contact Support");
    EXPECT_EQ(prompts.last().text,
              "The support page could not be opened. Visit quorvane.com/support in your browser.");
}

TEST_F(MainWindowTest, BackupReminderIsShownOnceAndNeverCancelsTheClose) {
    int reminders = 0;
    // Both hooks replace the real check and dialog; the reminder is due only when the settings
    // passed in enable it.
    window->hooks().backup_reminder_due = [](const nlohmann::json& settings) {
        return settings.value("backup_reminders_enabled", false);
    };
    window->hooks().show_backup_reminder = [&](QWidget* parent) {
        EXPECT_EQ(parent, window.get());
        ++reminders;
    };
    window->show();
    // close() still returns true after the reminder runs, so the reminder never cancels the close.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(reminders, 1);
    window->show();
    EXPECT_TRUE(window->close());
    // backup_reminder_shown latches after the first close, so showing and closing again does not
    // call the hook.
    EXPECT_EQ(reminders, 1) << "once per window";
    EXPECT_TRUE(window->backup_reminder_shown());
}

TEST_F(MainWindowTest, DashboardIsCurrentAndReadsItsCountsWhenRefreshed) {
    EXPECT_EQ(window->page_stack()->currentIndex(), 0);
    EXPECT_EQ(window->sidebar()->currentRow(), 0);
    // The dashboard already has its first button before any refresh.
    auto* first_use = window->dashboard()->findChild<QPushButton*>();
    ASSERT_NE(first_use, nullptr);
    context.db->exec("INSERT INTO cases (name) VALUES ('Only')");
    window->refresh_dashboard();
    bool found = false;
    for (auto* label : window->dashboard()->findChildren<QLabel*>()) {
        // The value label is found by its accessible name, since the dashboard holds many labels.
        if (label->accessibleName() == "Active Cases value") {
            EXPECT_EQ(label->text(), "1");
            found = true;
        }
    }
    EXPECT_TRUE(found);
}
