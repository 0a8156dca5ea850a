/*
 * Builds the Cases page from a search field, a Refresh button, the case list and four action
 * buttons, and every handler reads the list's current item. Each refill goes through load_cases,
 * which keeps the case that was current current if it is still listed. Add and edit run the case
 * dialog through run_dialog_ and write inside a database transaction, and they report refusals on
 * the status line. Delete asks first and refuses any case with invoices. Callbacks set after
 * construction link the page to the Case Workspace window, and the two signals tell other pages
 * which case was chosen and when their time entries went stale.
 */
#include "records/ui/cases_workspace.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <SQLiteCpp/Exception.h>

#include "common/database.h"
#include "common/errors.h"
#include "records/cases.h"
#include "records/ui/case_dialog.h"
#include "records/ui/operation_boundary.h"
#include "ui/page_context.h"
#include "ui/page_heading.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::records_ui {

namespace {

// Passes the length explicitly, so the view need not be null-terminated.
QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CasesWorkspace::CasesWorkspace(ui::PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto [page, layout] = ui::page_heading(
        QStringLiteral("Cases"),
        QStringLiteral("Search and manage cases; open detailed work in Case Workspace."), this);
    outer->addWidget(page);

    auto* search_row = new QHBoxLayout();
    search_field_ = new QLineEdit(page);
    search_field_->setPlaceholderText(QStringLiteral("Search case, client, attorney, firm, or docket"));
    ui_accessibility::set_accessible(search_field_, QStringLiteral("Search cases"));
    refresh_button_ = new QPushButton(QStringLiteral("Refresh"), page);
    search_row->addWidget(search_field_, 1);
    search_row->addWidget(refresh_button_);
    layout->addLayout(search_row);

    case_list_ = new QListWidget(page);
    ui_accessibility::set_accessible(
        case_list_, QStringLiteral("Cases"),
        QStringLiteral("Use arrow keys to select a case and Enter to open its Case "
                       "Workspace."));
    layout->addWidget(case_list_, 1);

    auto* actions = new QHBoxLayout();
    add_button_ = ui_theme::mark_primary_action(new QPushButton(QStringLiteral("Add Case"), page));
    edit_button_ = new QPushButton(QStringLiteral("Edit Case"), page);
    delete_button_ = ui_theme::mark_destructive_action(new QPushButton(QStringLiteral("Delete Case"), page));
    view_button_ = new QPushButton(QStringLiteral("View Case"), page);
    // View starts disabled, and set_open_case_workspace enables it once there is somewhere to open
    // the case.
    view_button_->setEnabled(false);
    for (QPushButton* button : {add_button_, edit_button_, delete_button_, view_button_}) {
        actions->addWidget(button);
    }
    actions->addStretch(1);
    layout->addLayout(actions);

    // Each change to the text refills the list with the new text, so the search is live.
    connect(search_field_, &QLineEdit::textChanged, this, [this](const QString& text) { load_cases(text); });
    connect(refresh_button_, &QPushButton::clicked, this, [this]() { load_cases(); });
    // This listens to itemClicked rather than to a change of the current item. Arrow-key moves and
    // the setCurrentItem calls made by load_cases therefore never emit case_chosen.
    connect(case_list_, &QListWidget::itemClicked, this, [this]() { case_selected(); });
    // itemActivated (Enter, or the platform's activation gesture) opens the Case Workspace through
    // item_activated.
    connect(case_list_, &QListWidget::itemActivated, this, &CasesWorkspace::item_activated);
    connect(add_button_, &QPushButton::clicked, this, [this]() { add_case(); });
    connect(edit_button_, &QPushButton::clicked, this, [this]() { edit_case(); });
    connect(delete_button_, &QPushButton::clicked, this, [this]() { delete_case(); });
    connect(view_button_, &QPushButton::clicked, this, [this]() { view_case(); });

    // Fills the list during construction, so context_.db must already be usable here.
    load_cases();
}

void CasesWorkspace::set_open_case_workspace(std::function<void(long long)> open) {
    open_case_workspace_ = std::move(open);
    // An empty std::function converts to false, so setting an empty callback disables View again.
    view_button_->setEnabled(static_cast<bool>(open_case_workspace_));
}

void CasesWorkspace::set_refresh_case_workspace(std::function<void(long long)> refresh) {
    refresh_case_workspace_ = std::move(refresh);
}

void CasesWorkspace::set_delete_notice(std::function<QString(long long)> notice) {
    delete_notice_ = std::move(notice);
}

void CasesWorkspace::set_dialog_runner(DialogRunner run) {
    // An empty runner falls back to exec_dialog, so run_dialog_ is never empty when the dialogs
    // are opened.
    run_dialog_ = run ? std::move(run) : DialogRunner(exec_dialog);
}

void CasesWorkspace::set_status(const QString& text) const {
    // set_status is optional in the context, and without it the status text is dropped.
    if (context_.set_status) {
        context_.set_status(text);
    }
}

QWidget* CasesWorkspace::message_parent(QWidget* parent) const {
    if (parent != nullptr) {
        return parent;
    }
    // With no parent and no main_window provider, message boxes get a null parent.
    return context_.main_window ? context_.main_window() : nullptr;
}

void CasesWorkspace::load_cases(const std::optional<QString>& search) {
    // The current case is read before the refill because records_ui::load_cases refills the list's
    // items.
    const auto current = get_selected_case();
    // nullopt means the field's text is used. An explicit empty QString, as reveal_case passes,
    // ignores the field.
    records_ui::load_cases(case_list_, context_.db, search.value_or(search_field_->text()));
    if (current) {
        // If that case is no longer listed, select_case returns false and the current item is
        // whatever the refill left.
        select_case(current->id);
    }
}

std::optional<SelectedCase> CasesWorkspace::get_selected_case() const {
    return records_ui::get_selected_case(case_list_);
}

bool CasesWorkspace::select_case(long long case_id) {
    for (int row = 0; row < case_list_->count(); ++row) {
        QListWidgetItem* item = case_list_->item(row);
        // An item whose data yields no id gives nullopt, which never equals case_id, so such an
        // item is skipped.
        if (case_id_of(item->data(Qt::UserRole)) == case_id) {
            case_list_->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

bool CasesWorkspace::reveal_case(long long case_id) {
    if (select_case(case_id)) {
        return true;
    }
    // An empty search already lists every case, so clearing it could not reveal more.
    if (search_field_->text().isEmpty()) {
        return false;
    }
    {
        // One reload below instead of one per signal.
        QSignalBlocker blocker(search_field_);
        search_field_->clear();
    }
    // Refills unfiltered and then selects again. For example, search "smith" hides case 42; once
    // the search is cleared, case 42 is listed and becomes current.
    load_cases(QString());
    return select_case(case_id);
}

// noinline keeps add_case as its own stack frame, which the unexpected-error report reads to name
// the operation.
[[gnu::noinline]] void CasesWorkspace::add_case() {
    within_operation([&]() {
        const auto values =
            open_case_dialog(QStringLiteral("Add Case"), std::nullopt, message_parent(nullptr), run_dialog_);
        // nullopt means the dialog was cancelled, so nothing is written and no status is set.
        if (!values) {
            return;
        }
        try {
            // commit is reached only when insert_case returns; a throw leaves the transaction
            // uncommitted.
            db::Transaction transaction(context_.db);
            cases::insert_case(context_.db, *values);
            transaction.commit();
        } catch (const ConstraintError&) {
            set_status(from_utf8(cases::CASE_ALREADY_EXISTS));
            return;
        } catch (const ValidationError& e) {
            set_status(QString::fromUtf8(e.what()));
            return;
        } catch (const SQLite::Exception& e) {
            set_status(QStringLiteral("Error adding case: ") + QString::fromUtf8(e.what()));
            return;
        } catch (const DatabaseError& e) {
            set_status(QStringLiteral("Error adding case: ") + QString::fromUtf8(e.what()));
            return;
        }
        // Reloads after the commit so the new case is listed. The case that was current before
        // stays current; the new case is not selected.
        load_cases();
        set_status(QStringLiteral("Case Added: ") + QString::fromStdString(values->name));
    });
}

[[gnu::noinline]] void CasesWorkspace::edit_case() {
    const auto selected = get_selected_case();
    if (!selected) {
        set_status(QStringLiteral("No case selected."));
        return;
    }
    edit_case_by_id(selected->id, message_parent(nullptr));
}

[[gnu::noinline]] bool CasesWorkspace::edit_case_by_id(long long case_id, QWidget* parent,
                                                       const std::function<void()>& on_saved) {
    return within_operation([&]() -> bool {
        QWidget* owner = message_parent(parent);
        const auto not_found = [&]() {
            context_.prompts.information(owner, QStringLiteral("Case Not Found"),
                                         QStringLiteral("This case no longer exists."));
            return false;
        };
        // The record is read before the dialog opens, so a case deleted since the list was filled
        // gets "Case Not Found" and no dialog.
        const auto record = cases::get_case_record(context_.db, case_id);
        if (!record) {
            return not_found();
        }
        // The old name is kept so the status can show "Old → New" after the record has changed.
        const QString old_name = QString::fromStdString(record->name);
        const auto values = open_case_dialog(QStringLiteral("Edit Case"), record, owner, run_dialog_);
        if (!values) {
            return false;
        }
        // Each refusal sets the status and shows an information box, then returns false, so every
        // catch below ends the edit as not saved.
        const auto refuse = [&](const QString& status, const QString& message) {
            set_status(status);
            context_.prompts.information(owner, QStringLiteral("Edit Case"), message);
            return false;
        };
        bool updated = false;
        try {
            db::Transaction transaction(context_.db);
            updated = cases::update_case(context_.db, case_id, *values);
            transaction.commit();
        } catch (const ConstraintError&) {
            return refuse(from_utf8(cases::CASE_ALREADY_EXISTS),
                          QStringLiteral("A case with that name already exists."));
        } catch (const ValidationError& e) {
            // A validation message is used both as the status and as the box's text.
            return refuse(QString::fromUtf8(e.what()), QString::fromUtf8(e.what()));
        } catch (const SQLite::Exception&) {
            return refuse(QStringLiteral("The case could not be updated."),
                          QStringLiteral("The case could not be updated."));
        } catch (const DatabaseError&) {
            return refuse(QStringLiteral("The case could not be updated."),
                          QStringLiteral("The case could not be updated."));
        }
        // Deleted from another window while the dialog was open.
        if (!updated) {
            // The commit has already run, but no row was updated, so this is reported like a
            // record missing before the dialog.
            return not_found();
        }
        load_cases();
        // Emitted only after a successful update and after the list has been reloaded.
        Q_EMIT time_entries_invalidated();
        set_status(QStringLiteral("Case Updated: ") + old_name + QStringLiteral(" → ") +
                   QString::fromStdString(values->name));
        // on_saved runs last, after the list, the signal and the status are updated.
        if (on_saved) {
            on_saved();
        }
        return true;
    });
}

// Unlike add and edit, this runs without within_operation. Only the two database catches below
// stop a failure here.
void CasesWorkspace::delete_case() {
    const auto selected = get_selected_case();
    if (!selected) {
        set_status(QStringLiteral("No case selected."));
        return;
    }
    QWidget* owner = message_parent(nullptr);
    const QString failure = QStringLiteral("Error deleting case: ");
    try {
        // Invoices are checked before the question, so a case with invoices is refused without
        // asking.
        if (cases::count_case_invoices(context_.db, selected->id) > 0) {
            context_.prompts.information(
                owner, QStringLiteral("Delete Case"),
                QStringLiteral("Cases with permanent invoice history cannot be deleted."));
            return;
        }
        // A non-empty notice is appended after a blank line; an empty one adds nothing to the
        // question.
        const QString notice = delete_notice_ ? delete_notice_(selected->id) : QString();
        if (!context_.prompts.question(owner, QStringLiteral("Delete Case"),
                                       QStringLiteral("Are you sure you want to delete '") + selected->name +
                                           QStringLiteral("' and all of its time entries?") +
                                           (notice.isEmpty() ? QString() : QStringLiteral("\n\n") + notice))) {
            return;
        }
        // The transaction opens only after confirmation; the invoice count and the notice are read
        // outside it.
        db::Transaction transaction(context_.db);
        cases::remove_case(context_.db, selected->id);
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        set_status(failure + QString::fromUtf8(e.what()));
        return;
    } catch (const DatabaseError& e) {
        set_status(failure + QString::fromUtf8(e.what()));
        return;
    }
    // selected is a copy taken before the delete, so its id and name remain usable after the row
    // is gone.
    load_cases();
    Q_EMIT time_entries_invalidated();
    if (refresh_case_workspace_) {
        refresh_case_workspace_(selected->id);
    }
    set_status(QStringLiteral("Deleted case '") + selected->name + QStringLiteral("' and all time entries."));
}

void CasesWorkspace::case_selected() {
    const auto selected = get_selected_case();
    if (!selected) {
        return;
    }
    // The long long id converts to the signal's qlonglong.
    Q_EMIT case_chosen(selected->id);
    set_status(QStringLiteral("Selected: ") + selected->name);
}

void CasesWorkspace::view_case() {
    const auto selected = get_selected_case();
    if (!selected) {
        set_status(QStringLiteral("No case selected."));
        return;
    }
    // Without the callback View does nothing, though the button is disabled in that state anyway.
    if (open_case_workspace_) {
        open_case_workspace_(selected->id);
    }
}

void CasesWorkspace::item_activated(QListWidgetItem* item) {
    // A null item, or an item whose data yields no id, gives nullopt, and nothing opens.
    const auto id = item ? case_id_of(item->data(Qt::UserRole)) : std::nullopt;
    if (id && open_case_workspace_) {
        open_case_workspace_(*id);
    }
}

}  // namespace qv::records_ui
