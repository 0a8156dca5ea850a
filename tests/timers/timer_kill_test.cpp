// A process killed with SIGKILL while its timer runs: the next start finds the timer with its time.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <thread>

#include "common/clock.h"
#include "common/database.h"
#include "named_case.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/temp_app_data.h"
#include "timers/timers.h"

using qv::testing::named_case;

using namespace qv;

TEST(TimerKill, AKilledProcessLeavesItsRunningTimerWithItsTime) {
    qv::testing::TempDir dir;
    const auto file = dir.path() / "pellamon.db";
    long long case_id = 0;
    {
        auto db = db::open_connection(file);
        schema::initialize_database(*db);
        case_id = cases::insert_case(*db, named_case("Smith v. Jones"));
    }
    SystemClock clock;
    const auto before = clock.now();
    QProcess probe;
    probe.start(QStringLiteral(QV_TIMER_PROBE),
                QStringList{QString::fromStdString(file.string()), QString::number(case_id)});
    ASSERT_TRUE(probe.waitForStarted(10000));
    ASSERT_TRUE(probe.waitForReadyRead(30000)) << probe.readAllStandardError().toStdString();
    ASSERT_EQ(probe.readLine().trimmed().toStdString(), "running");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    probe.kill();  // SIGKILL: no handler, no clean-up
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    // Started again: a new connection to the same file.
    auto db = db::open_connection(file);
    schema::initialize_database(*db);
    const auto timer = timers::case_timer(*db, case_id);
    ASSERT_TRUE(timer.has_value());
    EXPECT_TRUE(timer->running());
    EXPECT_EQ(timer->case_name, "Smith v. Jones");
    const auto now = clock.now();
    const auto elapsed = timers::elapsed_seconds(*timer, now);
    EXPECT_GE(elapsed, 2);
    EXPECT_LE(elapsed, std::chrono::duration_cast<std::chrono::seconds>(now - before).count() + 1);
    // The heartbeat stopped with the process: five minutes later the closed time is offered
    // with both figures.
    const auto later = now + std::chrono::minutes(5);
    const auto closed = timers::closed_time_at_start(*db, later);
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(closed->clock_behind);
    EXPECT_GE(closed->closed_seconds, 300);
    EXPECT_EQ(closed->elapsed_with_closed, timers::elapsed_seconds(*timer, later));
    EXPECT_EQ(closed->elapsed_with_closed - closed->elapsed_without_closed, closed->closed_seconds);
}
