/*
 * Shows the time entries of one case at a time and runs the add, edit and delete actions on them.
 * The constructor builds the case selector, a table backed by a VectorTableModel and the action
 * buttons, and follows the Cases page's case_chosen and time_entries_invalidated signals.
 * shown_case_id_ is the shared state: load_entries_for_case sets it, clear_entries resets it, and
 * page_case_id prefers it over the Cases page's selection. Each action resolves its entry and
 * case, runs a TimeEntryDialog or a question through run_dialog_ or the prompts, and writes inside
 * one transaction. It then refills the table only when the table shows the affected case, and
 * calls on_saved.
 */
#include "records/ui/time_entries_workspace.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <SQLiteCpp/Exception.h>

#include "common/database.h"
#include "common/errors.h"
#include "exports/ui/export_actions.h"
#include "records/cases.h"
#include "records/utbms_codes.h"
#include "records/ui/case_selectors.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/operation_boundary.h"
#include "records/ui/time_entry_dialog.h"
#include "ui/page_context.h"
#include "ui/page_heading.h"
#include "ui/prompts.h"
#include "ui/record_table.h"
#include "ui/table_performance.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::records_ui {

namespace {

// Shown in the Hours cell, and named in the delete question as "invalid hours", whenever
// stored_billable_hours returns no value for the stored hours.
const QString INVALID_HOURS_TEXT = QStringLiteral("Invalid — edit required");
// The narrow Hours column cuts the marker short; the cell tells the whole of it on hover and to
// screen readers.
const QString INVALID_HOURS_HELP = QStringLiteral(
    "Invalid — edit required. The stored hours are not a number greater than 0 and no more "
    "than 24. Edit this entry to correct them; until then they are not billed.");

// The number of characters of memo kept in the delete question; half of it (20) is also the
// shortest cut allowed when backing up to a word break.
constexpr int MEMO_START_LENGTH = 40;

// The start of the memo on one line, cut after a whole word where it can be, with an ellipsis.
QString memo_start(const std::optional<std::string>& memo) {
    // simplified() turns newlines and runs of spaces into single spaces and trims both ends, so
    // the memo fits on one line; a missing memo becomes empty and is returned as is, so
    // entry_summary leaves it out.
    const QString text = QString::fromStdString(memo.value_or(std::string())).simplified();
    if (text.size() <= MEMO_START_LENGTH) {
        return text;
    }
    qsizetype length = MEMO_START_LENGTH;
    // If the first dropped character is a space, the cut at 40 already falls between words.
    // Otherwise the search looks back from index 39 for the last space.
    if (!text.at(length).isSpace()) {
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), length - 1);
        // That space is used only past index 20, so one long word cannot shrink the text below
        // half. A space at 35 gives a cut at 35; a space at 10 keeps the cut at 40, mid-word.
        if (space > MEMO_START_LENGTH / 2) {
            length = space;
        }
    }
    // A cut right after a high surrogate would split a character made of two UTF-16 units, so that
    // whole character is dropped instead.
    if (text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    // trimmed() removes a space left before the ellipsis, for example when the cut landed just
    // after a space.
    return text.left(length).trimmed() + QStringLiteral("…");
}

// How the delete question names the entry: date, type, hours and the start of the memo.
QString entry_summary(const cases::TimeEntryRecord& entry) {
    // Hours go through the same check as the table cell: a valid value reads like "1.50 hours",
    // anything else reads "invalid hours".
    const auto hours = cases::stored_billable_hours(entry.hours);
    QStringList parts{
        QString::fromStdString(entry.date), QString::fromStdString(entry.type),
        hours ? QString::number(*hours, 'f', 2) + QStringLiteral(" hours") : QStringLiteral("invalid hours")};
    const QString memo = memo_start(entry.memo);
    if (!memo.isEmpty()) {
        parts << memo;
    }
    return parts.join(QStringLiteral(", "));
}

