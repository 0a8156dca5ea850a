#pragma once
// The Qt application object. Anything a user-interface action throws is caught here and
// reported with an error reference; the application keeps running.
#include <QApplication>

namespace qv::ui {
class UnexpectedErrorReporter;
}

namespace qv::app {

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    // From this call on, escaping failures are reported instead of ending the process.
    void set_error_reporter(ui::UnexpectedErrorReporter* reporter) { reporter_ = reporter; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    ui::UnexpectedErrorReporter* reporter_ = nullptr;
};

}  // namespace qv::app
