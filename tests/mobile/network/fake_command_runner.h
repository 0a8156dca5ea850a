#pragma once
// A command runner that records what it was asked to run and answers from a queue, for the
// Windows commands (ipconfig, netsh, powershell) whose recorded outputs the tests replay.
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/command_runner.h"

namespace qv::testing {

struct RecordedCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::chrono::milliseconds timeout{0};
};

class FakeCommandRunner final : public platform::CommandRunner {
public:
    std::vector<RecordedCommand> calls;
    std::deque<platform::CommandResult> answers;  // an empty queue answers "could not start"

    void answer(const std::string& output, int exit_code = 0) {
        platform::CommandResult result;
        result.started = true;
        result.exit_code = exit_code;
        result.output = output;
        answers.push_back(result);
    }
    void answer_not_started() { answers.push_back(platform::CommandResult{}); }
    void answer_timed_out() {
        platform::CommandResult result;
        result.started = true;
        result.timed_out = true;
        answers.push_back(result);
    }

    platform::CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) override {
        calls.push_back({program, arguments, timeout});
        if (answers.empty()) {
            return {};
        }
        platform::CommandResult result = answers.front();
        answers.pop_front();
        return result;
    }
};

}  // namespace qv::testing