// Display text for one cell, passed to the model. Columns outside the enum get an empty string.
QString entry_cell_text(const cases::TimeEntryRecord& entry, int column) {
    switch (column) {
        case TimeEntriesWorkspace::ID_COLUMN:
            return QString::number(entry.id);
        case TimeEntriesWorkspace::DATE_COLUMN:
            return QString::fromStdString(entry.date);
        case TimeEntriesWorkspace::TYPE_COLUMN:
            return QString::fromStdString(entry.type);
        case TimeEntriesWorkspace::HOURS_COLUMN: {
            const auto hours = cases::stored_billable_hours(entry.hours);
            // Two decimals, so 1.5 shows as "1.50"; a stored value that fails the check shows the
            // marker instead of a number.
            return hours ? QString::number(*hours, 'f', 2) : INVALID_HOURS_TEXT;
        }
        case TimeEntriesWorkspace::MEMO_COLUMN:
            return QString::fromStdString(entry.memo.value_or(std::string()));
        case TimeEntriesWorkspace::INVOICE_STATUS_COLUMN:
            return entry.invoiced() ? QStringLiteral("Invoiced") : QStringLiteral("Uninvoiced");
        default:
            return {};
    }
}

// Invoiced rows are drawn muted; an invalid hours cell explains itself on hover and to screen
// readers.
QVariant entry_cell_data(const cases::TimeEntryRecord& entry, int column, int role) {
    // The muted brush covers every column of an invoiced row. It answers only ForegroundRole, so
    // the hover help below still reaches an invoiced row with invalid hours.
    if (role == Qt::ForegroundRole && entry.invoiced()) {
        return QBrush(QColor(QLatin1String(ui_theme::MUTED)));
    }
    // The help text appears only on the Hours cell, and only while its stored value fails the
    // billable check.
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) &&
        column == TimeEntriesWorkspace::HOURS_COLUMN && !cases::stored_billable_hours(entry.hours)) {
        return INVALID_HOURS_HELP;
    }
    // An empty QVariant lets the view fall back to its defaults for all other roles.
    return {};
}

// An entry made from a communication gives it back to billing when deleted; the question says so.
QString source_note(const std::optional<cases::TimeEntrySource>& source) {
    // Entries made by hand add nothing after the summary.
    if (!source) {
        return {};
    }
    // E-mail is checked first, then a phone item; any other source gets the general text below.
    if (source->is_email()) {
        return QStringLiteral(
            "\n\nThis entry was made from an e-mail. Deleting it marks the e-mail unbilled again, so it "
            "shows under \"Unbilled\" in the Communication Hub.");
    }
    if (source->is_phone_item()) {
        return QStringLiteral(
            "\n\nThis entry was made from a phone item. Deleting it marks the item unbilled again in the "
            "Communication Hub and returns it to \"Pending\" in Mobile Intake.");
    }
    return QStringLiteral(
        "\n\nThis entry was made from a communication. Deleting it marks the communication unbilled "
        "again in the Communication Hub.");
}

// Builds the format from the string_view's data and size, because a string_view need not end in a
// null; edit_time_entry uses it to parse the stored date.
QString stored_date_format() {
    return QString::fromLatin1(cases::TIME_ENTRY_DATE_FORMAT.data(),
                               static_cast<qsizetype>(cases::TIME_ENTRY_DATE_FORMAT.size()));
}

}  // namespace

