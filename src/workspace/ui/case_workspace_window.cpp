/*
 * Builds the case workspace window: a heading, a client summary line, and a tab widget holding the
 * overview page, the three data tabs and three static text pages. The constructor creates the
 * widgets and wires each data tab's signals to the window's handlers through connect_tabs. It then
 * connects tab changes and sets constructed_ before the first refresh_case, so can_refresh admits
 * refreshes only from that point. closeEvent sets closing_, drops the tab-change connection and
 * removes the window from the registry; from then on the guarded refresh lambdas and tab_changed
 * do nothing. reject routes Esc through close, so the same path runs for Esc.
 */
#include "workspace/ui/case_workspace_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "exports/ui/ebilling_dialogs.h"
#include "ui/page_context.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_text.h"

namespace qv::case_workspace_window {

namespace {

// Plain text format makes a case name or memo that looks like HTML show literally instead of being
// rendered as rich text.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// build_overview makes one value label per entry, in this order, and stores it under the key.
// overview_value uses map::at, so a key not listed here throws std::out_of_range.
const std::vector<std::pair<std::string, QString>> CaseWorkspaceWindow::OVERVIEW_FIELDS = {
    {"name", "Case Name:"},         {"client_name", "Client Name:"},     {"attorney_name", "Attorney Name:"},
    {"law_firm_name", "Law Firm:"}, {"docket_number", "Docket Number:"}, {"case_start_date", "Case Started:"},
};

CaseWorkspaceWindow::CaseWorkspaceWindow(CaseWorkspaceContext& context, long long case_id, QWidget* parent)
    : QDialog(parent), context_(context), case_id_(case_id) {
    // Qt deletes the window once it is closed, so closeEvent must remove it from the registry
    // before that happens.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    setObjectName("caseWorkspaceWindow");
    setWindowTitle(base_title());
    setMinimumSize(720, 480);
    resize(980, 700);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));

    header_ = plain_label("Case Workspace", this);
    ui_theme::mark_page_heading(header_);
    ui_theme::apply_text_role(header_, ui_theme::PAGE_TITLE_POINTS, QFont::DemiBold);
    ui_accessibility::set_accessible(header_, "Case Workspace heading");
    sub_header_ = plain_label(QString(), this);
    ui_theme::mark_secondary_text(sub_header_);
    ui_accessibility::set_accessible(sub_header_, "Case client summary");
    layout->addWidget(header_);
    layout->addWidget(sub_header_);

    tabs_ = new QTabWidget(this);
    ui_accessibility::set_accessible(tabs_, "Case Workspace tabs",
                                     "Use Left and Right Arrow keys to move between case sections.");
    // These pointers must be set before connect_tabs runs, because that function connects their
    // signals.
    communications_tab_ = new case_workspace_tabs::CaseCommunicationsTab(tabs_);
    time_entries_tab_ = new case_workspace_tabs::CaseTimeEntriesTab(tabs_);
    billing_tab_ = new case_workspace_tabs::CaseBillingTab(tabs_);
    // The tabs are added in the order of the Tab enum, which is then used as an index:
    // setCurrentIndex(BILLING) selects index 3, the fourth tab added.
    tabs_->addTab(build_overview(), "Overview");
    tabs_->addTab(communications_tab_, "Communications");
    tabs_->addTab(time_entries_tab_, "Time Entries");
    tabs_->addTab(billing_tab_, "Billing");
    tabs_->addTab(build_placeholder("Documents",
                                    "Case documents and attachments will appear here in a future milestone."),
                  "Documents");
    tabs_->addTab(build_placeholder("Deadlines",
                                    "Case deadlines and court dates will appear here in a future milestone."),
                  "Deadlines");
    tabs_->addTab(
        build_placeholder("Contacts",
                          "Case contacts and related parties will appear here in a future milestone."),
        "Contacts");
    layout->addWidget(tabs_, 1);
    connect_tabs();

