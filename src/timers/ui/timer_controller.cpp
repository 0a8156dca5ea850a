/*
 * Connects each user timer action to the timer store and keeps a cached list of open timers, which
 * is refreshed after every action and announced with timers_changed. Most actions go through
 * run_action, which runs the store call in one transaction, sends refusals to a message box and
 * database errors to the status label, then reloads. A one-second QTimer drives tick. Each tick
 * emits ticked for the views, writes a heartbeat every HEARTBEAT_SECONDS ticks while the current
 * timer runs, and checks whether to ask about a forgotten timer. Stopping happens in two commits:
 * first a paused proposal, then, after the dialog, the entry and finish_stop together. asking_
 * keeps the forgotten-timer question from opening while another question of this controller is
 * open.
 */
#include "timers/ui/timer_controller.h"

#include <SQLiteCpp/Exception.h>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "common/clock.h"
#include "common/database.h"
#include "common/errors.h"
#include "records/cases.h"
#include "records/ui/case_selectors.h"
#include "records/ui/time_entry_dialog.h"
#include "timers/timer_rounding.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_theme.h"

namespace qv::timers_ui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
QString elapsed_text(std::int64_t seconds) {
    return qs(timers::format_elapsed(seconds));
}

// Finishes the "rounded up to ..." sentence of the stop dialog's label. Exact, and any value not
// listed in the switch, falls through to the 0.01-hour wording.
QString increment_text(timers::BillingIncrement increment) {
    switch (increment) {
        case timers::BillingIncrement::Tenth:
            return QStringLiteral("the 0.1-hour increment");
        case timers::BillingIncrement::Quarter:
            return QStringLiteral("the 0.25-hour increment");
        case timers::BillingIncrement::Minute:
            return QStringLiteral("the minute");
        case timers::BillingIncrement::Exact:
            break;
    }
    return QStringLiteral("the nearest 0.01 hour");
}

}  // namespace

// reload runs here synchronously. A QTimer timeout needs the event loop, so the first tick comes
// at least a second later, when open_ is already filled.
TimerController::TimerController(TimerUiContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    tick_timer_ = new QTimer(this);
    tick_timer_->setInterval(1000);
    connect(tick_timer_, &QTimer::timeout, this, &TimerController::tick);
    tick_timer_->start();
    reload();
}

// An explicit parent wins. Otherwise the main-window callback is used, and when that callback is
// unset the message box gets no parent.
QWidget* TimerController::owner(QWidget* parent) const {
    if (parent != nullptr) {
        return parent;
    }
    return context_.page.main_window ? context_.page.main_window() : nullptr;
}

// Without a status callback, the text is dropped.
void TimerController::set_status(const QString& text) const {
    if (context_.page.set_status) {
        context_.page.set_status(text);
    }
}

// Loaded again on every call rather than cached, so settings saved in between apply to the next
// stop.
timers::TimerSettings TimerController::settings() const {
    return timers::load_timer_settings(context_.settings_file);
}

// Replaces the whole cached list and emits even when nothing changed, so views never keep a stale
// row.
void TimerController::reload() {
    open_ = timers::open_timers(context_.page.db);
    Q_EMIT timers_changed();
}

std::optional<timers::Timer> TimerController::current() const {
    // open_timers lists the running one first, then the most recently touched.
    if (open_.empty()) {
        return std::nullopt;
    }
    return open_.front();
}

// Takes the clock anew on each call, so each tick's summary shows a fresh figure.
std::int64_t TimerController::shown_seconds(const timers::Timer& timer) const {
    return timers::shown_elapsed_seconds(timer, context_.clock.now());
}

QString TimerController::summary() const {
    const auto timer = current();
    if (!timer) {
        return {};
    }
    return qs(timer->case_name) + QLatin1Char(' ') + elapsed_text(shown_seconds(*timer)) +
           (timer->running() ? QString() : QStringLiteral(" (paused)"));
}

// Runs one user action in one transaction. Refusals (a clock set back, a timer or case that is
// gone) are shown in a message box; database failures on the status label. Returns true when it
// went through.
template <class Action>
bool TimerController::run_action(QWidget* parent, const QString& title, Action&& action) {
    // done becomes true only after commit returns. The caught refusals and database errors leave
    // it false.
    bool done = false;
    try {
        // commit is reached only when the action returns normally; a throw from the action skips
        // it.
        db::Transaction transaction(context_.page.db);
        action();
        transaction.commit();
        done = true;
    } catch (const ValidationError& e) {
        context_.page.prompts.warning(owner(parent), title, QString::fromUtf8(e.what()));
    } catch (const NotFoundError& e) {
        context_.page.prompts.warning(owner(parent), title, QString::fromUtf8(e.what()));
    } catch (const SQLite::Exception& e) {
        set_status(QStringLiteral("Error updating timer: ") + QString::fromUtf8(e.what()));
    }
    // Reloads on success and on refusal alike, so the cached list matches the database either way.
    reload();
    return done;
}

