/*
 * Builds the hourly-rate dialog: a caption, a money field capped at RATE_MAXIMUM, and OK and
 * Cancel buttons. accept overrides QDialog::accept so that OK closes the dialog only after
 * read_amount_or_warn parses the field. rate_ therefore stays nullopt after Cancel.
 */
#include "workspace/ui/invoice_rate_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "records/ui/money_field.h"
#include "ui/ui_accessibility.h"

namespace qv::case_invoice_flow {

InvoiceRateDialog::InvoiceRateDialog(ui::Prompts& prompts, const Decimal& initial, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    setWindowTitle(QStringLiteral("Create Invoice"));
    setObjectName(QStringLiteral("invoiceRateDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Hourly Rate:"), this);
    label->setTextFormat(Qt::PlainText);
    field_ = new records_ui::MoneyField(RATE_MAXIMUM, this);
    field_->setObjectName(QStringLiteral("invoiceHourlyRate"));
    ui_accessibility::set_accessible(
        field_, QStringLiteral("Hourly rate"),
        QStringLiteral("Dollars per hour, with a point or a comma before the cents, for example 150.50."));
    field_->set_amount(initial);
    // The initial rate is selected, so typing replaces it.
    field_->selectAll();
    label->setBuddy(field_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(buttons_);
}

void InvoiceRateDialog::accept() {
    Decimal rate;
    if (!records_ui::read_amount_or_warn(*field_, "Hourly rate", prompts_, this, rate)) {
        // When the text is refused, the warning has already been shown; returning here keeps the
        // dialog open with the text in place.
        return;
    }
    rate_ = rate;
    QDialog::accept();
}

}  // namespace qv::case_invoice_flow
