/*
 * Builds the Time Entries tab and fills it from rows the workspace window reads. The constructor
 * lays out the two hour totals, a table backed by a VectorTableModel of EntryRow (the row's values
 * plus the hours that passed the billable-hours check), an empty-state label and the buttons. It
 * also wires the buttons and table activation to signals, with the edit and delete signals
 * carrying the entry id. set_rows rechecks each row's hours, sums them and replaces the model's
 * rows, so the totals, the invalid ids and the table are all rebuilt from one list.
 */
#include "workspace/ui/case_time_entries_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/errors.h"
#include "invoicing/money_format.h"

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "workspace/ui/case_workspace_tab_parts.h"

namespace qv::case_workspace_tabs {

using namespace parts;

CaseTimeEntriesTab::CaseTimeEntriesTab(QWidget* parent) : QWidget(parent) {
    auto* layout = tab_layout(this);
    layout->addWidget(section_heading("Case Time Entries", this));

    auto* summary = new QHBoxLayout();
    total_ = new QLabel("Total recorded hours: 0.00", this);
    uninvoiced_ = new QLabel("Uninvoiced hours: 0.00", this);
    for (QLabel* label : {total_, uninvoiced_}) {
        label->setTextFormat(Qt::PlainText);
        summary->addWidget(label);
    }
    summary->addStretch(1);
    layout->addLayout(summary);

    const QStringList headers{"ID", "Date", "Type", "Hours", "Memo", "Invoice Status", "Invoice #", "Invoice ID"};
    model_ = new record_table::VectorTableModel<EntryRow>(
        headers, [](const EntryRow& row) { return id_of(row.values); },
        [](const EntryRow& row, int column) {
            // Every column but Hours shows its stored value as text. Hours shows the checked value
            // through format_hours, or INVALID_HOURS_TEXT when the check failed, so a stored value
            // that failed is never shown as a number.
            if (column != HOURS) {
                return cell_text(row.values.value(column));
            }
            return row.hours ? QString::fromStdString(money_format::format_hours(*row.hours))
                             : QString::fromUtf8(INVALID_HOURS_TEXT);
        },
        [](const EntryRow& row, int column, int role) -> QVariant {
            // The hours column is narrow: the full marking is on the cell's tooltip.
            if (role == Qt::ToolTipRole && column == HOURS && !row.hours) {
                return QString::fromUtf8(INVALID_HOURS_TEXT);
            }
            return {};
        },
        this);
    table_ =
        make_table({headers,
                    "Case time entries",
                    "Case-scoped time entries. Use arrow keys to move and Enter to edit the selected entry.",
                    MEMO,
                    {{DATE, 100}, {TYPE, 110}, {HOURS, 75}, {INVOICE_STATUS, 105}, {INVOICE_NUMBER, 105}},
                    {ID, INVOICE_ID}},
                   model_, this);
    layout->addWidget(table_, 1);
    empty_ = empty_state("No time entries have been recorded for this case.", this);
    layout->addWidget(empty_, 1);

    auto* buttons = new QHBoxLayout();
    add_ = ui_theme::mark_primary_action(button("Add Time Entry", this, buttons));
    edit_ = button("Edit Selected", this, buttons);
    delete_ = ui_theme::mark_destructive_action(button("Delete Selected", this, buttons));
    refresh_ = button("Refresh", this, buttons);
    billing_ = button("Open Billing", this, buttons);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, &CaseTimeEntriesTab::add_requested);
    connect(edit_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseTimeEntriesTab::edit_requested); });
    // Pressing Enter on a row, as the table's description tells the user, sends the same edit
    // request as Edit Selected, using the activated row's id instead of the selection.
    connect(table_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const auto id = activated_id(table_, index)) {
            Q_EMIT edit_requested(*id);
        }
    });
    connect(delete_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseTimeEntriesTab::delete_requested); });
    connect(refresh_, &QPushButton::clicked, this, &CaseTimeEntriesTab::refresh_requested);
    connect(billing_, &QPushButton::clicked, this, &CaseTimeEntriesTab::billing_requested);
    // The empty state is shown at first, since there are no rows until set_rows runs.
    show_rows_or_empty_state(table_, empty_, false);
}

void CaseTimeEntriesTab::set_rows(const std::vector<TabRow>& rows) {
    Decimal total;
    Decimal uninvoiced;
    // The invalid ids are rebuilt on each call, so they describe only the latest rows.
    invalid_entry_ids_.clear();
    std::vector<EntryRow> shown;
    shown.reserve(rows.size());
    for (const TabRow& row : rows) {
        // A row whose stored hours fail the check throws ValidationError. It is still listed, with
        // hours empty, but adds nothing to either total.
        try {
            const Decimal hours = workflow_validation::validated_billable_hours_decimal(
                numeric_input_of(row.value(HOURS)), "Stored hours");
            shown.push_back({row, hours});
            total += hours;
            // Uninvoiced means no invoice id. For example, an invoiced 1.50 h entry and a 2.25 h
            // entry with no invoice give a total of 3.75 and uninvoiced hours of 2.25.
            if (is_empty_value(row.value(INVOICE_ID))) {
                uninvoiced += hours;
            }
        } catch (const ValidationError&) {
            invalid_entry_ids_.push_back(row.value(ID).toLongLong());
            shown.push_back({row, std::nullopt});
        }
    }
    model_->set_rows(std::move(shown));
    hide_columns(table_, {ID, INVOICE_ID});
    total_->setText("Total recorded hours: " + QString::fromStdString(money_format::format_hours(total)));
    uninvoiced_->setText("Uninvoiced hours: " +
                         QString::fromStdString(money_format::format_hours(uninvoiced)));
    // The empty state follows the input rows, not the valid ones, so a case whose entries all fail
    // the check still shows the table.
    show_rows_or_empty_state(table_, empty_, !rows.empty());
}

std::optional<long long> CaseTimeEntriesTab::selected_id() const {
    return table_->selected_id();
}

// Takes a pointer to one of the id-carrying signals so that Edit and Delete share the selection
// check. When nothing is selected, no signal is emitted.
void CaseTimeEntriesTab::emit_for_selection(void (CaseTimeEntriesTab::*signal)(qlonglong)) {
    if (const auto id = selected_id()) {
        Q_EMIT(this->*signal)(*id);
    }
}

}  // namespace qv::case_workspace_tabs
