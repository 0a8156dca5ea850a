#include "records/ui/money_field.h"

#include "common/errors.h"
#include "records/ui/typed_decimal.h"
#include "records/workflow_validation.h"
#include "ui/prompts.h"

namespace qv::records_ui {

using typed_decimal::has_third_decimal;
using typed_decimal::is_plain_decimal;

MoneyField::MoneyField(std::string maximum, QWidget* parent)
    : QLineEdit(parent), maximum_(std::move(maximum)) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set_amount(Decimal(0));
}

void MoneyField::set_amount(const Decimal& amount) {
    setText(QString::fromStdString(amount.quantize(-2).to_string()));
}

Decimal MoneyField::amount(std::string_view label) const {
    const QString trimmed = text().trimmed();
    const std::string name(label);
    if (trimmed.isEmpty()) {
        throw ValidationError(name + " is required.");
    }
    // The shared reader would also take exponents and digit separators ("1e3", "1_000"), which
    // nobody typing money means.
    if (!is_plain_decimal(trimmed)) {
        throw ValidationError(name + " must be a valid number.");
    }
    // Typing is never cut short: "1.500" may be a thousand and a half typed with a group
    // separator, which a silently dropped digit would turn into 1.50.
    if (has_third_decimal(trimmed)) {
        throw ValidationError(name + " must have no more than two decimals.");
    }
    return *workflow_validation::validated_currency(trimmed.toStdString(), false, label,
                                                    workflow_validation::Bound(maximum_));
}

bool read_amount_or_warn(MoneyField& field, std::string_view label, ui::Prompts& prompts, QWidget* dialog,
                         Decimal& amount) {
    return typed_decimal::read_or_warn(field, prompts, dialog, [&]() { amount = field.amount(label); });
}

}  // namespace qv::records_ui
