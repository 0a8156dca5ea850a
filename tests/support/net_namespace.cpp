/*
 * Implements the namespace pair by running the ip tool through run_program, which spawns a program
 * without a shell and collects its merged output under a deadline. The constructor runs set_up,
 * and if any step throws, tear_down deletes the namespaces already marked as created before the
 * error is rethrown; the destructor calls tear_down as well. The created flags are set only after
 * each "netns add" succeeds, so tear_down deletes nothing that was never made. Threads join a
 * namespace through enter_network_namespace, which calls setns on its file under /run/netns.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace qv::testing {

namespace {

constexpr const char* NAME_PREFIX = "qvtest-";

std::string errno_text(int error) {
    return std::strerror(error);
}

// "qvtest-<pid>-<n>-d": the pid lets a later run remove what a crashed run left behind.
std::string unique_base() {
    // The atomic counter keeps names distinct when several pairs are made in one process: pid 4321
    // yields "qvtest-4321-0", then "qvtest-4321-1", and set_up adds "-d" and "-p" to each.
    static std::atomic<int> counter{0};
    return std::string(NAME_PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Throws NetNamespaceError with the joined command line, the exit code and the captured output on
// any nonzero exit. A program that could not start or timed out also throws here, since its
// exit_code stays -1.
void ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ExecResult result = run_program(argv);
    if (result.exit_code != 0) {
        std::string command;
        for (const auto& part : argv) {
            command += (command.empty() ? "" : " ") + part;
        }
        throw NetNamespaceError("'" + command + "' failed (exit " + std::to_string(result.exit_code) +
                                "): " + result.output);
    }
}

// Namespaces of earlier test processes that died before their clean-up ran.
void remove_orphans() {
    std::error_code ec;
    // The error_code overload makes a missing /run/netns yield no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(NAME_PREFIX, 0) != 0) {
            continue;
        }
        const std::string rest = file.substr(std::strlen(NAME_PREFIX));
        // atol stops at the first non-digit, so "qvtest-4321-0-d" yields 4321; a name with no
        // leading digits yields 0 and is skipped.
        const pid_t owner = static_cast<pid_t>(std::atol(rest.c_str()));
        // Signal 0 only probes for the process. A namespace is deleted only when ESRCH shows its
        // owner is gone, so a live process that cannot be signalled keeps its namespace, and the
        // delete's result is ignored.
        if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) {
            run_program({"ip", "netns", "delete", file});
        }
    }
}

// The kernel reports carrier on a new veth link a moment after both ends are up; tests that read
// the link state must not see it half-way.
void wait_until_up(const std::string& ns, const char* interface) {
    // Polls every 20 ms for at most 10 seconds, then throws with the last link line seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const ExecResult shown = run_program({"ip", "-n", ns, "-o", "link", "show", "dev", interface});
        if (shown.output.find("LOWER_UP") != std::string::npos &&
            shown.output.find("state UP") != std::string::npos) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw NetNamespaceError(std::string("The link ") + interface +
                                    " did not come up: " + shown.output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

void enter_network_namespace(const std::string& namespace_path) {
    // O_CLOEXEC keeps this descriptor out of programs spawned later from any thread.
    const int fd = ::open(namespace_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw NetNamespaceError("Cannot open network namespace " + namespace_path + ": " + errno_text(errno));
    }
    const int rc = ::setns(fd, CLONE_NEWNET);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (rc != 0) {
        throw NetNamespaceError("Cannot join network namespace " + namespace_path + ": " + errno_text(error) +
                                " (this needs root)");
    }
}

// Standard output and standard error both go to one pipe, and standard input reads /dev/null. The
// parent closes its write end right after spawning, so read reports end of file once every process
// holding that end has closed it. Output is read in 4096-byte chunks until end of file or the
// deadline.
ExecResult run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ExecResult result;
    int pipe_fds[2];
    // On failure exit_code stays -1, and the reason goes into output instead of an exception.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.output = "pipe: " + errno_text(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp searches PATH for the program and returns its error code rather than setting
    // errno.
    const int spawn_error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawn_error != 0) {
        ::close(pipe_fds[0]);
        result.output = "cannot start " + argv.front() + ": " + errno_text(spawn_error);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On timeout the child is killed, output read so far is kept, and exit_code stays -1.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            // Covers both a poll timeout and a poll error other than EINTR.
            continue;  // the deadline check above ends the wait
        }
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero bytes is end of file: every writer has closed the pipe.
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // Reaps the child, including one killed above, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit code is stored only for a normal exit without a timeout, so a child killed by a
    // signal leaves -1.
    if (!result.timed_out && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

NetNamespacePair::NetNamespacePair() {
    try {
        set_up();
    } catch (...) {
        tear_down();
        throw;
    }
}

NetNamespacePair::~NetNamespacePair() {
    tear_down();
}

// Root is checked by effective uid before anything is made. Orphans are cleared first, so
// leftovers from crashed runs do not pile up under /run/netns.
void NetNamespacePair::set_up() {
    if (::geteuid() != 0) {
        throw NetNamespaceError(
            "Network namespace tests need root (CAP_SYS_ADMIN and CAP_NET_ADMIN); "
            "run them as root, as CI does.");
    }
    remove_orphans();
    const std::string base = unique_base();
    desktop_ = base + "-d";
    phone_ = base + "-p";

    ip({"netns", "add", desktop_});
    desktop_created_ = true;
    ip({"netns", "add", phone_});
    phone_created_ = true;

    // Both ends are created directly inside their namespaces: no interface ever exists in the host
    // namespace, not even for a moment.
    ip({"-n", desktop_, "link", "add", DESKTOP_INTERFACE, "type", "veth", "peer", "name", PHONE_INTERFACE,
        "netns", phone_});
    const std::string prefix = "/" + std::to_string(PREFIX_LENGTH);
    ip({"-n", desktop_, "address", "add", std::string(DESKTOP_ADDRESS) + prefix, "dev", DESKTOP_INTERFACE});
    ip({"-n", phone_, "address", "add", std::string(PHONE_ADDRESS) + prefix, "dev", PHONE_INTERFACE});
    for (const auto& [ns, interface] :
         {std::pair{desktop_, DESKTOP_INTERFACE}, std::pair{phone_, PHONE_INTERFACE}}) {
        ip({"-n", ns, "link", "set", "lo", "up"});
        ip({"-n", ns, "link", "set", interface, "up"});
    }
    // GATEWAY_ADDRESS is on the pair's subnet but is not assigned to either namespace; the route
    // only gives the desktop side a default route.
    ip({"-n", desktop_, "route", "add", "default", "via", GATEWAY_ADDRESS, "dev", DESKTOP_INTERFACE});
    wait_until_up(desktop_, DESKTOP_INTERFACE);
    wait_until_up(phone_, PHONE_INTERFACE);
}

// Results of the deletes are ignored. Each flag is cleared after its delete, so a second call, as
// from the destructor after a failed constructor, does nothing.
void NetNamespacePair::tear_down() noexcept {
    // Deleting a namespace destroys its end of the veth pair, and with it the other end.
    if (phone_created_) {
        run_program({"ip", "netns", "delete", phone_});
        phone_created_ = false;
    }
    if (desktop_created_) {
        run_program({"ip", "netns", "delete", desktop_});
        desktop_created_ = false;
    }
}

// The promise carries either success or the error from joining the namespace. On error the worker
// has already returned, so joining it is quick and no thread is left; fn starts only after the
// caller has been released.
std::thread NetNamespacePair::start_thread_in(NetSide side, std::function<void()> fn) {
    std::promise<void> entered;
    auto entered_future = entered.get_future();
    // mutable is required because set_value and set_exception change the promise moved into the
    // lambda.
    std::thread worker([this, side, fn = std::move(fn), entered = std::move(entered)]() mutable {
        try {
            enter_network_namespace(path(side));
        } catch (...) {
            entered.set_exception(std::current_exception());
            return;
        }
        entered.set_value();
        fn();
    });
    try {
        entered_future.get();
    } catch (...) {
        worker.join();
        throw;
    }
    return worker;
}

ExecResult NetNamespacePair::exec_in(NetSide side, const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout) const {
    // For example, argv {"ping", "-c", "1", addr} becomes "ip netns exec <name> ping -c 1 addr",
    // run with the same timeout.
    std::vector<std::string> full{"ip", "netns", "exec", name(side)};
    full.insert(full.end(), argv.begin(), argv.end());
    return run_program(full, timeout);
}

// FAIL here ends SetUp with a fatal failure, so googletest skips the test body and pair_ stays
// null.
void NetNamespaceTest::SetUp() {
    try {
        pair_ = std::make_unique<NetNamespacePair>();
    } catch (const std::exception& e) {
        FAIL() << "Could not set up the test's network namespaces: " << e.what();
    }
}

}  // namespace qv::testing
