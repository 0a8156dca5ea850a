/*
 * Attaches the timer feature to the main window through a TimerWiring object that is the window's
 * child. It normalises the timer settings file, owns a TimerController and a status-bar widget,
 * and prefixes the window title with the controller's summary. It adds Start, Pause or Resume,
 * Stop and Open Timers menu entries, and Start Timer buttons on the dashboard, the cases and
 * time-entries pages and each case workspace window when first shown. Every start path ends in
 * start_or_choose or controller_->start_timer, where a StartTimerDialog asks for the case when
 * none is known. connect_timers creates the wiring; timer_wiring finds it again by object name.
 */
#include "app/timer_wiring.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include "app/app_context.h"
#include "app/dashboard.h"
#include "app/main_window.h"
#include "common/errors.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "timers/timer_rounding.h"
#include "timers/timer_settings.h"
#include "timers/timers.h"
#include "timers/ui/open_timers_dialog.h"
#include "timers/ui/start_timer_dialog.h"
#include "timers/ui/timer_controller.h"
#include "timers/ui/timer_settings_dialog.h"
#include "timers/ui/timer_status_widget.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/settings_workspace.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::app {

namespace {

// Object name that timer_wiring searches for among the window's direct children.
constexpr char WIRING_OBJECT[] = "timerWiring";
// Marks a case workspace window that already has its button, so repeated Show events add no second
// one.
constexpr char WORKSPACE_BUTTON[] = "startTimerButton";

// Puts `widget` right after `anchor` in the box layout that holds the anchor.
bool insert_after(QWidget* anchor, QWidget* widget) {
    // Without an anchor or its parent widget nothing is inserted; callers then delete the new
    // widget.
    if (anchor == nullptr || anchor->parentWidget() == nullptr) {
        return false;
    }
    // Depth-first search through nested layouts, since indexOf only sees a layout's own items.
    // With the anchor in a row layout nested in the page's column layout, the first pass finds -1
    // and queues the row; the second pass finds the anchor.
    std::vector<QLayout*> pending{anchor->parentWidget()->layout()};
    while (!pending.empty()) {
        QLayout* layout = pending.back();
        pending.pop_back();
        if (layout == nullptr) {
            continue;
        }
        const int index = layout->indexOf(anchor);
        // Only a box layout can take a widget at a position; a non-box layout holding the anchor
        // is passed over and its child layouts are searched.
        if (auto* box = qobject_cast<QBoxLayout*>(layout); box != nullptr && index >= 0) {
            widget->setParent(anchor->parentWidget());
            // Stretch 0 and the anchor's own alignment, so the button sits beside the anchor as
            // the anchor sits.
            box->insertWidget(index + 1, widget, 0, box->itemAt(index)->alignment());
            return true;
        }
        for (int i = 0; i < layout->count(); ++i) {
            if (QLayout* child = layout->itemAt(i)->layout()) {
                pending.push_back(child);
            }
        }
    }
    // The anchor was in no box layout under its parent; the caller deletes the button.
    return false;
}

// The button is owned by parent from creation, so a failed insert needs the explicit delete the
// callers do.
QPushButton* start_button(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Start Timer"), parent);
    button->setToolTip(QStringLiteral("Start a timer on the case (") +
                       QString::fromLatin1(START_TIMER_SHORTCUT) + QStringLiteral(")"));
    // Enter in a case workspace keeps doing what it did; starting a clock takes a deliberate press.
    button->setAutoDefault(false);
    button->setAccessibleName(QStringLiteral("Start Timer"));
    button->setAccessibleDescription(
        QStringLiteral("Starts a timer on the case; a running timer is paused."));
    return button;
}

}  // namespace