void TimerController::start_timer(long long case_id, QWidget* parent) {
    // The time is read before the transaction, so the timer starts at the moment of the click.
    const auto now = context_.clock.now();
    long long id = 0;
    if (run_action(parent, QStringLiteral("Start Timer"),
                   [&]() { id = timers::start_timer(context_.page.db, case_id, now); })) {
        // id is filled inside the lambda and read back after commit for the case name. If the
        // timer is not found, no status is set.
        if (const auto timer = timers::get_timer(context_.page.db, id)) {
            set_status(QStringLiteral("Timer running for ") + qs(timer->case_name) + QStringLiteral("."));
        }
    }
}

void TimerController::pause_timer(long long timer_id, QWidget* parent) {
    const auto now = context_.clock.now();
    if (run_action(parent, QStringLiteral("Pause Timer"),
                   [&]() { timers::pause_timer(context_.page.db, timer_id, now); })) {
        set_status(QStringLiteral("Timer paused."));
    }
}

void TimerController::resume_timer(long long timer_id, QWidget* parent) {
    const auto now = context_.clock.now();
    if (run_action(parent, QStringLiteral("Resume Timer"),
                   [&]() { timers::resume_timer(context_.page.db, timer_id, now); })) {
        set_status(QStringLiteral("Timer running."));
    }
}

// Decides from the cached timer. If its state changed in the database since the last reload, the
// store call decides, and any refusal is shown.
void TimerController::toggle_current(QWidget* parent) {
    const auto timer = current();
    if (!timer) {
        set_status(QStringLiteral("No timer is open."));
        return;
    }
    if (timer->running()) {
        pause_timer(timer->id, parent);
    } else {
        resume_timer(timer->id, parent);
    }
}

void TimerController::stop_current(QWidget* parent) {
    const auto timer = current();
    if (!timer) {
        set_status(QStringLiteral("No timer is open."));
        return;
    }
    stop_timer(timer->id, parent);
}

