/*
 * Builds a modal dialog with two combo boxes whose item data are the integer values of the
 * billing-increment and entry-date enums, preselected from the settings passed in. settings()
 * casts the current item data back into a TimerSettings. Save and Cancel accept or reject the
 * dialog, and the caller reads settings() after acceptance.
 */
#include "timers/ui/timer_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::timers_ui {

TimerSettingsDialog::TimerSettingsDialog(const timers::TimerSettings& settings, QWidget* parent)
    : QDialog(parent) {
    using timers::BillingIncrement;
    using timers::EntryDate;
    setWindowTitle(QStringLiteral("Timers"));
    setModal(true);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* form = new QFormLayout();
    // Each item's data is the enum cast to int, so selection and readback go by value, not by item
    // position.
    increment_ = new QComboBox(this);
    increment_->addItem(QStringLiteral("0.1 hour (6 minutes)"), static_cast<int>(BillingIncrement::Tenth));
    increment_->addItem(QStringLiteral("0.25 hour (15 minutes)"),
                        static_cast<int>(BillingIncrement::Quarter));
    increment_->addItem(QStringLiteral("1 minute (1/60 hour)"), static_cast<int>(BillingIncrement::Minute));
    increment_->addItem(QStringLiteral("No rounding (nearest 0.01 hour)"),
                        static_cast<int>(BillingIncrement::Exact));
    // When the stored value has no item, findData returns -1 and the box shows no selection.
    increment_->setCurrentIndex(increment_->findData(static_cast<int>(settings.increment)));
    entry_date_ = new QComboBox(this);
    entry_date_->addItem(QStringLiteral("The day it is stopped"), static_cast<int>(EntryDate::Today));
    entry_date_->addItem(QStringLiteral("The day it was started"), static_cast<int>(EntryDate::StartDate));
    entry_date_->setCurrentIndex(entry_date_->findData(static_cast<int>(settings.entry_date)));
    auto* increment_label = new QLabel(QStringLiteral("Round hours up to:"), this);
    auto* date_label = new QLabel(QStringLiteral("Date of a timer that ran past midnight:"), this);
    ui_accessibility::associate_label(increment_label, increment_, QStringLiteral("Billing increment"));
    ui_accessibility::associate_label(date_label, entry_date_, QStringLiteral("Timer entry date"));
    form->addRow(increment_label, increment_);
    form->addRow(date_label, entry_date_);
    // The form is nested inside the vertical layout so the note and the buttons sit below both
    // rows.
    layout->addItem(form);
    auto* note =
        new QLabel(QStringLiteral("A stopped timer's hours are rounded up to this increment in its time "
                                  "entry, which you confirm before it is saved."),
                   this);
    note->setWordWrap(true);
    ui_theme::mark_secondary_text(note);
    layout->addWidget(note);
    button_box_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(button_box_);
    ui_theme::set_dialog_default(button_box_);
    // Save emits accepted, which closes the dialog with Accepted; nothing is written here.
    connect(button_box_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Reads the selected item's data. With no selection, currentData is invalid, toInt yields 0, and
// that 0 is cast as it stands.
timers::TimerSettings TimerSettingsDialog::settings() const {
    return {static_cast<timers::BillingIncrement>(increment_->currentData().toInt()),
            static_cast<timers::EntryDate>(entry_date_->currentData().toInt())};
}

}  // namespace qv::timers_ui
