/*
 * Shows the controller's current timer in a label, with buttons that call its toggle_current and
 * stop_current. The list button is passed on as list_requested for the owner to handle.
 * update_display runs at construction and on both of the controller's signals, so the text follows
 * every action and every one-second tick.
 */
#include "timers/ui/timer_status_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "timers/ui/timer_controller.h"
#include "ui/ui_accessibility.h"

namespace qv::timers_ui {

TimerStatusWidget::TimerStatusWidget(TimerController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("timerStatus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("timerStatusLabel"));
    // Case names come from the database: never markup.
    label_->setTextFormat(Qt::PlainText);
    pause_button_ = new QPushButton(QStringLiteral("Pause"), this);
    stop_button_ = new QPushButton(QStringLiteral("Stop"), this);
    list_button_ = new QPushButton(QStringLiteral("Timers"), this);
    ui_accessibility::set_accessible(label_, QStringLiteral("Running timer"));
    ui_accessibility::set_accessible(stop_button_, QStringLiteral("Stop timer"),
                                     QStringLiteral("Stops the timer and opens its time entry."));
    ui_accessibility::set_accessible(list_button_, QStringLiteral("Open timers"),
                                     QStringLiteral("Lists the open timers."));
    layout->addWidget(label_);
    layout->addWidget(pause_button_);
    layout->addWidget(stop_button_);
    layout->addWidget(list_button_);

    // No parent is passed, so the controller's messages open over the main window.
    connect(pause_button_, &QPushButton::clicked, this, [this]() { controller_.toggle_current(); });
    connect(stop_button_, &QPushButton::clicked, this, [this]() { controller_.stop_current(); });
    connect(list_button_, &QPushButton::clicked, this, &TimerStatusWidget::list_requested);
    connect(&controller_, &TimerController::timers_changed, this, &TimerStatusWidget::update_display);
    connect(&controller_, &TimerController::ticked, this, &TimerStatusWidget::update_display);
    // Called once here so that the widget is correct, or hidden, before the first signal arrives.
    update_display();
}

void TimerStatusWidget::update_display() {
    const auto timer = controller_.current();
    // Hidden whenever no timer is open, and shown again as soon as one is.
    setVisible(timer.has_value());
    if (!timer) {
        label_->clear();
        return;
    }
    const QString text = QStringLiteral("Timer: ") + controller_.summary();
    // Skips setText when the text is unchanged, which is the case on every tick while a timer is
    // paused.
    if (label_->text() != text) {
        label_->setText(text);
    }
    const bool running = timer->running();
    // Text and accessible name follow the state, for example "Resume" and "Resume timer" while
    // paused.
    pause_button_->setText(running ? QStringLiteral("Pause") : QStringLiteral("Resume"));
    ui_accessibility::set_accessible(
        pause_button_, running ? QStringLiteral("Pause timer") : QStringLiteral("Resume timer"));
}

}  // namespace qv::timers_ui
