#pragma once
// "Start Timer" where no case is at hand (the dashboard, a page without a selected case): choose
// the case, then Start.
#include <QDialog>
#include <optional>

class QComboBox;
class QDialogButtonBox;

namespace SQLite {
class Database;
}

namespace qv::timers_ui {

class StartTimerDialog : public QDialog {
    Q_OBJECT

public:
    // Lists every case, `preselected` current when listed.
    StartTimerDialog(SQLite::Database& db, std::optional<long long> preselected, QWidget* parent = nullptr);

    std::optional<long long> case_id() const;
    QComboBox* case_selector() const { return case_selector_; }
    QDialogButtonBox* button_box() const { return button_box_; }

private:
    QComboBox* case_selector_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

}  // namespace qv::timers_ui
