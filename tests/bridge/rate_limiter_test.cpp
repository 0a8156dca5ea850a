#include "bridge/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qv::bridge {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, SlidingWindowAcceptsUpToTheLimitAndForgetsRefusals) {
    ManualClock clock;
    RateBucket bucket(clock);
    struct Step {
        double at;
        bool refused;
    };
    // Limit 3. Refused calls are not recorded: were they, the call at 60 would still see four
    // events inside the window and be refused.
    const std::vector<Step> steps = {
        {0.0, false},   {10.0, false}, {20.0, false}, {30.0, true},
        {59.999, true}, {60.0, false},  // the event at 0 is exactly 60 s old and no longer counts
        {60.5, true},   {70.0, false}, {79.9, true},  {80.0, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        EXPECT_EQ(rate_limited(bucket, "ip:10.0.0.2", 3, step.at), step.refused);
    }
}

TEST(RateLimiter, KeysThatAreNeverUsedAgainAreDropped) {
    ManualClock clock;
    RateBucket bucket(clock);
    // A local process posting random device ids: each key is used once.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(rate_limited(bucket, "device:random-" + std::to_string(i), 30, 100.0 + i * 0.01));
    }
    EXPECT_EQ(tracked_keys(bucket), 1000u);
    EXPECT_FALSE(rate_limited(bucket, "device:kept", 30, 150.0));
    // One window later every emptied key is gone; keys with recent events stay.
    EXPECT_FALSE(rate_limited(bucket, "device:new", 30, 205.0));
    EXPECT_EQ(tracked_keys(bucket), 2u);
    EXPECT_FALSE(rate_limited(bucket, "device:kept", 1, 215.0));
}

TEST(RateLimiter, KeysAndBucketsAreCountedSeparately) {
    ManualClock clock;
    RateBuckets buckets(clock);
    EXPECT_FALSE(rate_limited(buckets.rate_events, "ip:10.0.0.2", 1, 5.0));
    EXPECT_TRUE(rate_limited(buckets.rate_events, "ip:10.0.0.2", 1, 5.0));
    EXPECT_FALSE(rate_limited(buckets.rate_events, "ip:10.0.0.3", 1, 5.0));
    EXPECT_FALSE(rate_limited(buckets.rate_events, "device:10.0.0.2", 1, 5.0));
    EXPECT_FALSE(rate_limited(buckets.failed_auth_events, "ip:10.0.0.2", 1, 5.0));
}

TEST(RateLimiter, DefaultTimeComesFromTheBucketClock) {
    ManualClock clock(std::chrono::system_clock::time_point(1'700'000'000s));
    RateBucket bucket(clock);
    for (std::size_t i = 0; i < MAX_REQUESTS_PER_WINDOW; ++i) {
        ASSERT_FALSE(rate_limited(bucket, "ip:a", MAX_REQUESTS_PER_WINDOW));
        clock.advance(1.0);
    }
    EXPECT_TRUE(rate_limited(bucket, "ip:a", MAX_REQUESTS_PER_WINDOW));
    // The first event was recorded at 1'700'000'000; it leaves the window at +60 s.
    clock.set(std::chrono::system_clock::time_point(1'700'000'060s) - 1ms);
    EXPECT_TRUE(rate_limited(bucket, "ip:a", MAX_REQUESTS_PER_WINDOW));
    clock.advance(0.001);
    EXPECT_FALSE(rate_limited(bucket, "ip:a", MAX_REQUESTS_PER_WINDOW));
    // An explicit time wins over the clock.
    EXPECT_FALSE(rate_limited(bucket, "ip:b", 1, 0.0));
    EXPECT_TRUE(rate_limited(bucket, "ip:b", 1, 59.0));
}

TEST(RateLimiter, ConcurrentCallersNeverExceedTheLimitTogether) {
    ManualClock clock;
    RateBucket bucket(clock);
    constexpr std::size_t LIMIT = 50;
    std::atomic<std::size_t> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!rate_limited(bucket, "device:shared", LIMIT, 100.0)) {
                    ++accepted;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(accepted.load(), LIMIT);
}

}  // namespace
}  // namespace qv::bridge
