#pragma once
// "Open Timers": every open timer with its case, elapsed time and state; resume, pause, stop or
// discard the selected one, and give it a type and the memo that its time entry will carry.
#include <QDialog>
#include <optional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QTimer;

namespace qv::timers_ui {

class TimerController;

class OpenTimersDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { CASE_COLUMN, ELAPSED_COLUMN, STATE_COLUMN };

    explicit OpenTimersDialog(TimerController& controller, QWidget* parent = nullptr);

    // The timer of the table's current row.
    std::optional<long long> selected_timer_id() const;
    // Makes the row of the timer current; false when it is not listed.
    bool select_timer(long long timer_id);

    QTableWidget* table() const { return table_; }
    QPushButton* resume_button() const { return resume_button_; }
    QPushButton* pause_button() const { return pause_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* discard_button() const { return discard_button_; }
    QComboBox* type_selector() const { return type_selector_; }
    QPlainTextEdit* memo_edit() const { return memo_edit_; }

    // Writes a memo still being typed.
    void save_pending_memo();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The parts of the dialog, built in tab order, and what they do.
    void add_table(QVBoxLayout* layout);
    void add_actions(QVBoxLayout* layout);
    void add_details(QVBoxLayout* layout);
    void connect_details();
    void connect_actions();
    // Refills the rows, keeping the selection by timer id.
    void refill();
    // Only the elapsed cells move on.
    void update_elapsed();
    void selection_changed();

    TimerController& controller_;
    QTableWidget* table_ = nullptr;
    QPushButton* resume_button_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* discard_button_ = nullptr;
    QComboBox* type_selector_ = nullptr;
    QPlainTextEdit* memo_edit_ = nullptr;
    QTimer* memo_save_ = nullptr;
    std::optional<long long> memo_timer_id_;  // the timer the memo field shows
    bool memo_dirty_ = false;                 // typed and not yet written
    bool filling_ = false;
};

}  // namespace qv::timers_ui
