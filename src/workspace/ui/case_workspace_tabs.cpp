/*
 * Builds the case workspace's communications, time entry and billing tabs. Each tab takes its rows
 * through set_rows and keeps them in a VectorTableModel. Button clicks and row activation become
 * signals carrying a row's id, leaving the actual work to whatever connects to them. The
 * communications tab also narrows its rows by a search box and a type or status filter, rebuilt on
 * each change. The time entries tab validates each stored hours value and sums the valid ones,
 * while the billing tab shows an uninvoiced total computed by its caller.
 */
#include "workspace/ui/case_workspace_tabs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <variant>

#include "common/errors.h"
#include "invoicing/money_format.h"
#include "ui/table_performance.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::case_workspace_tabs {

using workflow_validation::NumericInput;

namespace {

QString from_utf8(const std::string& text) {
    // The explicit length keeps text with embedded null characters whole.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QLabel* section_heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    ui_theme::mark_section_heading(label);
    ui_theme::apply_text_role(label, ui_theme::SECTION_TITLE_POINTS, QFont::DemiBold);
    return label;
}

// Starts hidden; show_rows_or_empty_state reveals it when a tab has nothing to show.
QLabel* empty_state(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    ui_theme::mark_secondary_text(label);
    label->setVisible(false);
    return label;
}

// The layout of one tab's table: stretch is the column taking spare width, widths gives fixed
// widths per column that make_table raises to the header's size, and hidden lists the columns
// hidden from view.
struct TableSpec {
    QStringList headers;
    QString name;
    QString description;
    int stretch = 0;
    std::map<int, int> widths;
    std::vector<int> hidden;
};

long long id_of(const TabRow& row) {
    return row.value(0).toLongLong();
}

// A model over tab rows whose cells show the text of their values.
record_table::VectorTableModel<TabRow>* value_model(const QStringList& headers, QObject* parent) {
    return new record_table::VectorTableModel<TabRow>(
        headers, id_of, [](const TabRow& row, int column) { return cell_text(row.value(column)); }, {}, parent);
}

record_table::RecordTableView* make_table(const TableSpec& spec, record_table::RecordTableModel* model,
                                          QWidget* parent) {
    auto* table = new record_table::RecordTableView(model, parent);
    table->setAlternatingRowColors(true);
    ui_accessibility::configure_accessible_table(table, spec.name, spec.description);
    // A fixed width never cuts its own header: bold header text is wider in some fonts.
    std::map<int, int> widths = spec.widths;
    table->horizontalHeader()->ensurePolished();
    for (auto& [column, width] : widths) {
        // Only columns listed in widths are checked; e.g. 85 requested for a header whose hint is
        // 96 becomes 96.
        width = std::max(width, table->horizontalHeader()->sectionSizeHint(column));
    }
    table_performance::configure_responsive_columns(table, spec.stretch, widths);
    for (int column : spec.hidden) {
        table->setColumnHidden(column, true);
    }
    return table;
}

void hide_columns(QTableView* table, std::initializer_list<int> columns) {
    for (int column : columns) {
        table->setColumnHidden(column, true);
    }
}

// The id of an activated row (Enter or double-click); none for a row without one.
std::optional<long long> activated_id(const record_table::RecordTableView* table, const QModelIndex& index) {
    return index.isValid() ? table->records()->id_at(index.row()) : std::nullopt;
}

void show_rows_or_empty_state(QTableView* table, QLabel* empty, bool any) {
    table->setVisible(any);
    empty->setVisible(!any);
}

QPushButton* button(const QString& text, QWidget* parent, QHBoxLayout* row) {
    auto* b = new QPushButton(text, parent);
    row->addWidget(b);
    return b;
}

QVBoxLayout* tab_layout(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(ui_theme::SPACE_STANDARD);
    return layout;
}

bool is_empty_value(const QVariant& value) {
    // 0, false and a string of spaces are not empty here; only null or zero-length text is.
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

}  // namespace

QVariant numeric_variant(const NumericInput& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return QVariant();
            } else if constexpr (std::is_same_v<T, std::string>) {
                return from_utf8(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // The cast makes the QVariant hold LongLong, one of the integer types
                // numeric_input_of turns back into int64.
                return QVariant(static_cast<qlonglong>(v));
            } else {
                return QVariant(v);
            }
        },
        value);
}

