/*
 * A modal dialog that edits the default hours used when a communication becomes a time entry. On
 * construction it loads the stored defaults into spin boxes and checkboxes; save reads them back
 * into a CommunicationDefaults, serializes it to JSON and stores it through
 * records_ui::save_settings. That call uses the prompts, status callback and failure report given
 * to the constructor. Restore resets the widgets to COMMUNICATION_DEFAULTS without saving.
 * set_values and values must cover the same eight fields, so that a load followed by a save keeps
 * every setting.
 */
#include "communications/ui/communication_defaults_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "records/ui/settings_dialog.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"
#include "ui/window_fit.h"

namespace qv::communications_ui {

namespace {

using communication_defaults::CommunicationDefaults;

// QDoubleSpinBox clamps any value set outside 0 to 24, so stored defaults beyond that range show
// at the nearest bound.
QDoubleSpinBox* hours_spin(QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, 24.0);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    spin->setSuffix(QStringLiteral(" hours"));
    return spin;
}

// form is an out-parameter: the caller receives the group's layout to add rows to, and the box
// owns it.
QGroupBox* group(const QString& title, QWidget* parent, QFormLayout*& form) {
    auto* box = new QGroupBox(title, parent);
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

}  // namespace

CommunicationDefaultsDialog::CommunicationDefaultsDialog(ui::Prompts& prompts,
                                                         std::function<void(const QString&)> set_status,
                                                         UnexpectedFailureReport report_unexpected,
                                                         QWidget* parent)
    : QDialog(parent),
      prompts_(prompts),
      set_status_(std::move(set_status)),
      report_unexpected_(std::move(report_unexpected)) {
    setWindowTitle(QStringLiteral("Communication Defaults"));
    setModal(true);
    resize(520, 560);
    auto* layout = ui_theme::configure_dialog_layout(window_fit::scrolling_content_layout(this));

    // E-mail and text have one value each: side by side, so the dialog keeps its height.
    auto* single_values = new QHBoxLayout();
    single_values->setSpacing(ui_theme::SPACE_STANDARD);
    layout->addLayout(single_values);
    // One pointer is reused for every group; each group call replaces it, so a group's rows must
    // be added before the next call.
    QFormLayout* form = nullptr;
    // Equal stretch factors give the Email and Text groups equal widths.
    single_values->addWidget(group(QStringLiteral("Email"), this, form), 1);
    email_default_ = hours_spin(this);
    form->addRow(QStringLiteral("Default hours"), email_default_);
    ui_accessibility::set_accessible(email_default_, QStringLiteral("Email default hours"));

    single_values->addWidget(group(QStringLiteral("Text"), this, form), 1);
    text_default_ = hours_spin(this);
    form->addRow(QStringLiteral("Default hours"), text_default_);
    ui_accessibility::set_accessible(text_default_, QStringLiteral("Text default hours"));

    layout->addWidget(group(QStringLiteral("Call"), this, form));
    // Added as its own row, the checkbox spans the form without a label.
    call_use_actual_ = new QCheckBox(QStringLiteral("Use actual call duration"), this);
    call_default_ = hours_spin(this);
    call_minimum_ = hours_spin(this);
    form->addRow(call_use_actual_);
    form->addRow(QStringLiteral("Default when unavailable"), call_default_);
    form->addRow(QStringLiteral("Minimum billable"), call_minimum_);
    ui_accessibility::set_accessible(call_default_, QStringLiteral("Call default hours when unavailable"));
    ui_accessibility::set_accessible(call_minimum_, QStringLiteral("Call minimum billable hours"));

    layout->addWidget(group(QStringLiteral("Meeting"), this, form));
    meeting_use_actual_ = new QCheckBox(QStringLiteral("Use calendar event duration"), this);
    meeting_default_ = hours_spin(this);
    meeting_minimum_ = hours_spin(this);
    form->addRow(meeting_use_actual_);
    form->addRow(QStringLiteral("Default when unavailable"), meeting_default_);
    form->addRow(QStringLiteral("Minimum billable"), meeting_minimum_);
    ui_accessibility::set_accessible(meeting_default_,
                                     QStringLiteral("Meeting default hours when unavailable"));
    ui_accessibility::set_accessible(meeting_minimum_, QStringLiteral("Meeting minimum billable hours"));

    auto* note = ui_theme::mark_secondary_text(new QLabel(
        QStringLiteral("These values pre-fill hours only. You can always edit hours before saving."), this));
    note->setWordWrap(true);
    layout->addWidget(note);
    // The stretch keeps the groups at the top when the dialog is taller than its content.
    layout->addStretch(1);

    // Both callbacks capture this; the bool returned by save is dropped here.
    button_box_ = records_ui::add_settings_buttons(
        *this, layout, [this]() { save(); }, [this]() { restore_defaults(); });

    // Runs last, once every widget exists, since set_values dereferences each one.
    set_values(communication_defaults::load_communication_defaults());
}

void CommunicationDefaultsDialog::set_values(const CommunicationDefaults& values) {
    email_default_->setValue(values.email_default_hours);
    text_default_->setValue(values.text_default_hours);
    call_use_actual_->setChecked(values.call_use_actual_duration);
    call_default_->setValue(values.call_default_hours);
    call_minimum_->setValue(values.call_minimum_hours);
    meeting_use_actual_->setChecked(values.meeting_use_actual_duration);
    meeting_default_->setValue(values.meeting_default_hours);
    meeting_minimum_->setValue(values.meeting_minimum_hours);
}

CommunicationDefaults CommunicationDefaultsDialog::values() const {
    CommunicationDefaults values;
    values.email_default_hours = email_default_->value();
    values.text_default_hours = text_default_->value();
    values.call_use_actual_duration = call_use_actual_->isChecked();
    values.call_default_hours = call_default_->value();
    values.call_minimum_hours = call_minimum_->value();
    values.meeting_use_actual_duration = meeting_use_actual_->isChecked();
    values.meeting_default_hours = meeting_default_->value();
    values.meeting_minimum_hours = meeting_minimum_->value();
    return values;
}

void CommunicationDefaultsDialog::restore_defaults() {
    // Changes only the widgets; nothing is stored until save.
    set_values(communication_defaults::COMMUNICATION_DEFAULTS);
}

bool CommunicationDefaultsDialog::save() {
    const records_ui::SettingsSave how{prompts_,
                                       set_status_,
                                       report_unexpected_,
                                       SETTINGS_COMMUNICATION_DEFAULTS,
                                       QStringLiteral("Invalid Communication Defaults"),
                                       QStringLiteral("Communication defaults saved.")};
    // save_settings decides the outcome and returns it; the lambda serializes the current widget
    // values and passes them to save_communication_defaults.
    return records_ui::save_settings(*this, how, [this]() {
        nlohmann::json settings;
        communication_defaults::to_json(settings, values());
        communication_defaults::save_communication_defaults(settings);
    });
}

[[gnu::noinline]] void show_communication_defaults(ui::PageContext& context, QWidget* parent,
                                                   const records_ui::DialogRunner& run,
                                                   const UnexpectedFailureReport& report_unexpected) {
    // The shared helper creates, runs and reports on a CommunicationDefaultsDialog with the given
    // context and runner.
    records_ui::open_settings_dialog<CommunicationDefaultsDialog>(context, parent, run, report_unexpected);
}

}  // namespace qv::communications_ui