// Parented to the window, so Qt deletes the wiring, controller and connections with it.
TimerWiring::TimerWiring(AppContext& context, MainWindow& window)
    : QObject(&window), context_(context), window_(window) {
    setObjectName(WIRING_OBJECT);
    const auto settings_file = context.app_data_directory / timers::TIMER_SETTINGS_FILENAME;
    // Like every settings file, written back once in its normalised form.
    try {
        timers::save_timer_settings(settings_file, timers::load_timer_settings(settings_file));
    } catch (const FileError&) {
        // Loading falls back to the defaults; the Settings dialog reports a failing save.
    }
    // The callback takes a case id. It reloads that case's entries if the time-entries page shows
    // them and refreshes the case's live workspace window if the registry has one. The dashboard
    // is refreshed only when it is the current page.
    controller_ = new timers_ui::TimerController(
        timers_ui::TimerUiContext{
            window.page_context(), *context.clock, settings_file, records_ui::exec_dialog,
            [this](long long case_id) {
                window_.time_entries_workspace()->reload_entries_if_shown(case_id);
                // The registry may be null, in which case no workspace window is refreshed.
                if (context_.case_workspace_registry) {
                    if (auto* live = context_.case_workspace_registry->get_valid(case_id)) {
                        live->refresh_case();
                    }
                }
                if (window_.page_stack()->currentIndex() == DASHBOARD) {
                    window_.refresh_dashboard();
                }
            }},
        this);

    // Owned by the window, not by this object, through its parent.
    status_ = new timers_ui::TimerStatusWidget(*controller_, &window);
    // Right of the status label (the one normal widget), left of the receiver state.
    window.statusBar()->insertPermanentWidget(1, status_);
    connect(status_, &timers_ui::TimerStatusWidget::list_requested, this, [this]() { show_open_timers(); });

    // Taken once here; update_title rebuilds the title from this value, so any later title set on
    // the window is replaced on the next tick.
    base_title_ = window.windowTitle();
    connect(controller_, &timers_ui::TimerController::timers_changed, this, &TimerWiring::update_title);
    // Ticks also update the title, so the elapsed time shown there follows the clock.
    connect(controller_, &timers_ui::TimerController::ticked, this, &TimerWiring::update_title);
    // Run once now so timers already open at start show at once.
    update_title();

    add_menu_entries();
    // The dashboard exists already, while the other pages' buttons wait for the pages to be built.
    add_dashboard_button();
    window.when_pages_built([this]() { connect_pages(); });

    // Case workspace windows are made on demand: each gets its button when first shown.
    qApp->installEventFilter(this);

    // Quitting: the last sighting is now. Connected before the shutdown that closes the database.
    connect(qApp, &QCoreApplication::aboutToQuit, controller_, [this]() {
        // If shutdown has already closed the database, no sighting is recorded.
        if (context_.db) {
            controller_->record_sighting();
        }
    });
    // Once the window is up and the event loop runs.
    QTimer::singleShot(0, controller_, [this]() { controller_->check_at_start(&window_); });
}

void TimerWiring::update_title() {
    const QString summary = controller_->summary();
    // A summary S and base B give "S - B"; an empty summary leaves just B.
    const QString title = summary.isEmpty() ? base_title_ : summary + QStringLiteral(" - ") + base_title_;
    // Skips the call when nothing changed, which is most ticks.
    if (window_.windowTitle() != title) {
        window_.setWindowTitle(title);
    }
}

void TimerWiring::add_menu_entries() {
    QMenu* edit = nullptr;
    // Looks for a top-level menu titled Edit; if there are several, the last one wins.
    for (QAction* action : window_.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text() == QStringLiteral("Edit")) {
            edit = action->menu();
        }
    }
    if (edit == nullptr) {
        // Without an Edit menu the entries go into a new Timer menu.
        edit = window_.menuBar()->addMenu(QStringLiteral("Timer"));
    }
    edit->addSeparator();
    start_action_ = edit->addAction(QStringLiteral("Start Timer"));
    start_action_->setShortcut(QKeySequence(QString::fromLatin1(START_TIMER_SHORTCUT)));
    // Also from a case workspace window, which starts the timer on its own case.
    start_action_->setShortcutContext(Qt::ApplicationShortcut);
    connect(start_action_, &QAction::triggered, this, [this]() { start_from_context(); });
    // Pause, resume and stop act on the controller's current timer, with the main window as dialog
    // parent.
    QAction* toggle = edit->addAction(QStringLiteral("Pause or Resume Timer"));
    connect(toggle, &QAction::triggered, this, [this]() { controller_->toggle_current(&window_); });
    QAction* stop = edit->addAction(QStringLiteral("Stop Timer"));
    connect(stop, &QAction::triggered, this, [this]() { controller_->stop_current(&window_); });
    open_action_ = edit->addAction(QStringLiteral("Open Timers"));
    open_action_->setShortcut(QKeySequence(QString::fromLatin1(OPEN_TIMERS_SHORTCUT)));
    open_action_->setShortcutContext(Qt::ApplicationShortcut);
    connect(open_action_, &QAction::triggered, this, [this]() { show_open_timers(); });
}