NumericInput numeric_input_of(const QVariant& value) {
    // Null and invalid QVariants both become monostate.
    if (value.isNull() || !value.isValid()) {
        return std::monostate{};
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        default:
            return value.toString().toStdString();
    }
}

QString cell_text(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            // A zero integer shows as an empty cell, so a search for "0" never matches it.
            return value.toLongLong() == 0 ? QString() : value.toString();
        case QMetaType::Double:
        case QMetaType::Float: {
            const auto exact = Decimal::from_double(value.toDouble());
            // When Decimal yields no value for the double, Qt's own text for it is used.
            if (!exact) {
                return value.toString();
            }
            return exact->is_zero() ? QString() : from_utf8(exact->to_string());
        }
        default:
            return value.toString();
    }
}

// ---- Communications --------------------------------------------------------------------------

const QStringList CaseCommunicationsTab::FILTERS = {"All",     "Needs Review", "Unbilled", "Email",
                                                    "Meeting", "Call",         "Text",     "Ignored"};

CaseCommunicationsTab::CaseCommunicationsTab(QWidget* parent) : QWidget(parent) {
    auto* layout = tab_layout(this);
    // The hub leaves this case's view, so its button sits apart from the row actions; in one row
    // with them the five buttons do not fit the window's minimum width.
    auto* heading = new QHBoxLayout();
    heading->addWidget(section_heading("Case Communications", this), 1);
    hub_ = new QPushButton("Open Communication Hub", this);
    heading->addWidget(hub_);
    layout->addLayout(heading);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(ui_theme::SPACE_SMALL);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search contact, sender, memo, type, or direction");
    search_->setClearButtonEnabled(true);
    ui_accessibility::set_accessible(search_, "Search case communications");
    filter_ = new QComboBox(this);
    // These texts are the very strings apply_filters compares against, so renaming an entry here
    // means renaming it there too.
    filter_->addItems(FILTERS);
    ui_accessibility::set_accessible(filter_, "Filter case communications");
    filters->addWidget(search_, 1);
    filters->addWidget(filter_);
    layout->addLayout(filters);

    const QStringList headers{"ID",       "Date / Time",    "Type",         "Direction",    "Contact / Sender",
                              "Subject / Memo", "Duration", "Billing Status", "Review Status"};
    model_ = value_model(headers, this);
    // SUBJECT takes the spare width; ID, the first value that id_of reads, is hidden from view but
    // still gives each row its id.
    table_ =
        make_table({headers,
                    "Case communications",
                    "Case-scoped communication records. Use arrow keys to move and Enter to open details.",
                    SUBJECT,
                    {{DATE_TIME, 130},
                     {TYPE, 90},
                     {DIRECTION, 90},
                     {CONTACT, 150},
                     {DURATION, 85},
                     {BILLING_STATUS, 100},
                     {REVIEW_STATUS, 105}},
                    {ID}},
                   model_, this);
    layout->addWidget(table_, 1);
    empty_ = empty_state("No communications are linked to this case.", this);
    layout->addWidget(empty_, 1);

    auto* buttons = new QHBoxLayout();
    open_ = button("Open Details", this, buttons);
    create_entry_ = ui_theme::mark_primary_action(button("Create Time Entry", this, buttons));
    ignore_ = button("Mark Ignored", this, buttons);
    refresh_ = button("Refresh", this, buttons);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(open_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseCommunicationsTab::open_details); });
    // Activation skips rows whose id is 0, as emit_for_selection does, so a row without a numeric
    // id never reaches open_details.
    connect(table_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const auto id = activated_id(table_, index); id && *id != 0) {
            Q_EMIT open_details(*id);
        }
    });
    connect(create_entry_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseCommunicationsTab::create_time_entry); });
    connect(ignore_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseCommunicationsTab::mark_ignored); });
    connect(refresh_, &QPushButton::clicked, this, &CaseCommunicationsTab::refresh_requested);
    connect(hub_, &QPushButton::clicked, this, &CaseCommunicationsTab::open_hub_requested);
    // Every keystroke and every filter change rebuilds the model's filter.
    connect(search_, &QLineEdit::textChanged, this, &CaseCommunicationsTab::apply_filters);
    connect(filter_, &QComboBox::currentIndexChanged, this, &CaseCommunicationsTab::apply_filters);
    // Runs once with no rows, so the empty state shows until set_rows is called.
    apply_filters();
}

