/*
 * Builds the modal dialog used to add or edit one time entry: a case selector in Add mode only,
 * then type, date, hours, memo and two optional UTBMS code selectors. Callers fill it through the
 * setters, run it and, once it is accepted, read the values back. Ok goes through accept_if_valid,
 * which closes the dialog only when the hours pass read_hours_or_warn, and keeps them in hours_.
 * The date is shown in the system's short format with a four-digit year but returned in the stored
 * format.
 */
#include "records/ui/time_entry_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QVBoxLayout>

#include "common/constants.h"
#include "records/cases.h"
#include "records/ui/case_selectors.h"
#include "records/ui/hours_field.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::records_ui {

namespace {

// Builds a QString from a string_view's data and size, since a string_view need not end in a null.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// "None" first, then the codes; task codes under their phase, whose heading cannot be chosen.
void fill_code_selector(QComboBox* selector, const std::vector<utbms::Code>& codes, bool with_phases) {
    // "None" carries an empty string, which chosen_code turns into no code.
    selector->addItem(QStringLiteral("None"), QString());
    std::string_view phase;
    for (const utbms::Code& code : codes) {
        // A heading is added each time the phase changes from the code before, so codes grouped by
        // phase get one heading per phase; headings carry no data.
        if (with_phases && code.phase != phase) {
            phase = code.phase;
            for (const utbms::Phase& heading : utbms::litigation_phases()) {
                if (heading.code == phase) {
                    selector->addItem(latin1(heading.code) + QStringLiteral(" ") + latin1(heading.description));
                    // A heading can only be disabled when the combo box uses a QStandardItemModel;
                    // otherwise it stays selectable.
                    auto* model = qobject_cast<QStandardItemModel*>(selector->model());
                    if (model != nullptr) {
                        model->item(selector->count() - 1)->setEnabled(false);
                    }
                }
            }
        }
        // Task codes are indented under their headings; the item's data is the bare code, which
        // findData and chosen_code use.
        selector->addItem((with_phases ? QStringLiteral("    ") : QString()) + latin1(code.code) +
                              QStringLiteral(" ") + latin1(code.description),
                          latin1(code.code));
    }
}

void select_code(QComboBox* selector, const std::optional<std::string>& code) {
    const int index = code ? selector->findData(QString::fromStdString(*code)) : -1;
    // Index 0 is "None": a missing code and a code not in the list (-1) both select it.
    selector->setCurrentIndex(index > 0 ? index : 0);
}

std::optional<std::string> chosen_code(const QComboBox* selector) {
    const QString code = selector->currentData().toString();
    return code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString());
}

QString stored_date_format() {
    return QString::fromLatin1(cases::TIME_ENTRY_DATE_FORMAT.data(),
                               static_cast<qsizetype>(cases::TIME_ENTRY_DATE_FORMAT.size()));
}

}  // namespace

QString short_date_display_format() {
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // Locales whose short format already has a four-digit year are left as they are.
    if (!format.contains(QStringLiteral("yyyy"))) {
        // The lookarounds match only a run of exactly two y's, so "M/d/yy" becomes "M/d/yyyy".
        static const QRegularExpression two_digit_year(QStringLiteral("(?<!y)yy(?!y)"));
        format.replace(two_digit_year, QStringLiteral("yyyy"));
    }
    return format;
}

