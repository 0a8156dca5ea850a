#pragma once
// Runs an external program with an argument list (never a shell string), a bounded wait and no
// window, capturing its output.
#include <chrono>
#include <string>
#include <vector>

namespace qv::platform {

struct CommandResult {
    bool started = false;    // false when the program could not be started
    bool timed_out = false;  // killed after the time-out
    int exit_code = -1;
    std::string output;      // standard output
    std::string error_output;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) = 0;
};

// The QProcess-based runner used by the application.
class ProcessCommandRunner final : public CommandRunner {
public:
    CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout) override;
};

}  // namespace qv::platform
