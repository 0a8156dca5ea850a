#pragma once
// What the user sees of an invoice before it becomes permanent: the names and memos the PDF's
// standard fonts cannot print, and the entries, hours, rate, total and file name to confirm.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "invoicing/invoice_amounts.h"
#include "records/cases.h"

class QWidget;

namespace qv::ui {
class Prompts;
}

namespace qv::invoice_preview {

inline constexpr int CREATE = 0;
inline constexpr int BACK = 1;

// One line per field that holds characters printing as "?": the field's name, its text and the
// characters ("Client Name: Łukasz Wójcik (Ł)"). The case's printed fields, the letterhead lines
// and each entry's memo (named by the entry's date), in the order they are printed.
QStringList unprintable_fields(const cases::CaseRecord& record, const std::string& heading,
                               const std::vector<invoicing::EligibleEntry>& entries);

// Names the fields of `unprintable_fields` and asks whether to go on; false for "Back".
bool accept_unprintable(ui::Prompts& prompts, QWidget* parent, const QStringList& fields);

// The last look before the invoice is created; CREATE or BACK.
int confirm_invoice(ui::Prompts& prompts, QWidget* parent, const cases::CaseRecord& record,
                    const invoicing::InvoiceTotals& totals, const Decimal& rate,
                    const std::string& file_name);

}  // namespace qv::invoice_preview
