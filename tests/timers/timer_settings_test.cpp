// The timer settings file: defaults for anything missing or unknown, round trip of each value.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json_file.h"
#include "support/temp_app_data.h"
#include "timers/timer_settings.h"

using namespace qv::timers;
using qv::testing::TempDir;

TEST(TimerSettings, LoadingNeverFailsAndSavingRoundTrips) {
    TempDir dir;
    const auto file = dir.path() / TIMER_SETTINGS_FILENAME;
    // With no file yet, loading returns the defaults.
    EXPECT_EQ(load_timer_settings(file), TimerSettings{});
    qv::testing::write_file(file, "{ not json");
    // Unparsable JSON, and a value of the wrong type or an unknown one, each load as the defaults
    // rather than failing.
    EXPECT_EQ(load_timer_settings(file), TimerSettings{});
    qv::testing::write_file(file, R"({"billing_increment": 0.25, "entry_date": "yesterday"})");
    EXPECT_EQ(load_timer_settings(file), TimerSettings{});

    // Every increment is saved and loaded back with every entry date.
    for (auto increment : {BillingIncrement::Tenth, BillingIncrement::Quarter, BillingIncrement::Minute,
                           BillingIncrement::Exact}) {
        for (auto date : {EntryDate::Today, EntryDate::StartDate}) {
            save_timer_settings(file, {increment, date});
            EXPECT_EQ(load_timer_settings(file), (TimerSettings{increment, date}));
        }
    }
    // The last pair saved, Exact with StartDate, is written with two-space indentation, and Exact
    // is stored as none.
    EXPECT_EQ(qv::testing::read_file(file),
              "{\n  \"billing_increment\": \"none\",\n  \"entry_date\": \"start_date\"\n}");
}