void CaseCommunicationsTab::set_rows(const std::vector<TabRow>& rows) {
    model_->set_rows(rows);
    // ID is hidden again after each new row set; the buttons and activation still read it through
    // the model's ids.
    table_->setColumnHidden(ID, true);
    // Re-filtering applies the current search and filter to the new rows and updates the empty
    // state to match.
    apply_filters();
}

std::optional<long long> CaseCommunicationsTab::selected_id() const {
    return table_->selected_id();
}

void CaseCommunicationsTab::emit_for_selection(void (CaseCommunicationsTab::*signal)(qlonglong)) {
    const auto id = selected_id();
    // An id of 0, which id_of gives for a row without a numeric first value, emits nothing.
    if (id && *id != 0) {
        Q_EMIT(this->*signal)(*id);
    }
}

void CaseCommunicationsTab::apply_filters() {
    const QString search = search_->text().trimmed().toLower();
    const QString filter = filter_->currentText();
    // The first filter entry with no search text means no filter, so every stored row is shown.
    if (search.isEmpty() && filter == FILTERS.front()) {
        model_->set_filter({});
    } else {
        // search and filter are captured by value and stay fixed until the next apply_filters;
        // stored indexes model_->rows().
        model_->set_filter([this, search, filter](int stored) {
            const TabRow& row = model_->rows()[static_cast<std::size_t>(stored)];
            // Comparisons use the text a cell shows, lowercased, so a blanked zero matches
            // nothing.
            const auto lower = [&row](int column) { return cell_text(row.value(column)).toLower(); };
            const QString type = lower(TYPE);
            bool filter_matches = true;
            // Status filters need the whole cell text to match, type filters only a substring;
            // e.g. a type of "Outlook Email" lowercases to "outlook email" and passes Email.
            if (filter == "Needs Review") {
                filter_matches = lower(REVIEW_STATUS) == "needs review";
            } else if (filter == "Unbilled") {
                filter_matches = lower(BILLING_STATUS) == "unbilled";
            } else if (filter == "Ignored") {
                filter_matches = lower(BILLING_STATUS) == "ignored";
            } else if (filter == "Email") {
                filter_matches = type.contains("email") || type.contains("outlook");
            } else if (filter == "Meeting") {
                filter_matches = type.contains("meeting") || type.contains("calendar");
            } else if (filter == "Call") {
                filter_matches = type.contains("call") || type.contains("phone");
            } else if (filter == "Text") {
                filter_matches = type.contains("text") || type.contains("sms");
            }
            // A row that fails the filter is dropped before the search; with no search text, a row
            // that passes is kept.
            if (!filter_matches || search.isEmpty()) {
                return filter_matches;
            }
            // The search checks every column from DATE_TIME to REVIEW_STATUS for the trimmed,
            // lowercased text; e.g. typing " Call " finds a type cell "Phone call".
            for (int column = DATE_TIME; column <= REVIEW_STATUS; ++column) {
                if (lower(column).contains(search)) {
                    return true;
                }
            }
            return false;
        });
    }
    // Visibility comes from the model's row count after the new filter is set, not from how many
    // rows were stored.
    show_rows_or_empty_state(table_, empty_, model_->rowCount() > 0);
}