// The widgets get page as their parent, so Qt deletes them with the page; context and cases are
// held by reference.
TimeEntriesWorkspace::TimeEntriesWorkspace(ui::PageContext& context, CasesWorkspace& cases, QWidget* parent)
    : QWidget(parent), context_(context), cases_(cases) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto [page, layout] =
        ui::page_heading(QStringLiteral("Time Entries"),
                         QStringLiteral("Create and manage time entries for the selected case."), this);
    outer->addWidget(page);

    auto* case_row = new QHBoxLayout();
    auto* case_label = new QLabel(QStringLiteral("Case:"), page);
    case_selector_ = new QComboBox(page);
    ui_accessibility::associate_label(case_label, case_selector_, QStringLiteral("Time Entries case"));
    refresh_button_ = new QPushButton(QStringLiteral("Refresh"), page);
    case_row->addWidget(case_label);
    case_row->addWidget(case_selector_, 1);
    case_row->addWidget(refresh_button_);
    layout->addLayout(case_row);

    // The id lambda gives each row its id, which table_->selected_id() returns for the chosen row.
    model_ = new record_table::VectorTableModel<cases::TimeEntryRecord>(
        {QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Hours"),
         QStringLiteral("Memo"), QStringLiteral("Invoice Status")},
        [](const cases::TimeEntryRecord& entry) { return entry.id; }, entry_cell_text, entry_cell_data, this);
    table_ = new record_table::RecordTableView(model_, page);
    ui_accessibility::configure_accessible_table(
        table_, QStringLiteral("Time entries"),
        QStringLiteral("Time entries for the selected case. Use arrow keys to select a row."));
    // The Memo column is given apart from the others; Date, Type, Hours and Invoice Status get the
    // listed widths.
    table_performance::configure_responsive_columns(
        table_, MEMO_COLUMN,
        {{DATE_COLUMN, 100}, {TYPE_COLUMN, 110}, {HOURS_COLUMN, 75}, {INVOICE_STATUS_COLUMN, 110}});
    // The ID column stays in the model, hidden, so the export can read the shown rows' ids from
    // it.
    table_->setColumnHidden(ID_COLUMN, true);
    layout->addWidget(table_, 1);

    auto* actions = new QHBoxLayout();
    add_button_ = ui_theme::mark_primary_action(new QPushButton(QStringLiteral("Add Time Entry"), page));
    edit_button_ = new QPushButton(QStringLiteral("Edit Time Entry"), page);
    delete_button_ =
        ui_theme::mark_destructive_action(new QPushButton(QStringLiteral("Delete Time Entry"), page));
    for (QPushButton* button : {add_button_, edit_button_, delete_button_}) {
        actions->addWidget(button);
    }
    actions->addStretch(1);
    export_button_ = new QPushButton(QStringLiteral("Export CSV…"), page);
    actions->addWidget(export_button_);
    layout->addLayout(actions);

    // Only user changes should reach time_case_changed: code that sets the index elsewhere wraps
    // it in a QSignalBlocker.
    connect(case_selector_, &QComboBox::currentIndexChanged, this, &TimeEntriesWorkspace::time_case_changed);
    connect(refresh_button_, &QPushButton::clicked, this, [this]() { refresh_time_entries(); });
    connect(add_button_, &QPushButton::clicked, this, [this]() { open_add_time_entry_dialog(); });
    connect(edit_button_, &QPushButton::clicked, this, [this]() { edit_time_entry(); });
    connect(delete_button_, &QPushButton::clicked, this, [this]() { delete_time_entry(); });
    connect(export_button_, &QPushButton::clicked, this, [this]() {
        // Only the ids of the rows the table shows are exported.
        exports_ui::export_time_entries_csv(context_, this, exports_ui::shown_row_ids(table_, ID_COLUMN));
    });
    connect(&cases_, &CasesWorkspace::case_chosen, this, [this](qlonglong case_id) { case_chosen(case_id); });
    // An edited or deleted case empties the table and forgets its case.
    connect(&cases_, &CasesWorkspace::time_entries_invalidated, this, &TimeEntriesWorkspace::clear_entries);
}

void TimeEntriesWorkspace::set_dialog_runner(DialogRunner run) {
    // An empty runner falls back to exec_dialog, so run_dialog_ is never empty when a dialog runs.
    run_dialog_ = run ? std::move(run) : DialogRunner(exec_dialog);
}

