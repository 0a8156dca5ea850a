#pragma once
// The application's side of the timers: the actions behind every Start Timer, Pause, Resume,
// Stop and Discard, the once-a-second tick that shows the elapsed time, the heartbeat that lets
// the next start tell how long the application was closed, and the questions about closed and
// long-running time. The timers themselves live in the database (timers/timers.h); this object
// only keeps a copy of the open ones for showing them.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/ui/dialog_runner.h"
#include "timers/timer_settings.h"
#include "timers/timers.h"

class QTimer;
class QWidget;

namespace qv {
class Clock;
}

namespace qv::ui {
struct PageContext;
}

namespace qv::timers_ui {

struct TimerUiContext {
    ui::PageContext& page;
    Clock& clock;
    std::filesystem::path settings_file;  // timer_settings.json
    records_ui::DialogRunner run_dialog = records_ui::exec_dialog;
    // A time entry was made for the case: pages that show its entries refresh.
    std::function<void(long long case_id)> entry_added;
};

class TimerController : public QObject {
    Q_OBJECT

public:
    // Reads the open timers; the tick starts at once. `context` must outlive the controller.
    explicit TimerController(TimerUiContext context, QObject* parent = nullptr);

    // The running timer, else the most recently touched paused one: what the status bar shows.
    std::optional<timers::Timer> current() const;
    const std::vector<timers::Timer>& open() const { return open_; }
    // Elapsed time as shown now (a clock set back shows the finished time only).
    std::int64_t shown_seconds(const timers::Timer& timer) const;
    // "Smith v. Jones 0:12:03", with " (paused)" for a paused timer; empty without timers.
    QString summary() const;
    timers::TimerSettings settings() const;

    // Every action reports what it did on the status label and what went wrong in a message box
    // over `parent` (else the main window).
    void start_timer(long long case_id, QWidget* parent = nullptr);
    void pause_timer(long long timer_id, QWidget* parent = nullptr);
    void resume_timer(long long timer_id, QWidget* parent = nullptr);
    // Pauses the current timer when it runs, resumes it when paused.
    void toggle_current(QWidget* parent = nullptr);
    // Pauses the timer and opens the time-entry dialog with its case, date, type, memo and
    // rounded hours. OK makes the entry and closes the timer (or keeps the rest of a timer
    // longer than one entry may hold); Cancel leaves it paused with all its time.
    void stop_timer(long long timer_id, QWidget* parent = nullptr);
    void stop_current(QWidget* parent = nullptr);
    // Asks, then removes the timer and its time.
    void discard_timer(long long timer_id, QWidget* parent = nullptr);
    void set_memo(long long timer_id, const QString& memo);
    void set_type(long long timer_id, const QString& type);

    // At start-up: asks whether the time the application was closed counts for a running timer,
    // then whether a long-running timer was forgotten.
    void check_at_start(QWidget* parent = nullptr);
    // Once a second: the elapsed time moves on, the heartbeat is written every few seconds and a
    // timer running past twelve hours is asked about once.
    void tick();
    // Reads the open timers again and tells the views.
    void reload();
    // Records now as the last time the running timer was seen (on quitting, so the next start
    // counts the closed time from here rather than from the last heartbeat).
    void record_sighting();

Q_SIGNALS:
    // The set of open timers or their states changed.
    void timers_changed();
    // The elapsed times moved on.
    void ticked();

private:
    template <class Action>
    bool run_action(QWidget* parent, const QString& title, Action&& action);
    void ask_if_forgotten(QWidget* parent);
    QWidget* owner(QWidget* parent) const;
    void set_status(const QString& text) const;

    TimerUiContext context_;
    QTimer* tick_timer_ = nullptr;
    std::vector<timers::Timer> open_;
    int ticks_since_heartbeat_ = 0;
    bool asking_ = false;  // a question of this controller is open
};

}  // namespace qv::timers_ui
