/*
 * Replaces real process execution in tests. Each run or run_with_environment call is appended to
 * calls with its program, arguments, environment additions and timeout, and the one preset answer
 * is returned, so a test sets answer first and inspects calls afterwards. The plain run forwards
 * with empty environment additions, so both entry points record the same way. finished builds a
 * result marked as started with the given exit code and output.
 */
#pragma once
// A command runner that records what would have run and answers with recorded outputs.
#include <functional>
#include <string>
#include <vector>

#include "platform/command_runner.h"

namespace qv::testing {

struct RunCall {
    std::string program;
    std::vector<std::string> arguments;
    platform::EnvironmentAdditions environment;
    std::chrono::milliseconds timeout{0};
};

class RecordingCommandRunner final : public platform::CommandRunner {
public:
    platform::CommandResult answer;  // returned for every call
    std::vector<RunCall> calls;

    platform::CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) override {
        return run_with_environment(program, arguments, {}, timeout);
    }
    platform::CommandResult run_with_environment(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const platform::EnvironmentAdditions& environment,
                                                 std::chrono::milliseconds timeout) override {
        calls.push_back({program, arguments, environment, timeout});
        return answer;
    }
};

inline platform::CommandResult finished(int exit_code, std::string output) {
    platform::CommandResult result;
    result.started = true;
    result.exit_code = exit_code;
    result.output = std::move(output);
    return result;
}

}  // namespace qv::testing