TimeEntryDialog::TimeEntryDialog(Mode mode, ui::Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    const bool adding = mode == Mode::Add;
    setWindowTitle(adding ? QStringLiteral("Add Time Entry") : QStringLiteral("Edit Time Entry"));
    setModal(true);
    resize(400, 300);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));

    // Each field sits right under its label, rows spaced apart; the edit dialog's fields carry
    // their own names.
    const auto add_row = [&](const QString& label_text, QWidget* field, const QString& name) {
        auto* row = new QVBoxLayout();
        row->setSpacing(ui_theme::SPACE_XS);
        auto* label = new QLabel(label_text, this);
        row->addWidget(label);
        row->addWidget(field, 1);
        // Only the memo row stretches, so extra height goes to the memo.
        layout->addLayout(row, field == memo_edit_ ? 1 : 0);
        // The Add dialog passes an empty name, so its fields are named by their labels alone.
        ui_accessibility::associate_label(label, field, adding ? QString() : name);
    };

    if (adding) {
        case_selector_ = new QComboBox(this);
        add_row(QStringLiteral("Select Case:"), case_selector_, {});
    }

    type_selector_ = new QComboBox(this);
    // Types are read as UTF-8 in list order, and the first one is the default.
    for (std::string_view type : COMMUNICATION_TYPES) {
        type_selector_->addItem(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
    }
    type_selector_->setCurrentIndex(0);
    add_row(QStringLiteral("Select Communication Type:"), type_selector_,
            QStringLiteral("Communication type"));

    date_edit_ = new QDateEdit(QDate::currentDate(), this);
    date_edit_->setCalendarPopup(true);
    date_edit_->setDisplayFormat(short_date_display_format());
    add_row(QStringLiteral("Select Date:"), date_edit_, QStringLiteral("Time entry date"));

    // The Billable range sets the limits that read_hours_or_warn checks on Ok.
    hours_field_ = new HoursField(HoursField::Range::Billable, this);
    add_row(QStringLiteral("Enter Hours:"), hours_field_, QStringLiteral("Billable hours"));

    memo_edit_ = new QTextEdit(this);
    memo_edit_->setAcceptRichText(false);
    // Room for a few lines however small the dialog. Polished first: the style sheet's minimum
    // height for text fields would otherwise replace this one when the dialog is shown.
    memo_edit_->ensurePolished();
    // Without the ensurePolished call above, this 72 would be replaced once the dialog is shown.
    memo_edit_->setMinimumHeight(72);
    add_row(QStringLiteral("Enter Memo:"), memo_edit_, QStringLiteral("Time entry memo"));

    // Optional UTBMS codes for e-billing (LEDES) exports.
    task_code_selector_ = new QComboBox(this);
    fill_code_selector(task_code_selector_, utbms::litigation_task_codes(), true);
    add_row(QStringLiteral("Task Code (optional):"), task_code_selector_, QStringLiteral("UTBMS task code"));
    activity_code_selector_ = new QComboBox(this);
    fill_code_selector(activity_code_selector_, utbms::activity_codes(), false);
    add_row(QStringLiteral("Activity Code (optional):"), activity_code_selector_,
            QStringLiteral("UTBMS activity code"));

    button_box_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(button_box_);
    ui_theme::set_dialog_default(button_box_);
    connect(button_box_, &QDialogButtonBox::accepted, this, &TimeEntryDialog::accept_if_valid);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TimeEntryDialog::set_type(const QString& type) {
    // An exact, case-sensitive match is required; a type not in the list leaves the current
    // choice.
    const int index = type_selector_->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        type_selector_->setCurrentIndex(index);
    }
}

void TimeEntryDialog::set_date(const QDate& date) {
    date_edit_->setDate(date);
}

void TimeEntryDialog::set_hours(double hours) {
    hours_field_->set_hours(hours);
}

void TimeEntryDialog::accept_if_valid() {
    std::optional<double> hours;
    // When the hours are rejected, the dialog stays open for correction.
    if (!read_hours_or_warn(*hours_field_, prompts_, this, hours)) {
        return;
    }
    // hours_ is set only here, just before accept(), so it is valid once the dialog is accepted.
    hours_ = hours.value_or(0.0);
    accept();
}

void TimeEntryDialog::set_memo(const QString& memo) {
    memo_edit_->setPlainText(memo);
}

void TimeEntryDialog::set_codes(const utbms::EntryCodes& codes) {
    select_code(task_code_selector_, codes.task_code);
    select_code(activity_code_selector_, codes.activity_code);
}

utbms::EntryCodes TimeEntryDialog::codes() const {
    return {chosen_code(task_code_selector_), chosen_code(activity_code_selector_)};
}

QString TimeEntryDialog::type() const {
    return type_selector_->currentText();
}

QString TimeEntryDialog::stored_date() const {
    // The stored format is used whatever the display format is.
    return date_edit_->date().toString(stored_date_format());
}

QString TimeEntryDialog::memo() const {
    return memo_edit_->toPlainText();
}

std::optional<long long> TimeEntryDialog::case_id() const {
    // The Edit dialog never creates a case selector, so it always gives no case.
    if (case_selector_ == nullptr) {
        return std::nullopt;
    }
    return case_id_of(case_selector_->currentData());
}

}  // namespace qv::records_ui
