#pragma once
// The one top-level window: header, workspace area and the status bar whose left label is where
// every operation reports its outcome.
#include <QMainWindow>

class QLabel;

namespace qv::app {

struct AppContext;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppContext& context, QWidget* parent = nullptr);

    QLabel* operation_status() const { return operation_status_; }
    QLabel* receiver_status() const { return receiver_status_; }
    void set_status(const QString& text);

private:
    AppContext& context_;
    QLabel* operation_status_ = nullptr;
    QLabel* receiver_status_ = nullptr;
};

}  // namespace qv::app
