/*
 * Routes every Qt event through notify. Once a reporter is set, an exception escaping a handler is
 * reported with a captured stack, and the event counts as unhandled.
 */
#include "app/application.h"

#include "common/stack_trace.h"
#include "ui/unexpected_error.h"

namespace qv::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    if (reporter_ == nullptr) {
        return QApplication::notify(receiver, event);
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reporter_->report_current_exception(capture_stack());
    }
    return false;
}

}  // namespace qv::app