void TimerWiring::connect_pages() {
    add_page_buttons();
    // Without a settings section list no Timers section is added.
    if (auto* list = window_.findChild<ui::SettingsSectionList*>()) {
        list->add_section(QStringLiteral("Timers"),
                          QStringLiteral("Billing increment and the date of entries made from timers."),
                          [this]() { show_timer_settings(); });
    }

    records_ui::CasesWorkspace* cases = window_.cases_workspace();
    // An empty string adds nothing to the delete prompt; a case with an open timer gets its
    // elapsed time named.
    cases->set_delete_notice([this](long long case_id) -> QString {
        const auto timer = timers::case_timer(window_.page_context().db, case_id);
        if (!timer) {
            return {};
        }
        return QStringLiteral("It has an open timer (") +
               QString::fromStdString(timers::format_elapsed(controller_->shown_seconds(*timer))) +
               QStringLiteral("), which is discarded with it.");
    });
    // A deleted case takes its timer with it.
    connect(cases, &records_ui::CasesWorkspace::time_entries_invalidated, controller_,
            &timers_ui::TimerController::reload);
}

void TimerWiring::add_dashboard_button() {
    auto* on_dashboard = start_button(window_.dashboard());
    // On failure the button is deleted and never recorded, so page_button(DASHBOARD) returns null.
    if (insert_after(window_.dashboard()->refresh_button(), on_dashboard)) {
        page_buttons_[DASHBOARD] = on_dashboard;
        connect(on_dashboard, &QPushButton::clicked, this,
                [this]() { start_or_choose(std::nullopt, &window_); });
    } else {
        delete on_dashboard;
    }
}

void TimerWiring::add_page_buttons() {
    records_ui::CasesWorkspace* cases = window_.cases_workspace();
    auto* on_cases = start_button(cases);
    if (insert_after(cases->view_button(), on_cases)) {
        page_buttons_[CASES] = on_cases;
        connect(on_cases, &QPushButton::clicked, this, [this, cases]() {
            const auto selected = cases->get_selected_case();
            // With no selected case the dialog asks.
            start_or_choose(selected ? std::optional<long long>(selected->id) : std::nullopt, &window_);
        });
    } else {
        delete on_cases;
    }
    records_ui::TimeEntriesWorkspace* entries = window_.time_entries_workspace();
    auto* on_entries = start_button(entries);
    if (insert_after(entries->delete_button(), on_entries)) {
        page_buttons_[TIME_ENTRIES] = on_entries;
        connect(on_entries, &QPushButton::clicked, this,
                [this, entries]() { start_or_choose(entries->page_case_id(), &window_); });
    } else {
        delete on_entries;
    }
}

// Null for a page whose button could not be inserted or whose pages are not built yet.
QPushButton* TimerWiring::page_button(int workspace) const {
    auto it = page_buttons_.find(workspace);
    return it == page_buttons_.end() ? nullptr : it->second;
}

void TimerWiring::set_dialog_runner(records_ui::DialogRunner run) {
    // An empty runner restores exec_dialog, so tests can swap in a runner and reset it.
    run_dialog_ = run ? std::move(run) : records_ui::DialogRunner(records_ui::exec_dialog);
}

