/*
 * Finds the names and memos an invoice PDF would print as "?", then puts two prompts to the user.
 * unprintable_fields runs check on each letterhead line, on the case's printed fields and on each
 * entry's memo, keeping one line for every field with at least one such character.
 * accept_unprintable lists those lines in a warning where Back is the default and the Escape
 * button. confirm_invoice shows the entry count, hours, rate, total and file name, with Create
 * Invoice and Back. Both prompts go through ui::Prompts::message and compare the button index it
 * returns.
 */
#include "workspace/ui/invoice_preview.h"

#include "invoicing/invoice_dates.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/money_format.h"
#include "invoicing/win_ansi.h"
#include "ui/prompts.h"

namespace qv::invoice_preview {

namespace {

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// At most this many fields are named; the rest are counted.
constexpr int LISTED_FIELDS = 12;
// Long memos are shown by their start.
constexpr int SHOWN_CHARACTERS = 60;

// Adds nothing when every character is printable. For example, a 75-character memo is simplified
// (whitespace runs collapsed, ends trimmed) and cut to 60 UTF-16 units plus "…". If the 60th unit
// is a high surrogate, the cut moves back to 59 so the surrogate pair stays whole.
void check(QStringList& fields, const QString& name, const std::string& text) {
    const std::u32string unprintable = win_ansi::unprintable_characters(text);
    if (unprintable.empty()) {
        return;
    }
    QString shown = qs(text).simplified();
    if (shown.size() > SHOWN_CHARACTERS) {
        qsizetype cut = SHOWN_CHARACTERS;
        if (shown.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        shown = shown.left(cut) + QStringLiteral("\u2026");
    }
    QStringList characters;
    for (const char32_t c : unprintable) {
        // Each code point becomes its own string, so a character outside the BMP is shown whole.
        characters << QString::fromUcs4(&c, 1);
        // At most eight offending characters are named per field; any further ones are left out of
        // the line.
        if (characters.size() == 8) {
            break;
        }
    }
    fields << name + ": " + shown + " (" + characters.join(' ') + ")";
}

}  // namespace

QStringList unprintable_fields(const cases::CaseRecord& record, const std::string& heading,
                               const std::vector<invoicing::EligibleEntry>& entries) {
    QStringList fields;
    // The heading is split into letterhead lines, and each line is checked on its own.
    for (const auto& line : invoice_letterhead::parse_letterhead(std::string_view(heading)).lines) {
        check(fields, "Letterhead", line.text);
    }
    // An absent optional field is checked as an empty string, which adds no line.
    check(fields, "Client Name", record.client_name.value_or(""));
    check(fields, "Attorney", record.attorney_name.value_or(""));
    check(fields, "Law Firm", record.law_firm_name.value_or(""));
    check(fields, "Case Name", record.name);
    check(fields, "Docket Number", record.docket_number.value_or(""));
    for (const auto& entry : entries) {
        // The field is named by the entry's printed date, so two entries on the same day give
        // lines with the same name.
        check(fields, "Memo of the entry of " + qs(invoicing::printed_date(entry.date)),
              entry.memo.value_or(""));
    }
    return fields;
}

bool accept_unprintable(ui::Prompts& prompts, QWidget* parent, const QStringList& fields) {
    // With 15 fields, the first 12 are listed, followed by "and 3 more".
    QStringList listed = fields.mid(0, LISTED_FIELDS);
    if (fields.size() > LISTED_FIELDS) {
        listed << "and " + QString::number(fields.size() - LISTED_FIELDS) + " more";
    }
    ui::MessageSpec spec;
    spec.icon = ui::MessageIcon::Warning;
    spec.title = "Characters the Invoice Cannot Print";
    spec.text =
        "The invoice PDF uses the standard PDF fonts, which cannot print some characters in these "
        "names or memos. Each character in brackets will print as \"?\" on the invoice, which cannot "
        "be changed once created.";
    spec.informative_text = listed.join('\n') +
                            "\n\nChoose Back to stop and edit them first, or Continue to create the "
                            "invoice with \"?\" in their place.";
    spec.buttons = {"Continue", "Back"};
    // Enter and Esc both choose Back (index 1), so the function returns true only for an explicit
    // Continue.
    spec.default_button = 1;
    spec.escape_button = 1;
    return prompts.message(parent, spec) == 0;
}

int confirm_invoice(ui::Prompts& prompts, QWidget* parent, const cases::CaseRecord& record,
                    const invoicing::InvoiceTotals& totals, const Decimal& rate,
                    const std::string& file_name) {
    ui::MessageSpec spec;
    spec.icon = ui::MessageIcon::Question;
    spec.title = "Confirm Invoice";
    spec.text = "Create this invoice for \"" + qs(record.name) +
                "\"? An invoice is permanent: once created it cannot be changed or voided, and its time "
                "entries are marked invoiced.";
    spec.informative_text = "Time entries: " + QString::number(static_cast<qulonglong>(totals.entry_count)) +
                            "\nTotal hours: " + qs(money_format::format_hours(totals.hours)) +
                            "\nHourly rate: " + qs(money_format::format_money(rate)) +
                            "\nTotal amount: " + qs(money_format::format_money(totals.subtotal)) +
                            "\nFile name: " + qs(file_name);
    spec.buttons = {"Create Invoice", "Back"};
    spec.default_button = CREATE;
    spec.escape_button = BACK;
    const int answer = prompts.message(parent, spec);
    // Any answer other than CREATE is reported as BACK.
    return answer == CREATE ? CREATE : BACK;
}

}  // namespace qv::invoice_preview
