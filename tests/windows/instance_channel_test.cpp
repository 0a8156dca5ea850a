// The named pipe a second start uses to reach the running copy: signals arrive, one process owns
// the name, and a closed channel answers nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/instance_channel.h"

namespace qv::platform {
namespace {

constexpr std::chrono::milliseconds TIMEOUT{1000};

std::string unique_name(const char* what) {
    return "quorvane-test-" + std::to_string(GetCurrentProcessId()) + "-" + what;
}

bool wait_for(const std::atomic<int>& count, int wanted) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count.load() < wanted && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return count.load() == wanted;
}

TEST(InstanceChannel, EverySignalArrivesUntilTheChannelCloses) {
    const std::string name = unique_name("signals");
    std::atomic<int> signals{0};
    {
        auto channel = InstanceChannel::open(name, [&signals]() { ++signals; });
        ASSERT_NE(channel, nullptr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(signal_instance_channel(name, TIMEOUT));
            // One instance: the next client waits until the copy has dropped this one.
        }
        EXPECT_TRUE(wait_for(signals, 3));
    }
    EXPECT_FALSE(signal_instance_channel(name, TIMEOUT));
    EXPECT_EQ(signals.load(), 3);
}

TEST(InstanceChannel, OneOwnerOfTheNameAtATime) {
    const std::string name = unique_name("owner");
    auto first = InstanceChannel::open(name, []() {});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(InstanceChannel::open(name, []() {}), nullptr);
    first.reset();
    std::atomic<int> signals{0};
    auto second = InstanceChannel::open(name, [&signals]() { ++signals; });
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(signal_instance_channel(name, TIMEOUT));
    EXPECT_TRUE(wait_for(signals, 1));
}

TEST(InstanceChannel, NobodyListeningIsAnsweredAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(signal_instance_channel(unique_name("absent"), TIMEOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - started, TIMEOUT);
}

}  // namespace
}  // namespace qv::platform
