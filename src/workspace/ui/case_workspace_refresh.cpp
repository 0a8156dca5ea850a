// Reading the case and its tabs into the case workspace window.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <map>

#include "common/app_log.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "workspace/case_workspace_rows.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_text.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::case_workspace_window {

using case_workspace_tabs::numeric_variant;
using case_workspace_tabs::TabRow;

namespace {

// An absent value becomes a null QVariant instead of empty text.
QVariant optional_value(const std::optional<std::string>& text) {
    return text ? QVariant(qs(*text)) : QVariant();
}
QVariant optional_value(const std::optional<long long>& id) {
    return id ? QVariant(static_cast<qlonglong>(*id)) : QVariant();
}

}  // namespace

// Once the window can no longer refresh, it is removed from the registry and false is returned.
// Otherwise the case is read inside reported under CASE_WORKSPACE_REFRESH, and true is returned.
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
        // With refresh_all every tab is read again; otherwise only the current tab is.
        if (refresh_all) {
            refresh_workspace_tabs();
        } else {
            refresh_active_tab();
        }
    });
    return true;
}

void CaseWorkspaceWindow::show_case(const std::optional<cases::CaseRecord>& record) {
    // For a missing case, every overview label shows NO_VALUE and Edit Case is disabled, so the
    // editor cannot be opened on a deleted case.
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
    // These keys must cover every key of overview_values_, because values.at throws
    // std::out_of_range for any key not listed here.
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
        // Missing and empty values both show NO_VALUE.
        label->setText(value && !value->empty() ? qs(*value) : QString(NO_VALUE));
    }
    notes_->setPlainText(qs(record->case_notes.value_or("")));
    edit_case_->setEnabled(true);
}

bool CaseWorkspaceWindow::refresh_active_tab(std::optional<int> index) {
    if (!can_refresh()) {
        return false;
    }
    // An explicit index is refreshed instead of the current tab. Billing is not wrapped here
    // because refresh_billing uses its own reported call under a different code.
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

// Communications and time entries share one lambda, so a throw in the first skips the second in
// that call. Billing runs on its own afterwards.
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
        // The values follow the Communications tab's column order. Optional fields become null
        // variants, and duration goes through numeric_variant.
        rows.push_back({static_cast<qlonglong>(row.id), optional_value(row.timestamp), qs(row.source),
                        optional_value(row.direction), optional_value(row.contact), optional_value(row.memo),
                        numeric_variant(row.duration), qs(row.billing_status), qs(row.review_status)});
    }
    communications_tab_->set_rows(rows);
}

void CaseWorkspaceWindow::refresh_time_entries() {
    std::vector<TabRow> rows;
    for (const auto& row : case_workspace_rows::case_time_entry_rows(context_.page.db, case_id_)) {
        // Eight values in the Time Entries tab's column order. Hours go through numeric_variant,
        // and the tab checks them again in set_rows.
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
    // Failures are reported under CASE_WORKSPACE_BILLING_OPEN, not the refresh code. The warning
    // is queued only after the rows are set, and only when the billing data holds invalid values.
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
    // The text is remembered when it is queued. Repeated refreshes with the same text queue
    // nothing, while different text warns again once no box is pending.
    billing_warning_queued_ = true;
    last_billing_warning_ = text;
    // The line is logged once, when the warning is queued. A null logger skips it.
    if (context_.logger != nullptr) {
        context_.logger->warning(log_line);
    }
    QMetaObject::invokeMethod(
        this,
        [this, text]() {
            // The flag is cleared before the box opens, so a refresh during the box's own event
            // loop can queue a different warning.
            billing_warning_queued_ = false;
            // The window may have started closing before the queued call ran; in that case no box
            // appears.
            if (can_refresh()) {
                context_.page.prompts.warning(this, "Invalid Stored Billing Value", qs(text));
            }
        },
        Qt::QueuedConnection);
}

}  // namespace qv::case_workspace_window
