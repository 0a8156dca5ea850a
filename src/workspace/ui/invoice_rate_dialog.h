#pragma once
// Asks for the hourly rate of an invoice: "Hourly Rate:" and a money field, OK and Cancel. OK
// reads the rate by the money rules (0 to 100000.00, two decimals, one comma or point as the
// decimal separator whatever the locale); a refused text is shown in a warning and stays in the
// field to be corrected.
#include <QDialog>
#include <optional>

#include "common/decimal.h"

class QDialogButtonBox;

namespace qv::ui {
class Prompts;
}

namespace qv::records_ui {
class MoneyField;
}

namespace qv::case_invoice_flow {

inline constexpr char RATE_MAXIMUM[] = "100000";

class InvoiceRateDialog final : public QDialog {
    Q_OBJECT

public:
    InvoiceRateDialog(ui::Prompts& prompts, const Decimal& initial, QWidget* parent = nullptr);

    records_ui::MoneyField* rate_field() const { return field_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The accepted rate; nullopt until OK read a valid one.
    const std::optional<Decimal>& rate() const { return rate_; }

    void accept() override;

private:
    ui::Prompts& prompts_;
    records_ui::MoneyField* field_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::optional<Decimal> rate_;
};

}  // namespace qv::case_invoice_flow