void TimerController::stop_timer(long long timer_id, QWidget* parent) {
    const auto now = context_.clock.now();
    // Settings are read once, so the increment named in the label is the one used for the proposed
    // hours.
    const auto current_settings = settings();
    timers::StopProposal proposal;
    // Paused first and committed: whatever happens to the entry, the time stays on the timer.
    if (!run_action(parent, QStringLiteral("Stop Timer"), [&]() {
            proposal = timers::prepare_stop(context_.page.db, timer_id, now, current_settings);
        })) {
        return;
    }
    QWidget* over = owner(parent);
    // Worked example: elapsed 26:00:00 and covered 24:00:00 give a message naming 2:00:00 that
    // stay on the timer.
    if (proposal.capped) {
        context_.page.prompts.information(
            over, QStringLiteral("Stop Timer"),
            QStringLiteral("This timer has run ") + elapsed_text(proposal.elapsed_seconds) +
                QStringLiteral(", more than the 24.00 hours one time entry may hold. This entry takes 24.00 "
                               "hours; the remaining ") +
                elapsed_text(proposal.elapsed_seconds - proposal.covered_seconds) +
                QStringLiteral(" stay on the paused timer for another entry."));
    }

    records_ui::TimeEntryDialog dialog(records_ui::TimeEntryDialog::Mode::Add, context_.page.prompts, over);
    dialog.setWindowTitle(QStringLiteral("Stop Timer"));
    // Where the proposed hours come from, above the fields.
    auto* origin = new QLabel(QStringLiteral("Timer: ") + elapsed_text(proposal.covered_seconds) +
                                  QStringLiteral(", rounded up to ") +
                                  increment_text(current_settings.increment) + QStringLiteral("."),
                              &dialog);
    origin->setObjectName(QStringLiteral("timerOrigin"));
    origin->setWordWrap(true);
    ui_theme::mark_secondary_text(origin);
    // The label is placed above the fields only when the dialog's layout is a box layout;
    // otherwise it is a child of the dialog with no place in the layout.
    if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout())) {
        box->insertWidget(0, origin);
    }
    records_ui::add_case_options_to_dropdown(dialog.case_selector(), context_.page.db);
    // If the timer's case is not in the dropdown, index is -1 and the dropdown keeps its default
    // selection.
    const int index = records_ui::find_case_in_dropdown(dialog.case_selector(), proposal.timer.case_id);
    if (index >= 0) {
        dialog.case_selector()->setCurrentIndex(index);
    }
    dialog.set_type(qs(proposal.timer.type));
    dialog.set_date(proposal.entry_date);
    dialog.set_hours(proposal.hours.to_double());
    dialog.set_memo(qs(proposal.timer.memo));
    // Cancel, or OK without a case, leaves the timer as the first commit left it: paused, with all
    // its time.
    if (context_.run_dialog(dialog) != QDialog::Accepted || !dialog.case_id()) {
        set_status(QStringLiteral("Timer paused; no time entry was made."));
        return;
    }
    // Built from the dialog rather than the proposal, so the user's edits to case, type, date,
    // hours and memo take effect.
    const cases::NewTimeEntry entry{*dialog.case_id(), dialog.type().toStdString(),
                                    dialog.stored_date().toStdString(), dialog.hours(),
                                    dialog.memo().toStdString()};
    // The entry and the timer's closing commit together, so there is never an entry whose timer
    // stays open, or a closed timer without its entry.
    try {
        db::Transaction transaction(context_.page.db);
        cases::insert_time_entry(context_.page.db, entry);
        timers::finish_stop(context_.page.db, proposal);
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        set_status(QStringLiteral("Error adding time entry: ") + QString::fromUtf8(e.what()));
        reload();
        return;
    } catch (const NotFoundError& e) {
        context_.page.prompts.warning(over, QStringLiteral("Stop Timer"), QString::fromUtf8(e.what()));
        reload();
        return;
    }
    // Reloads before the status and the entry_added callback, so views refreshed by the callback
    // see the closed timer.
    reload();
    set_status(proposal.capped
                   ? QStringLiteral("Time Entry Added. The rest of the time stays on the paused timer.")
                   : QStringLiteral("Time Entry Added."));
    if (context_.entry_added) {
        context_.entry_added(entry.case_id);
    }
}

void TimerController::discard_timer(long long timer_id, QWidget* parent) {
    // Reads the database rather than the cache. A timer already gone only triggers a reload, with
    // no message.
    const auto timer = timers::get_timer(context_.page.db, timer_id);
    if (!timer) {
        reload();
        return;
    }
    // Declining returns before any change; the question names the elapsed time as shown now.
    if (!context_.page.prompts.question(
            owner(parent), QStringLiteral("Discard Timer"),
            QStringLiteral("Discard the timer for '") + qs(timer->case_name) + QStringLiteral("' and its ") +
                elapsed_text(shown_seconds(*timer)) + QStringLiteral("? No time entry is made."))) {
        return;
    }
    if (run_action(parent, QStringLiteral("Discard Timer"),
                   [&]() { timers::discard_timer(context_.page.db, timer_id); })) {
        set_status(QStringLiteral("Timer discarded."));
    }
}

// With no parent, refusals appear over the main window. Success sets no status.
void TimerController::set_memo(long long timer_id, const QString& memo) {
    run_action(nullptr, QStringLiteral("Timer Memo"),
               [&]() { timers::set_timer_memo(context_.page.db, timer_id, memo.toStdString()); });
}

void TimerController::set_type(long long timer_id, const QString& type) {
    run_action(nullptr, QStringLiteral("Timer Type"),
               [&]() { timers::set_timer_type(context_.page.db, timer_id, type.toStdString()); });
}

