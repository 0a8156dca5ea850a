/*
 * Lists communications for processing: refresh_table queries the database with the case,
 * billing-status, source and search filters, then keeps the rows that pass the checked quick
 * filter. A preview panel shows the single selected row read fresh from the database. The filter
 * combo boxes, quick-filter buttons, the debounced search field, Refresh and F5 all lead to
 * refresh_table, which rebuilds the model, the count label and the preview. The action buttons and
 * shortcuts call the same methods for assign, create, ignore, open and export. CommunicationHub
 * keeps at most one hub dialog: it raises one that is still visible, or else builds, fills and
 * runs a new one. It deletes that dialog once the runner returns with the dialog no longer
 * visible.
 */
#include "communications/ui/communication_hub.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "common/errors.h"
#include "communications/communication_hub_helpers.h"
#include "exports/ui/export_actions.h"
#include "records/ui/case_selectors.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/table_performance.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "ui/window_fit.h"

namespace qv::communications_ui {

namespace {

namespace framework = communication_framework;
namespace helpers = communication_hub_helpers;

// These texts fill every preview label at once: none, several or a vanished selection.
const QString NO_SELECTION_TEXT = QStringLiteral("Select one communication");
const QString MULTIPLE_SELECTION_TEXT = QStringLiteral("Multiple selected");
const QString PREVIEW_PLACEHOLDER = QStringLiteral("—");

// Uses the view's length rather than a terminator, since a string_view need not end in one.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString text_of(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QPushButton* plain_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Return belongs to the table (open details) and the search field (refresh); no button
    // takes it over when it gets focus.
    button->setAutoDefault(false);
    return button;
}

// The cases follow the *_COLUMN constants, which must match the header order given to the model;
// an unknown column gives empty text. A missing or empty case name shows UNLINKED_TEXT, which
// update_preview later recognises.
QString hub_cell_text(const framework::CommunicationListRow& row, int column) {
    using Hub = CommunicationHubDialog;
    switch (column) {
        case Hub::ID_COLUMN:
            return QString::number(row.id);
        case Hub::DATE_TIME_COLUMN:
            return text_of(row.timestamp);
        case Hub::SOURCE_COLUMN:
            return QString::fromStdString(row.source);
        case Hub::SENDER_COLUMN:
            return QString::fromStdString(helpers::sender_or_contact(row));
        case Hub::LINKED_CASE_COLUMN:
            return row.case_name && !row.case_name->empty() ? QString::fromStdString(*row.case_name)
                                                            : q(helpers::UNLINKED_TEXT);
        case Hub::MEMO_COLUMN:
            return text_of(row.memo);
        case Hub::BILLING_STATUS_COLUMN:
            return QString::fromStdString(helpers::billing_status_display(row.billing_status));
        case Hub::DIRECTION_COLUMN:
            return text_of(row.direction);
        case Hub::DURATION_COLUMN:
            return QString::fromStdString(helpers::stored_duration_text(row.duration));
        case Hub::EXTERNAL_ID_COLUMN:
            return text_of(row.external_id);
        default:
            return {};
    }
}

// Only the text colour is supplied, for the linked-case and billing-status columns; every other
// role or column gets an empty QVariant, leaving the view's default.
QVariant hub_cell_data(const framework::CommunicationListRow& row, int column, int role) {
    if (role != Qt::ForegroundRole) {
        return {};
    }
    if (column == CommunicationHubDialog::LINKED_CASE_COLUMN) {
        return QColor(q(helpers::linked_case_colour(row.case_name && !row.case_name->empty())));
    }
    if (column == CommunicationHubDialog::BILLING_STATUS_COLUMN) {
        return QColor(q(helpers::billing_status_colour(row.billing_status)));
    }
    return {};
}

}  // namespace

// For example, 3 gives "3 communication(s)".
QString communications_count(std::size_t count) {
    return QString::number(count) + QStringLiteral(" communication(s)");
}

// ---- Assign dialog ---------------------------------------------------------------------------

