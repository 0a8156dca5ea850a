/*
 * Runs a program with an argument list, optional extra environment variables and a time-out,
 * capturing stdout, stderr and the exit code. run forwards to run_with_environment with no
 * additions. The base-class run_with_environment returns a default result, started false, so a
 * runner without environment support starts nothing. ProcessCommandRunner uses one QProcess per
 * call.
 */
#include "platform/command_runner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace qv::platform {

CommandResult CommandRunner::run_with_environment(const std::string&, const std::vector<std::string>&,
                                                  const EnvironmentAdditions&, std::chrono::milliseconds) {
    return CommandResult{};
}

CommandResult ProcessCommandRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeout) {
    return run_with_environment(program, arguments, {}, timeout);
}

CommandResult ProcessCommandRunner::run_with_environment(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         const EnvironmentAdditions& environment,
                                                         std::chrono::milliseconds timeout) {
    CommandResult result;
    QStringList args;
    for (const auto& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    QProcess process;
    // With no additions the process keeps QProcess's default environment.
    if (!environment.empty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : environment) {
            variables.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        process.setProcessEnvironment(variables);
    }
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
        a->flags |= 0x08000000;  // CREATE_NO_WINDOW
    });
#endif
    process.start(QString::fromStdString(program), args);
    // The same time-out bounds both the start and the finish, so a call can last up to twice the
    // time-out plus one second. For example, 5000 ms gives at most about 11 s.
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        return result;
    }
    result.started = true;
    // Closing stdin gives a child that reads input an end of file instead of a wait until the
    // time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        result.timed_out = true;
        process.kill();
        process.waitForFinished(1000);
    }
    // Output is read even after a time-out, so whatever the child wrote before the kill is kept.
    result.output = process.readAllStandardOutput().toStdString();
    result.error_output = process.readAllStandardError().toStdString();
    // On a time-out or a crash, exit_code stays -1.
    if (!result.timed_out && process.exitStatus() == QProcess::NormalExit) {
        result.exit_code = process.exitCode();
    }
    return result;
}

}  // namespace qv::platform
