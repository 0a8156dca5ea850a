// The channel a second start uses to reach the running copy: signals arrive, only the owner can
// open the socket, a crashed copy's socket is replaced, and a closed channel answers nothing.
#include "platform/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using qv::platform::InstanceChannel;
using qv::platform::signal_instance_channel;

namespace {

constexpr std::chrono::milliseconds TIMEOUT{1000};

std::string unique_name(const char* what) {
    return "quorvane-test-" + std::to_string(::getpid()) + "-" + what;
}

fs::path socket_file(const std::string& name) { return fs::temp_directory_path() / name; }

bool wait_for(const std::atomic<int>& count, int wanted) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count.load() < wanted && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return count.load() == wanted;
}

// What a copy killed while listening leaves: a bound socket file that nobody accepts on.
void leave_dead_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

}  // namespace

TEST(InstanceChannel, EverySignalArrivesAndOnlyTheOwnerMayConnect) {
    const std::string name = unique_name("signals");
    std::atomic<int> signals{0};
    {
        auto channel = InstanceChannel::open(name, [&signals]() { ++signals; });
        ASSERT_NE(channel, nullptr);
        struct stat info {};
        ASSERT_EQ(::lstat(socket_file(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(signal_instance_channel(name, TIMEOUT));
        }
        EXPECT_TRUE(wait_for(signals, 3));
    }
    // Closed: the socket is gone and a later start reaches nobody.
    EXPECT_FALSE(fs::exists(socket_file(name)));
    EXPECT_FALSE(signal_instance_channel(name, TIMEOUT));
    EXPECT_EQ(signals.load(), 3);
}

TEST(InstanceChannel, ACrashedCopysSocketIsReplacedAndAnotherFileIsLeftAlone) {
    const std::string name = unique_name("stale");
    leave_dead_socket(socket_file(name));
    EXPECT_FALSE(signal_instance_channel(name, TIMEOUT));
    std::atomic<int> signals{0};
    {
        auto channel = InstanceChannel::open(name, [&signals]() { ++signals; });
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(signal_instance_channel(name, TIMEOUT));
        EXPECT_TRUE(wait_for(signals, 1));
    }

    // A file that is not a socket of ours is never removed to make room.
    const std::string taken = unique_name("taken");
    std::ofstream(socket_file(taken)) << "someone else's";
    EXPECT_EQ(InstanceChannel::open(taken, []() {}), nullptr);
    EXPECT_TRUE(fs::is_regular_file(socket_file(taken)));
    fs::remove(socket_file(taken));
}

TEST(InstanceChannel, ANameTooLongForASocketIsRefused) {
    const std::string name(200, 'q');
    EXPECT_EQ(InstanceChannel::open(name, []() {}), nullptr);
    EXPECT_FALSE(signal_instance_channel(name, TIMEOUT));
}