void TimerController::check_at_start(QWidget* parent) {
    const auto now = context_.clock.now();
    std::optional<timers::ClosedTime> closed;
    try {
        // A read failure ends start-up checking here, including the forgotten-timer question.
        closed = timers::closed_time_at_start(context_.page.db, now);
    } catch (const SQLite::Exception& e) {
        set_status(QStringLiteral("Error reading timers: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (closed) {
        const QString name = qs(closed->timer.case_name);
        // Held through both branches so that a tick arriving while a box is open does not pose the
        // forgotten-timer question on top of it.
        asking_ = true;
        if (closed->clock_behind) {
            run_action(parent, QStringLiteral("Timer Paused"),
                       [&]() { timers::pause_at_last_sighting(context_.page.db, closed->timer.id); });
            context_.page.prompts.information(
                owner(parent), QStringLiteral("Timer Paused"),
                QStringLiteral(
                    "The computer's clock is set earlier than the last time Quorvane saw the timer "
                    "for '") +
                    name + QStringLiteral("' running. The timer was paused at ") +
                    elapsed_text(closed->elapsed_without_closed) +
                    QStringLiteral("; correct the date and time before resuming it."));
        } else {
            // Button 0 keeps the time and button 1 leaves it out. Escape maps to 0, so dismissing
            // the box counts as keeping.
            ui::MessageSpec spec;
            spec.icon = ui::MessageIcon::Question;
            spec.title = QStringLiteral("Timer Was Running");
            spec.text = QStringLiteral("The timer for '") + name +
                        QStringLiteral("' kept running while Quorvane was closed for ") +
                        elapsed_text(closed->closed_seconds) + QStringLiteral(". Keep that time?");
            spec.informative_text =
                QStringLiteral("With the closed time: ") + elapsed_text(closed->elapsed_with_closed) +
                QStringLiteral("\nWithout it: ") + elapsed_text(closed->elapsed_without_closed);
            spec.buttons = {QStringLiteral("Keep Closed Time"), QStringLiteral("Leave It Out")};
            spec.default_button = 0;
            spec.escape_button = 0;  // closing the box loses nothing
            const int answer = context_.page.prompts.message(owner(parent), spec);
            // The answer counts for the time up to this question.
            if (answer == 1) {
                if (run_action(parent, QStringLiteral("Timer Was Running"), [&]() {
                        timers::drop_closed_time(context_.page.db, closed->timer.id, now);
                    })) {
                    set_status(QStringLiteral("Timer running without the time Quorvane was closed."));
                }
            } else {
                // Keeping writes a heartbeat at the question's time, recording now as the last
                // sighting, as record_sighting does.
                run_action(parent, QStringLiteral("Timer Was Running"),
                           [&]() { timers::heartbeat(context_.page.db, now); });
            }
        }
        asking_ = false;
    }
    // Runs after asking_ is cleared, whether or not closed time was found.
    ask_if_forgotten(parent);
}

void TimerController::ask_if_forgotten(QWidget* parent) {
    const auto timer = current();
    const auto now = context_.clock.now();
    // Called from check_at_start and from each tick, so the guard is checked once a second while
    // any timer is open.
    if (asking_ || !timer || !timers::forgotten_question_due(*timer, now)) {
        return;
    }
    // Marked before asking: the question comes once, whatever the answer or a crash meanwhile.
    if (!run_action(parent, QStringLiteral("Timer Still Running"),
                    [&]() { timers::mark_forgotten_asked(context_.page.db, timer->id); })) {
        return;
    }
    // Set while the question is open so that a tick arriving meanwhile returns at the guard above
    // instead of asking again.
    asking_ = true;
    const bool forgotten = context_.page.prompts.question(
        owner(parent), QStringLiteral("Timer Still Running"),
        QStringLiteral("The timer for '") + qs(timer->case_name) + QStringLiteral("' has been running for ") +
            elapsed_text(shown_seconds(*timer)) +
            QStringLiteral(
                ". Was it left running by mistake?\n\nYes pauses it now; correct the hours when you "
                "stop it. No keeps it running."));
    asking_ = false;
    if (forgotten) {
        // pause_timer reads the clock again, so the pause falls at the moment of the answer, not
        // the moment of the question.
        pause_timer(timer->id, parent);
    }
}

void TimerController::record_sighting() {
    // Reset before writing, so after a failed write the next attempt still waits a full interval.
    ticks_since_heartbeat_ = 0;
    try {
        db::Transaction transaction(context_.page.db);
        timers::heartbeat(context_.page.db, context_.clock.now());
        transaction.commit();
    } catch (const SQLite::Exception&) {
        // A busy or read-only file: the next heartbeat tries again; only the closed-time figure
        // of a later start is less exact.
    }
}

void TimerController::tick() {
    if (open_.empty()) {
        return;
    }
    const auto timer = current();
    // The counter advances only while the current timer runs, so a paused timer writes no
    // heartbeats. The heartbeat fires on the tick that reaches HEARTBEAT_SECONDS.
    if (timer && timer->running() && ++ticks_since_heartbeat_ >= timers::HEARTBEAT_SECONDS) {
        record_sighting();
    }
    Q_EMIT ticked();
    // A null parent puts the question over the main window.
    ask_if_forgotten(nullptr);
}

}  // namespace qv::timers_ui
