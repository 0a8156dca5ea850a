#pragma once
// Runs an external program with an argument list (never a shell string), a bounded wait and no
// window, capturing its output.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qv::platform {

struct CommandResult {
    bool started = false;    // false when the program could not be started
    bool timed_out = false;  // killed after the time-out
    int exit_code = -1;
    std::string output;      // standard output
    std::string error_output;
};

// Variables added to the inherited environment of a child (UTF-8 names and values).
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) = 0;
    // The same with extra environment variables, the one channel that hands a child a value its
    // command line would otherwise interpret. A runner that cannot pass them starts nothing.
    virtual CommandResult run_with_environment(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const EnvironmentAdditions& environment,
                                               std::chrono::milliseconds timeout);
};

// The QProcess-based runner used by the application.
class ProcessCommandRunner final : public CommandRunner {
public:
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout) override;
    CommandResult run_with_environment(const std::string& program, const std::vector<std::string>& arguments,
                                       const EnvironmentAdditions& environment,
                                       std::chrono::milliseconds timeout) override;
};

}  // namespace qv::platform