AssignCaseDialog::AssignCaseDialog(SQLite::Database& db, int count, QWidget* parent) : QDialog(parent) {
    // `count` is used only in the label text.
    setWindowTitle(QStringLiteral("Assign Case"));
    setModal(true);
    resize(420, 170);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* label = new QLabel(
        QStringLiteral("Assign ") + QString::number(count) + QStringLiteral(" selected communication(s) to:"),
        this);
    label->setWordWrap(true);
    layout->addWidget(label);
    case_selector_ = new QComboBox(this);
    records_ui::populate_case_dropdown(case_selector_, db);
    // Ties the label to the combo box, so assistive tools read it as the combo box's name.
    ui_accessibility::associate_label(label, case_selector_, QStringLiteral("Case to assign"));
    layout->addWidget(case_selector_);
    layout->addStretch(1);
    button_box_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(button_box_);
    ui_theme::set_dialog_default(button_box_);
    connect(button_box_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// ---- Hub dialog ------------------------------------------------------------------------------

CommunicationHubDialog::CommunicationHubDialog(CommunicationsUiContext& ui, QWidget* parent)
    : QDialog(parent), ui_(ui) {
    setWindowTitle(QStringLiteral("Communication Hub"));
    setModal(true);
    resize(1280, 760);
    auto* layout = ui_theme::configure_dialog_layout(window_fit::scrolling_content_layout(this));
    build_action_row(layout);
    build_quick_filter_row(layout);
    build_filter_row(layout);
    build_table_and_preview(layout);

    // The label keeps this text until the first refresh_table, which open_communication_hub runs
    // right after construction.
    result_label_ = new QLabel(QStringLiteral("0 communications"), this);
    result_label_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui_theme::MUTED)));
    ui_accessibility::set_accessible(result_label_, QStringLiteral("Communication search result count"));
    layout->addWidget(result_label_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_button_ = buttons->button(QDialogButtonBox::Close);
    // Like the other hub buttons, Close does not take Return when it has focus.
    close_button_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    build_shortcuts();
}

void CommunicationHubDialog::build_action_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->addWidget(ui_theme::mark_section_heading(new QLabel(QStringLiteral("Processing"), this)));
    assign_button_ = ui_theme::mark_primary_action(plain_button(QStringLiteral("Assign Case"), this));
    create_button_ = plain_button(QStringLiteral("Create Time Entries"), this);
    ignore_button_ = plain_button(QStringLiteral("Mark Ignored"), this);
    open_button_ = plain_button(QStringLiteral("Open Details"), this);
    refresh_button_ = plain_button(QStringLiteral("Refresh"), this);
    // The four selection actions sit on the left; Export and Refresh follow after the stretch on
    // the right.
    for (QPushButton* button : {assign_button_, create_button_, ignore_button_, open_button_}) {
        row->addWidget(button);
    }
    row->addStretch(1);
    export_button_ = plain_button(QStringLiteral("Export CSV…"), this);
    row->addWidget(export_button_);
    row->addWidget(refresh_button_);
    layout->addLayout(row);
    connect(export_button_, &QPushButton::clicked, this, [this]() {
        // Only the rows the table is showing are exported, by the ids in the hidden ID column.
        exports_ui::export_communications_csv(ui_.page, this, exports_ui::shown_row_ids(table_, ID_COLUMN));
    });

    connect(assign_button_, &QPushButton::clicked, this, [this]() { assign_selected_case(); });
    connect(create_button_, &QPushButton::clicked, this, [this]() { create_selected_time_entries(); });
    connect(ignore_button_, &QPushButton::clicked, this, [this]() { ignore_selected(); });
    connect(open_button_, &QPushButton::clicked, this, [this]() { open_selected_communication(); });
    connect(refresh_button_, &QPushButton::clicked, this, [this]() { refresh_table(); });
}

void CommunicationHubDialog::build_quick_filter_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->setSpacing(ui_theme::SPACE_XS);
    row->addWidget(new QLabel(QStringLiteral("Quick filters:"), this));
    // Exclusive, so checking one filter unchecks the rest. The first button starts checked, which
    // needs QUICK_FILTERS to be non-empty.
    quick_filters_ = new QButtonGroup(this);
    quick_filters_->setExclusive(true);
    for (std::string_view name : helpers::QUICK_FILTERS) {
        auto* button = plain_button(q(name), this);
        button->setCheckable(true);
        quick_filters_->addButton(button);
        quick_filter_buttons_.push_back(button);
        row->addWidget(button);
    }
    quick_filter_buttons_.front()->setChecked(true);
    row->addStretch(1);
    layout->addLayout(row);
    // buttonClicked fires only on user clicks, not on setChecked, so set_quick_filter refreshes by
    // itself.
    connect(quick_filters_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton*) { refresh_table(); });
}