QWidget* TimeEntriesWorkspace::message_parent(QWidget* parent) const {
    if (parent != nullptr) {
        return parent;
    }
    // Without an explicit parent the main window is used; when the context has no main_window
    // callback, boxes open with no parent.
    return context_.main_window ? context_.main_window() : nullptr;
}

void TimeEntriesWorkspace::set_status(const QString& text) const {
    // Status text is dropped when the context has no status callback.
    if (context_.set_status) {
        context_.set_status(text);
    }
}

std::optional<long long> TimeEntriesWorkspace::selected_case_id() const {
    const auto selected = cases_.get_selected_case();
    return selected ? std::optional<long long>(selected->id) : std::nullopt;
}

std::optional<long long> TimeEntriesWorkspace::page_case_id() const {
    // The case the table shows wins; only when nothing is shown does the Cases page's selection
    // count.
    return shown_case_id_ ? shown_case_id_ : selected_case_id();
}

void TimeEntriesWorkspace::load_entries_for_case(long long case_id) {
    // Another case's entries never keep a selection.
    if (shown_case_id_ != case_id) {
        // Reloading the same case keeps the current selection.
        table_->clearSelection();
    }
    model_->set_rows(cases::get_time_entries_for_case(context_.db, case_id));
    // The ID column is hidden again after the rows are replaced.
    table_->setColumnHidden(ID_COLUMN, true);
    // Set after the load, so the check above compares against the case shown before.
    shown_case_id_ = case_id;
}

void TimeEntriesWorkspace::reload_entries_if_shown(long long case_id) {
    // When nothing is shown, page_case_id falls back to the Cases page's selection, so a change to
    // that case fills the empty table.
    if (page_case_id() == case_id) {
        load_entries_for_case(case_id);
    }
}

void TimeEntriesWorkspace::clear_entries() {
    model_->set_rows({});
    // With no shown case, page_case_id falls back to the Cases page's selection.
    shown_case_id_.reset();
}

std::optional<long long> TimeEntriesWorkspace::get_selected_entry_id() const {
    return table_->selected_id();
}

void TimeEntriesWorkspace::refresh_time_entries() {
    // The Cases page's selection wins over the selector's own: it may have moved by keyboard,
    // which does not reach this page.
    std::optional<long long> remembered = selected_case_id();
    if (!remembered) {
        // With no selection on the Cases page, the case the selector had before the reload is
        // kept.
        remembered = case_id_of(case_selector_->currentData());
    }
    {
        // Refilling the dropdown would otherwise call time_case_changed for each index change on
        // the way.
        QSignalBlocker blocker(case_selector_);
        add_case_options_to_dropdown(case_selector_, context_.db);
        const int index = remembered ? find_case_in_dropdown(case_selector_, *remembered) : -1;
        // If the remembered case is gone, the index stays where the refill left it.
        if (index >= 0) {
            case_selector_->setCurrentIndex(index);
        }
    }
    // One explicit call loads whatever is current; an empty dropdown gives -1, which clears the
    // table.
    time_case_changed(case_selector_->currentIndex());
}

[[gnu::noinline]] void TimeEntriesWorkspace::time_case_changed(int index) {
    within_operation([&]() {
        // The bounds check turns -1 (empty selector) or a stale index into no case, which clears
        // the table.
        const auto case_id = index >= 0 && index < case_selector_->count()
                                 ? case_id_of(case_selector_->itemData(index))
                                 : std::nullopt;
        if (!case_id) {
            clear_entries();
            return;
        }
        // Moves the Cases page's selection to this case before its entries are loaded.
        cases_.reveal_case(*case_id);
        load_entries_for_case(*case_id);
    });
}

void TimeEntriesWorkspace::case_chosen(long long case_id) {
    const int index = find_case_in_dropdown(case_selector_, case_id);
    if (index >= 0) {
        // Blocked so setting the index does not reach time_case_changed, which would reveal the
        // case on the Cases page it came from.
        QSignalBlocker blocker(case_selector_);
        case_selector_->setCurrentIndex(index);
    }
    // Loads the case even when it is missing from the dropdown, so the table still follows the
    // Cases page.
    load_entries_for_case(case_id);
}

