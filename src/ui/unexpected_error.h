#pragma once
// Unexpected failures in the user interface: a correlation record in the log, a dialog with the
// error reference, and the application carries on.
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "common/stack_trace.h"

class QWidget;

namespace qv::app_log {
class Logger;
}

namespace qv::ui {

class Prompts;

inline constexpr const char* UNHANDLED_UI = "UNHANDLED_UI";

class UnexpectedErrorReporter {
public:
    // `parent` gives the window the dialog opens over (null before the main window exists).
    UnexpectedErrorReporter(app_log::Logger& logger, Prompts& prompts, std::function<QWidget*()> parent);

    // Draws a reference, logs the correlation record built from the failure's class name and
    // frames (outermost first), shows the dialog and returns the reference. The failure's
    // message is never used.
    QString unexpected_error_reference(const std::string& error_type, const std::vector<StackFrame>& traceback,
                                       const std::string& operation_code = UNHANDLED_UI);

    // For use inside a catch block: reports the exception being handled. `at_catch` is the stack
    // captured in the catching function, which bounds the frames to those below it.
    QString report_current_exception(const RawStack& at_catch, const std::string& operation_code = UNHANDLED_UI);

private:
    app_log::Logger& logger_;
    Prompts& prompts_;
    std::function<QWidget*()> parent_;
};

// Runs `action`; a failure escaping it is reported under `operation_code` and swallowed.
// Returns false when it failed.
bool run_reported(UnexpectedErrorReporter& reporter, const std::string& operation_code,
                  const std::function<void()>& action);

}  // namespace qv::ui
