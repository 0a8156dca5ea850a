#include "platform/command_runner.h"

#include <QProcess>
#include <QStringList>

namespace qv::platform {

CommandResult ProcessCommandRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeout) {
    CommandResult result;
    QStringList args;
    for (const auto& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    QProcess process;
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
        a->flags |= 0x08000000;  // CREATE_NO_WINDOW
    });
#endif
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
        return result;
    }
    result.started = true;
    process.closeWriteChannel();
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        result.timed_out = true;
        process.kill();
        process.waitForFinished(1000);
    }
    result.output = process.readAllStandardOutput().toStdString();
    result.error_output = process.readAllStandardError().toStdString();
    if (!result.timed_out && process.exitStatus() == QProcess::NormalExit) {
        result.exit_code = process.exitCode();
    }
    return result;
}

}  // namespace qv::platform
