// Timers on cases over a real database file, with the time given by a manual clock.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "common/database.h"
#include "common/errors.h"
#include "named_case.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/temp_app_data.h"
#include "timers/timer_rounding.h"
#include "timers/timers.h"

using qv::testing::named_case;

using namespace qv;
using namespace qv::timers;
using qv::testing::TempDir;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// 2026-03-10 09:00:00 UTC.
const Instant MORNING{seconds(1773133200)};

class TimersTest : public ::testing::Test {
protected:
    TimersTest() {
        schema::initialize_database(*db);
        smith = cases::insert_case(*db, named_case("Smith v. Jones"));
        acme = cases::insert_case(*db, named_case("Acme Estate"));
    }

    // The application started again: a new connection to the same file.
    void reopen() {
        db.reset();
        db = db::open_connection(dir.path() / "pellamon.db");
        schema::initialize_database(*db);
    }

    Timer timer(long long id) {
        auto found = get_timer(*db, id);
        EXPECT_TRUE(found.has_value());
        return found.value_or(Timer{});
    }

    void advance(std::chrono::seconds by) { clock.set(clock.now() + by); }
    Instant now() const { return clock.now(); }

    TempDir dir;
    std::unique_ptr<SQLite::Database> db = db::open_connection(dir.path() / "pellamon.db");
    ManualClock clock{MORNING};
    long long smith = 0;
    long long acme = 0;
};

std::string text(const Decimal& value) {
    return value.to_string();
}

}  // namespace

TEST_F(TimersTest, StartPauseResumeCountOnlyTheRunningSpans) {
    const long long id = start_timer(*db, smith, now());
    advance(minutes(10));
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 600);
    pause_timer(*db, id, now());
    advance(hours(1));  // paused: nothing counts
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 600);
    EXPECT_FALSE(timer(id).running());
    resume_timer(*db, id, now());
    advance(seconds(61));
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 661);
    // Pausing twice or resuming a running timer changes nothing.
    pause_timer(*db, id, now());
    pause_timer(*db, id, now());
    EXPECT_EQ(timer(id).accumulated_seconds, 661);

    // Stored as the schema says: UTC instants and whole seconds.
    SQLite::Statement row(*db,
                          "SELECT state, started_at, running_since, accumulated_seconds FROM case_timers");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "paused");
    EXPECT_EQ(row.getColumn(1).getString(), "2026-03-10T09:00:00Z");
    EXPECT_TRUE(row.getColumn(2).isNull());
    EXPECT_EQ(row.getColumn(3).getInt64(), 661);
}

TEST_F(TimersTest, StartingAnotherCasePausesTheRunningOneAndStartingAgainResumes) {
    const long long first = start_timer(*db, smith, now());
    advance(minutes(5));
    const long long second = start_timer(*db, acme, now());
    advance(minutes(3));
    ASSERT_TRUE(running_timer(*db).has_value());
    EXPECT_EQ(running_timer(*db)->id, second);
    EXPECT_EQ(elapsed_seconds(timer(first), now()), 300);
    EXPECT_EQ(elapsed_seconds(timer(second), now()), 180);

    // Back to the first case: its paused timer resumes, no second timer for the case.
    EXPECT_EQ(start_timer(*db, smith, now()), first);
    advance(minutes(1));
    EXPECT_EQ(elapsed_seconds(timer(first), now()), 360);
    EXPECT_EQ(elapsed_seconds(timer(second), now()), 180);
    EXPECT_EQ(count_open_timers(*db), 2);
    // The running timer is listed first, then the most recently touched.
    const auto listed = open_timers(*db);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, first);
    EXPECT_EQ(listed[0].case_name, "Smith v. Jones");

    // The database itself refuses a second running timer.
    EXPECT_THROW(db->exec("UPDATE case_timers SET state = 'running', running_since = started_at"),
                 SQLite::Exception);

    discard_timer(*db, second);
    EXPECT_EQ(count_open_timers(*db), 1);
    EXPECT_THROW(start_timer(*db, 999, now()), NotFoundError);
}

