/*
 * Builds the Invoices page: a heading, a search row with Refresh, a record table of invoice rows,
 * a count label, and buttons to open a PDF or case and to export LEDES or CSV. Typing restarts a
 * single-shot timer. Its timeout, Enter and Refresh all call refresh_invoices, which runs
 * fill_table inside records_ui::within_operation. fill_table queries invoices for the trimmed
 * search text, replaces the model's rows, updates the count and flags stored totals that fail
 * validation. The PDF, case and export actions read the selected row through the table's selected
 * id. open_invoice_pdf_by_id opens an archived PDF without this widget.
 */
#include "invoicing/ui/invoices_workspace.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <variant>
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

// Operation code handed to report_unexpected_ when loading the history throws.
constexpr char BILLING_HISTORY_LOAD[] = "BILLING_HISTORY_LOAD";
// Titles in the order of the Column enum, which invoice_cell_text and invoice_cell_data switch on.
const QStringList HEADERS = {"ID",     "Invoice Number", "Date",  "Case ID", "Case",
                             "Client", "Filename",       "Total", "Status",  "PDF Path"};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// validated_currency throws ValidationError for a total it rejects, which becomes nullopt so one
// bad row shows a placeholder instead of failing the table; any other exception still propagates.
std::optional<QString> total_text(const workflow_validation::NumericInput& total) {
    try {
        return qs(money_format::format_money(*workflow_validation::validated_currency(total, false, "Invoice total")));
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

bool valid_total(const workflow_validation::NumericInput& total) {
    // A stored number inside the currency range is valid as it is: only the others (text, out of
    // range, null) need the full reading, which is what costs time over many rows.
    constexpr double MAXIMUM = 1000000000.0;
    // Example: a stored double of 125.5 returns true here without the full reading; 0.0, a
    // negative double or one above 1000000000 goes on to validated_currency.
    if (const auto* number = std::get_if<double>(&total); number != nullptr && *number > 0 && *number <= MAXIMUM) {
        return true;
    }
    // An integer from 0 to 1000000000 is accepted directly; 1000000001 or a negative integer takes
    // the full check.
    if (const auto* number = std::get_if<std::int64_t>(&total); number != nullptr && *number >= 0 &&
                                                               *number <= static_cast<std::int64_t>(MAXIMUM)) {
        return true;
    }
    // Only ValidationError counts as invalid; any other exception from the check reaches
    // fill_table and then refresh_invoices.
    try {
        workflow_validation::validated_currency(total, false, "Invoice total");
        return true;
    } catch (const ValidationError&) {
        return false;
    }
}

// Display text for one cell, chosen by model column: ids as plain numbers, the total as formatted
// money or "Invalid total", every other field as its stored text.
QString invoice_cell_text(const invoicing::InvoiceListRow& row, int column) {
    switch (column) {
        case InvoicesWorkspace::ID_COLUMN:
            return QString::number(row.id);
        case InvoicesWorkspace::NUMBER_COLUMN:
            return qs(row.invoice_number);
        case InvoicesWorkspace::DATE_COLUMN:
            return qs(row.created_date);
        case InvoicesWorkspace::CASE_ID_COLUMN:
            return QString::number(row.case_id);
        case InvoicesWorkspace::CASE_COLUMN:
            return qs(row.case_name);
        case InvoicesWorkspace::CLIENT_COLUMN:
            return qs(row.client_name);
        case InvoicesWorkspace::FILENAME_COLUMN:
            return qs(row.pdf_filename);
        case InvoicesWorkspace::TOTAL_COLUMN:
            return total_text(row.total).value_or(QStringLiteral("Invalid total"));
        case InvoicesWorkspace::STATUS_COLUMN:
            return qs(row.status);
        case InvoicesWorkspace::PDF_PATH_COLUMN:
            return qs(row.pdf_path);
        // A column outside the enum yields an empty string.
        default:
            return {};
    }
}

// Only the Total column carries extra data, a right and vertically centred alignment so amounts
// line up; every other role and column gets an empty QVariant.
QVariant invoice_cell_data(const invoicing::InvoiceListRow&, int column, int role) {
    if (role == Qt::TextAlignmentRole && column == InvoicesWorkspace::TOTAL_COLUMN) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

// True only for a non-empty path naming an existing regular file. The error_code overload turns a
// missing or unreadable path into false instead of an exception. Neither the file's extension nor
// its content is checked.
bool is_pdf_file(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Fills the heading's layout in a fixed order: search row, table, count, then actions.
// connect_controls runs last because it needs every widget and creates the search timer.
InvoicesWorkspace::InvoicesWorkspace(ui::PageContext& context, platform::Desktop& desktop,
                                     std::function<void(const std::string&)> report_unexpected,
                                     QWidget* parent)
    : QWidget(parent),
      context_(context),
      desktop_(desktop),
      report_unexpected_(std::move(report_unexpected)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // page_heading returns the heading widget and the layout inside it; everything below goes into
    // that inner layout, not into outer.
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

    add_table(heading, layout);

    // The initial text is replaced by fill_table's "invoice(s)" wording on the first load; plain
    // text keeps the count from being read as markup.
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

    connect_controls();
}

// Rows are keyed by invoice id, which the view's selection and row_of lookup use; cell text and
// alignment come from the two helpers above.
void InvoicesWorkspace::add_table(QWidget* heading, QVBoxLayout* layout) {
    model_ = new record_table::VectorTableModel<invoicing::InvoiceListRow>(
        HEADERS, [](const invoicing::InvoiceListRow& row) { return row.id; }, invoice_cell_text,
        invoice_cell_data, this);
    table_ = new record_table::RecordTableView(model_, heading);
    table_->setAlternatingRowColors(true);
    ui_accessibility::configure_accessible_table(
        table_, "Global invoice history",
        "Permanent invoice snapshots. Use arrow keys to move and Enter to open the PDF.");
    // ID, case id and PDF path stay in the model for selection, exports and opening the PDF, but
    // are not shown.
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
    // Total and Status are shown right after the date: in a narrow window the names and the file
    // name scroll out of view, never the amount. The model's column order stays as it is.
    table_->horizontalHeader()->moveSection(table_->horizontalHeader()->visualIndex(TOTAL_COLUMN),
                                            table_->horizontalHeader()->visualIndex(DATE_COLUMN) + 1);
    // Placed after Total's new position, so the visible order becomes Number, Date, Total, Status,
    // Case, Client, Filename. Moving Status before Total would leave Total after Filename.
    table_->horizontalHeader()->moveSection(table_->horizontalHeader()->visualIndex(STATUS_COLUMN),
                                            table_->horizontalHeader()->visualIndex(TOTAL_COLUMN) + 1);
    layout->addWidget(table_, 1);
}

// The timer debounces typing: each textChanged restarts it, so refresh_invoices runs once
// SEARCH_DELAY_MS after the last keystroke. Enter and Refresh reload at once.
void InvoicesWorkspace::connect_controls() {
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DELAY_MS);
    connect(search_timer_, &QTimer::timeout, this, &InvoicesWorkspace::refresh_invoices);
    connect(search_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    connect(search_, &QLineEdit::returnPressed, this, &InvoicesWorkspace::refresh_invoices);
    connect(refresh_, &QPushButton::clicked, this, &InvoicesWorkspace::refresh_invoices);
    // Activating a row opens its PDF, the same as the Open PDF button.
    connect(table_, &QAbstractItemView::activated, this, &InvoicesWorkspace::open_global_invoice_pdf);
    connect(open_pdf_, &QPushButton::clicked, this, &InvoicesWorkspace::open_global_invoice_pdf);
    connect(open_case_, &QPushButton::clicked, this, &InvoicesWorkspace::open_global_invoice_case);
    // Both exports read ids from the hidden ID column: LEDES gets the id from current_row_id, CSV
    // the ids from shown_row_ids.
    connect(export_ledes_, &QPushButton::clicked, this, [this]() {
        exports_ui::export_invoice_ledes(context_, this, exports_ui::current_row_id(table_, ID_COLUMN));
    });
    connect(export_csv_, &QPushButton::clicked, this, [this]() {
        exports_ui::export_invoices_csv(context_, this, exports_ui::shown_row_ids(table_, ID_COLUMN));
    });
}

// The Open Case button is enabled exactly when a non-empty handler is set; an empty handler
// disables it again.
void InvoicesWorkspace::set_open_case_handler(std::function<void(long long)> handler) {
    open_case_handler_ = std::move(handler);
    open_case_->setEnabled(static_cast<bool>(open_case_handler_));
}

// Stops the timer first, so a reload started by Enter or Refresh is not repeated by a pending
// timeout. An exception of any type goes to report_unexpected_ with BILLING_HISTORY_LOAD; without
// a reporter it is rethrown unchanged.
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
    // Surrounding whitespace is dropped, so a search of only spaces reaches search_invoices as an
    // empty string.
    const std::string search(workflow_validation::trim_whitespace(search_->text().toStdString()));
    std::vector<invoicing::InvoiceListRow> rows = invoicing::search_invoices(context_.db, search);
    // Checked before the rows move into the model. However many totals are bad, the status is set
    // once per load, while each bad cell shows "Invalid total".
    const bool invalid_total = std::any_of(rows.cbegin(), rows.cend(), [](const invoicing::InvoiceListRow& row) {
        return !valid_total(row.total);
    });
    // Taken before the move, because rows is not used after being moved from.
    const std::size_t count = rows.size();
    model_->set_rows(std::move(rows));
    count_->setText(QString::number(count) + " invoice(s)");
    // set_status may be unset; then only the cell text marks a bad total.
    if (invalid_total && context_.set_status) {
        context_.set_status(INVALID_TOTAL_STATUS);
    }
}

// Looks up the view row of the selected id with row_of and returns the model's record at that row.
const invoicing::InvoiceListRow* InvoicesWorkspace::selected_invoice() const {
    const auto id = table_->selected_id();
    return id ? model_->record_at(table_->row_of(*id)) : nullptr;
}

// No selection and a row whose PDF path is empty or not an existing file give the same information
// prompt; only a failed desktop open gives a warning.
void InvoicesWorkspace::open_global_invoice_pdf() {
    QWidget* parent = window();
    const invoicing::InvoiceListRow* invoice = selected_invoice();
    // The stored UTF-8 text goes through path_text::from_utf8 rather than the std::string path
    // constructor, which reads narrow text in the native encoding.
    const std::filesystem::path path = invoice ? path_text::from_utf8(invoice->pdf_path) : std::filesystem::path();
    if (!is_pdf_file(path)) {
        context_.prompts.information(parent, "Open PDF", "Select an invoice with an available PDF.");
        return;
    }
    if (!desktop_.open_path(path)) {
        context_.prompts.warning(parent, "Open PDF", "The invoice PDF could not be opened.");
    }
}

// With a selection but no handler nothing happens; the disabled button normally keeps this from
// being reached.
void InvoicesWorkspace::open_global_invoice_case() {
    const invoicing::InvoiceListRow* invoice = selected_invoice();
    if (invoice == nullptr) {
        context_.prompts.information(window(), "Open Case", "Select an invoice first.");
        return;
    }
    if (open_case_handler_) {
        open_case_handler_(invoice->case_id);
    }
}

// The owner is the given parent, else the main window when main_window is set, else none. Both
// failures give information prompts, unlike the page's Open PDF, which warns when the desktop open
// fails.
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
