#pragma once
// Answers for the invoice flow's rate dialog, typed as a person types them.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "records/ui/money_field.h"
#include "workspace/ui/invoice_rate_dialog.h"

namespace qv::testing {

// Shows the rate dialog, replaces the rate in the real field with `typed` and presses Enter. A
// refused text leaves the dialog open with its warning; the dialog is then cancelled.
inline int type_into_rate_dialog(QDialog& dialog, const QString& typed) {
    auto* rate = dynamic_cast<case_invoice_flow::InvoiceRateDialog*>(&dialog);
    if (rate == nullptr) {
        ADD_FAILURE() << "expected the rate dialog, got " << dialog.windowTitle().toStdString();
        return QDialog::Rejected;
    }
    dialog.show();
    rate->rate_field()->setFocus();
    rate->rate_field()->selectAll();
    QTest::keyClicks(rate->rate_field(), typed);
    QTest::keyClick(rate->rate_field(), Qt::Key_Return);
    if (dialog.isVisible()) {
        dialog.reject();
    }
    return dialog.result();
}

}  // namespace qv::testing
