/*
 * Turns an unexpected failure into a log record and a critical dialog that share one error
 * reference, then lets the application carry on. Each reporter method first gets a reference and
 * writes the log record, then asks the parent callback for a window and shows the dialog through
 * Prompts. run_reported wraps an action in a catch-all and sends any escaping failure to
 * report_current_exception.
 */
#include "ui/unexpected_error.h"

#include <exception>

#include "common/app_log.h"
#include "common/error_reference.h"
#include "ui/prompts.h"

namespace qv::ui {

namespace {

void show_dialog(Prompts& prompts, QWidget* parent, const std::string& reference) {
    MessageSpec spec;
    spec.icon = MessageIcon::Critical;
    // The title is built from the constant's data and length, so it does not depend on a
    // terminating null.
    spec.title = QString::fromUtf8(error_reference::UNEXPECTED_ERROR_TITLE.data(),
                                   static_cast<int>(error_reference::UNEXPECTED_ERROR_TITLE.size()));
    spec.text = QString::fromStdString(error_reference::unexpected_error_text(reference));
    prompts.message(parent, spec);
}

}  // namespace

UnexpectedErrorReporter::UnexpectedErrorReporter(app_log::Logger& logger, Prompts& prompts,
                                                 std::function<QWidget*()> parent)
    : logger_(logger), prompts_(prompts), parent_(std::move(parent)) {}

QString UnexpectedErrorReporter::unexpected_error_reference(const std::string& error_type,
                                                            const std::vector<StackFrame>& traceback,
                                                            const std::string& operation_code) {
    const std::string reference = error_reference::new_error_reference();
    logger_.error(error_reference::safe_error_diagnostic(reference, operation_code, error_type, traceback));
    // The log record is written before the dialog opens. With no parent callback set, the dialog
    // gets a null parent.
    show_dialog(prompts_, parent_ ? parent_() : nullptr, reference);
    return QString::fromStdString(reference);
}

QString UnexpectedErrorReporter::report_current_exception(const RawStack& at_catch,
                                                          const std::string& operation_code) {
    const std::string reference =
        error_reference::record_unexpected_error(logger_, std::current_exception(), at_catch, operation_code);
    show_dialog(prompts_, parent_ ? parent_() : nullptr, reference);
    return QString::fromStdString(reference);
}

bool run_reported(UnexpectedErrorReporter& reporter, const std::string& operation_code,
                  const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        // capture_stack() runs inside this catch block, so the captured stack is this function's
        // and bounds the reported frames to those below it.
        reporter.report_current_exception(capture_stack(), operation_code);
        return false;
    }
}

}  // namespace qv::ui