void CommunicationHubDialog::build_filter_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    search_edit_ = new QLineEdit(this);
    search_edit_->setPlaceholderText(
        QStringLiteral("Search sender, recipient/phone, subject or memo, case, type"));
    search_edit_->setClearButtonEnabled(true);
    ui_accessibility::set_accessible(search_edit_, QStringLiteral("Search communications"));
    row->addWidget(search_edit_, 1);

    source_filter_ = new QComboBox(this);
    // The first entry has no data; refresh_table treats index 0 as "no source filter" and reads
    // the source from the item data.
    source_filter_->addItem(QStringLiteral("All sources"));
    for (const std::string& source : framework::get_communication_sources(ui_.page.db)) {
        source_filter_->addItem(QString::fromStdString(source), QString::fromStdString(source));
    }
    ui_accessibility::set_accessible(source_filter_, QStringLiteral("Communication source filter"));
    row->addWidget(source_filter_);

    billing_filter_ = new QComboBox(this);
    // Each status is both the text and the data, and refresh_table reads the text.
    billing_filter_->addItem(QStringLiteral("All billing statuses"));
    for (std::string_view status : framework::BILLING_STATUSES) {
        billing_filter_->addItem(q(status), q(status));
    }
    ui_accessibility::set_accessible(billing_filter_, QStringLiteral("Communication billing-status filter"));
    row->addWidget(billing_filter_);

    case_filter_ = new QComboBox(this);
    records_ui::populate_case_dropdown(case_filter_, ui_.page.db, true, true);
    ui_accessibility::set_accessible(case_filter_, QStringLiteral("Communication case filter"));
    row->addWidget(case_filter_);
    layout->addLayout(row);

    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DEBOUNCE_MS);
    connect(search_timer_, &QTimer::timeout, this, [this]() { refresh_table(); });
    // Every keystroke starts the pause again; the refresh follows the last one.
    connect(search_edit_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    // Return refreshes at once, and refresh_table stops the timer, so a pending debounce does not
    // refresh a second time.
    connect(search_edit_, &QLineEdit::returnPressed, this, [this]() { refresh_table(); });
    // The combo boxes are connected after they are filled, so filling them starts no refresh
    // before the table exists.
    for (QComboBox* filter : {source_filter_, billing_filter_, case_filter_}) {
        connect(filter, &QComboBox::currentIndexChanged, this, [this]() { refresh_table(); });
    }
}

void CommunicationHubDialog::build_table_and_preview(QVBoxLayout* layout) {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);

    // The id extractor lets selected_ids and row_of map rows to communication ids.
    model_ = new record_table::VectorTableModel<framework::CommunicationListRow>(
        {QStringLiteral("ID"), QStringLiteral("Date/Time"), QStringLiteral("Source"),
         QStringLiteral("Sender/Contact"), QStringLiteral("Linked Case"), QStringLiteral("Memo"),
         QStringLiteral("Billing Status"), QStringLiteral("Direction"), QStringLiteral("Duration"),
         QStringLiteral("External ID")},
        [](const framework::CommunicationListRow& row) { return row.id; }, hub_cell_text, hub_cell_data,
        this);
    table_ = new record_table::RecordTableView(model_, splitter_);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setAlternatingRowColors(true);
    ui_accessibility::configure_accessible_table(
        table_, QStringLiteral("Communication processing list"),
        QStringLiteral("Use arrow keys to move, Shift or Control to select multiple rows, and Enter to open "
                       "details."));
    table_performance::configure_responsive_columns(table_, MEMO_COLUMN,
                                                    {{DATE_TIME_COLUMN, 135},
                                                     {SOURCE_COLUMN, 90},
                                                     {SENDER_COLUMN, 155},
                                                     {LINKED_CASE_COLUMN, 145},
                                                     {BILLING_STATUS_COLUMN, 105},
                                                     {DIRECTION_COLUMN, 90},
                                                     {DURATION_COLUMN, 85},
                                                     {EXTERNAL_ID_COLUMN, 130}});
    // fill_table hides the ID column again after every reload.
    table_->setColumnHidden(ID_COLUMN, true);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this]() { update_preview(); });
    // An activated row opens the same details as the Open Details button and the Return/Enter
    // shortcuts.
    connect(table_, &QAbstractItemView::activated, this, [this]() { open_selected_communication(); });

    auto* preview = new QGroupBox(QStringLiteral("Communication Preview"), splitter_);
    auto* form = new QFormLayout(preview);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // One value label per preview label, in order; update_preview relies on preview_fields giving
    // the same count in the same order.
    for (std::string_view label : helpers::PREVIEW_LABELS) {
        auto* value = new QLabel(PREVIEW_PLACEHOLDER, preview);
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The Ignored width policy makes long values wrap instead of widening the preview pane.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        form->addRow(q(label) + QStringLiteral(":"), value);
        preview_values_.push_back(value);
    }

    splitter_->addWidget(table_);
    splitter_->addWidget(preview);
    // On resize the table gets twice the extra width the preview gets; 850 and 360 are only the
    // starting sizes.
    splitter_->setStretchFactor(0, 4);
    splitter_->setStretchFactor(1, 2);
    splitter_->setSizes({850, 360});
    layout->addWidget(splitter_, 1);
}

