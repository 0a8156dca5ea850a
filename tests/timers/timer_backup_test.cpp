// Timers travel in backups: the database snapshot holds them and the timer settings file is
// archived with the other settings, so a restore brings both back.
#include <gtest/gtest.h>

#include "common/app_paths.h"
#include "common/clock.h"
#include "common/database.h"
#include "named_case.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/backup_archive.h"
#include "support/backup_restore.h"
#include "support/temp_app_data.h"
#include "timers/timer_settings.h"
#include "timers/timers.h"

using qv::testing::named_case;

using namespace qv;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(TimerBackup, ARestoreBringsBackTheOpenTimersAndTheirSettings) {
    qv::testing::TempDir dir;
    const auto data = dir.path() / "Pellamon";
    app_paths::ensure_standard_directories(data);
    const auto file = data / "pellamon.db";
    const auto settings_file = data / timers::TIMER_SETTINGS_FILENAME;
    // A fixed instant, so the elapsed figures below come out exact.
    const timers::Instant start{seconds(1773133200)};
    auto db = db::open_connection(file);
    schema::initialize_database(*db);
    const long long smith = cases::insert_case(*db, named_case("Smith v. Jones"));
    const long long acme = cases::insert_case(*db, named_case("Acme Estate"));
    const long long paused = timers::start_timer(*db, acme, start);
    // Starting smith's timer pauses acme's, so acme's timer holds 7 minutes while smith's runs
    // from start plus 7 minutes.
    const long long running = timers::start_timer(*db, smith, start + minutes(7));
    timers::set_timer_memo(*db, running, "Deposition prep");
    timers::save_timer_settings(settings_file,
                                {timers::BillingIncrement::Quarter, timers::EntryDate::StartDate});

    // The backup takes the database through the open connection, together with the settings file
    // in the data folder.
    const auto archive = backup::create_backup_archive(data, file, *db, dir.path() / "backup.zip", "v5.0", 3);

    // Afterwards the timers go and the settings change; the restore puts them back.
    timers::discard_timer(*db, paused);
    timers::discard_timer(*db, running);
    timers::save_timer_settings(settings_file, {});
    // The connection is closed before the restore replaces the database file.
    db.reset();
    backup::restore_backup_archive(archive, data);

    db = db::open_connection(file);
    schema::initialize_database(*db);
    ASSERT_EQ(timers::count_open_timers(*db), 2);
    const auto smith_timer = timers::get_timer(*db, running);
    ASSERT_TRUE(smith_timer.has_value());
    EXPECT_TRUE(smith_timer->running());
    EXPECT_EQ(smith_timer->memo, "Deposition prep");
    // At start plus 10 minutes, smith's timer has run since plus 7, which gives 180 seconds;
    // acme's ran from start to plus 7, which gives 420.
    EXPECT_EQ(timers::elapsed_seconds(*smith_timer, start + minutes(10)), 180);
    EXPECT_EQ(timers::elapsed_seconds(*timers::get_timer(*db, paused), start + minutes(10)), 420);
    EXPECT_EQ(timers::load_timer_settings(settings_file),
              (timers::TimerSettings{timers::BillingIncrement::Quarter, timers::EntryDate::StartDate}));
}
