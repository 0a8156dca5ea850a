/*
 * A modal dialog over the mobile intake queue. The search, type and status filters build a
 * MobileIntakeQuery, and refresh_table loads the matching rows into a table model keyed by item
 * id. Buttons, Enter and double-click act on the selected row's id. Each change runs through
 * in_transaction, which uses one transaction and turns expected errors into a warning, inside
 * reported, which sends anything unforeseen to report_unexpected. After a kept change, changed()
 * reloads the table and notifies queue_changed. MobileIntake holds at most one dialog, raising an
 * open one instead of making a second.
 */
#include "mobile/intake/ui/mobile_intake_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QDateTime>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include <SQLiteCpp/Exception.h>

#include "common/database.h"
#include "common/errors.h"
#include "common/iso8601.h"
#include "common/path_text.h"
#include "exports/ui/export_actions.h"
#include "mobile/intake/mobile_intake_import.h"
#include "records/ui/case_selectors.h"
#include "records/ui/operation_boundary.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/table_performance.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::mobile_intake_ui {

namespace {

namespace intake = mobile_intake;

const QString TITLE = QStringLiteral("Mobile Intake");

QPushButton* plain_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Return belongs to the table (review) and the search field (refresh).
    button->setAutoDefault(false);
    return button;
}

// The values are tried in order; whitespace-only text counts as non-empty. If none is set and
// non-empty, the result is an empty string.
QString first_non_empty(std::initializer_list<const std::optional<std::string>*> values) {
    for (const auto* value : values) {
        if (*value && !(*value)->empty()) {
            return QString::fromStdString(**value);
        }
    }
    return {};
}

QString item_cell_text(const intake::MobileIntakeItem& item, int column) {
    switch (column) {
        case MobileIntakeDialog::ID_COLUMN:
            return QString::number(item.id);
        case MobileIntakeDialog::DATE_TIME_COLUMN:
            return readable_timestamp(item.timestamp);
        case MobileIntakeDialog::TYPE_COLUMN:
            return QString::fromStdString(intake::mobile_intake_source_label(item.source));
        case MobileIntakeDialog::SENDER_COLUMN:
            // The sender cell prefers the contact name, then the sender, the phone number and
            // finally the title.
            return first_non_empty({&item.contact, &item.sender, &item.phone_number, &item.title});
        case MobileIntakeDialog::DIRECTION_COLUMN:
            return display_text(item.direction);
        case MobileIntakeDialog::DURATION_COLUMN:
            return display_text(item.duration);
        case MobileIntakeDialog::SUGGESTED_CASE_COLUMN:
            return display_text(item.suggested_case_name);
        case MobileIntakeDialog::LINKED_CASE_COLUMN:
            return display_text(item.linked_case_name);
        case MobileIntakeDialog::MEMO_COLUMN:
            return first_non_empty({&item.memo, &item.title});
        case MobileIntakeDialog::STATUS_COLUMN:
            return display_text(item.status);
        default:
            return {};
    }
}

// The date column shows the time shortened: the stored value is on its tooltip.
QVariant item_cell_data(const intake::MobileIntakeItem& item, int column, int role) {
    // Every other role and column gives an empty QVariant, so the model falls back to its own
    // handling.
    if (role == Qt::ToolTipRole && column == MobileIntakeDialog::DATE_TIME_COLUMN) {
        return display_text(item.timestamp);
    }
    return {};
}

// Runs one user action in one transaction. A refused action (a rule or the database said no)
// rolls back and shows its message under `failure_title`; true when the action was kept.
template <class Action>
bool in_transaction(MobileIntakeUiContext& ui, QWidget* parent, const QString& failure_title,
                    Action&& action) {
    std::optional<QString> failure;
    try {
        // The transaction covers only `action`. An exception leaves commit unreached, and only the
        // types caught below are turned into a message.
        db::Transaction transaction(ui.page.db);
        action();
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const ValidationError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const PayloadError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const ConstraintError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const DatabaseError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const FileError& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The warning is shown after the try block, so the transaction is already closed when the
    // modal prompt opens.
    if (failure) {
        ui.page.prompts.warning(parent, failure_title, *failure);
        return false;
    }
    return true;
}

// Anything unforeseen goes to the unexpected-error report under the dialog's operation code.
template <class Action>
void reported(MobileIntakeUiContext& ui, Action&& action) {
    try {
        records_ui::within_operation(std::forward<Action>(action));
    } catch (...) {
        // With no reporter set, the exception goes on to the caller.
        if (!ui.report_unexpected) {
            throw;
        }
        ui.report_unexpected(MOBILE_INTAKE);
    }
}

}  // namespace