// ---- Time entries ----------------------------------------------------------------------------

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
    // Rows are EntryRow: the row's values plus its hours, which are set only when they passed
    // validation; the id still comes from the first value.
    model_ = new record_table::VectorTableModel<EntryRow>(
        headers, [](const EntryRow& row) { return id_of(row.values); },
        [](const EntryRow& row, int column) {
            // Every column but HOURS shows its value's text; HOURS shows the validated hours
            // formatted by money_format, or else the invalid marking.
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
            // Any other column or role gets an empty QVariant from this hook.
            return {};
        },
        this);
    // ID and INVOICE_ID are hidden: ID gives the row its id, and here INVOICE_ID only decides
    // whether the hours count as uninvoiced.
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
    // Unlike the communications tab, any id is passed on, 0 included.
    connect(table_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const auto id = activated_id(table_, index)) {
            Q_EMIT edit_requested(*id);
        }
    });
    connect(delete_, &QPushButton::clicked, this,
            [this]() { emit_for_selection(&CaseTimeEntriesTab::delete_requested); });
    connect(refresh_, &QPushButton::clicked, this, &CaseTimeEntriesTab::refresh_requested);
    connect(billing_, &QPushButton::clicked, this, &CaseTimeEntriesTab::billing_requested);
    // Shows the empty state until the first set_rows.
    show_rows_or_empty_state(table_, empty_, false);
}

void CaseTimeEntriesTab::set_rows(const std::vector<TabRow>& rows) {
    Decimal total;
    Decimal uninvoiced;
    // Cleared first, so the list holds only the ids that failed validation in this row set.
    invalid_entry_ids_.clear();
    std::vector<EntryRow> shown;
    shown.reserve(rows.size());
    for (const TabRow& row : rows) {
        try {
            // Throws ValidationError for a value it rejects; numeric_input_of keeps the stored
            // kind, so stored text is handed over as text and not parsed here.
            const Decimal hours = workflow_validation::validated_billable_hours_decimal(
                numeric_input_of(row.value(HOURS)), "Stored hours");
            shown.push_back({row, hours});
            total += hours;
            // A null or empty INVOICE_ID means not yet invoiced; e.g. valid rows of 1.5 hours with
            // invoice id 7 and 2 hours with none give a total of 3.5 and an uninvoiced total of 2.
            if (is_empty_value(row.value(INVOICE_ID))) {
                uninvoiced += hours;
            }
        } catch (const ValidationError&) {
            invalid_entry_ids_.push_back(row.value(ID).toLongLong());
            shown.push_back({row, std::nullopt});
        }
    }
    model_->set_rows(std::move(shown));
    // Hidden again once the new rows are in the model.
    hide_columns(table_, {ID, INVOICE_ID});
    total_->setText("Total recorded hours: " + QString::fromStdString(money_format::format_hours(total)));
    uninvoiced_->setText("Uninvoiced hours: " +
                         QString::fromStdString(money_format::format_hours(uninvoiced)));
    // Counts every row, so a tab whose rows all failed validation still shows its table.
    show_rows_or_empty_state(table_, empty_, !rows.empty());
}

std::optional<long long> CaseTimeEntriesTab::selected_id() const {
    return table_->selected_id();
}

void CaseTimeEntriesTab::emit_for_selection(void (CaseTimeEntriesTab::*signal)(qlonglong)) {
    if (const auto id = selected_id()) {
        Q_EMIT(this->*signal)(*id);
    }
}

// ---- Billing ---------------------------------------------------------------------------------

CaseBillingTab::CaseBillingTab(QWidget* parent) : QWidget(parent) {
    auto* layout = tab_layout(this);
    layout->addWidget(section_heading("Case Billing", this));
    // The uninvoiced figure is not computed here; set_rows takes it from the caller.
    summary_ = new QLabel("Uninvoiced time: 0.00 hours", this);
    summary_->setTextFormat(Qt::PlainText);
    layout->addWidget(summary_);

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

    // Used by the Open PDF button and driven by the selection; activation uses the activated row
    // instead.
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
    show_rows_or_empty_state(table_, empty_, false);
}

void CaseBillingTab::set_rows(const std::vector<TabRow>& rows, const Decimal& uninvoiced_hours) {
    model_->set_rows(rows);
    // Hidden again once the new rows are in the model.
    hide_columns(table_, {ID, PDF_PATH});
    summary_->setText("Uninvoiced time: " +
                      QString::fromStdString(money_format::format_hours(uninvoiced_hours)) + " hours");
    // The empty state depends only on whether rows were given, not on the hours total.
    show_rows_or_empty_state(table_, empty_, !rows.empty());
}

std::optional<long long> CaseBillingTab::selected_id() const {
    return table_->selected_id();
}

}  // namespace qv::case_workspace_tabs