void CommunicationHubDialog::build_shortcuts() {
    // With a scope widget, the shortcut works only while that widget has focus; without one, it
    // works anywhere in the hub.
    const auto shortcut = [this](const QKeySequence& keys, auto action, QWidget* scope = nullptr) {
        auto* item = new QShortcut(keys, scope != nullptr ? scope : this);
        item->setContext(scope != nullptr ? Qt::WidgetShortcut : Qt::WindowShortcut);
        connect(item, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence::Find, [this]() {
        search_edit_->setFocus(Qt::ShortcutFocusReason);
        search_edit_->selectAll();
    });
    shortcut(QKeySequence::SelectAll, [this]() { table_->selectAll(); });
    // Return in the table only: in the search field it refreshes.
    shortcut(
        QKeySequence(Qt::Key_Return), [this]() { open_selected_communication(); }, table_);
    shortcut(
        QKeySequence(Qt::Key_Enter), [this]() { open_selected_communication(); }, table_);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_L), [this]() { assign_selected_case(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), [this]() { create_selected_time_entries(); });
    // Delete marks the selected communications ignored.
    shortcut(QKeySequence::Delete, [this]() { ignore_selected(); });
    shortcut(QKeySequence(Qt::Key_F5), [this]() { refresh_table(); });
}

QString CommunicationHubDialog::checked_quick_filter() const {
    QAbstractButton* checked = quick_filters_->checkedButton();
    // "All" is the fallback when no button is checked.
    return checked != nullptr ? checked->text() : QStringLiteral("All");
}

// Returns false and changes nothing when no button has this name. Otherwise it refreshes
// explicitly, because setChecked does not emit buttonClicked.
bool CommunicationHubDialog::set_quick_filter(const QString& name) {
    QPushButton* button = quick_filter_button(name);
    if (button == nullptr) {
        return false;
    }
    button->setChecked(true);
    refresh_table();
    return true;
}

QPushButton* CommunicationHubDialog::quick_filter_button(const QString& name) const {
    // Compares the exact button text, and the first match wins.
    for (QPushButton* button : quick_filter_buttons_) {
        if (button->text() == name) {
            return button;
        }
    }
    return nullptr;
}

void CommunicationHubDialog::set_status(const QString& text) const {
    if (ui_.page.set_status) {
        ui_.page.set_status(text);
    }
}

// Runs a pending debounced search now; with no timer running, the table is left as it is.
void CommunicationHubDialog::flush_search() {
    if (search_timer_->isActive()) {
        refresh_table();
    }
}

