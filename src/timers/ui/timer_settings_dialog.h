#pragma once
// Settings > Timers: the billing increment a stopped timer's hours are rounded up to, and the
// date a timer that crossed midnight gives its entry.
#include <QDialog>

#include "timers/timer_settings.h"

class QComboBox;
class QDialogButtonBox;

namespace qv::timers_ui {

class TimerSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TimerSettingsDialog(const timers::TimerSettings& settings, QWidget* parent = nullptr);

    timers::TimerSettings settings() const;
    QComboBox* increment_selector() const { return increment_; }
    QComboBox* entry_date_selector() const { return entry_date_; }
    QDialogButtonBox* button_box() const { return button_box_; }

private:
    QComboBox* increment_ = nullptr;
    QComboBox* entry_date_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

}  // namespace qv::timers_ui
