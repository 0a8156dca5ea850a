#include "invoicing/ui/invoices_workspace.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <system_error>

#include "common/errors.h"
#include "exports/ui/export_actions.h"
#include "invoicing/invoice_records.h"
#include "invoicing/money_format.h"
#include "common/path_text.h"
#include "platform/desktop.h"
#include "records/ui/operation_boundary.h"
#include "ui/page_context.h"
#include "ui/page_heading.h"
#include "ui/prompts.h"
#include "ui/table_performance.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::invoicing_ui {

namespace {

constexpr char BILLING_HISTORY_LOAD[] = "BILLING_HISTORY_LOAD";
const QStringList HEADERS = {"ID",     "Invoice Number", "Date",  "Case ID", "Case",
                             "Client", "Filename",       "Total", "Status",  "PDF Path"};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

bool is_pdf_file(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

InvoicesWorkspace::InvoicesWorkspace(ui::PageContext& context, platform::Desktop& desktop,
                                     std::function<void(const std::string&)> report_unexpected,
                                     QWidget* parent)
    : QWidget(parent),
      context_(context),
      desktop_(desktop),
      report_unexpected_(std::move(report_unexpected)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto [heading, layout] = ui::page_heading(
        "Invoices", "Global invoice history. Create invoices inside Case Workspace Billing.", this);
    outer->addWidget(heading);

    auto* search_row = new QHBoxLayout();
    search_ = new QLineEdit(heading);
    search_->setPlaceholderText("Search invoice number, case, client, filename, or status");
    ui_accessibility::set_accessible(search_, "Search invoice history");
    refresh_ = new QPushButton("Refresh", heading);
    search_row->addWidget(search_, 1);
    search_row->addWidget(refresh_);
    layout->addLayout(search_row);

    table_ = new QTableWidget(0, static_cast<int>(HEADERS.size()), heading);
    table_->setHorizontalHeaderLabels(HEADERS);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->setVisible(false);
    ui_accessibility::configure_accessible_table(
        table_, "Global invoice history",
        "Permanent invoice snapshots. Use arrow keys to move and Enter to open the PDF.");
    for (int hidden : {ID_COLUMN, CASE_ID_COLUMN, PDF_PATH_COLUMN}) {
        table_->setColumnHidden(hidden, true);
    }
    table_performance::configure_responsive_columns(table_, FILENAME_COLUMN,
                                                    {{NUMBER_COLUMN, 125},
                                                     {DATE_COLUMN, 100},
                                                     {CASE_COLUMN, 150},
                                                     {CLIENT_COLUMN, 140},
                                                     {TOTAL_COLUMN, 100},
                                                     {STATUS_COLUMN, 95}});
    layout->addWidget(table_, 1);

    count_ = new QLabel("0 invoices", heading);
    count_->setTextFormat(Qt::PlainText);
    ui_theme::mark_secondary_text(count_);
    ui_accessibility::set_accessible(count_, "Invoice search result count");
    layout->addWidget(count_);

    auto* actions = new QHBoxLayout();
    open_pdf_ = ui_theme::mark_primary_action(new QPushButton("Open PDF", heading));
    open_case_ = new QPushButton("Open Case Workspace", heading);
    // The case workspace connects this once it is part of the build.
    open_case_->setEnabled(false);
    actions->addWidget(open_pdf_);
    actions->addWidget(open_case_);
    actions->addStretch(1);
    // E-billing and spreadsheet exports of the selected invoice and of the rows shown.
    export_ledes_ = new QPushButton("Export LEDES…", heading);
    export_csv_ = new QPushButton("Export CSV…", heading);
    actions->addWidget(export_ledes_);
    actions->addWidget(export_csv_);
    layout->addLayout(actions);

    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DELAY_MS);
    connect(search_timer_, &QTimer::timeout, this, &InvoicesWorkspace::refresh_invoices);
    connect(search_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    connect(search_, &QLineEdit::returnPressed, this, &InvoicesWorkspace::refresh_invoices);
    connect(refresh_, &QPushButton::clicked, this, &InvoicesWorkspace::refresh_invoices);
    connect(table_, &QTableWidget::activated, this, &InvoicesWorkspace::open_global_invoice_pdf);
    connect(open_pdf_, &QPushButton::clicked, this, &InvoicesWorkspace::open_global_invoice_pdf);
    connect(open_case_, &QPushButton::clicked, this, &InvoicesWorkspace::open_global_invoice_case);
    connect(export_ledes_, &QPushButton::clicked, this, [this]() {
        exports_ui::export_invoice_ledes(context_, this, exports_ui::current_row_id(table_, ID_COLUMN));
    });
    connect(export_csv_, &QPushButton::clicked, this, [this]() {
        exports_ui::export_invoices_csv(context_, this, exports_ui::shown_row_ids(table_, ID_COLUMN));
    });
}

void InvoicesWorkspace::set_open_case_handler(std::function<void(long long)> handler) {
    open_case_handler_ = std::move(handler);
    open_case_->setEnabled(static_cast<bool>(open_case_handler_));
}

[[gnu::noinline]] void InvoicesWorkspace::refresh_invoices() {
    search_timer_->stop();
    try {
        records_ui::within_operation([this]() { fill_table(); });
    } catch (...) {
        if (!report_unexpected_) {
            throw;
        }
        report_unexpected_(BILLING_HISTORY_LOAD);
    }
}

void InvoicesWorkspace::fill_table() {
    const std::string search(workflow_validation::trim_whitespace(search_->text().toStdString()));
    const std::vector<invoicing::InvoiceListRow> rows = invoicing::search_invoices(context_.db, search);
    bool invalid_total = false;
    table_performance::table_population(table_, static_cast<int>(rows.size()), [&]() {
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const invoicing::InvoiceListRow& row = rows[static_cast<std::size_t>(r)];
            QString total;
            try {
                total = qs(money_format::format_money(
                    *workflow_validation::validated_currency(row.total, false, "Invoice total")));
            } catch (const ValidationError&) {
                total = "Invalid total";
                invalid_total = true;
            }
            const QString texts[] = {QString::number(row.id), qs(row.invoice_number),
                                     qs(row.created_date),    QString::number(row.case_id),
                                     qs(row.case_name),       qs(row.client_name),
                                     qs(row.pdf_filename),    total,
                                     qs(row.status),          qs(row.pdf_path)};
            for (int column = 0; column < static_cast<int>(HEADERS.size()); ++column) {
                table_->setItem(r, column, cell(texts[column]));
            }
            table_->item(r, TOTAL_COLUMN)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    });
    count_->setText(QString::number(rows.size()) + " invoice(s)");
    if (invalid_total && context_.set_status) {
        context_.set_status(INVALID_TOTAL_STATUS);
    }
}

std::optional<QString> InvoicesWorkspace::current_cell(Column column) const {
    const int row = table_->currentRow();
    if (row < 0 || table_->item(row, column) == nullptr) {
        return std::nullopt;
    }
    return table_->item(row, column)->text();
}

void InvoicesWorkspace::open_global_invoice_pdf() {
    QWidget* parent = window();
    const std::optional<QString> stored = current_cell(PDF_PATH_COLUMN);
    const std::filesystem::path path =
        stored ? path_text::from_utf8(stored->toStdString()) : std::filesystem::path();
    if (!is_pdf_file(path)) {
        context_.prompts.information(parent, "Open PDF", "Select an invoice with an available PDF.");
        return;
    }
    if (!desktop_.open_path(path)) {
        context_.prompts.warning(parent, "Open PDF", "The invoice PDF could not be opened.");
    }
}

void InvoicesWorkspace::open_global_invoice_case() {
    const std::optional<QString> case_id = current_cell(CASE_ID_COLUMN);
    if (!case_id) {
        context_.prompts.information(window(), "Open Case", "Select an invoice first.");
        return;
    }
    if (open_case_handler_) {
        open_case_handler_(case_id->toLongLong());
    }
}

void open_invoice_pdf_by_id(ui::PageContext& context, platform::Desktop& desktop, long long invoice_id,
                            long long case_id, QWidget* parent) {
    QWidget* owner = parent != nullptr ? parent : (context.main_window ? context.main_window() : nullptr);
    const std::optional<std::filesystem::path> path =
        invoicing::archived_invoice_pdf(context.db, invoice_id, case_id);
    if (!path) {
        context.prompts.information(owner, "Open PDF", "The archived PDF could not be found.");
        return;
    }
    if (!desktop.open_path(*path)) {
        context.prompts.information(owner, "Open PDF", "The PDF could not be opened.");
    }
}

}  // namespace qv::invoicing_ui