// The table stays empty until refresh_table is called; MobileIntake::open_mobile_intake calls it
// right after construction.
MobileIntakeDialog::MobileIntakeDialog(MobileIntakeUiContext& ui, QWidget* parent)
    : QDialog(parent), ui_(ui) {
    setWindowTitle(TITLE);
    setModal(true);
    resize(1200, 620);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    build_filter_row(layout);
    build_table(layout);
    build_action_row(layout);
}

void MobileIntakeDialog::build_filter_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    search_edit_ = new QLineEdit(this);
    search_edit_->setPlaceholderText(
        QStringLiteral("Search sender, contact, phone, title, memo, external ID"));
    search_edit_->setClearButtonEnabled(true);
    ui_accessibility::set_accessible(search_edit_, QStringLiteral("Search mobile intake"));
    row->addWidget(search_edit_, 1);

    type_filter_ = new QComboBox(this);
    type_filter_->addItem(QStringLiteral("All types"));
    // The labels are sorted by display text, so the list reads Call, Note, Photo, Text, Voice
    // Note. "All types" has no data, which leaves the source filter unset.
    std::vector<std::pair<std::string_view, std::string_view>> labels(
        intake::MOBILE_INTAKE_SOURCE_LABELS.begin(), intake::MOBILE_INTAKE_SOURCE_LABELS.end());
    std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [source, label] : labels) {
        type_filter_->addItem(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())),
                              QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())));
    }
    ui_accessibility::set_accessible(type_filter_, QStringLiteral("Mobile intake type filter"));
    row->addWidget(type_filter_);

    status_filter_ = new QComboBox(this);
    // The first entry, "Pending", is selected by default. Its data is the lower-cased status,
    // which matches MOBILE_INTAKE_STATUSES. "All statuses" carries no data and lists every status.
    for (const char* status : {"Pending", "Captured", "Ignored", "Deleted"}) {
        status_filter_->addItem(QString::fromLatin1(status), QString::fromLatin1(status).toLower());
    }
    status_filter_->addItem(QStringLiteral("All statuses"));
    ui_accessibility::set_accessible(status_filter_, QStringLiteral("Mobile intake status filter"));
    row->addWidget(status_filter_);

    refresh_button_ = plain_button(QStringLiteral("Refresh"), this);
    import_button_ = plain_button(QStringLiteral("Import Sample File"), this);
    row->addWidget(refresh_button_);
    row->addWidget(import_button_);
    layout->addLayout(row);

    // Search runs on Return only, not on each keystroke; a change in either combo refreshes at
    // once.
    connect(search_edit_, &QLineEdit::returnPressed, this,
            [this]() { reported(ui_, [this] { refresh_table(); }); });
    for (QComboBox* filter : {type_filter_, status_filter_}) {
        connect(filter, &QComboBox::currentIndexChanged, this,
                [this]() { reported(ui_, [this] { refresh_table(); }); });
    }
    connect(refresh_button_, &QPushButton::clicked, this,
            [this]() { reported(ui_, [this] { refresh_table(); }); });
    connect(import_button_, &QPushButton::clicked, this, [this]() { import_file(); });
}

