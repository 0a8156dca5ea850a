#pragma once
// Two throw-away network namespaces joined by a veth pair, for tests that need a real LAN address
// without touching this machine's own interfaces:
//
//   desktop namespace: "qvdesk0" 192.168.50.2/24, default route via 192.168.50.1, lo up
//   phone namespace:   "qvphone0" 192.168.50.3/24, lo up
//
// Nothing is created in the host namespace, so traffic between the two addresses never leaves
// the pair. Creating namespaces needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN); where that is
// missing the constructor throws NetNamespaceError and `NetNamespaceTest` fails the test with
// the reason, so such a test never passes without having run.
//
// Code runs inside a namespace on a thread of its own that has joined it (`run_in`,
// `start_thread_in`); sockets made there stay in that namespace for their whole life, whichever
// thread later uses them, and threads started from such a thread inherit its namespace. Commands
// run through `ip netns exec` (`exec_in`).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::testing {

class NetNamespaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NetSide { desktop, phone };

struct ExecResult {
    int exit_code = -1;  // -1 when the program was killed or did not end normally
    bool timed_out = false;
    std::string output;  // standard output and standard error together
};

// Joins the calling thread to the network namespace at `namespace_path` (for example
// "/run/netns/name"). Throws NetNamespaceError.
void enter_network_namespace(const std::string& namespace_path);

// Runs a program with an argument list (no shell), capturing its output, killed after `timeout`.
ExecResult run_program(const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

class NetNamespacePair {
public:
    static constexpr const char* DESKTOP_ADDRESS = "192.168.50.2";
    static constexpr const char* PHONE_ADDRESS = "192.168.50.3";
    static constexpr const char* GATEWAY_ADDRESS = "192.168.50.1";
    static constexpr int PREFIX_LENGTH = 24;
    static constexpr const char* DESKTOP_INTERFACE = "qvdesk0";
    static constexpr const char* PHONE_INTERFACE = "qvphone0";

    NetNamespacePair();  // throws NetNamespaceError, leaving nothing behind
    ~NetNamespacePair();
    NetNamespacePair(const NetNamespacePair&) = delete;
    NetNamespacePair& operator=(const NetNamespacePair&) = delete;

    const std::string& name(NetSide side) const { return side == NetSide::desktop ? desktop_ : phone_; }
    std::string path(NetSide side) const { return "/run/netns/" + name(side); }

    // Runs `fn` on a new thread inside the namespace and waits for it; returns its result and
    // rethrows what it throws.
    template <class F>
    auto run_in(NetSide side, F&& fn) -> std::invoke_result_t<F&> {
        using Result = std::invoke_result_t<F&>;
        std::packaged_task<Result()> task([this, side, &fn]() -> Result {
            enter_network_namespace(path(side));
            return fn();
        });
        auto future = task.get_future();
        std::thread worker(std::ref(task));
        worker.join();
        return future.get();
    }

    // Starts `fn` on a thread inside the namespace and returns once the thread has joined it (the
    // caller joins the thread; as with any std::thread, an exception escaping `fn` ends the process). Throws
    // NetNamespaceError, with no thread left, when it cannot.
    std::thread start_thread_in(NetSide side, std::function<void()> fn);

    // Runs a command inside the namespace (`ip netns exec <name> argv...`).
    ExecResult exec_in(NetSide side, const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void set_up();
    void tear_down() noexcept;

    std::string desktop_;
    std::string phone_;
    bool desktop_created_ = false;
    bool phone_created_ = false;
};

// Fixture: a fresh namespace pair per test; a pair that cannot be made fails the test with the
// reason (and that it needs root) before the test body runs.
class NetNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { pair_.reset(); }
    NetNamespacePair& pair() { return *pair_; }

private:
    std::unique_ptr<NetNamespacePair> pair_;
};

}  // namespace qv::testing
