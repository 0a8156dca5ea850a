/*
 * Builds the modal case editor and turns its fields back into a stored-form record. The
 * constructor fills each field from an optional record, or from a blank one for a new case, and
 * keeps the record's id aside. The Save button goes through save(), which keeps the dialog open on
 * a blank name and otherwise accepts. After acceptance, values() reads the widgets and passes the
 * result through cases::normalized_case_record. open_case_dialog ties these steps together through
 * an injectable runner, so the dialog can be driven without a real modal loop.
 */
#include "records/ui/case_dialog.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ui_theme.h"
#include "ui/window_fit.h"

namespace qv::records_ui {

namespace {

// The only date form the dialog reads from or writes to case_start_date; it matches the stored
// "yyyy-MM-dd".
constexpr char START_DATE_FORMAT[] = "yyyy-MM-dd";

QString text_of(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// The result always holds a value, even for empty text; turning empty or blank text into null is
// left to normalized_case_record in values().
std::optional<std::string> optional_of(const QString& text) {
    return text.toStdString();
}

QLineEdit* single_line(QWidget* parent, const std::optional<std::string>& value) {
    auto* edit = new QLineEdit(parent);
    edit->setText(text_of(value));
    return edit;
}

}  // namespace

// The default DialogRunner, which runs the dialog's own modal event loop and returns its result
// code.
int exec_dialog(QDialog& dialog) {
    return dialog.exec();
}

CaseDialog::CaseDialog(const QString& title, const std::optional<cases::CaseRecord>& record, QWidget* parent)
    : QDialog(parent) {
    // With no record given, a default CaseRecord is used, so the id stays nullopt and every field
    // starts empty.
    const cases::CaseRecord initial = record.value_or(cases::CaseRecord{});
    id_ = initial.id;
    setWindowTitle(title);
    setModal(true);
    resize(560, 520);

    auto* layout = ui_theme::configure_dialog_layout(window_fit::scrolling_content_layout(this));
    auto* form = new QFormLayout();
    layout->addLayout(form);

    name_edit_ = new QLineEdit(QString::fromStdString(initial.name), this);
    client_edit_ = single_line(this, initial.client_name);
    attorney_edit_ = single_line(this, initial.attorney_name);
    law_firm_edit_ = single_line(this, initial.law_firm_name);
    docket_edit_ = single_line(this, initial.docket_number);
    form->addRow(QStringLiteral("Case Name *"), name_edit_);
    form->addRow(QStringLiteral("Client Name"), client_edit_);
    form->addRow(QStringLiteral("Attorney Name"), attorney_edit_);
    form->addRow(QStringLiteral("Law Firm"), law_firm_edit_);
    form->addRow(QStringLiteral("Docket Number"), docket_edit_);

    auto* date_row = new QHBoxLayout();
    start_date_check_ = new QCheckBox(QStringLiteral("Set case start date"), this);
    start_date_edit_ = new QDateEdit(QDate::currentDate(), this);
    start_date_edit_->setCalendarPopup(true);
    start_date_edit_->setDisplayFormat(QString::fromLatin1(START_DATE_FORMAT));
    date_row->addWidget(start_date_check_);
    date_row->addWidget(start_date_edit_, 1);
    form->addRow(QStringLiteral("Case Start Date"), date_row);
    // An absent or wrongly formatted stored date gives an invalid QDate: the box stays unchecked
    // and today's date is shown but disabled.
    const QDate stored_start =
        QDate::fromString(text_of(initial.case_start_date), QString::fromLatin1(START_DATE_FORMAT));
    if (stored_start.isValid()) {
        start_date_edit_->setDate(stored_start);
    }
    start_date_check_->setChecked(stored_start.isValid());
    start_date_edit_->setEnabled(stored_start.isValid());
    // Ticking or clearing the box is the only thing that enables or disables the date edit after
    // construction.
    connect(start_date_check_, &QCheckBox::toggled, start_date_edit_, &QWidget::setEnabled);

    notes_edit_ = new QPlainTextEdit(text_of(initial.case_notes), this);
    // Polished first: the style sheet's minimum height for text fields would otherwise replace
    // this one when the dialog is shown.
    notes_edit_->ensurePolished();
    notes_edit_->setMinimumHeight(150);
    form->addRow(QStringLiteral("Case Notes"), notes_edit_);

    validation_label_ = new QLabel(this);
    // Plain text, so the message is never interpreted as rich-text markup.
    validation_label_->setTextFormat(Qt::PlainText);
    validation_label_->setWordWrap(true);
    validation_label_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui_theme::ERROR)));
    layout->addWidget(validation_label_);

    button_box_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(button_box_);
    ui_theme::set_dialog_default(button_box_);
    // accepted does not close the dialog by itself; save() decides whether accept() is called.
    connect(button_box_, &QDialogButtonBox::accepted, this, &CaseDialog::save);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CaseDialog::save() {
    // A name of only spaces counts as blank, matching the trimming that normalisation applies to
    // the name.
    if (name_edit_->text().trimmed().isEmpty()) {
        validation_label_->setText(QString::fromUtf8(
            cases::CASE_NAME_REQUIRED.data(), static_cast<qsizetype>(cases::CASE_NAME_REQUIRED.size())));
        name_edit_->setFocus();
        return;
    }
    validation_label_->clear();
    accept();
}

cases::CaseRecord CaseDialog::values() const {
    cases::CaseRecord record;
    record.id = id_;
    record.name = name_edit_->text().toStdString();
    record.client_name = optional_of(client_edit_->text());
    record.attorney_name = optional_of(attorney_edit_->text());
    record.law_firm_name = optional_of(law_firm_edit_->text());
    record.docket_number = optional_of(docket_edit_->text());
    // An unchecked box leaves case_start_date nullopt, whatever date the disabled edit shows.
    if (start_date_check_->isChecked()) {
        record.case_start_date =
            start_date_edit_->date().toString(QString::fromLatin1(START_DATE_FORMAT)).toStdString();
    }
    record.case_notes = notes_edit_->toPlainText().toStdString();
    // Normalisation trims the name and short texts and turns empty ones into null, so the caller
    // gets the stored form.
    return cases::normalized_case_record(record);
}

std::optional<cases::CaseRecord> open_case_dialog(const QString& title,
                                                  const std::optional<cases::CaseRecord>& record,
                                                  QWidget* parent, const DialogRunner& run) {
    // The dialog lives on the stack, so values() must be read here, before it is destroyed.
    CaseDialog dialog(title, record, parent);
    // Any result other than Accepted, including a reject from Cancel, yields nullopt.
    if (run(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.values();
}

}  // namespace qv::records_ui
