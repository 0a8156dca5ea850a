/*
 * Builds the Billing tab's widgets once: a summary label, an invoice table whose ID and PDF path
 * columns are hidden, an empty-state label and three buttons. The buttons and row activation only
 * emit signals; set_rows is how the owner pushes in each reload of rows and uninvoiced hours.
 */
#include "workspace/ui/case_billing_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "invoicing/money_format.h"

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "workspace/ui/case_workspace_tab_parts.h"

namespace qv::case_workspace_tabs {

using namespace parts;

CaseBillingTab::CaseBillingTab(QWidget* parent) : QWidget(parent) {
    auto* layout = tab_layout(this);
    layout->addWidget(section_heading("Case Billing", this));
    summary_ = new QLabel("Uninvoiced time: 0.00 hours", this);
    summary_->setTextFormat(Qt::PlainText);
    layout->addWidget(summary_);

    // The header order must match the Column enum, since columns are addressed by those indexes.
    const QStringList headers{"ID", "Invoice #", "Date", "Filename", "Total", "Status", "PDF Path"};
    model_ = value_model(headers, this);
    table_ =
        make_table({headers,
                    "Case invoice history",
                    "Permanent case invoice snapshots. Use arrow keys to move and Enter to open the PDF.",
                    FILENAME,
                    {{INVOICE_NUMBER, 120}, {DATE, 100}, {TOTAL, 100}, {STATUS, 95}},
                    {ID, PDF_PATH}},
                   model_, this);
    layout->addWidget(table_, 1);
    empty_ = empty_state("No invoices have been created for this case.", this);
    layout->addWidget(empty_, 1);

    auto* buttons = new QHBoxLayout();
    create_ = ui_theme::mark_primary_action(button("Create Invoice", this, buttons));
    open_pdf_ = button("Open PDF", this, buttons);
    refresh_ = button("Refresh", this, buttons);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The Open PDF button and row activation emit the same signal. Nothing is emitted without a
    // selected or activated id.
    auto open_current = [this]() {
        if (const auto id = selected_id()) {
            Q_EMIT open_pdf_requested(*id);
        }
    };
    connect(create_, &QPushButton::clicked, this, &CaseBillingTab::create_requested);
    connect(open_pdf_, &QPushButton::clicked, this, open_current);
    connect(table_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const auto id = activated_id(table_, index)) {
            Q_EMIT open_pdf_requested(*id);
        }
    });
    connect(refresh_, &QPushButton::clicked, this, &CaseBillingTab::refresh_requested);
    // Until the first set_rows, the empty-state label shows in place of the table.
    show_rows_or_empty_state(table_, empty_, false);
}

void CaseBillingTab::set_rows(const std::vector<TabRow>& rows, const Decimal& uninvoiced_hours) {
    model_->set_rows(rows);
    // Hidden again after each reload of the model.
    hide_columns(table_, {ID, PDF_PATH});
    // The hours are formatted by money_format::format_hours; the label starts at 0.00 until the
    // first call.
    summary_->setText("Uninvoiced time: " +
                      QString::fromStdString(money_format::format_hours(uninvoiced_hours)) + " hours");
    // An empty row list switches to the empty-state label; the summary is updated either way.
    show_rows_or_empty_state(table_, empty_, !rows.empty());
}

std::optional<long long> CaseBillingTab::selected_id() const {
    return table_->selected_id();
}

}  // namespace qv::case_workspace_tabs