// Installed on qApp, so this sees events for every object in the application.
bool TimerWiring::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* workspace = qobject_cast<case_workspace_window::CaseWorkspaceWindow*>(watched)) {
            if (workspace->findChild<QPushButton*>(WORKSPACE_BUTTON) == nullptr) {
                auto* button = start_button(workspace);
                button->setObjectName(WORKSPACE_BUTTON);
                if (insert_after(workspace->edit_case_button(), button)) {
                    // The case id is fixed when the button is made, so the button always starts
                    // that window's case.
                    const long long case_id = workspace->case_id();
                    // The workspace is the connection's context object, so the connection ends
                    // when that window is destroyed.
                    connect(button, &QPushButton::clicked, workspace,
                            [this, case_id, workspace]() { controller_->start_timer(case_id, workspace); });
                } else {
                    delete button;
                }
            }
        }
    }
    // Always passes the event on, never consuming it.
    return QObject::eventFilter(watched, event);
}

void TimerWiring::start_from_context() {
    // An active case workspace window takes precedence over whatever page the main window shows.
    if (auto* workspace =
            qobject_cast<case_workspace_window::CaseWorkspaceWindow*>(QApplication::activeWindow())) {
        controller_->start_timer(workspace->case_id(), workspace);
        return;
    }
    std::optional<long long> case_id;
    switch (window_.page_stack()->currentIndex()) {
        case CASES:
            if (const auto selected = window_.cases_workspace()->get_selected_case()) {
                case_id = selected->id;
            }
            break;
        case TIME_ENTRIES:
            case_id = window_.time_entries_workspace()->page_case_id();
            break;
        // On other pages no case is known and the dialog asks.
        default:
            break;
    }
    start_or_choose(case_id, &window_);
}

void TimerWiring::start_or_choose(std::optional<long long> case_id, QWidget* parent) {
    if (!case_id) {
        // The cases page's selection is preselected in the dialog even when starting from another
        // page.
        const auto selected = window_.cases_workspace()->get_selected_case();
        timers_ui::StartTimerDialog dialog(window_.page_context().db,
                                           selected ? std::optional<long long>(selected->id) : std::nullopt,
                                           parent);
        // With no cases at all the user is told to add one and no dialog opens.
        if (dialog.case_selector()->count() == 0) {
            window_.set_status(QStringLiteral("Add a case before starting a timer."));
            return;
        }
        // Cancelling or accepting without a case starts nothing.
        if (run_dialog_(dialog) != QDialog::Accepted || !dialog.case_id()) {
            return;
        }
        case_id = dialog.case_id();
    }
    controller_->start_timer(*case_id, parent);
}

timers_ui::OpenTimersDialog* TimerWiring::show_open_timers() {
    // The guarded pointer is null before the first call and after the dialog is deleted; otherwise
    // the one dialog is reused.
    if (open_dialog_.isNull()) {
        open_dialog_ = new timers_ui::OpenTimersDialog(*controller_, &window_);
    }
    // Show, raise and activate bring an existing dialog to the front as well as a new one.
    open_dialog_->show();
    open_dialog_->raise();
    open_dialog_->activateWindow();
    return open_dialog_.data();
}

void TimerWiring::show_timer_settings() {
    // The dialog starts from the controller's current settings.
    timers_ui::TimerSettingsDialog dialog(controller_->settings(), &window_);
    if (run_dialog_(dialog) != QDialog::Accepted) {
        return;
    }
    try {
        // Same path as the constructor's normalising save. On FileError a warning is shown and no
        // status is set.
        timers::save_timer_settings(context_.app_data_directory / timers::TIMER_SETTINGS_FILENAME,
                                    dialog.settings());
        window_.set_status(QStringLiteral("Timer settings saved."));
    } catch (const FileError&) {
        context_.prompts->warning(&window_, QStringLiteral("Timers"),
                                  QStringLiteral("The timer settings could not be saved."));
    }
}

TimerWiring& connect_timers(AppContext& context) {
    // Requires context.main_window; the window owns the result through the parent set in the
    // constructor.
    return *new TimerWiring(context, *context.main_window);
}

TimerWiring* timer_wiring(MainWindow& window) {
    // Null when connect_timers has not run for this window.
    return window.findChild<TimerWiring*>(WIRING_OBJECT, Qt::FindDirectChildrenOnly);
}

}  // namespace qv::app
