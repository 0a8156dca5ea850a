#pragma once
// The timer in the main window's status bar: the current timer's case and elapsed time, with
// Pause/Resume, Stop and the list of open timers next to it. Hidden while no timer is open.
#include <QWidget>

class QLabel;
class QPushButton;

namespace qv::timers_ui {

class TimerController;

class TimerStatusWidget : public QWidget {
    Q_OBJECT

public:
    explicit TimerStatusWidget(TimerController& controller, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QPushButton* pause_button() const { return pause_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* list_button() const { return list_button_; }

    void update_display();

Q_SIGNALS:
    // "Timers" was pressed: show the open timers.
    void list_requested();

private:
    TimerController& controller_;
    QLabel* label_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* list_button_ = nullptr;
};

}  // namespace qv::timers_ui