void MobileIntakeDialog::build_table(QVBoxLayout* layout) {
    // Rows are identified by item id. The ID column is hidden but still supplies the selection and
    // the export row ids.
    model_ = new record_table::VectorTableModel<intake::MobileIntakeItem>(
        {"ID", "Date/Time", "Type", "Sender/Contact", "Direction", "Duration", "Suggested Case", "Linked Case",
         "Memo", "Status"},
        [](const intake::MobileIntakeItem& item) { return item.id; }, item_cell_text, item_cell_data, this);
    table_ = new record_table::RecordTableView(model_, this);
    table_->setColumnHidden(ID_COLUMN, true);
    ui_accessibility::configure_accessible_table(
        table_, QStringLiteral("Mobile Intake items"),
        QStringLiteral("Use arrow keys to select an item and Enter to review case assignment."));
    table_performance::configure_responsive_columns(table_, MEMO_COLUMN,
                                                    {{DATE_TIME_COLUMN, 135},
                                                     {TYPE_COLUMN, 85},
                                                     {SENDER_COLUMN, 145},
                                                     {DIRECTION_COLUMN, 90},
                                                     {DURATION_COLUMN, 80},
                                                     {SUGGESTED_CASE_COLUMN, 130},
                                                     {LINKED_CASE_COLUMN, 130},
                                                     {STATUS_COLUMN, 90}});
    layout->addWidget(table_, 1);

    count_label_ = new QLabel(QStringLiteral("0 mobile intake item(s)"), this);
    ui_theme::mark_secondary_text(count_label_);
    ui_accessibility::set_accessible(count_label_, QStringLiteral("Mobile Intake result count"));
    layout->addWidget(count_label_);

    // Enter in the table and a double-click review the item.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // WidgetShortcut limits Enter to a table that has focus, so Return in the search field
        // still refreshes.
        auto* shortcut = new QShortcut(keys, table_);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this]() { assign_selected(); });
    }
    connect(table_, &QAbstractItemView::doubleClicked, this, [this]() { assign_selected(); });
    // The Find key moves to the search field and selects its text for retyping.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this]() {
        search_edit_->setFocus(Qt::ShortcutFocusReason);
        search_edit_->selectAll();
    });
}

void MobileIntakeDialog::build_action_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    assign_button_ = ui_theme::mark_primary_action(plain_button(QStringLiteral("Assign Case"), this));
    capture_button_ = plain_button(QStringLiteral("Capture Selected"), this);
    ignore_button_ = plain_button(QStringLiteral("Ignore Selected"), this);
    delete_button_ = ui_theme::mark_destructive_action(plain_button(QStringLiteral("Delete Selected"), this));
    close_button_ = plain_button(QStringLiteral("Close"), this);
    for (QPushButton* button : {assign_button_, capture_button_, ignore_button_, delete_button_}) {
        row->addWidget(button);
    }
    row->addStretch(1);
    export_button_ = plain_button(QStringLiteral("Export CSV…"), this);
    row->addWidget(export_button_);
    row->addWidget(close_button_);
    layout->addLayout(row);
    connect(export_button_, &QPushButton::clicked, this, [this]() {
        // Only the rows currently shown, after filtering, are exported.
        exports_ui::export_mobile_intake_csv(ui_.page, this, exports_ui::shown_row_ids(table_, ID_COLUMN));
    });

    connect(assign_button_, &QPushButton::clicked, this, [this]() { assign_selected(); });
    connect(capture_button_, &QPushButton::clicked, this, [this]() { capture_selected(); });
    // Ignore and Delete only change the status; the row stays in the queue.
    connect(ignore_button_, &QPushButton::clicked, this, [this]() { set_selected_status("ignored"); });
    connect(delete_button_, &QPushButton::clicked, this, [this]() { set_selected_status("deleted"); });
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
}

void MobileIntakeDialog::refresh_table() {
    intake::MobileIntakeQuery query;
    const QVariant status = status_filter_->currentData();
    // "All statuses" has no data, so status becomes nullopt and the query's default "pending" is
    // cleared; "Captured" gives "captured".
    query.status = status.isValid() ? std::optional(status.toString().toStdString()) : std::nullopt;
    const QVariant source = type_filter_->currentData();
    if (source.isValid()) {
        query.source = source.toString().toStdString();
    }
    // The search is trimmed, and a blank search leaves search_text unset.
    const QString search = search_edit_->text().trimmed();
    if (!search.isEmpty()) {
        query.search_text = search.toStdString();
    }
    std::vector<intake::MobileIntakeItem> items = intake::list_mobile_intake_items(ui_.page.db, query);
    // The count is taken before the rows are moved into the model.
    const std::size_t count = items.size();

    model_->set_rows(std::move(items));
    count_label_->setText(QString::number(count) + QStringLiteral(" mobile intake item(s)"));
}

std::optional<long long> MobileIntakeDialog::selected_id() const {
    return table_->selected_id();
}

// Warns when nothing is selected; callers stop on nullopt.
std::optional<long long> MobileIntakeDialog::require_selection() {
    std::optional<long long> id = selected_id();
    if (!id) {
        ui_.page.prompts.warning(this, TITLE, QStringLiteral("Select an item first."));
    }
    return id;
}

