#pragma once
// Timers on cases, kept in the database (table case_timers) so that closing the application, a
// crash or a reboot loses nothing. A timer holds the seconds of its finished running spans and,
// while it runs, the UTC instant its current span began; its elapsed time is always computed
// from those stored instants, never counted in memory. A case has at most one open timer and at
// most one timer runs at a time: starting or resuming one pauses the running one.
//
// Like the other record operations these take the caller's connection and never begin, commit
// or roll back: one user action is one db::Transaction around them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDate>

#include "common/decimal.h"
#include "timers/timer_settings.h"

namespace SQLite {
class Database;
}

namespace qv::timers {

using Instant = std::chrono::system_clock::time_point;

enum class TimerState { Running, Paused };

// Refused: the computer's clock reads earlier than an instant the timer stored, so the span
// would be negative. Nothing is changed.
inline constexpr std::string_view CLOCK_BEHIND_MESSAGE =
    "The computer's clock is set earlier than the time this timer was last started, so its time "
    "cannot be counted. Correct the date and time, then try again; the timer was not changed.";
inline constexpr std::string_view CASE_NOT_FOUND_MESSAGE = "The case of this timer no longer exists.";
inline constexpr std::string_view TIMER_NOT_FOUND_MESSAGE = "The timer no longer exists.";

// A running timer left this long is asked about, once.
inline constexpr std::int64_t FORGOTTEN_AFTER_SECONDS = 12 * 3600;
// A gap shorter than this between the last time the application saw a running timer and its
// next start is not worth a question (a quick restart).
inline constexpr std::int64_t CLOSED_GAP_QUESTION_SECONDS = 60;
// How often the application records that it still sees the running timer.
inline constexpr int HEARTBEAT_SECONDS = 15;

struct Timer {
    long long id = 0;
    long long case_id = 0;
    std::string case_name;
    TimerState state = TimerState::Paused;
    Instant started_at;                    // when the timer was first started
    std::optional<Instant> running_since;  // start of the current span; set while running
    std::int64_t accumulated_seconds = 0;  // finished spans
    std::optional<Instant> last_seen_at;   // last time the application saw it (running) or touched it
    std::string type = "Other";
    std::string memo;
    bool forgotten_asked = false;

    bool running() const { return state == TimerState::Running && running_since.has_value(); }
};

// Elapsed seconds at `now`. Throws ValidationError CLOCK_BEHIND_MESSAGE when the timer runs and
// `now` is earlier than its span's start.
std::int64_t elapsed_seconds(const Timer& timer, Instant now);
// As elapsed_seconds, but a negative span counts as nothing (for showing, never for billing).
std::int64_t shown_elapsed_seconds(const Timer& timer, Instant now);
// True when the timer runs and `now` is earlier than its span's start.
bool clock_behind(const Timer& timer, Instant now);

// Open timers: the running one first, then the paused ones, most recently touched first.
std::vector<Timer> open_timers(SQLite::Database& db);
std::optional<Timer> get_timer(SQLite::Database& db, long long timer_id);
std::optional<Timer> running_timer(SQLite::Database& db);
std::optional<Timer> case_timer(SQLite::Database& db, long long case_id);
int count_open_timers(SQLite::Database& db);

// Starts a timer on the case, or resumes the case's paused timer; the running timer of another
// case is paused first. Returns the case's timer id. Throws NotFoundError for a missing case and
// the clock error of pause_timer.
long long start_timer(SQLite::Database& db, long long case_id, Instant now);
// Adds the current span to the finished seconds. A paused timer is left as it is. Throws
// NotFoundError when the timer is gone and ValidationError CLOCK_BEHIND_MESSAGE.
void pause_timer(SQLite::Database& db, long long timer_id, Instant now);
// Pauses the running timer (of any other case) and runs this one from `now`.
void resume_timer(SQLite::Database& db, long long timer_id, Instant now);
// Removes the timer and its time.
void discard_timer(SQLite::Database& db, long long timer_id);
void set_timer_memo(SQLite::Database& db, long long timer_id, const std::string& memo);
void set_timer_type(SQLite::Database& db, long long timer_id, const std::string& type);

// Records that the application still sees the running timer at `now`; never moves the recorded
// instant backwards.
void heartbeat(SQLite::Database& db, Instant now);

// ---- Restarting -------------------------------------------------------------------------------

// A running timer whose application was closed (or killed) for a while: what it shows with the
// closed time counted and without it.
struct ClosedTime {
    Timer timer;
    std::int64_t closed_seconds = 0;
    std::int64_t elapsed_with_closed = 0;
    std::int64_t elapsed_without_closed = 0;
    bool clock_behind = false;  // the clock reads earlier than the last time the timer was seen
};

// The running timer's closed time at start-up, when the gap is at least
// CLOSED_GAP_QUESTION_SECONDS or the clock went back; nullopt otherwise.
std::optional<ClosedTime> closed_time_at_start(SQLite::Database& db, Instant now);
// Keeps the timer running but without the closed time: the span up to the last sighting is
// finished and a new one starts at `now`.
void drop_closed_time(SQLite::Database& db, long long timer_id, Instant now);
// The clock reads earlier than the last sighting: pause the timer with the time it had then.
void pause_at_last_sighting(SQLite::Database& db, long long timer_id);

// ---- The long-running question ----------------------------------------------------------------

// True when the timer runs, has not been asked about and has run more than
// FORGOTTEN_AFTER_SECONDS.
bool forgotten_question_due(const Timer& timer, Instant now);
void mark_forgotten_asked(SQLite::Database& db, long long timer_id);

// ---- Stopping ---------------------------------------------------------------------------------

// What the time-entry dialog opens with when a timer is stopped.
struct StopProposal {
    Timer timer;                       // as paused by the stop
    std::int64_t elapsed_seconds = 0;  // the whole time of the timer
    std::int64_t covered_seconds = 0;  // the part this entry takes (at most 24 hours)
    Decimal hours;                     // covered time rounded up to the increment, at most 24.00
    bool capped = false;               // more than one entry's worth: the rest stays on the timer
    QDate entry_date;                  // today, or the start date, per the setting
};

// Pauses the timer (so a cancelled entry keeps it, paused) and proposes the entry.
StopProposal prepare_stop(SQLite::Database& db, long long timer_id, Instant now,
                          const TimerSettings& settings);
// After the entry is saved: the timer goes, or, when the proposal was capped, keeps the rest of
// its time (paused, counted from the next day).
void finish_stop(SQLite::Database& db, const StopProposal& proposal);

// The local calendar date of an instant.
QDate local_date(Instant instant);

}  // namespace qv::timers