// The timer is stopped first, so a debounce still pending cannot reload the table again. The case
// filter is a case id from the dropdown data, the unlinked marker, or nothing. A billing or source
// index of 0 means that filter is off. Search text is trimmed, and blank text sets no search.
void CommunicationHubDialog::refresh_table() {
    search_timer_->stop();
    framework::CommunicationListQuery query;
    query.limit = HUB_LIST_LIMIT;
    const QVariant case_data = case_filter_->currentData();
    if (const auto case_id = records_ui::case_id_of(case_data)) {
        query.linked_case_id = *case_id;
    } else if (case_data.toString() == QLatin1String(records_ui::UNLINKED_CASE_DATA)) {
        query.linked_case_id = std::string(framework::UNLINKED_CASE_FILTER);
    }
    if (billing_filter_->currentIndex() > 0) {
        query.billing_status = billing_filter_->currentText().toStdString();
    }
    if (source_filter_->currentIndex() > 0) {
        query.source = source_filter_->currentData().toString().toStdString();
    }
    const QString search = search_edit_->text().trimmed();
    if (!search.isEmpty()) {
        query.search_text = search.toStdString();
    }

    // The query's limit applies before the quick filter, so once the limit is reached the table
    // can show fewer rows than actually match.
    const std::string filter = checked_quick_filter().toStdString();
    // Today's date is read once, so every row is judged against the same day.
    const iso8601::Date today = helpers::local_today();
    std::vector<framework::CommunicationListRow> rows;
    for (auto& row : framework::list_communications(ui_.page.db, query)) {
        if (helpers::communication_matches_quick_filter(row, filter, today)) {
            rows.push_back(std::move(row));
        }
    }
    // The count is taken before the rows are moved into the model.
    const std::size_t count = rows.size();
    fill_table(std::move(rows));
    result_label_->setText(communications_count(count));
    // The selection may have changed with the new rows, so the preview is rebuilt.
    update_preview();
}

void CommunicationHubDialog::fill_table(std::vector<framework::CommunicationListRow> rows) {
    model_->set_rows(std::move(rows));
    table_->setColumnHidden(ID_COLUMN, true);
}

std::vector<long long> CommunicationHubDialog::selected_ids() const {
    return table_->selected_ids();
}

void CommunicationHubDialog::set_preview_text(const QString& text) {
    for (QLabel* value : preview_values_) {
        value->setText(text);
    }
}

// No selection and several rows each show one text in every label. For a single row, the case name
// comes from its table cell, with UNLINKED_TEXT turned back into an empty name. The other fields
// come from the record read again from the database.
void CommunicationHubDialog::update_preview() {
    const std::vector<long long> ids = selected_ids();
    if (ids.empty()) {
        set_preview_text(NO_SELECTION_TEXT);
        return;
    }
    if (ids.size() > 1) {
        set_preview_text(MULTIPLE_SELECTION_TEXT);
        return;
    }
    const long long id = ids.front();
    QString case_name = table_->text(table_->row_of(id), LINKED_CASE_COLUMN);
    if (case_name == q(helpers::UNLINKED_TEXT)) {
        case_name.clear();
    }
    const auto fields =
        helpers::preview_fields(framework::get_communication_by_id(ui_.page.db, id), case_name.toStdString());
    if (fields.size() != preview_values_.size()) {
        // The communication is gone since the list was read.
        set_preview_text(PREVIEW_PLACEHOLDER);
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        preview_values_[i]->setText(QString::fromStdString(fields[i].value));
    }
}

// ---- Opener ----------------------------------------------------------------------------------

CommunicationHub::CommunicationHub(CommunicationsUiContext ui) : ui_(std::move(ui)) {}

// Deleting a null pointer does nothing, so this also holds when no dialog exists.
CommunicationHub::~CommunicationHub() {
    delete dialog_.data();
}

void CommunicationHub::open_communication_hub() {
    // A hub that is still visible is brought forward rather than built again.
    if (dialog_ && dialog_->isVisible()) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    // Any earlier hub that is no longer visible is discarded before a new one is built.
    delete dialog_.data();
    try {
        QWidget* parent = ui_.page.main_window ? ui_.page.main_window() : nullptr;
        dialog_ = new CommunicationHubDialog(ui_, parent);
        dialog_->refresh_table();
        (ui_.run_dialog ? ui_.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog))(*dialog_);
    } catch (...) {
        // The half-built or failed dialog is deleted, then the failure is either reported under
        // COMMUNICATION_HUB_OPEN or raised again unchanged.
        delete dialog_.data();
        if (!ui_.report_unexpected) {
            throw;
        }
        ui_.report_unexpected(COMMUNICATION_HUB_OPEN);
        return;
    }
    // A runner that returns while the dialog is still visible leaves it alive, so a later call
    // raises it; a closed dialog is deleted here.
    if (dialog_ && !dialog_->isVisible()) {
        delete dialog_.data();
    }
}

}  // namespace qv::communications_ui