// The status callback is optional; without it, nothing is shown.
void MobileIntakeDialog::set_status(const QString& text) const {
    if (ui_.page.set_status) {
        ui_.page.set_status(text);
    }
}

// The table reloads first, then other views are told the queue changed.
void MobileIntakeDialog::changed() {
    refresh_table();
    if (ui_.queue_changed) {
        ui_.queue_changed();
    }
}

void MobileIntakeDialog::assign_selected() {
    reported(ui_, [this] {
        const std::optional<long long> id = require_selection();
        if (!id) {
            return;
        }
        // The item is read again from the database, so the review shows current values. A row that
        // has gone is reported and dropped from the table by the refresh.
        const std::optional<intake::MobileIntakeItem> item =
            intake::get_mobile_intake_item_by_id(ui_.page.db, *id);
        if (!item) {
            ui_.page.prompts.warning(
                this, QStringLiteral("Assign/Capture Failed"),
                QString::fromUtf8(intake::ITEM_NOT_FOUND.data(),
                                  static_cast<qsizetype>(intake::ITEM_NOT_FOUND.size())));
            refresh_table();
            return;
        }
        const std::optional<MobileIntakeReview> review = review_mobile_intake_assignment(ui_, *item, this);
        // A nullopt review means the user cancelled, so nothing is changed.
        if (!review) {
            return;
        }
        if (!review->case_id) {
            ui_.page.prompts.warning(this, TITLE, QStringLiteral("Choose a case before capturing."));
            return;
        }
        intake::AssignResult result;
        if (!in_transaction(ui_, this, QStringLiteral("Assign/Capture Failed"), [&] {
                result = intake::assign_mobile_intake_item_and_create_time_entry(
                    ui_.page.db, *id, *review->case_id, review->memo, review->hours);
            })) {
            return;
        }
        changed();
        // The time_entry_created callback fires only for a newly made entry, not when an existing
        // one was reported.
        if (result.time_entry_created && ui_.time_entry_created) {
            ui_.time_entry_created(*review->case_id);
        }
        // already_complete picks the message for an item that was already billed.
        const QString message = result.already_complete
                                    ? QStringLiteral("Mobile item already captured with time entry.")
                                    : QStringLiteral("Mobile item captured and time entry created.");
        set_status(message);
        ui_.page.prompts.information(this, TITLE, message);
    });
}

void MobileIntakeDialog::capture_selected() {
    reported(ui_, [this] {
        const std::optional<long long> id = require_selection();
        if (!id) {
            return;
        }
        intake::CaptureResult result;
        if (!in_transaction(ui_, this, QStringLiteral("Capture Failed"),
                            [&] { result = intake::capture_mobile_intake_item(ui_.page.db, *id); })) {
            return;
        }
        changed();
        const QString communication = QString::number(result.communication_id);
        set_status(QStringLiteral("Mobile intake captured as communication ") + communication +
                   QStringLiteral("."));
        // "Reused" means the item's communication already existed and no new one was made.
        ui_.page.prompts.information(this, QStringLiteral("Captured"),
                                     (result.created ? QStringLiteral("Created") : QStringLiteral("Reused")) +
                                         QStringLiteral(" communication ID ") + communication +
                                         QStringLiteral("."));
    });
}

void MobileIntakeDialog::set_selected_status(const char* status) {
    reported(ui_, [this, status] {
        const std::optional<long long> id = require_selection();
        if (!id) {
            return;
        }
        if (!in_transaction(ui_, this, QStringLiteral("Update Failed"), [&] {
                // A false return (no such row) becomes a ValidationError, so in_transaction shows
                // ITEM_NOT_FOUND under "Update Failed" instead of reporting success.
                if (!intake::update_mobile_intake_item_status(ui_.page.db, *id, status)) {
                    throw ValidationError(std::string(intake::ITEM_NOT_FOUND));
                }
            })) {
            return;
        }
        changed();
        // The status literal ("ignored" or "deleted") appears as written in the status text.
        set_status(QStringLiteral("Mobile intake item marked ") + QString::fromLatin1(status) +
                   QStringLiteral("."));
    });
}

void MobileIntakeDialog::import_file() {
    // On success the import refreshes this dialog and notifies queue_changed through changed().
    reported(ui_, [this] { import_mobile_intake_file(ui_, this, [this]() { changed(); }); });
}

