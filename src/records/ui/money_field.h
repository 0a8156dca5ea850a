#pragma once
// The field in which an amount of money is typed, such as an hourly rate. Money is read by the
// project's rules, never the system locale: digits with one comma or point as the decimal
// separator, no digit-group separators, at most two decimals. So "150.50" and "150,50" are both
// 150.50 under every locale, and "1,500.00", "1.500,00" or "1.500" are refused rather than
// guessed at. The text is never changed while typing; it is read when the dialog asks for it.
#include <QLineEdit>
#include <string_view>

#include "common/decimal.h"

namespace qv::ui {
class Prompts;
}

namespace qv::records_ui {

class MoneyField : public QLineEdit {
    Q_OBJECT

public:
    // Accepts 0 to `maximum` (as written in the refusal message, e.g. "100000").
    explicit MoneyField(std::string maximum, QWidget* parent = nullptr);

    const std::string& maximum() const { return maximum_; }

    // Shows the amount with two decimals.
    void set_amount(const Decimal& amount);

    // The typed text as money with `label`, exact to the cent. A text that is empty, is not a
    // plain decimal, has more than two decimals or lies outside 0 to the maximum throws
    // ValidationError with the money rule's message ("Hourly rate must be a valid number.",
    // "... must be no more than 100000.").
    Decimal amount(std::string_view label) const;

private:
    std::string maximum_;
};

// Reads the field for a dialog's OK: on a refused text shows the message in a warning titled as
// `dialog`, gives the field the focus and returns false; the text stays as typed.
bool read_amount_or_warn(MoneyField& field, std::string_view label, ui::Prompts& prompts, QWidget* dialog,
                         Decimal& amount);

}  // namespace qv::records_ui
