/*
 * Keeps per-case timers in case_timers, with instants stored as UTC ISO-8601 text at whole
 * seconds. A running timer's time is accumulated_seconds plus now minus running_since. Starting or
 * resuming one timer first pauses another running one, and starting a case that already has a
 * timer reuses it. heartbeat refreshes last_seen_at, so closed_time_at_start can measure how long
 * the application was away. Stopping takes two steps: prepare_stop pauses the timer and proposes
 * capped hours, then finish_stop deletes it or keeps the remainder beyond 24 hours.
 */
#include "timers/timers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QDateTime>

#include "common/database.h"
#include "common/errors.h"
#include "common/iso8601.h"
#include "timers/timer_rounding.h"

namespace qv::timers {

namespace {

using std::chrono::seconds;

std::int64_t epoch_seconds(Instant instant) {
    // floor, not truncation, so a time before the epoch still rounds down to its whole second.
    return std::chrono::floor<seconds>(instant).time_since_epoch().count();
}

Instant from_epoch_seconds(std::int64_t value) {
    return Instant(seconds(value));
}

std::string stored_instant(Instant instant) {
    // Cut to whole seconds, so each stored instant has the same fixed-width text.
    return iso8601::format_utc_z(
        iso8601::UtcTime(std::chrono::microseconds(seconds(epoch_seconds(instant)))));
}

// A stored instant; nullopt for null or text that is not an ISO-8601 date-time.
std::optional<Instant> read_instant(const SQLite::Column& column) {
    if (!column.isText()) {
        return std::nullopt;
    }
    const auto parsed = iso8601::parse_datetime(column.getString());
    if (!parsed) {
        return std::nullopt;
    }
    const auto utc = iso8601::to_utc(*parsed);
    // Any offset in the text is converted to UTC before flooring.
    return from_epoch_seconds(std::chrono::floor<seconds>(utc).time_since_epoch().count());
}

// The finished seconds as stored: a whole non-negative number, anything else counts as nothing.
std::int64_t read_seconds(const SQLite::Column& column) {
    if (!column.isInteger()) {
        return 0;
    }
    const auto value = column.getInt64();
    // A negative stored total is read as zero.
    return value > 0 ? value : 0;
}

// The trailing space lets WHERE or ORDER BY be appended. The inner join drops timers whose case
// row is gone.
constexpr const char* SELECT_TIMER =
    "SELECT t.id, t.case_id, c.name, t.state, t.started_at, t.running_since, t.accumulated_seconds, "
    "t.last_seen_at, t.type, t.memo, t.forgotten_asked "
    "FROM case_timers t JOIN cases c ON c.id = t.case_id ";

Timer read_timer(SQLite::Statement& query) {
    Timer timer;
    timer.id = query.getColumn(0).getInt64();
    timer.case_id = query.getColumn(1).getInt64();
    timer.case_name = query.getColumn(2).getString();
    timer.running_since = read_instant(query.getColumn(5));
    // A running row whose span start is unreadable is shown paused with its finished seconds.
    timer.state = query.getColumn(3).getString() == "running" && timer.running_since ? TimerState::Running
                                                                                     : TimerState::Paused;
    if (timer.state == TimerState::Paused) {
        timer.running_since.reset();
    }
    // Falls back to the span start, and then to the epoch, when started_at is unreadable.
    timer.started_at = read_instant(query.getColumn(4)).value_or(timer.running_since.value_or(Instant{}));
    timer.accumulated_seconds = read_seconds(query.getColumn(6));
    timer.last_seen_at = read_instant(query.getColumn(7));
    // A missing type reads as "Other".
    timer.type = query.getColumn(8).isText() ? query.getColumn(8).getString() : std::string("Other");
    timer.memo = query.getColumn(9).isText() ? query.getColumn(9).getString() : std::string();
    timer.forgotten_asked = query.getColumn(10).isInteger() && query.getColumn(10).getInt64() != 0;
    return timer;
}

std::vector<Timer> select_timers(SQLite::Database& db, const std::string& where,
                                 std::optional<long long> key) {
    SQLite::Statement query(db, std::string(SELECT_TIMER) + where);
    if (key) {
        // Only parameter 1 is bound, so a `where` passed with a key must use exactly one
        // placeholder.
        query.bind(1, static_cast<std::int64_t>(*key));
    }
    std::vector<Timer> timers;
    while (query.executeStep()) {
        timers.push_back(read_timer(query));
    }
    return timers;
}

Timer require_timer(SQLite::Database& db, long long timer_id) {
    auto timer = get_timer(db, timer_id);
    if (!timer) {
        throw NotFoundError(std::string(TIMER_NOT_FOUND_MESSAGE));
    }
    return *timer;
}

// The running span in seconds; refuses a negative one.
std::int64_t span_seconds(const Timer& timer, Instant now) {
    // Running since 10:00:00 with now 10:05:30 gives 330.
    const std::int64_t span = epoch_seconds(now) - epoch_seconds(*timer.running_since);
    if (span < 0) {
        throw ValidationError(std::string(CLOCK_BEHIND_MESSAGE));
    }
    return span;
}

// Starts a new span and a fresh sighting at `now`; accumulated_seconds is left as it is.
void run_from(SQLite::Database& db, long long timer_id, Instant now) {
    SQLite::Statement update(db,
                             "UPDATE case_timers SET state = 'running', running_since = ?, last_seen_at = ? "
                             "WHERE id = ?");
    const std::string at = stored_instant(now);
    update.bind(1, at);
    update.bind(2, at);
    update.bind(3, static_cast<std::int64_t>(timer_id));
    update.exec();
}

void pause_others(SQLite::Database& db, long long keep_timer_id, Instant now) {
    // Only the first running row is paused; the id kept is the timer about to run.
    if (auto running = running_timer(db); running && running->id != keep_timer_id) {
        pause_timer(db, running->id, now);
    }
}

}  // namespace

std::int64_t elapsed_seconds(const Timer& timer, Instant now) {
    if (!timer.running()) {
        // A paused timer needs no clock; a running one throws ValidationError when now precedes
        // its span start.
        return timer.accumulated_seconds;
    }
    return timer.accumulated_seconds + span_seconds(timer, now);
}

bool clock_behind(const Timer& timer, Instant now) {
    return timer.running() && epoch_seconds(now) < epoch_seconds(*timer.running_since);
}

std::int64_t shown_elapsed_seconds(const Timer& timer, Instant now) {
    // Never throws: with the clock behind, only the finished seconds are shown.
    return clock_behind(timer, now) ? timer.accumulated_seconds : elapsed_seconds(timer, now);
}

std::vector<Timer> open_timers(SQLite::Database& db) {
    // Running first, then the most recently seen, then never-seen rows, with newer ids ahead on
    // ties.
    return select_timers(db,
                         "ORDER BY CASE WHEN t.state = 'running' THEN 0 ELSE 1 END, "
                         "t.last_seen_at IS NULL, t.last_seen_at DESC, t.id DESC",
                         std::nullopt);
}

std::optional<Timer> get_timer(SQLite::Database& db, long long timer_id) {
    auto timers = select_timers(db, "WHERE t.id = ?", timer_id);
    return timers.empty() ? std::nullopt : std::optional<Timer>(timers.front());
}

std::optional<Timer> running_timer(SQLite::Database& db) {
    for (auto& timer : select_timers(db, "WHERE t.state = 'running'", std::nullopt)) {
        // Rows stored as running but with an unreadable span start were read as paused and are
        // skipped here.
        if (timer.running()) {
            return timer;
        }
    }
    return std::nullopt;
}

std::optional<Timer> case_timer(SQLite::Database& db, long long case_id) {
    auto timers = select_timers(db, "WHERE t.case_id = ?", case_id);
    return timers.empty() ? std::nullopt : std::optional<Timer>(timers.front());
}

int count_open_timers(SQLite::Database& db) {
    // Counts every row, including those whose case is gone and which the join in the other queries
    // hides.
    return db.execAndGet("SELECT COUNT(*) FROM case_timers").getInt();
}

long long start_timer(SQLite::Database& db, long long case_id, Instant now) {
    if (auto existing = case_timer(db, case_id)) {
        // An existing timer is resumed rather than duplicated; resume does nothing if it already
        // runs.
        resume_timer(db, existing->id, now);
        return existing->id;
    }
    SQLite::Statement exists(db, "SELECT 1 FROM cases WHERE id = ?");
    exists.bind(1, static_cast<std::int64_t>(case_id));
    if (!exists.executeStep()) {
        throw NotFoundError(std::string(CASE_NOT_FOUND_MESSAGE));
    }
    // Passes 0 as the id to keep, so a running timer with any other id is paused before the new
    // one starts.
    pause_others(db, 0, now);
    SQLite::Statement insert(db,
                             "INSERT INTO case_timers (case_id, state, started_at, running_since, "
                             "accumulated_seconds, last_seen_at) VALUES (?, 'running', ?, ?, 0, ?)");
    const std::string at = stored_instant(now);
    insert.bind(1, static_cast<std::int64_t>(case_id));
    insert.bind(2, at);
    insert.bind(3, at);
    insert.bind(4, at);
    insert.exec();
    // The id of the row just inserted.
    return db.getLastInsertRowid();
}

void pause_timer(SQLite::Database& db, long long timer_id, Instant now) {
    const Timer timer = require_timer(db, timer_id);
    if (!timer.running()) {
        return;
    }
    // 600 finished seconds plus a span from 10:00 to 10:05 gives 900.
    const std::int64_t total = timer.accumulated_seconds + span_seconds(timer, now);
    SQLite::Statement update(db,
                             "UPDATE case_timers SET state = 'paused', running_since = NULL, "
                             "accumulated_seconds = ?, last_seen_at = ? WHERE id = ?");
    update.bind(1, total);
    update.bind(2, stored_instant(now));
    update.bind(3, static_cast<std::int64_t>(timer_id));
    update.exec();
}

void resume_timer(SQLite::Database& db, long long timer_id, Instant now) {
    const Timer timer = require_timer(db, timer_id);
    if (timer.running()) {
        return;
    }
    // Pausing the other timer first saves its span before this one starts.
    pause_others(db, timer_id, now);
    run_from(db, timer_id, now);
}

void discard_timer(SQLite::Database& db, long long timer_id) {
    // An unknown id deletes nothing and raises no error.
    SQLite::Statement remove(db, "DELETE FROM case_timers WHERE id = ?");
    remove.bind(1, static_cast<std::int64_t>(timer_id));
    remove.exec();
}

void set_timer_memo(SQLite::Database& db, long long timer_id, const std::string& memo) {
    SQLite::Statement update(db, "UPDATE case_timers SET memo = ? WHERE id = ?");
    update.bind(1, memo);
    update.bind(2, static_cast<std::int64_t>(timer_id));
    update.exec();
}

void set_timer_type(SQLite::Database& db, long long timer_id, const std::string& type) {
    SQLite::Statement update(db, "UPDATE case_timers SET type = ? WHERE id = ?");
    update.bind(1, type);
    update.bind(2, static_cast<std::int64_t>(timer_id));
    update.exec();
}

void heartbeat(SQLite::Database& db, Instant now) {
    // The stored form has a fixed width, so text order is time order.
    SQLite::Statement update(db,
                             "UPDATE case_timers SET last_seen_at = ?1 WHERE state = 'running' "
                             "AND (last_seen_at IS NULL OR last_seen_at < ?1)");
    update.bind(1, stored_instant(now));
    update.exec();
}

std::optional<ClosedTime> closed_time_at_start(SQLite::Database& db, Instant now) {
    // Only the running timer can have been counting while the application was closed.
    auto timer = running_timer(db);
    if (!timer) {
        return std::nullopt;
    }
    ClosedTime closed;
    closed.timer = *timer;
    const Instant seen = timer->last_seen_at.value_or(*timer->running_since);
    const std::int64_t seen_span = epoch_seconds(seen) - epoch_seconds(*timer->running_since);
    // Time up to the last sighting: running since 09:00, seen at 12:00, nothing accumulated, gives
    // 10800.
    closed.elapsed_without_closed = timer->accumulated_seconds + (seen_span > 0 ? seen_span : 0);
    // With now 15:00 in the same example the gap is 10800, and elapsed_with_closed below becomes
    // 21600.
    closed.closed_seconds = epoch_seconds(now) - epoch_seconds(seen);
    // A negative gap, or now before the span start, reports a clock problem with no closed time.
    if (closed.closed_seconds < 0 || clock_behind(*timer, now)) {
        closed.clock_behind = true;
        closed.closed_seconds = 0;
        closed.elapsed_with_closed = closed.elapsed_without_closed;
        return closed;
    }
    if (closed.closed_seconds < CLOSED_GAP_QUESTION_SECONDS) {
        // Gaps shorter than CLOSED_GAP_QUESTION_SECONDS give no question.
        return std::nullopt;
    }
    closed.elapsed_with_closed = elapsed_seconds(*timer, now);
    return closed;
}

void drop_closed_time(SQLite::Database& db, long long timer_id, Instant now) {
    const Timer timer = require_timer(db, timer_id);
    if (!timer.running()) {
        return;
    }
    const Instant seen = timer.last_seen_at.value_or(*timer.running_since);
    // Throws if the last sighting precedes the span start.
    const std::int64_t seen_span = span_seconds(timer, seen);
    if (epoch_seconds(now) < epoch_seconds(seen)) {
        throw ValidationError(std::string(CLOCK_BEHIND_MESSAGE));
    }
    SQLite::Statement update(
        db,
        "UPDATE case_timers SET accumulated_seconds = ?, running_since = ?, last_seen_at = ? "
        "WHERE id = ?");
    const std::string at = stored_instant(now);
    // Credits the span up to the last sighting and restarts the span at now, so the closed gap is
    // never counted.
    update.bind(1, timer.accumulated_seconds + seen_span);
    update.bind(2, at);
    update.bind(3, at);
    update.bind(4, static_cast<std::int64_t>(timer_id));
    update.exec();
}

void pause_at_last_sighting(SQLite::Database& db, long long timer_id) {
    const Timer timer = require_timer(db, timer_id);
    if (!timer.running()) {
        return;
    }
    const Instant seen = timer.last_seen_at.value_or(*timer.running_since);
    const std::int64_t seen_span = epoch_seconds(seen) - epoch_seconds(*timer.running_since);
    // Pauses at the last sighting, or at the span start when the sighting is not later, which adds
    // nothing.
    pause_timer(db, timer_id, seen_span > 0 ? seen : *timer.running_since);
}

bool forgotten_question_due(const Timer& timer, Instant now) {
    return timer.running() && !timer.forgotten_asked && !clock_behind(timer, now) &&
           elapsed_seconds(timer, now) > FORGOTTEN_AFTER_SECONDS;
}

void mark_forgotten_asked(SQLite::Database& db, long long timer_id) {
    SQLite::Statement update(db, "UPDATE case_timers SET forgotten_asked = 1 WHERE id = ?");
    update.bind(1, static_cast<std::int64_t>(timer_id));
    update.exec();
}

QDate local_date(Instant instant) {
    // QDateTime::fromSecsSinceEpoch gives local time, so the date follows the system time zone.
    return QDateTime::fromSecsSinceEpoch(epoch_seconds(instant)).date();
}

StopProposal prepare_stop(SQLite::Database& db, long long timer_id, Instant now,
                          const TimerSettings& settings) {
    // Pausing first folds the running span into accumulated_seconds; it throws if the clock is
    // behind or the timer is gone.
    pause_timer(db, timer_id, now);
    StopProposal proposal;
    proposal.timer = require_timer(db, timer_id);
    proposal.elapsed_seconds = proposal.timer.accumulated_seconds;
    // With Tenth, 86401 s rounds to 2410 hundredths, above 2400, so only 86400 s are covered and
    // billed as 24.00.
    proposal.capped =
        billable_hundredths(proposal.elapsed_seconds, settings.increment) > MAX_ENTRY_HUNDREDTHS;
    proposal.covered_seconds = proposal.capped ? MAX_ENTRY_SECONDS : proposal.elapsed_seconds;
    proposal.hours = billable_hours(proposal.covered_seconds, settings.increment);
    proposal.entry_date =
        local_date(settings.entry_date == EntryDate::StartDate ? proposal.timer.started_at : now);
    return proposal;
}

void finish_stop(SQLite::Database& db, const StopProposal& proposal) {
    // Read again so the remainder uses the stored total, not the proposal's copy.
    const Timer timer = require_timer(db, proposal.timer.id);
    if (!proposal.capped) {
        // An uncapped stop deletes the timer; its time leaves with the proposal.
        discard_timer(db, timer.id);
        return;
    }
    // The rest is the next day's work: it keeps its own entry and, with the start-date setting,
    // its own date.
    const std::int64_t rest = timer.accumulated_seconds - proposal.covered_seconds;
    SQLite::Statement update(db,
                             "UPDATE case_timers SET state = 'paused', running_since = NULL, "
                             "accumulated_seconds = ?, started_at = ?, forgotten_asked = 1 WHERE id = ?");
    update.bind(1, rest > 0 ? rest : 0);
    // Moving started_at a day forward gives the remainder the next day under the start-date
    // setting; forgotten_asked = 1 keeps the forgotten-timer question from being asked for it.
    update.bind(2, stored_instant(timer.started_at + std::chrono::hours(24)));
    update.bind(3, static_cast<std::int64_t>(timer.id));
    update.exec();
}

}  // namespace qv::timers
