/*
 * Builds the modal review for one phone item before billing: a plain-text summary, a case dropdown
 * preselected from the item, a memo prefilled from memo or title, and billable hours defaulted
 * from the item and clamped to the field's range. OK runs the overridden accept, which validates
 * the hours and only then stores a MobileIntakeReview and closes. review_mobile_intake_assignment
 * runs the dialog through the context's runner and returns that review only when the result is
 * Accepted. The display_text overloads turn stored optional text and numeric inputs into display
 * strings.
 */
#include "mobile/intake/ui/mobile_intake_review_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "records/ui/case_selectors.h"
#include "records/ui/hours_field.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::mobile_intake_ui {

namespace {

// Returns the first value that is set and non-empty, in the order given, or an empty string. Each
// pointer is dereferenced, so none may be null. With contact empty and sender "Ann", the result is
// "Ann".
QString first_of(std::initializer_list<const std::optional<std::string>*> values) {
    for (const auto* value : values) {
        if (*value && !(*value)->empty()) {
            return QString::fromStdString(**value);
        }
    }
    return {};
}

}  // namespace

QString display_text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QString display_text(const workflow_validation::NumericInput& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return QString::number(*number, 'g', 15);
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return QString::number(*integer);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return QString::fromStdString(*text);
    }
    return {};
}

// The lines are joined with newlines. The Duration line appears only when the source is exactly
// "call".
QString mobile_intake_review_summary(const mobile_intake::MobileIntakeItem& item) {
    QStringList lines;
    lines << QStringLiteral("Type: ") +
                 QString::fromStdString(mobile_intake::mobile_intake_source_label(item.source));
    lines << QStringLiteral("Date/time: ") + display_text(item.timestamp);
    lines << QStringLiteral("Contact/phone: ") +
                 first_of({&item.contact, &item.sender, &item.phone_number, &item.title});
    lines << QStringLiteral("Direction: ") + display_text(item.direction);
    if (item.source == "call") {
        lines << QStringLiteral("Duration: ") + display_text(item.duration);
    }
    return lines.join(QLatin1Char('\n'));
}

MobileIntakeReviewDialog::MobileIntakeReviewDialog(ui::PageContext& page,
                                                   const mobile_intake::MobileIntakeItem& item,
                                                   QWidget* parent)
    : QDialog(parent), page_(page) {
    setWindowTitle(QStringLiteral("Review Mobile Intake"));
    setModal(true);
    resize(520, 420);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));

    // What the phone sent is shown as it is, never read as markup.
    summary_ = new QLabel(mobile_intake_review_summary(item), this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    summary_->setWordWrap(true);
    ui_accessibility::set_accessible(summary_, QStringLiteral("Mobile intake item summary"));
    layout->addWidget(summary_);

    auto* form = new QFormLayout();
    case_selector_ = new QComboBox(this);
    records_ui::populate_case_dropdown(case_selector_, page_.db);
    // The linked case wins over the suggested one. A case missing from the dropdown is skipped in
    // favour of the next. If neither is found, the dropdown keeps the selection that
    // populate_case_dropdown left.
    for (const auto& preferred : {item.linked_case_id, item.suggested_case_id}) {
        if (!preferred) {
            continue;
        }
        if (const int index = records_ui::find_case_in_dropdown(case_selector_, *preferred); index >= 0) {
            case_selector_->setCurrentIndex(index);
            break;
        }
    }
    auto* case_label = new QLabel(QStringLiteral("Case:"), this);
    ui_accessibility::associate_label(case_label, case_selector_, QStringLiteral("Mobile intake case"));
    form->addRow(case_label, case_selector_);

    memo_edit_ = new QPlainTextEdit(this);
    memo_edit_->setMinimumHeight(90);
    memo_edit_->setTabChangesFocus(true);
    // The memo is used when it is non-empty. Otherwise the title is used, which is empty when
    // unset.
    memo_edit_->setPlainText(item.memo && !item.memo->empty() ? display_text(item.memo)
                                                              : display_text(item.title));
    auto* memo_label = new QLabel(QStringLiteral("Memo:"), this);
    ui_accessibility::associate_label(memo_label, memo_edit_, QStringLiteral("Mobile intake memo"));
    form->addRow(memo_label, memo_edit_);

    hours_field_ = new records_ui::HoursField(records_ui::HoursField::Range::Billable, this);
    // Clamping keeps the proposed hours inside the billable range, so a default above the field's
    // maximum is shown as the maximum.
    hours_field_->set_hours(std::clamp(mobile_intake::default_mobile_intake_hours(item),
                                       hours_field_->minimum(), hours_field_->maximum()));
    auto* hours_label = new QLabel(QStringLiteral("Hours:"), this);
    ui_accessibility::associate_label(hours_label, hours_field_,
                                      QStringLiteral("Mobile intake billable hours"));
    form->addRow(hours_label, hours_field_);
    layout->addLayout(form, 1);

    button_box_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui_theme::set_dialog_default(button_box_, QDialogButtonBox::Ok);
    layout->addWidget(button_box_);
    // This connects to the overridden accept rather than QDialog::accept, so OK cannot close the
    // dialog without valid hours.
    connect(button_box_, &QDialogButtonBox::accepted, this, &MobileIntakeReviewDialog::accept);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void MobileIntakeReviewDialog::accept() {
    std::optional<double> hours;
    // When the hours can't be read or come back empty, the dialog stays open and review_ stays
    // unset.
    if (!records_ui::read_hours_or_warn(*hours_field_, page_.prompts, this, hours) || !hours) {
        return;
    }
    // case_id_of gives none for the "No linked case" entry. The memo is trimmed before it is
    // stored.
    review_ = MobileIntakeReview{records_ui::case_id_of(case_selector_->currentData()),
                                 memo_edit_->toPlainText().trimmed().toStdString(), *hours};
    QDialog::accept();
}

std::optional<MobileIntakeReview> review_mobile_intake_assignment(MobileIntakeUiContext& ui,
                                                                  const mobile_intake::MobileIntakeItem& item,
                                                                  QWidget* parent) {
    MobileIntakeReviewDialog dialog(ui.page, item, parent);
    // Falls back to exec_dialog when the context's runner is empty.
    const int result =
        (ui.run_dialog ? ui.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog))(dialog);
    // Any result other than Accepted, such as Cancel's Rejected, yields nullopt. An accepted
    // dialog has review_ set by accept.
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.review();
}

}  // namespace qv::mobile_intake_ui
