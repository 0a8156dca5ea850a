// The owned update workers: stop() cancels, waits within its bound and joins.
#include "updates/background_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::updates {
namespace {

using namespace std::chrono_literals;

// Three jobs spin until their cancel flag is set; stop must set it and join all of them well
// inside the 5-second bound, leaving none running.
TEST(BackgroundWorkers, StopCancelsAndJoinsWithinItsBound) {
    std::atomic<int> ended{0};
    {
        BackgroundWorkers workers;
        for (int i = 0; i < 3; ++i) {
            workers.start([&ended](const std::atomic<bool>& cancel) {
                while (!cancel) {
                    std::this_thread::sleep_for(1ms);
                }
                ++ended;
            });
        }
        EXPECT_EQ(workers.running(), 3u);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(workers.stop(5000ms));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_EQ(ended, 3);
        EXPECT_EQ(workers.running(), 0u);
        // Nothing starts after the stop.
        workers.start([&ended](const std::atomic<bool>&) { ++ended; });
    }
    EXPECT_EQ(ended, 3);
}

TEST(BackgroundWorkers, AJobThatIgnoresItsFlagIsReportedAndOutlivesNothing) {
    // Shared pointers keep both flags alive for the abandoned thread after this scope ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        BackgroundWorkers workers;
        workers.start([release, done](const std::atomic<bool>&) {
            while (!*release) {
                std::this_thread::sleep_for(1ms);
            }
            *done = true;
        });
        // The job ignores cancel, so stop gives up after 50 ms and returns false.
        EXPECT_FALSE(workers.stop(50ms));
    }
    // The thread was left behind and still ends without touching the destroyed owner.
    *release = true;
    for (int i = 0; i < 1000 && !*done; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(*done);
    // Gives the thread time to return after setting done, before the test ends.
    std::this_thread::sleep_for(20ms);
}

}  // namespace
}  // namespace qv::updates
