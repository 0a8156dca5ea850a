/*
 * Keeps the typed text untouched and reads it in two ways. typed_number is a lenient read used by
 * the arrows and their enabling. hours() hands the text to the shared workflow validators, which
 * apply the range's bounds and messages. range_ picks the minimum (0.01 for Billable, 0 for
 * Duration) and whether empty text is allowed. validate refuses only a third decimal, and
 * read_hours_or_warn wraps hours() for a dialog's OK.
 */
#include "records/ui/hours_field.h"

#include <QLineEdit>
#include <QString>

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "records/ui/typed_decimal.h"
#include "records/workflow_validation.h"
#include "ui/prompts.h"

namespace qv::records_ui {

using typed_decimal::has_third_decimal;
using typed_decimal::is_plain_decimal;

HoursField::HoursField(Range range, QWidget* parent) : QAbstractSpinBox(parent), range_(range) {
    // Starts at the range's minimum, shown as "0.01" for Billable or "0.00" for Duration.
    set_hours(minimum());
}

double HoursField::minimum() const {
    return range_ == Range::Billable ? 0.01 : 0.0;
}

double HoursField::maximum() const {
    return 24.0;
}

void HoursField::set_hours(double hours) {
    lineEdit()->setText(QString::number(hours, 'f', 2));
}

QString HoursField::typed_text() const {
    return lineEdit()->text();
}

std::optional<double> HoursField::typed_number() const {
    QString trimmed = typed_text().trimmed();
    if (!is_plain_decimal(trimmed)) {
        return std::nullopt;
    }
    trimmed.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> HoursField::hours(std::string_view label) const {
    namespace validation = workflow_validation;
    const QString trimmed = typed_text().trimmed();
    const bool duration = range_ == Range::Duration;
    if (duration && trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The shared readers also take exponents and digit separators ("1e1" reads as 10), which a
    // person typing hours never means; such a text goes to the reader as what it is to the
    // person, not a number, so it fails with the reader's own message.
    const validation::NumericInput input =
        is_plain_decimal(trimmed) ? trimmed.toStdString() : std::string("not a number");
    if (duration) {
        return validation::validated_hours(input, true, label);
    }
    return validation::validated_billable_hours(input, label);
}

void HoursField::stepBy(int steps) {
    // Unreadable text steps from 0. For example, "abc" stepped up once becomes 0.1.
    const double from = typed_number().value_or(0.0);
    const double stepped = std::clamp(from + steps * STEP, minimum(), maximum());
    // For example, 23.95 stepped up gives 24.05, which is clamped to 24 and shown as "24.00"; 0.01
    // stepped down clamps to the Billable minimum of 0.01.
    set_hours(std::round(stepped * 100.0) / 100.0);
    selectAll();
}

QAbstractSpinBox::StepEnabled HoursField::stepEnabled() const {
    if (isReadOnly()) {
        return StepNone;
    }
    const auto number = typed_number();
    if (!number) {
        // Both arrows stay enabled for unreadable text, so a step can replace it with a number.
        return StepUpEnabled | StepDownEnabled;
    }
    StepEnabled enabled = StepNone;
    if (*number < maximum()) {
        enabled |= StepUpEnabled;
    }
    if (*number > minimum()) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

QValidator::State HoursField::validate(QString& input, int&) const {
    // "1.234" is Invalid, so that keystroke is refused; "1.23", empty text and "abc" are all
    // Acceptable.
    return has_third_decimal(input.trimmed()) ? QValidator::Invalid : QValidator::Acceptable;
}

bool read_hours_or_warn(HoursField& field, ui::Prompts& prompts, QWidget* dialog,
                        std::optional<double>& hours) {
    return typed_decimal::read_or_warn(field, prompts, dialog, [&]() { hours = field.hours(); });
}

}  // namespace qv::records_ui