    // The connection is kept in tab_change_ so closeEvent can cut it. It is made after every
    // addTab, and tab_changed still refuses any change that happens before constructed_ is set.
    tab_change_ = connect(tabs_, &QTabWidget::currentChanged, this, &CaseWorkspaceWindow::tab_changed);
    constructed_ = true;
    // This call must come after constructed_ is set, because refresh_case returns false and does
    // nothing while can_refresh refuses.
    refresh_case(false);
    ui_accessibility::apply_accessibility_defaults(this);
    // A dialog presses its default button on an Enter that a table passes on after activating a
    // row; in this window Enter only ever means the row.
    for (auto* button : findChildren<QPushButton*>()) {
        // findChildren searches recursively, so this covers the overview buttons, the tab buttons
        // and the e-billing actions added in connect_tabs. A button created after this loop keeps
        // Qt's default.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

QWidget* CaseWorkspaceWindow::build_overview() {
    auto* page = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(ui_theme::SPACE_STANDARD);
    auto* form = new QFormLayout();
    for (const auto& [key, caption] : OVERVIEW_FIELDS) {
        // Each value shows NO_VALUE until the case is displayed.
        auto* value = plain_label(NO_VALUE, page);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* label = plain_label(caption, page);
        ui_accessibility::associate_label(label, value);
        form->addRow(label, value);
        overview_values_[key] = value;
    }
    layout->addLayout(form);
    auto* notes_label = plain_label("Case Notes:", page);
    notes_ = new QPlainTextEdit(page);
    notes_->setReadOnly(true);
    notes_->setMinimumHeight(180);
    ui_accessibility::set_accessible(notes_, "Case notes", "Read-only plain-text case notes.");
    // The buddy links the caption to the read-only editor.
    notes_label->setBuddy(notes_);
    layout->addWidget(notes_label);
    layout->addWidget(notes_, 1);
    auto* buttons = new QHBoxLayout();
    edit_case_ = new QPushButton("Edit Case", page);
    refresh_ = new QPushButton("Refresh", page);
    buttons->addWidget(edit_case_);
    buttons->addWidget(refresh_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(edit_case_, &QPushButton::clicked, this, &CaseWorkspaceWindow::edit_current_case);
    // A lambda is used because clicked(bool) connected directly would pass checked=false as
    // refresh_all. Through the lambda the button refreshes with the default, true.
    connect(refresh_, &QPushButton::clicked, this, [this]() { refresh_case(); });
    return page;
}

// Builds a static page with a section heading and one wrapped line; it wires no signals.
QWidget* CaseWorkspaceWindow::build_placeholder(const QString& title, const QString& text) {
    auto* page = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(ui_theme::SPACE_STANDARD);
    auto* heading = plain_label(title, page);
    ui_theme::mark_section_heading(heading);
    ui_theme::apply_text_role(heading, ui_theme::SECTION_TITLE_POINTS, QFont::DemiBold);
    auto* line = plain_label(text, page);
    line->setWordWrap(true);
    ui_theme::mark_secondary_text(line);
    layout->addWidget(heading);
    layout->addWidget(line);
    layout->addStretch(1);
    return page;
}

void CaseWorkspaceWindow::connect_tabs() {
    using namespace case_workspace_tabs;
    auto* c = communications_tab_;
    connect(c, &CaseCommunicationsTab::open_details, this, &CaseWorkspaceWindow::open_case_communication);
    // Creating a time entry from a communication goes to the same handler as opening its details.
    connect(c, &CaseCommunicationsTab::create_time_entry, this,
            &CaseWorkspaceWindow::open_case_communication);
    connect(c, &CaseCommunicationsTab::mark_ignored, this, &CaseWorkspaceWindow::ignore_case_communication);
    // Each refresh request is guarded, so a tab signal that arrives while the window is closing
    // starts no refresh.
    connect(c, &CaseCommunicationsTab::refresh_requested, this, [this]() {
        if (can_refresh()) {
            refresh_communications();
        }
    });
    connect(c, &CaseCommunicationsTab::open_hub_requested, this, [this]() {
        // open_hub can be empty; in that case the request is ignored.
        if (context_.open_hub) {
            context_.open_hub();
        }
    });
    auto* t = time_entries_tab_;
    connect(t, &CaseTimeEntriesTab::add_requested, this, &CaseWorkspaceWindow::add_case_time_entry);
    connect(t, &CaseTimeEntriesTab::edit_requested, this, &CaseWorkspaceWindow::edit_case_time_entry);
    connect(t, &CaseTimeEntriesTab::delete_requested, this, &CaseWorkspaceWindow::delete_case_time_entry);
    connect(t, &CaseTimeEntriesTab::refresh_requested, this, [this]() {
        if (can_refresh()) {
            refresh_time_entries();
        }
    });
    // Switching tabs emits currentChanged, and through tab_changed that refreshes the billing tab
    // when the guard allows.
    connect(t, &CaseTimeEntriesTab::billing_requested, this, [this]() { tabs_->setCurrentIndex(BILLING); });
    auto* b = billing_tab_;
    connect(b, &CaseBillingTab::create_requested, this, &CaseWorkspaceWindow::create_case_invoice);
    connect(b, &CaseBillingTab::open_pdf_requested, this, &CaseWorkspaceWindow::open_invoice_pdf_by_id);
    connect(b, &CaseBillingTab::refresh_requested, this, [this]() {
        if (can_refresh()) {
            refresh_billing();
        }
    });
    // E-billing: the selected invoice as a LEDES file, and this case's client identifiers.
    exports_ui::add_case_billing_actions(b, b->table(), CaseBillingTab::ID, context_.page, case_id_);
}

record_table::RecordTableView* CaseWorkspaceWindow::invoice_table() const {
    return billing_tab_->table();
}
bool CaseWorkspaceWindow::can_refresh() const {
    // Refreshes are allowed only between the end of construction and the start of closing.
    return constructed_ && !closing_;
}

void CaseWorkspaceWindow::tab_changed(int index) {
    if (can_refresh()) {
        refresh_active_tab(index);
    }
}
void CaseWorkspaceWindow::reject() {
    close();
}

void CaseWorkspaceWindow::closeEvent(QCloseEvent* event) {
    // closing_ is set first, so anything the rest of the close triggers is refused by can_refresh.
    closing_ = true;
    // Tab changes made while the window is torn down no longer reach tab_changed.
    disconnect(tab_change_);
    context_.registry.discard(case_id_, this);
    // Accepting the event lets the close go ahead, and with WA_DeleteOnClose the window is then
    // deleted.
    event->accept();
}

}  // namespace qv::case_workspace_window
