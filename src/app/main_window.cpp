/*
 * Builds and runs the application's single top-level window. The constructor creates the menu bar,
 * header, sidebar, dashboard page and status bar. The six other pages are built once, lazily, by
 * build_pages(): every accessor that needs a page calls it, and so does switch_workspace. Actions
 * queued with when_pages_built() run right after that build. Menu entries, page buttons and
 * Settings rows are kept in maps by their text; those created without an action stay disabled
 * until another component looks them up and connects them. One PageContext is shared by every page
 * and sends its status text to the status bar's left label.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <SQLiteCpp/Database.h>
#include <exception>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/beta_settings.h"
#include "app/dashboard.h"
#include "common/app_paths.h"
#include "common/path_text.h"
#include "common/stack_trace.h"
#include "communications/ui/communication_defaults_dialog.h"
#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "exports/ui/ebilling_dialogs.h"
#include "records/ui/dialog_runner.h"
#include "common/constants.h"
#include "invoicing/ui/invoice_letterhead_dialog.h"
#include "invoicing/ui/invoices_workspace.h"
#include "platform/desktop.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "support/support_actions.h"
#include "ui/page_context.h"
#include "ui/page_heading.h"
#include "ui/prompts.h"
#include "ui/settings_workspace.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "ui/unexpected_error.h"
#include "updates/ui/update_flow.h"

namespace qv::app {

namespace {

// Passes the length explicitly, so the view does not need to end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

// page_context_ is created first because every page builder takes it; its status callback writes
// to operation_status_, which exists only after build_status_bar() below.
MainWindow::MainWindow(AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
    // Holds the application's database and prompts, a status callback routed to set_status, and a
    // getter that returns this window.
    page_context_ = std::make_unique<ui::PageContext>(ui::PageContext{
        *context_.db, *context_.prompts, [this](const QString& text) { set_status(text); },
        [this]() -> QWidget* { return this; }});

    setObjectName("quorvaneMainWindow");
    setWindowTitle(qs(APP_NAME) + " - " + qs(APP_VERSION));
    const QString icon = path_text::to_qstring(app_paths::brand_icon_path());
    // The icon is set only when its file exists on disk; otherwise the window keeps the default
    // icon.
    if (QFileInfo::exists(icon)) {
        setWindowIcon(QIcon(icon));
    }
    setMinimumSize(900, 560);
    resize(1280, 800);
    workspace_pages_.clear();
    backup_reminder_shown_ = false;

    // Must run before connect_update_entries(), which finds its entries by text through
    // menu_action() and enables them.
    build_menu_bar();

    // Every widget is created where it stays, so that the style sheet styles it once.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(12);
    // Added before the body layout, so the header sits above the sidebar and pages.
    build_header(layout);

    auto* body = new QHBoxLayout();
    body->setSpacing(20);
    // build_sidebar() parents the list to centralWidget(), so it has to follow setCentralWidget().
    build_sidebar();
    body->addWidget(sidebar_);
    pages_ = new QStackedWidget(central);
    // Stretch 1 gives the page stack all the width left beside the fixed-width sidebar.
    body->addWidget(pages_, 1);
    layout->addLayout(body, 1);

    // Each page is created inside the stack: moving a finished page under a styled window would
    // style all its widgets again.
    QWidget* dashboard = build_dashboard_workspace();
    // The dashboard is index 0, matching DASHBOARD, in both workspace_pages_ and the stack; the
    // pages added later by build_pages() follow it in the same order.
    workspace_pages_.push_back(dashboard);
    pages_->addWidget(dashboard);
    build_status_bar();
    connect_update_entries();

    // The dashboard is current from the start; its counts are read by the first refresh_dashboard(),
    // which the start-up runs once the window has painted.
    sidebar_->setCurrentRow(DASHBOARD);
    pages_->setCurrentIndex(DASHBOARD);
    // Connected only after the initial row is set, so setting row 0 does not call
    // switch_workspace(), and the other pages are not built while the window is being constructed.
    connect(sidebar_, &QListWidget::currentRowChanged, this, &MainWindow::switch_workspace);
    ui_accessibility::apply_accessibility_defaults(this);
    sidebar_->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::build_pages() {
    // Also returns while the state is Building, so a builder that reaches an accessor does not
    // start a second, nested build.
    if (pages_state_ != PagesState::NotBuilt) {
        return;
    }
    pages_state_ = PagesState::Building;
    // Built in workspace order after the dashboard, so a sidebar row index is a page index.
    std::vector<QWidget*> built;
    try {
        // The order must match WORKSPACES rows 1 to 6, because each page's stack index equals its
        // sidebar row. Cases comes before time entries because build_time_entries_workspace()
        // dereferences cases_.
        for (auto build : {&MainWindow::build_cases_workspace, &MainWindow::build_communication_workspace,
                           &MainWindow::build_mobile_intake_workspace, &MainWindow::build_time_entries_workspace,
                           &MainWindow::build_invoices_workspace, &MainWindow::build_settings_workspace}) {
            built.push_back((this->*build)());
        }
    } catch (...) {
        // Nothing half-built stays behind: the next call tries again.
        for (QWidget* page : built) {
            // The pages are parented to pages_ but not yet added to it. Deleting them removes them
            // from the widget tree, and the pointers below are reset so no accessor returns a
            // deleted widget.
            delete page;
        }
        hub_.reset();
        cases_ = nullptr;
        time_entries_ = nullptr;
        invoices_ = nullptr;
        settings_rows_.clear();
        page_buttons_.clear();  // every one of them is on these pages
        pages_state_ = PagesState::NotBuilt;
        throw;
    }
    // Pages join the stack only after all six builds have succeeded, which keeps the stack indices
    // aligned with the sidebar rows.
    for (QWidget* page : built) {
        workspace_pages_.push_back(page);
        pages_->addWidget(page);
        ui_accessibility::apply_accessibility_defaults(page);
    }
    pages_state_ = PagesState::Built;
    // Each waiting action runs, even after one that fails; the first failure is passed on.
    auto waiting = std::move(after_pages_built_);
    after_pages_built_.clear();
    std::exception_ptr failure;
    for (auto& action : waiting) {
        try {
            action();
        } catch (...) {
            // Only the first exception is kept; later failures are dropped once their action has
            // run.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void MainWindow::when_pages_built(std::function<void()> action) {
    // While a build is running the state is Building, not Built, so actions queued then still wait
    // and run at the end of that build.
    if (pages_built()) {
        action();
        return;
    }
    after_pages_built_.push_back(std::move(action));
}

const std::vector<QWidget*>& MainWindow::workspace_pages() {
    // Each accessor below builds the pages first and can therefore throw whatever a page builder
    // throws. Called during a build, it returns whatever pointer is set so far, which may be null.
    build_pages();
    return workspace_pages_;
}

records_ui::CasesWorkspace* MainWindow::cases_workspace() {
    build_pages();
    return cases_;
}

records_ui::TimeEntriesWorkspace* MainWindow::time_entries_workspace() {
    build_pages();
    return time_entries_;
}

communications_ui::CommunicationHub* MainWindow::communication_hub() {
    build_pages();
    return hub_.get();
}

invoicing_ui::InvoicesWorkspace* MainWindow::invoices_workspace() {
    build_pages();
    return invoices_;
}

// Needs build_status_bar() to have run; each operation reports through here via the page context.
void MainWindow::set_status(const QString& text) { operation_status_->setText(text); }

QAction* MainWindow::add_entry(QMenu* menu, const QString& text, std::function<void()> action) {
    // A menu reads "&" as a mnemonic marker; the entry shows the text as written.
    QAction* entry = menu->addAction(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    if (action) {
        connect(entry, &QAction::triggered, this, [action = std::move(action)]() { action(); });
    } else {
        // The component behind this entry connects and enables it.
        entry->setEnabled(false);
    }
    // Keyed by the text as written, so menu_action("Backup & Restore") finds the entry. A later
    // entry with the same text replaces the earlier one in the map.
    actions_[text] = entry;
    return entry;
}

QAction* MainWindow::menu_action(const QString& text) const {
    auto it = actions_.find(text);
    // Returns null for text that no entry was created with.
    return it == actions_.end() ? nullptr : it->second;
}

ui::SettingsSectionRow* MainWindow::settings_row(const QString& title) {
    // Builds the pages first, because the Settings rows exist only on the Settings page.
    build_pages();
    auto it = settings_rows_.find(title);
    return it == settings_rows_.end() ? nullptr : it->second;
}

void MainWindow::build_menu_bar() {
    QMenu* file = menuBar()->addMenu("File");
    // Entries given no action, such as the backup entries here, are created disabled for other
    // components to connect.
    add_entry(file, "Backup Data");
    add_entry(file, "Restore Data");
    file->addSeparator();
    add_entry(file, "Exit", [this]() { close(); });

    QMenu* edit = menuBar()->addMenu("Edit");
    // cases_workspace() builds the pages on first use, so the Edit entries work even before the
    // start-up has built them.
    add_entry(edit, "Add Case", [this]() { cases_workspace()->add_case(); });
    add_entry(edit, "Edit Selected Case", [this]() { cases_workspace()->edit_case(); });
    add_entry(edit, "Delete Selected Case", [this]() { cases_workspace()->delete_case(); });

    // Left empty here; finish_view_menu() fills it with one entry per workspace.
    view_menu_ = menuBar()->addMenu("View");

    QMenu* tools = menuBar()->addMenu("Tools");
    add_entry(tools, "Communication Defaults", [this]() { show_communication_defaults(); });
    add_entry(tools, "Invoice Letterhead", [this]() { show_invoice_settings(); });
    add_entry(tools, "E-Billing Settings",
              [this]() { exports_ui::show_ebilling_settings(*page_context_, this); });
    add_entry(tools, "Download / Update Mobile App");
    add_entry(tools, "Mobile Sync / Pairing");

    QMenu* help = menuBar()->addMenu("Help");
    add_entry(help, "Guided Tour");
    QMenu* guides = help->addMenu("Guides");
    for (const char* guide : {"Getting Started", "Set Up Outlook Add-in", "Set Up Mobile Capture", "Backup & Restore"}) {
        add_entry(guides, guide);
    }
    help->addSeparator();
    add_entry(help, "Sample Workflow");
    add_entry(help, "Contact Support",
              [this]() { support::open_support_page(*context_.desktop, *context_.prompts, this); });
    add_entry(help, "Check for Updates");
    add_entry(help, "Update Settings");
    add_entry(help, "Repair Outlook Add-in");
    add_entry(help, "Repair Outlook Add-in Installation");
    add_entry(help, "Outlook Add-in Diagnostics");
    add_entry(help, "Export Support Package");
    add_entry(help, "Export Diagnostic Report");
    add_entry(help, "Report Feedback");
    // Each entry gets its own closure holding the folder path by value. The paths are fixed from
    // app_data_directory when the menu is built.
    auto open_folder = [this](std::filesystem::path folder) {
        return [this, folder = std::move(folder)]() {
            support::open_local_folder(*context_.desktop, *context_.prompts, this, folder);
        };
    };
    add_entry(help, "Open Data Folder", open_folder(context_.app_data_directory));
    add_entry(help, "Open Invoices Folder", open_folder(context_.app_data_directory / "Invoices"));
    add_entry(help, "Open Backups Folder", open_folder(context_.app_data_directory / "Backups"));
    add_entry(help, "Open Logs Folder", open_folder(context_.app_data_directory / "Logs"));
    add_entry(help, "About");
}

void MainWindow::build_header(QVBoxLayout* layout) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    QWidget* parent = centralWidget();
    // Labels are parented to the central widget before being laid out, following the constructor's
    // rule about creating widgets where they stay.
    auto* title = new QLabel(qs(APP_NAME), parent);
    title->setObjectName("quorvaneAppTitle");
    auto* slogan = new QLabel(qs(APP_SLOGAN), parent);
    slogan->setObjectName("quorvaneSlogan");
    auto* version = new QLabel(qs(APP_VERSION), parent);
    version->setObjectName("quorvaneVersion");
    header->addWidget(title);
    header->addWidget(slogan);
    // The stretch pushes the version label to the right edge of the header.
    header->addStretch(1);
    header->addWidget(version);
    layout->addLayout(header);
}

void MainWindow::build_sidebar() {
    sidebar_ = new QListWidget(centralWidget());
    sidebar_->setObjectName("commandCenterSidebar");
    sidebar_->setFixedWidth(204);
    sidebar_->setSpacing(2);
    sidebar_->setAccessibleName("Command Center Navigation");
    sidebar_->setAccessibleDescription("Use Up and Down Arrow keys to switch between application workspaces.");
    // Rows come straight from WORKSPACES, so a row index is a WorkspaceIndex value.
    sidebar_->addItems(WORKSPACES);
}

QWidget* MainWindow::build_dashboard_workspace() {
    // In a short window the cards keep their height and the page scrolls.
    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName("dashboardScrollArea");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created where the scroll area puts it, so it is styled once.
    dashboard_ = new DashboardWidget(scroll->viewport());
    connect(dashboard_, &DashboardWidget::refresh_requested, this, &MainWindow::refresh_dashboard);
    // The dashboard stays on screen under the case dialog: its counts and first-use card follow.
    connect(dashboard_, &DashboardWidget::first_case_requested, this, [this]() {
        cases_workspace()->add_case();
        // refresh_dashboard() runs after add_case() returns, so the counts include a case added
        // through the dialog.
        refresh_dashboard();
    });
    scroll->setWidget(dashboard_);
    return scroll;
}

QWidget* MainWindow::build_cases_workspace() {
    // Parented to pages_ so it is styled once, like every page, and stays until build_pages() adds
    // it to the stack.
    cases_ = new records_ui::CasesWorkspace(*page_context_, pages_);
    return cases_;
}

QWidget* MainWindow::build_communication_workspace() {
    auto [page, layout] = ui::page_heading(
        "Communication Hub", "Review, filter, link, and bill captured communications using the existing Hub workflow.",
        pages_);
    auto* open = add_page_button(page, "Open Communication Hub", true);
    // The hub is owned through hub_ rather than placed on the page. Its reload callback
    // dereferences time_entries_, which is built later in build_pages(), so it must not fire
    // before the build has finished.
    hub_ = std::make_unique<communications_ui::CommunicationHub>(communications_ui::CommunicationsUiContext{
        *page_context_, records_ui::exec_dialog, [this](const std::string& code) { report_unexpected(code); },
        [this](long long case_id) { time_entries_->reload_entries_if_shown(case_id); }});
    // Enabled here, unlike add_page_button's default, because the hub it opens exists at this
    // point.
    open->setEnabled(true);
    connect(open, &QPushButton::clicked, this, [this]() { hub_->open_communication_hub(); });
    layout->addWidget(open, 0, Qt::AlignLeft);
    auto* note = new QLabel(
        "Captured communications wait for your review. Assign each item to a case, then explicitly create a time "
        "entry when appropriate. Capture never creates billable time automatically.",
        page);
    note->setWordWrap(true);
    ui_theme::mark_secondary_text(note);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

QWidget* MainWindow::build_mobile_intake_workspace() {
    auto [page, layout] =
        ui::page_heading("Mobile Intake", "Review mobile captures and manage secure phone synchronization.", pages_);
    auto* row = new QHBoxLayout();
    row->addWidget(add_page_button(page, "Open Mobile Intake", true));
    // Both buttons start disabled; other components find them through page_button() by this exact
    // text and connect them.
    row->addWidget(add_page_button(page, "Sync Phone / Pairing", false));
    row->addStretch(1);
    layout->addLayout(row);
    auto* note = new QLabel(
        "Mobile Intake preserves the existing pending/status filters, assignment review, capture behavior, QR "
        "pairing, signed sync, and device revocation controls.",
        page);
    note->setWordWrap(true);
    ui_theme::mark_secondary_text(note);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

QPushButton* MainWindow::add_page_button(QWidget* page, const QString& text, bool primary) {
    auto* button = new QPushButton(text, page);
    if (primary) {
        ui_theme::mark_primary_action(button);
    }
    // The component behind the button connects and enables it.
    button->setEnabled(false);
    // A second button with the same text replaces the first in the map, and only the newer one can
    // be found through page_button().
    page_buttons_[text] = button;
    return button;
}

QPushButton* MainWindow::page_button(const QString& text) {
    build_pages();
    auto it = page_buttons_.find(text);
    return it == page_buttons_.end() ? nullptr : it->second;
}

QWidget* MainWindow::build_time_entries_workspace() {
    // Dereferences cases_, so the cases page must already be built.
    time_entries_ = new records_ui::TimeEntriesWorkspace(*page_context_, *cases_, pages_);
    return time_entries_;
}

QWidget* MainWindow::build_invoices_workspace() {
    invoices_ = new invoicing_ui::InvoicesWorkspace(*page_context_, *context_.desktop,
                                                    [this](const std::string& code) { report_unexpected(code); },
                                                    pages_);
    // The case workspace enables this one through InvoicesWorkspace::set_open_case_handler.
    page_buttons_["Open Case Workspace"] = invoices_->open_case_button();
    return invoices_;
}

QWidget* MainWindow::build_settings_workspace() {
    auto [page, layout] =
        ui::page_heading("Settings", "Open existing tested settings and maintenance workflows.", pages_);
    auto* list = new ui::SettingsSectionList(page);
    struct Row {
        const char* title;
        const char* description;
        std::function<void()> action;
    };
    // A row with an empty action gets a disabled button, which a later component finds through
    // settings_row() by its title.
    const Row rows[] = {
        {"Communication Defaults", "Default time values for communication types.",
         [this]() { show_communication_defaults(); }},
        {"Invoice Letterhead", "Structured professional PDF letterhead.", [this]() { show_invoice_settings(); }},
        {"E-Billing Settings", "Law firm and timekeeper identifiers for LEDES invoice files.",
         [this]() { exports_ui::show_ebilling_settings(*page_context_, this); }},
        {"Update Settings", "Automatic startup update-check preference.", {}},
        {"Backup Reminder", "Configure the backup reminder interval.", {}},
        {"Mobile Sync / Paired Devices", "LAN receiver, QR pairing, and device revocation.", {}},
        {"Open Data Folder", "Application database, settings, invoices, backups, and logs.",
         [this]() {
             support::open_local_folder(*context_.desktop, *context_.prompts, this, context_.app_data_directory);
         }},
    };
    for (const auto& row : rows) {
        auto* section = list->add_section(row.title, row.description, row.action);
        // The component behind a row connects and enables its button.
        section->open_button()->setEnabled(static_cast<bool>(row.action));
        settings_rows_[row.title] = section;
    }
    layout->addWidget(list, 1);
    return page;
}

void MainWindow::build_status_bar() {
    operation_status_ = new QLabel("Ready", this);
    operation_status_->setObjectName("operationStatus");
    // Operations report case names, senders and database errors here: never read as markup.
    operation_status_->setTextFormat(Qt::PlainText);
    operation_status_->setAccessibleName("Application status");
    receiver_status_ = new QLabel("Mobile receiver: stopped", this);
    receiver_status_->setObjectName("receiverStatus");
    receiver_status_->setAccessibleName("Mobile receiver status");
    auto* version = new QLabel(qs(APP_VERSION), this);
    version->setAccessibleName("Application version");
    // Stretch 1 lets the operation label take the left side; the permanent labels stay at the
    // right.
    statusBar()->addWidget(operation_status_, 1);
    statusBar()->addPermanentWidget(receiver_status_);
    statusBar()->addPermanentWidget(version);
}

void MainWindow::connect_update_entries() {
    updates_ui::UpdateFlow* flow = context_.update_flow.get();
    // Without an update flow, the three update entries and the Settings row stay disabled.
    if (flow == nullptr) {
        return;
    }
    auto enable = [this](const QString& entry, std::function<void()> action) {
        QAction* item = menu_action(entry);
        // Assumes each named entry exists; all three are created in build_menu_bar() before this
        // runs.
        item->setEnabled(true);
        connect(item, &QAction::triggered, this, [action = std::move(action)]() { action(); });
    };
    enable("Check for Updates", [flow]() { flow->check_for_updates(true); });
    enable("Update Settings", [flow]() { flow->show_update_settings(); });
    enable("Download / Update Mobile App", [flow]() { flow->request_mobile_app_authorization(); });
    // Deferred because the Settings page may not exist yet; the row was created with no action, so
    // its button is disabled until this runs.
    when_pages_built([this, flow]() {
        ui::SettingsSectionRow* row = settings_row("Update Settings");
        row->open_button()->setEnabled(true);
        connect(row, &ui::SettingsSectionRow::open_requested, this, [flow]() { flow->show_update_settings(); });
    });
}

void MainWindow::report_unexpected(const std::string& operation_code) {
    if (context_.error_reporter == nullptr) {
        throw;  // not reported here: the application's event hook takes it
    }
    context_.error_reporter->report_current_exception(capture_stack(), operation_code);
}

void MainWindow::show_communication_defaults() {
    communications_ui::show_communication_defaults(*page_context_, this, records_ui::exec_dialog,
                                                   [this](const std::string& code) { report_unexpected(code); });
}

void MainWindow::show_invoice_settings() {
    invoicing_ui::show_invoice_settings(*page_context_, this, records_ui::exec_dialog,
                                        [this](const std::string& code) { report_unexpected(code); });
}

void MainWindow::switch_workspace(int index) {
    // QListWidget reports -1 when no row is current; out-of-range indices change nothing.
    if (index < 0 || index >= WORKSPACES.size()) {
        return;
    }
    build_pages();
    pages_->setCurrentIndex(index);
    // For example, row 4 is TIME_ENTRIES: that page is shown, then its entries are reloaded.
    switch (index) {
        case DASHBOARD:
            refresh_dashboard();
            break;
        case CASES:
            cases_->load_cases();
            break;
        case TIME_ENTRIES:
            time_entries_->refresh_time_entries();
            break;
        case INVOICES:
            invoices_->refresh_invoices();
            break;
        default:
            // The hub, intake and settings pages read nothing when shown.
            break;
    }
}

// Each entry selects the sidebar row, and the row change calls switch_workspace(). Calling this
// twice adds a second set of entries, and their map keys replace the first set.
void MainWindow::finish_view_menu() {
    for (int i = 0; i < WORKSPACES.size(); ++i) {
        QAction* entry = view_menu_->addAction(WORKSPACES[i]);
        connect(entry, &QAction::triggered, this, [this, i]() { sidebar_->setCurrentRow(i); });
        // The "View/" prefix keeps these keys apart from other menu entries with the same text.
        actions_["View/" + WORKSPACES[i]] = entry;
    }
}

void MainWindow::refresh_dashboard() {
    // An unset hook counts as the receiver not running.
    const bool running = hooks_.receiver_running ? hooks_.receiver_running() : false;
    app::refresh_dashboard(*dashboard_, *context_.db, running);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The settings are read from file on each close, so changes made during the session count.
    const auto settings = beta_settings::load_beta_settings(context_.beta_settings_file);
    if (!backup_reminder_shown_ && hooks_.backup_reminder_due && hooks_.backup_reminder_due(settings)) {
        // The flag is set before showing the reminder, even when no show hook is set, so the
        // reminder is considered at most once per window.
        backup_reminder_shown_ = true;
        if (hooks_.show_backup_reminder) {
            hooks_.show_backup_reminder(this);
        }
    }
    // Closing is never cancelled, whatever the reminder led to.
    event->accept();
}

}  // namespace qv::app