TEST_F(TimersTest, ARestartOnAFreshConnectionKeepsTheTimerAndAsksAboutTheClosedTime) {
    const long long id = start_timer(*db, smith, now());
    set_timer_memo(*db, id, "Call with opposing counsel");
    advance(minutes(20));
    heartbeat(*db, now());  // the application last saw it here, then closed
    reopen();
    advance(hours(2));

    auto closed = closed_time_at_start(*db, now());
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(closed->clock_behind);
    EXPECT_EQ(closed->closed_seconds, 7200);
    EXPECT_EQ(closed->elapsed_with_closed, 8400);
    EXPECT_EQ(closed->elapsed_without_closed, 1200);
    EXPECT_EQ(closed->timer.memo, "Call with opposing counsel");

    // Dropping the closed time keeps it running from now with the 20 minutes it had.
    drop_closed_time(*db, id, now());
    advance(minutes(1));
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 1260);
    EXPECT_TRUE(timer(id).running());
    // Asked once: the next start has no closed time to speak of.
    heartbeat(*db, now());
    reopen();
    advance(seconds(30));
    EXPECT_FALSE(closed_time_at_start(*db, now()).has_value());

    // Keeping it is leaving the stored instants alone.
    advance(hours(1));
    closed = closed_time_at_start(*db, now());
    ASSERT_TRUE(closed.has_value());
    heartbeat(*db, now());
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 1260 + 30 + 3600);
}

TEST_F(TimersTest, AClockSetBackwardsNeverGivesNegativeOrDoubledTime) {
    const long long id = start_timer(*db, smith, now());
    advance(minutes(30));
    heartbeat(*db, now());
    clock.set(MORNING - hours(1));  // an hour before the timer started

    EXPECT_TRUE(clock_behind(timer(id), now()));
    try {
        pause_timer(*db, id, now());
        FAIL() << "a negative span was accepted";
    } catch (const ValidationError& e) {
        EXPECT_EQ(std::string(e.what()), CLOCK_BEHIND_MESSAGE);
    }
    EXPECT_THROW(elapsed_seconds(timer(id), now()), ValidationError);
    EXPECT_THROW(prepare_stop(*db, id, now(), {}), ValidationError);
    EXPECT_TRUE(timer(id).running());  // refused: nothing changed
    EXPECT_EQ(shown_elapsed_seconds(timer(id), now()), 0);
    // The heartbeat never moves backwards with the clock.
    heartbeat(*db, now());
    ASSERT_TRUE(timer(id).last_seen_at.has_value());
    EXPECT_EQ(*timer(id).last_seen_at, MORNING + minutes(30));

    // Started again with the clock still behind: the timer is paused with the time it had when
    // last seen, not less and not twice.
    reopen();
    const auto closed = closed_time_at_start(*db, now());
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->clock_behind);
    EXPECT_EQ(closed->elapsed_without_closed, 1800);
    pause_at_last_sighting(*db, id);
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 1800);

    // Clock right again: resuming counts from the new start only.
    clock.set(MORNING + hours(3));
    resume_timer(*db, id, now());
    advance(minutes(10));
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 2400);
}

TEST_F(TimersTest, TheLongRunningQuestionIsDueOnceAfterTwelveHours) {
    const long long id = start_timer(*db, smith, now());
    advance(hours(12));
    EXPECT_FALSE(forgotten_question_due(timer(id), now()));
    advance(seconds(1));
    EXPECT_TRUE(forgotten_question_due(timer(id), now()));
    mark_forgotten_asked(*db, id);
    reopen();
    advance(hours(5));
    EXPECT_FALSE(forgotten_question_due(timer(id), now()));
}

TEST(TimerRounding, RoundsUpToTheBillingIncrement) {
    struct Case {
        std::int64_t seconds;
        BillingIncrement increment;
        const char* hours;
    };
    const Case table[] = {
        {1, BillingIncrement::Tenth, "0.10"},      {360, BillingIncrement::Tenth, "0.10"},
        {361, BillingIncrement::Tenth, "0.20"},    {3600, BillingIncrement::Tenth, "1.00"},
        {3601, BillingIncrement::Tenth, "1.10"},   {0, BillingIncrement::Tenth, "0.00"},
        {1, BillingIncrement::Quarter, "0.25"},    {900, BillingIncrement::Quarter, "0.25"},
        {901, BillingIncrement::Quarter, "0.50"},  {3600, BillingIncrement::Quarter, "1.00"},
        {1, BillingIncrement::Minute, "0.02"},     {60, BillingIncrement::Minute, "0.02"},
        {180, BillingIncrement::Minute, "0.05"},   {420, BillingIncrement::Minute, "0.12"},
        {3600, BillingIncrement::Minute, "1.00"},  {1, BillingIncrement::Exact, "0.01"},
        {53, BillingIncrement::Exact, "0.01"},     {54, BillingIncrement::Exact, "0.02"},
        {4500, BillingIncrement::Exact, "1.25"},   {3600 + 17, BillingIncrement::Exact, "1.00"},
        {86400, BillingIncrement::Exact, "24.00"}, {86400, BillingIncrement::Tenth, "24.00"},
    };
    for (const auto& c : table) {
        EXPECT_EQ(text(billable_hours(c.seconds, c.increment)), c.hours)
            << c.seconds << " s with " << increment_key(c.increment);
    }
    EXPECT_EQ(format_elapsed(0), "0:00:00");
    EXPECT_EQ(format_elapsed(3 * 3600 + 4 * 60 + 5), "3:04:05");
    EXPECT_EQ(format_elapsed(26 * 3600 + 59), "26:00:59");
}