QString readable_timestamp(const std::optional<std::string>& timestamp) {
    // No timestamp gives an empty cell; text that does not parse is shown as stored.
    if (!timestamp) {
        return {};
    }
    const auto parsed = iso8601::parse_datetime(*timestamp);
    if (!parsed) {
        return QString::fromStdString(*timestamp);
    }
    // A time without an offset is shown as written, zero-padded to "YYYY-MM-DD HH:MM", with no
    // zone conversion.
    if (!parsed->has_offset()) {
        const iso8601::DateTime& t = *parsed;
        return QStringLiteral("%1-%2-%3 %4:%5")
            .arg(t.date.year, 4, 10, QLatin1Char('0'))
            .arg(t.date.month, 2, 10, QLatin1Char('0'))
            .arg(t.date.day, 2, 10, QLatin1Char('0'))
            .arg(t.hour, 2, 10, QLatin1Char('0'))
            .arg(t.minute, 2, 10, QLatin1Char('0'));
    }
    // A time with an offset is converted to UTC and then shown in local time. For example, 14:30
    // at +02:00 is 12:30 UTC, which is then displayed in the machine's zone.
    const auto since_epoch = iso8601::to_utc(*parsed).time_since_epoch();
    const qint64 msecs = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void import_mobile_intake_file(MobileIntakeUiContext& ui, QWidget* parent,
                               const std::function<void()>& on_imported) {
    const QString path = ui.page.prompts.open_file_name(
        parent, QStringLiteral("Import Mobile Intake Metadata"), QString(),
        QStringLiteral("Mobile metadata (*.json *.csv);;JSON files (*.json);;CSV files (*.csv)"));
    // An empty path means the file chooser was cancelled.
    if (path.isEmpty()) {
        return;
    }
    intake::ImportCounts counts;
    // The whole file is imported in one transaction, so one failing item rolls back every item
    // before it.
    if (!in_transaction(ui, parent, QStringLiteral("Import Failed"), [&] {
            counts = intake::import_mobile_intake_path(ui.page.db, path_text::from_qstring(path));
        })) {
        return;
    }
    const QString created = QString::number(counts.created);
    const QString duplicates = QString::number(counts.duplicates);
    if (ui.page.set_status) {
        ui.page.set_status(QStringLiteral("Imported mobile intake items: ") + created +
                           QStringLiteral(" new, ") + duplicates + QStringLiteral(" duplicate."));
    }
    ui.page.prompts.information(parent, QStringLiteral("Mobile Intake Import"),
                                QStringLiteral("Imported ") + created +
                                    QStringLiteral(" new item(s). Skipped ") + duplicates +
                                    QStringLiteral(" duplicate(s)."));
    // The on_imported callback runs only after a successful import.
    if (on_imported) {
        on_imported();
    }
}

MobileIntake::MobileIntake(MobileIntakeUiContext ui, QObject* parent) : QObject(parent), ui_(std::move(ui)) {}

MobileIntake::~MobileIntake() {
    // Deleting a null pointer does nothing, so this holds whether or not a dialog exists.
    delete dialog_.data();
}

void MobileIntake::open_mobile_intake() {
    // An open dialog is raised and focused instead of opening a second one.
    if (dialog_ && dialog_->isVisible()) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    // A dialog left over but hidden is deleted before a new one is built.
    delete dialog_.data();
    try {
        records_ui::within_operation([this] {
            QWidget* parent = ui_.page.main_window ? ui_.page.main_window() : nullptr;
            dialog_ = new MobileIntakeDialog(ui_, parent);
            // The rows are loaded before the dialog is run. A custom run_dialog is used when one
            // is set, otherwise exec_dialog.
            dialog_->refresh_table();
            (ui_.run_dialog ? ui_.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog))(*dialog_);
        });
    } catch (...) {
        // On an unforeseen failure the dialog is discarded, then the error is reported or
        // rethrown.
        delete dialog_.data();
        if (!ui_.report_unexpected) {
            throw;
        }
        ui_.report_unexpected(MOBILE_INTAKE);
        return;
    }
    // A dialog closed when the runner returns is deleted; one still shown is kept so the next call
    // can raise it.
    if (dialog_ && !dialog_->isVisible()) {
        delete dialog_.data();
    }
}

}  // namespace qv::mobile_intake_ui