[[gnu::noinline]] void TimeEntriesWorkspace::open_add_time_entry_dialog(
    std::optional<long long> case_id, QWidget* parent, const std::function<void()>& on_saved) {
    within_operation([&]() {
        // With no cases at all the dialog would have nothing to choose, so it is not opened.
        if (cases::get_case_rows(context_.db).empty()) {
            set_status(QStringLiteral("Add a case before adding time entries."));
            return;
        }
        QWidget* owner = message_parent(parent);
        TimeEntryDialog dialog(TimeEntryDialog::Mode::Add, context_.prompts, owner);
        add_case_options_to_dropdown(dialog.case_selector(), context_.db);
        // An explicit case wins, then the page's case; with neither, or a case not in the
        // dropdown, the dialog keeps its first item.
        const auto preselected = case_id ? case_id : page_case_id();
        const int index = preselected ? find_case_in_dropdown(dialog.case_selector(), *preselected) : -1;
        if (index >= 0) {
            dialog.case_selector()->setCurrentIndex(index);
        }
        if (run_dialog_(dialog) != QDialog::Accepted) {
            return;
        }
        const auto chosen_case = dialog.case_id();
        // Returns silently when the dialog's selector holds no case.
        if (!chosen_case) {
            return;
        }
        const cases::NewTimeEntry entry{*chosen_case, dialog.type().toStdString(),
                                        dialog.stored_date().toStdString(), dialog.hours(),
                                        dialog.memo().toStdString()};
        // The entry and its UTBMS codes are written in one transaction; commit is reached only if
        // neither write throws, and a failure comes back as text.
        const auto failure = database_failure([&]() {
            db::Transaction transaction(context_.db);
            const long long entry_id = cases::insert_time_entry(context_.db, entry);
            utbms::set_time_entry_codes(context_.db, entry_id, dialog.codes());
            transaction.commit();
        });
        if (failure) {
            set_status(QStringLiteral("Error adding time entry: ") + *failure);
            return;
        }
        // The new entry's case may differ from the shown case, so the table is refilled only when
        // it shows that case.
        reload_entries_if_shown(*chosen_case);
        set_status(QStringLiteral("Time Entry Added."));
        if (on_saved) {
            on_saved();
        }
    });
}

bool TimeEntriesWorkspace::resolve_entry_target(std::optional<long long>& entry_id,
                                                std::optional<long long>& case_id) {
    if (!entry_id) {
        entry_id = get_selected_entry_id();
    }
    if (!case_id) {
        case_id = page_case_id();
    }
    // The entry is checked first, so when both are missing the status reports the entry.
    if (!entry_id) {
        set_status(QStringLiteral("No time entry selected."));
        return false;
    }
    if (!case_id) {
        set_status(QStringLiteral("No case selected."));
        return false;
    }
    return true;
}

