/*
 * Modal chooser of the case to time. The combo box is filled with cases from the database, and the
 * preselected case is made current when it is listed. Start accepts the dialog, and the caller
 * then reads case_id from the current item.
 */
#include "timers/ui/start_timer_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/ui/case_selectors.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::timers_ui {

StartTimerDialog::StartTimerDialog(SQLite::Database& db, std::optional<long long> preselected,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Start Timer"));
    setModal(true);
    resize(380, 150);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* label = new QLabel(QStringLiteral("Select Case:"), this);
    case_selector_ = new QComboBox(this);
    records_ui::add_case_options_to_dropdown(case_selector_, db);
    // A preselected id that is not in the list leaves the combo on the item it showed after
    // filling.
    if (preselected) {
        const int index = records_ui::find_case_in_dropdown(case_selector_, *preselected);
        if (index >= 0) {
            case_selector_->setCurrentIndex(index);
        }
    }
    ui_accessibility::associate_label(label, case_selector_, QStringLiteral("Timer case"));
    layout->addWidget(label);
    layout->addWidget(case_selector_);
    layout->addStretch(1);
    button_box_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    button_box_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Start"));
    layout->addWidget(button_box_);
    // Makes Start the button that Enter activates.
    ui_theme::set_dialog_default(button_box_);
    connect(button_box_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Reads the id from the current item's data, whatever case_id_of yields for it; this is meaningful
// only after the dialog is accepted.
std::optional<long long> StartTimerDialog::case_id() const {
    return records_ui::case_id_of(case_selector_->currentData());
}

}  // namespace qv::timers_ui