TEST_F(TimersTest, StoppingProposesRoundedHoursAndTheDateOfTheSetting) {
    const long long id = start_timer(*db, smith, now());
    set_timer_type(*db, id, "Phone Call");
    advance(seconds(6 * 60 + 1));
    const auto proposal = prepare_stop(*db, id, now(), {});
    EXPECT_EQ(text(proposal.hours), "0.20");
    EXPECT_EQ(proposal.elapsed_seconds, 361);
    EXPECT_FALSE(proposal.capped);
    EXPECT_EQ(proposal.timer.type, "Phone Call");
    EXPECT_EQ(proposal.entry_date, local_date(now()));
    // Stopping paused it: a cancelled entry keeps the timer with its time.
    advance(hours(1));
    EXPECT_FALSE(timer(id).running());
    EXPECT_EQ(elapsed_seconds(timer(id), now()), 361);
    finish_stop(*db, proposal);
    EXPECT_FALSE(get_timer(*db, id).has_value());

    // Across midnight: the start date when the setting asks for it.
    const long long night = start_timer(*db, acme, MORNING + hours(14));
    const Instant next_day = MORNING + hours(14 + 12);
    const TimerSettings start_date{BillingIncrement::Quarter, EntryDate::StartDate};
    const auto late = prepare_stop(*db, night, next_day, start_date);
    EXPECT_EQ(late.entry_date, local_date(MORNING + hours(14)));
    EXPECT_NE(late.entry_date, local_date(next_day));
    EXPECT_EQ(text(late.hours), "12.00");
}

TEST_F(TimersTest, MoreThanOneEntrysWorthIsCappedAtTwentyFourHoursAndTheRestStays) {
    const long long id = start_timer(*db, smith, now());
    advance(hours(30) + seconds(5));
    const TimerSettings start_date{BillingIncrement::Tenth, EntryDate::StartDate};
    auto proposal = prepare_stop(*db, id, now(), start_date);
    EXPECT_TRUE(proposal.capped);
    EXPECT_EQ(text(proposal.hours), "24.00");
    EXPECT_EQ(proposal.entry_date, local_date(MORNING));
    finish_stop(*db, proposal);

    // The rest waits, paused, as the next day's time.
    const Timer rest = timer(id);
    EXPECT_FALSE(rest.running());
    EXPECT_EQ(rest.accumulated_seconds, 6 * 3600 + 5);
    proposal = prepare_stop(*db, id, now(), start_date);
    EXPECT_FALSE(proposal.capped);
    EXPECT_EQ(text(proposal.hours), "6.10");
    EXPECT_EQ(proposal.entry_date, local_date(MORNING + hours(24)));

    // Exactly 24 hours is one entry.
    const long long day = start_timer(*db, acme, now());
    advance(hours(24));
    EXPECT_FALSE(prepare_stop(*db, day, now(), {}).capped);
}

TEST_F(TimersTest, DeletingTheCaseTakesItsTimerAndOlderFilesGainTheTable) {
    start_timer(*db, smith, now());
    EXPECT_EQ(case_timer(*db, smith).has_value(), true);
    cases::remove_case(*db, smith);
    EXPECT_EQ(count_open_timers(*db), 0);

    // A file without the table (an earlier release, a restored backup) gains it on the next start.
    db->exec("DROP TABLE case_timers");
    reopen();
    EXPECT_EQ(
        db::table_columns(*db, "case_timers"),
        (std::vector<std::string>{"id", "case_id", "state", "started_at", "running_since",
                                  "accumulated_seconds", "last_seen_at", "type", "memo", "forgotten_asked"}));
    EXPECT_NO_THROW(start_timer(*db, acme, now()));
}

TEST_F(TimersTest, StoredRowsThatMakeNoSenseReadAsPausedWithoutTime) {
    db->exec(
        "INSERT INTO case_timers (case_id, state, started_at, running_since, accumulated_seconds) "
        "VALUES (1, 'running', 'yesterday', 'not a time', 5)");
    const auto listed = open_timers(*db);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].running());
    EXPECT_EQ(elapsed_seconds(listed[0], now()), 5);
    EXPECT_FALSE(running_timer(*db).has_value());
}
