#include "workspace/ui/case_workspace_window.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <QVBoxLayout>

#include "common/app_log.h"
#include "common/constants.h"
#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_framework.h"
#include "exports/ui/ebilling_dialogs.h"
#include "invoicing/ui/invoices_workspace.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "workspace/case_workspace_rows.h"
#include "workspace/ui/case_invoice_flow.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"

namespace qv::case_workspace_window {

using case_workspace_tabs::numeric_variant;
using case_workspace_tabs::TabRow;

namespace {

constexpr char NO_VALUE[] = "\u2014";

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QVariant optional_value(const std::optional<std::string>& text) {
    return text ? QVariant(qs(*text)) : QVariant();
}
QVariant optional_value(const std::optional<long long>& id) {
    return id ? QVariant(static_cast<qlonglong>(*id)) : QVariant();
}

QString base_title() {
    return "Case Workspace " + qs(APP_VERSION);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

const std::vector<std::pair<std::string, QString>> CaseWorkspaceWindow::OVERVIEW_FIELDS = {
    {"name", "Case Name:"},         {"client_name", "Client Name:"},     {"attorney_name", "Attorney Name:"},
    {"law_firm_name", "Law Firm:"}, {"docket_number", "Docket Number:"}, {"case_start_date", "Case Started:"},
};

CaseWorkspaceWindow::CaseWorkspaceWindow(CaseWorkspaceContext& context, long long case_id, QWidget* parent)
    : QDialog(parent), context_(context), case_id_(case_id) {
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
    communications_tab_ = new case_workspace_tabs::CaseCommunicationsTab(tabs_);
    time_entries_tab_ = new case_workspace_tabs::CaseTimeEntriesTab(tabs_);
    billing_tab_ = new case_workspace_tabs::CaseBillingTab(tabs_);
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

    tab_change_ = connect(tabs_, &QTabWidget::currentChanged, this, &CaseWorkspaceWindow::tab_changed);
    constructed_ = true;
    refresh_case(false);
    ui_accessibility::apply_accessibility_defaults(this);
    // A dialog presses its default button on an Enter that a table passes on after activating a
    // row; in this window Enter only ever means the row.
    for (auto* button : findChildren<QPushButton*>()) {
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
    connect(refresh_, &QPushButton::clicked, this, [this]() { refresh_case(); });
    return page;
}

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
    connect(c, &CaseCommunicationsTab::create_time_entry, this,
            &CaseWorkspaceWindow::open_case_communication);
    connect(c, &CaseCommunicationsTab::mark_ignored, this, &CaseWorkspaceWindow::ignore_case_communication);
    connect(c, &CaseCommunicationsTab::refresh_requested, this, [this]() {
        if (can_refresh()) {
            refresh_communications();
        }
    });
    connect(c, &CaseCommunicationsTab::open_hub_requested, this, [this]() {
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

template <class Action>
void CaseWorkspaceWindow::reported(const char* operation_code, Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (...) {
        if (!context_.report_unexpected) {
            throw;
        }
        context_.report_unexpected(operation_code);
    }
}

bool CaseWorkspaceWindow::can_refresh() const {
    return constructed_ && !closing_;
}

void CaseWorkspaceWindow::tab_changed(int index) {
    if (can_refresh()) {
        refresh_active_tab(index);
    }
}

bool CaseWorkspaceWindow::refresh_case(bool refresh_all) {
    if (!can_refresh()) {
        context_.registry.discard(case_id_, this);
        return false;
    }
    reported(CASE_WORKSPACE_REFRESH, [&]() {
        const auto record = cases::get_case_record(context_.page.db, case_id_);
        show_case(record);
        if (!record) {
            // Nothing of a deleted case is shown, whatever rows still point at its id.
            communications_tab_->set_rows({});
            time_entries_tab_->set_rows({});
            billing_tab_->set_rows({}, Decimal());
            return;
        }
        if (refresh_all) {
            refresh_workspace_tabs();
        } else {
            refresh_active_tab();
        }
    });
    return true;
}

void CaseWorkspaceWindow::show_case(const std::optional<cases::CaseRecord>& record) {
    if (!record) {
        setWindowTitle(base_title() + " \u2014 Case Not Found");
        header_->setText("Case no longer available");
        sub_header_->setText("This case was deleted or is no longer available.");
        for (auto& [key, label] : overview_values_) {
            label->setText(NO_VALUE);
        }
        notes_->clear();
        edit_case_->setEnabled(false);
        return;
    }
    setWindowTitle(base_title() + " \u2014 " + qs(record->name));
    header_->setText(qs(record->name));
    const bool has_client = record->client_name && !record->client_name->empty();
    sub_header_->setText(has_client ? "Client: " + qs(*record->client_name) : QString());
    const std::map<std::string, std::optional<std::string>> values = {
        {"name", record->name},
        {"client_name", record->client_name},
        {"attorney_name", record->attorney_name},
        {"law_firm_name", record->law_firm_name},
        {"docket_number", record->docket_number},
        {"case_start_date", record->case_start_date},
    };
    for (auto& [key, label] : overview_values_) {
        const auto& value = values.at(key);
        label->setText(value && !value->empty() ? qs(*value) : QString(NO_VALUE));
    }
    notes_->setPlainText(qs(record->case_notes.value_or("")));
    edit_case_->setEnabled(true);
}

bool CaseWorkspaceWindow::refresh_active_tab(std::optional<int> index) {
    if (!can_refresh()) {
        return false;
    }
    switch (index.value_or(tabs_->currentIndex())) {
        case COMMUNICATIONS:
            reported(CASE_WORKSPACE_REFRESH, [this]() { refresh_communications(); });
            break;
        case TIME_ENTRIES:
            reported(CASE_WORKSPACE_REFRESH, [this]() { refresh_time_entries(); });
            break;
        case BILLING:
            refresh_billing();
            break;
        default:
            break;
    }
    return true;
}

bool CaseWorkspaceWindow::refresh_workspace_tabs() {
    if (!can_refresh()) {
        return false;
    }
    reported(CASE_WORKSPACE_REFRESH, [this]() {
        refresh_communications();
        refresh_time_entries();
    });
    refresh_billing();
    return true;
}

void CaseWorkspaceWindow::refresh_communications() {
    std::vector<TabRow> rows;
    for (const auto& row : case_workspace_rows::case_communication_rows(context_.page.db, case_id_)) {
        rows.push_back({static_cast<qlonglong>(row.id), optional_value(row.timestamp), qs(row.source),
                        optional_value(row.direction), optional_value(row.contact), optional_value(row.memo),
                        numeric_variant(row.duration), qs(row.billing_status), qs(row.review_status)});
    }
    communications_tab_->set_rows(rows);
}

void CaseWorkspaceWindow::refresh_time_entries() {
    std::vector<TabRow> rows;
    for (const auto& row : case_workspace_rows::case_time_entry_rows(context_.page.db, case_id_)) {
        rows.push_back({static_cast<qlonglong>(row.id), qs(row.date), qs(row.type),
                        numeric_variant(row.hours), optional_value(row.memo), qs(row.invoice_status),
                        optional_value(row.invoice_number), optional_value(row.invoice_id)});
    }
    time_entries_tab_->set_rows(rows);
}

void CaseWorkspaceWindow::refresh_billing() {
    if (!can_refresh()) {
        return;
    }
    reported(CASE_WORKSPACE_BILLING_OPEN, [this]() {
        const auto billing = case_workspace_rows::case_billing_data(context_.page.db, case_id_);
        std::vector<TabRow> rows;
        for (const auto& invoice : billing.invoices) {
            rows.push_back({static_cast<qlonglong>(invoice.id), qs(invoice.invoice_number),
                            qs(invoice.created_date), qs(invoice.pdf_filename), qs(invoice.shown_total),
                            qs(invoice.status), qs(invoice.pdf_path)});
        }
        billing_tab_->set_rows(rows, billing.uninvoiced_hours);
        if (billing.has_invalid_values()) {
            queue_billing_warning(case_workspace_rows::billing_warning_text(billing),
                                  case_workspace_rows::billing_warning_log_line(billing));
        }
    });
}

void CaseWorkspaceWindow::queue_billing_warning(const std::string& text, const std::string& log_line) {
    // A modal box inside a refresh would run a nested event loop while a tab change is still being
    // handled, so the warning waits for the event loop; the same values are not warned about twice.
    if (billing_warning_queued_ || text == last_billing_warning_) {
        return;
    }
    billing_warning_queued_ = true;
    last_billing_warning_ = text;
    if (context_.logger != nullptr) {
        context_.logger->warning(log_line);
    }
    QMetaObject::invokeMethod(
        this,
        [this, text]() {
            billing_warning_queued_ = false;
            if (can_refresh()) {
                context_.page.prompts.warning(this, "Invalid Stored Billing Value", qs(text));
            }
        },
        Qt::QueuedConnection);
}

OnSaved CaseWorkspaceWindow::refresh_later() {
    QPointer<CaseWorkspaceWindow> self(this);
    return [self]() {
        if (self) {
            self->refresh_workspace_tabs();
        }
    };
}

void CaseWorkspaceWindow::edit_current_case() {
    if (!can_refresh() || !context_.edit_case) {
        return;
    }
    QPointer<CaseWorkspaceWindow> self(this);
    context_.edit_case(case_id_, this, [self]() {
        if (self) {
            self->refresh_case();
        }
    });
}

bool CaseWorkspaceWindow::communication_belongs_here(long long communication_id) {
    const auto communication =
        communication_framework::get_communication_by_id(context_.page.db, communication_id);
    if (!communication || communication->linked_case_id != case_id_) {
        context_.page.prompts.information(this, "Communication", NOT_LINKED_TO_CASE);
        return false;
    }
    return true;
}

void CaseWorkspaceWindow::open_case_communication(long long communication_id) {
    if (!can_refresh()) {
        return;
    }
    if (!communication_belongs_here(communication_id)) {
        if (can_refresh()) {
            reported(CASE_WORKSPACE_REFRESH, [this]() { refresh_communications(); });
        }
        return;
    }
    if (context_.open_communication) {
        context_.open_communication(communication_id, this, refresh_later());
    }
}

void CaseWorkspaceWindow::ignore_case_communication(long long communication_id) {
    if (!can_refresh() || !communication_belongs_here(communication_id)) {
        return;
    }
    QPointer<CaseWorkspaceWindow> self(this);
    if (!context_.page.prompts.question(this, "Mark Ignored", "Mark this communication ignored?", false) ||
        !self) {
        return;
    }
    try {
        db::Transaction transaction(context_.page.db);
        communication_framework::update_communication_billing_status(context_.page.db, communication_id,
                                                                     "ignored");
        transaction.commit();
    } catch (const SQLite::Exception&) {
        context_.page.prompts.warning(this, "Communication", "The communication could not be updated.");
        return;
    } catch (const DatabaseError&) {
        context_.page.prompts.warning(this, "Communication", "The communication could not be updated.");
        return;
    } catch (const ValidationError&) {
        context_.page.prompts.warning(this, "Communication", "The communication could not be updated.");
        return;
    }
    refresh_workspace_tabs();
}

void CaseWorkspaceWindow::add_case_time_entry() {
    if (can_refresh() && context_.add_time_entry) {
        context_.add_time_entry(case_id_, this, refresh_later());
    }
}

void CaseWorkspaceWindow::edit_case_time_entry(long long entry_id) {
    if (can_refresh() && context_.edit_time_entry) {
        context_.edit_time_entry(entry_id, case_id_, this, refresh_later());
    }
}

void CaseWorkspaceWindow::delete_case_time_entry(long long entry_id) {
    if (can_refresh() && context_.delete_time_entry) {
        context_.delete_time_entry(entry_id, case_id_, this, refresh_later());
    }
}

void CaseWorkspaceWindow::create_case_invoice() {
    if (!can_refresh()) {
        return;
    }
    case_invoice_flow::create_case_invoice(context_, case_id_, this, refresh_later());
}

void CaseWorkspaceWindow::open_invoice_pdf_by_id(long long invoice_id) {
    if (can_refresh()) {
        invoicing_ui::open_invoice_pdf_by_id(context_.page, context_.desktop, invoice_id, case_id_, this);
    }
}

void CaseWorkspaceWindow::reject() {
    close();
}

void CaseWorkspaceWindow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    disconnect(tab_change_);
    context_.registry.discard(case_id_, this);
    event->accept();
}

// ---- Opening ---------------------------------------------------------------------------------

void open_case_workspace_by_id(CaseWorkspaceContext& context, long long case_id, const QString& case_name) {
    QWidget* main_window = context.page.main_window ? context.page.main_window() : nullptr;
    try {
        const auto record = cases::get_case_record(context.page.db, case_id);
        if (!record) {
            context.page.prompts.information(main_window, "View Case", "The selected case no longer exists.");
            return;
        }
        const QString name = case_name.isEmpty() ? qs(record->name) : case_name;
        if (CaseWorkspaceWindow* live = context.registry.get_valid(case_id)) {
            live->refresh_case();
            if (live->isMinimized()) {
                live->showNormal();
            } else {
                live->show();
            }
            live->raise();
            live->activateWindow();
            return;
        }
        auto* window = new CaseWorkspaceWindow(context, case_id, main_window);
        context.registry.register_workspace(case_id, window);
        window->show();
        if (context.page.set_status) {
            context.page.set_status("Opened Case Workspace: " + name);
        }
    } catch (...) {
        if (!context.report_unexpected) {
            throw;
        }
        context.report_unexpected(CASE_WORKSPACE_OPEN);
    }
}

void open_case_workspace(CaseWorkspaceContext& context, const std::optional<long long>& selected_case_id,
                         const QString& selected_case_name) {
    if (!selected_case_id) {
        if (context.page.set_status) {
            context.page.set_status("Select a case to view its workspace.");
        }
        context.page.prompts.information(context.page.main_window ? context.page.main_window() : nullptr,
                                         "View Case", "Select a case before opening Case Workspace.");
        return;
    }
    open_case_workspace_by_id(context, *selected_case_id, selected_case_name);
}

}  // namespace qv::case_workspace_window