[[gnu::noinline]] void TimeEntriesWorkspace::edit_time_entry(std::optional<long long> entry_id,
                                                             std::optional<long long> case_id,
                                                             QWidget* parent,
                                                             const std::function<void()>& on_saved) {
    within_operation([&]() {
        if (!resolve_entry_target(entry_id, case_id)) {
            return;
        }
        QWidget* owner = message_parent(parent);
        // The lookup takes both ids, so an id from another case reads as not found.
        const auto entry = cases::get_time_entry(context_.db, *entry_id, *case_id);
        if (!entry) {
            set_status(QStringLiteral("Time entry not found."));
            return;
        }
        // Invoiced entries are refused before the dialog opens.
        if (entry->invoiced()) {
            context_.prompts.information(
                owner, QStringLiteral("Edit Time Entry"),
                QStringLiteral(
                    "Invoiced time entries cannot be edited because the invoice is an immutable snapshot."));
            return;
        }

        TimeEntryDialog dialog(TimeEntryDialog::Mode::Edit, context_.prompts, owner);
        dialog.set_type(QString::fromStdString(entry->type));
        const QDate stored_date =
            QDate::fromString(QString::fromStdString(entry->date), stored_date_format());
        // A stored date that does not parse with the stored format opens as today.
        dialog.set_date(stored_date.isValid() ? stored_date : QDate::currentDate());
        dialog.set_memo(QString::fromStdString(entry->memo.value_or(std::string())));
        dialog.set_codes(utbms::get_time_entry_codes(context_.db, *entry_id));
        // Hours that fail the check open as 0.1, with a warning shown before the dialog.
        if (const auto stored_hours = cases::stored_billable_hours(entry->hours)) {
            dialog.set_hours(*stored_hours);
        } else {
            dialog.set_hours(0.1);
            context_.prompts.warning(
                owner, QStringLiteral("Invalid Stored Hours"),
                QStringLiteral("This entry contains invalid legacy hours. Enter corrected hours and "
                               "save it; the invalid value is excluded from billing until corrected."));
        }
        if (run_dialog_(dialog) != QDialog::Accepted) {
            return;
        }
        const auto failure = database_failure([&]() {
            db::Transaction transaction(context_.db);
            // Updates the fields and codes in one transaction, as when adding.
            cases::update_time_entry(context_.db, *entry_id, dialog.type().toStdString(),
                                     dialog.stored_date().toStdString(), dialog.hours(),
                                     dialog.memo().toStdString());
            utbms::set_time_entry_codes(context_.db, *entry_id, dialog.codes());
            transaction.commit();
        });
        if (failure) {
            set_status(QStringLiteral("Error updating time entry: ") + *failure);
            return;
        }
        // Refills for the resolved case, which may differ from the one shown when a caller passed
        // its own case.
        reload_entries_if_shown(*case_id);
        set_status(QStringLiteral("Time entry updated."));
        if (on_saved) {
            on_saved();
        }
    });
}

// Unlike add and edit, this action does not run inside within_operation.
void TimeEntriesWorkspace::delete_time_entry(std::optional<long long> entry_id,
                                             std::optional<long long> case_id, QWidget* parent,
                                             const std::function<void()>& on_saved) {
    if (!resolve_entry_target(entry_id, case_id)) {
        return;
    }
    QWidget* owner = message_parent(parent);
    const QString title = QStringLiteral("Delete Time Entry");
    const auto entry = cases::get_time_entry(context_.db, *entry_id, *case_id);
    if (!entry) {
        // A missing entry is reported in a message box here, where edit reports it on the status
        // line.
        context_.prompts.information(owner, title, QStringLiteral("Time entry was not found for this case."));
        return;
    }
    if (entry->invoiced()) {
        context_.prompts.information(
            owner, title,
            QStringLiteral(
                "Invoiced time entries cannot be deleted because the invoice is an immutable snapshot."));
        return;
    }
    // The question quotes the summary, then adds the source note when the entry came from a
    // communication; declining ends the action with no change.
    if (!context_.prompts.question(owner, title,
                                   QStringLiteral("Are you sure you want to delete this time entry?\n\n'") +
                                       entry_summary(*entry) + QStringLiteral("'") +
                                       source_note(cases::time_entry_source(context_.db, *entry_id)))) {
        return;
    }
    const auto failure = database_failure([&]() {
        db::Transaction transaction(context_.db);
        // The removal is the only write in this transaction.
        cases::remove_time_entry(context_.db, *entry_id);
        transaction.commit();
    });
    if (failure) {
        set_status(QStringLiteral("Error deleting time entry: ") + *failure);
        return;
    }
    reload_entries_if_shown(*case_id);
    set_status(QStringLiteral("Time entry deleted."));
    if (on_saved) {
        on_saved();
    }
}

}  // namespace qv::records_ui
