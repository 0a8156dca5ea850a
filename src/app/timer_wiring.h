#pragma once
// Plugs the timers into the main window: the timer in the status bar and the window title,
// "Start Timer" on the Cases page, the Time Entries page, the dashboard and every case workspace,
// the Edit menu entries with their shortcuts, the open-timers list, Settings > Timers, the note
// in the delete-case question and the start-up questions about a timer left running.
#include <QObject>
#include <QPointer>
#include <map>
#include <optional>

#include "records/ui/dialog_runner.h"

class QAction;
class QPushButton;

namespace qv::timers_ui {
class TimerController;
class TimerStatusWidget;
class OpenTimersDialog;
}  // namespace qv::timers_ui

namespace qv::app {

struct AppContext;
class MainWindow;

inline constexpr char START_TIMER_SHORTCUT[] = "Ctrl+T";
inline constexpr char OPEN_TIMERS_SHORTCUT[] = "Ctrl+Shift+T";

class TimerWiring : public QObject {
    Q_OBJECT

public:
    TimerWiring(AppContext& context, MainWindow& window);

    timers_ui::TimerController& controller() const { return *controller_; }
    timers_ui::TimerStatusWidget* status_widget() const { return status_; }
    QAction* start_action() const { return start_action_; }
    QAction* open_timers_action() const { return open_action_; }
    // The "Start Timer" buttons of the pages (Cases, Time Entries, dashboard).
    QPushButton* page_button(int workspace) const;
    // Replaces how the start and settings dialogs are run (tests fill them in).
    void set_dialog_runner(records_ui::DialogRunner run);

    // Starts a timer on the case at hand: the active case workspace's, the selected case of the
    // Cases or Time Entries page, or one chosen in the Start Timer dialog.
    void start_from_context();
    // Starts on the given case, or asks for one when there is none.
    void start_or_choose(std::optional<long long> case_id, QWidget* parent);
    timers_ui::OpenTimersDialog* show_open_timers();
    void show_timer_settings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add_menu_entries();
    void add_dashboard_button();
    // The buttons, the Settings row and the case hooks on the pages built after the first paint.
    void connect_pages();
    void add_page_buttons();
    void update_title();

    AppContext& context_;
    MainWindow& window_;
    timers_ui::TimerController* controller_ = nullptr;
    timers_ui::TimerStatusWidget* status_ = nullptr;
    QAction* start_action_ = nullptr;
    QAction* open_action_ = nullptr;
    QPointer<timers_ui::OpenTimersDialog> open_dialog_;
    records_ui::DialogRunner run_dialog_ = records_ui::exec_dialog;
    QString base_title_;
    std::map<int, QPushButton*> page_buttons_;
};

// Needs the main window. The wiring is a child of the window and lives as long as it.
TimerWiring& connect_timers(AppContext& context);

// The window's wiring, or null when timers are not connected.
TimerWiring* timer_wiring(MainWindow& window);

}  // namespace qv::app
