/*
 * Produces the LEDES 1998B text of one stored invoice. build_ledes_1998b first reads the invoice
 * with its case, checks the identifiers, reads and validates every item, and compares the stored
 * total with the item sum. Only then does it write the format line, the header line and one line
 * per item. Text values pass through a FieldFitter, which applies fit_text_field and records, in
 * the returned file, each field whose text changed. Values repeated on every line are computed and
 * fitted once in InvoiceValues and then copied into each item line.
 */
#include "exports/ledes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "common/database.h"
#include "common/errors.h"
#include "common/iso8601.h"
#include "exports/export_settings.h"
#include "records/workflow_validation.h"

namespace qv::ledes {

namespace {

namespace wv = workflow_validation;

// Where the user can set each missing identifier; quoted in require_identifiers' message.
constexpr const char* SETTINGS_PLACE = "Tools > E-Billing Settings";
constexpr const char* CASE_PLACE = "the case workspace's Billing tab, \"E-Billing IDs…\"";

// The invoice row joined with its case. total is kept as the raw stored input and is only checked
// in build_ledes_1998b.
struct Invoice {
    std::string number;
    std::string created_date;
    wv::NumericInput total;
    long long case_id = 0;
    std::string case_name;
    std::string client_id;
    std::string client_matter_id;
};

// One invoice item whose stored values passed their checks. The date is already compact.
struct Item {
    std::string date;  // YYYYMMDD
    std::string service_type;
    std::string memo;
    Decimal hours;
    Decimal rate;
    Decimal amount;
    std::string task_code;
    std::string activity_code;
};

std::string text_or_empty(const SQLite::Column& column) {
    return db::optional_text(column).value_or(std::string());
}

// Every hours and money field in the file goes through this, so each carries exactly two decimal
// places.
std::string two_decimals(const Decimal& value) {
    return value.quantize(-2).to_string();
}

// "MM-dd-yyyy" as YYYYMMDD; empty when it is not a real date in that form.
std::string entry_date_compact(const std::string& stored) {
    // Anything but two digits, dash, two digits, dash, four digits is refused here, so std::stoi
    // below only ever sees digits.
    if (stored.size() != 10 || stored[2] != '-' || stored[5] != '-') {
        return {};
    }
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u}) {
        if (stored[i] < '0' || stored[i] > '9') {
            return {};
        }
    }
    const int month = std::stoi(stored.substr(0, 2));
    const int day = std::stoi(stored.substr(3, 2));
    const int year = std::stoi(stored.substr(6, 4));
    // Catches text of the right shape that is not a calendar date, such as month 13 or day 31 of a
    // 30-day month.
    if (!iso8601::is_valid_date(year, month, day)) {
        return {};
    }
    // Takes the year from positions 6 to 9, the month from 0 and 1, and the day from 3 and 4. The
    // fixed width keeps the result sortable as text.
    return stored.substr(6, 4) + stored.substr(0, 2) + stored.substr(3, 2);
}

Invoice read_invoice(SQLite::Database& db, long long invoice_id) {
    // Because of the inner join, an invoice whose case row is gone is also reported as no longer
    // existing.
    SQLite::Statement query(
        db,
        "SELECT i.invoice_number, i.created_date, i.total, i.case_id, c.name, c.client_id, "
        "c.client_matter_id FROM invoices i JOIN cases c ON c.id = i.case_id WHERE i.id = ?");
    query.bind(1, static_cast<std::int64_t>(invoice_id));
    if (!query.executeStep()) {
        throw NotFoundError("The invoice no longer exists.");
    }
    Invoice invoice;
    invoice.number = text_or_empty(query.getColumn(0));
    invoice.created_date = text_or_empty(query.getColumn(1));
    invoice.total = wv::stored_numeric_input(query.getColumn(2));
    invoice.case_id = query.getColumn(3).getInt64();
    invoice.case_name = text_or_empty(query.getColumn(4));
    invoice.client_id = text_or_empty(query.getColumn(5));
    invoice.client_matter_id = text_or_empty(query.getColumn(6));
    return invoice;
}

std::vector<Item> read_items(SQLite::Database& db, long long invoice_id, const std::string& number) {
    SQLite::Statement query(db,
                            "SELECT service_date, service_type, memo, hours, rate_snapshot, amount_snapshot, "
                            "task_code, activity_code FROM invoice_items WHERE invoice_id = ? ORDER BY id");
    query.bind(1, static_cast<std::int64_t>(invoice_id));
    std::vector<Item> items;
    while (query.executeStep()) {
        Item item;
        // Line numbers start at 1 and follow the item ids, matching the LINE_ITEM_NUMBER each line
        // will carry in the file.
        const std::size_t line = items.size() + 1;
        const std::string refused =
            "Invoice " + number + " cannot be exported: line item " + std::to_string(line) + " has ";
        item.date = entry_date_compact(text_or_empty(query.getColumn(0)));
        if (item.date.empty()) {
            throw ValidationError(refused + "a service date that cannot be read.");
        }
        item.service_type = text_or_empty(query.getColumn(1));
        item.memo = text_or_empty(query.getColumn(2));
        // A failed check on hours, rate or amount is rethrown with a prefix naming the invoice and
        // line, followed by the check's own message.
        try {
            item.hours = wv::validated_billable_hours_decimal(wv::stored_numeric_input(query.getColumn(3)),
                                                              "Snapshot hours");
            item.rate =
                *wv::validated_currency(wv::stored_numeric_input(query.getColumn(4)), false, "Snapshot rate");
            item.amount = *wv::validated_currency(wv::stored_numeric_input(query.getColumn(5)), false,
                                                  "Snapshot amount");
        } catch (const ValidationError& e) {
            throw ValidationError(refused + "an invalid stored value. " + e.what());
        }
        item.task_code = text_or_empty(query.getColumn(6));
        item.activity_code = text_or_empty(query.getColumn(7));
        items.push_back(std::move(item));
    }
    return items;
}

// Every missing identifier in one message, each with the place to set it.
void require_identifiers(const Invoice& invoice, const export_settings::ExportSettings& settings) {
    // Collects every gap instead of throwing at the first, so the user can fix all of them at
    // once. The client matter ID is not required.
    std::vector<std::string> missing;
    const auto need = [&missing](const std::string& value, const std::string& what) {
        if (value.empty()) {
            missing.push_back(what);
        }
    };
    need(settings.law_firm_id, std::string("Law firm ID: set it in ") + SETTINGS_PLACE + ".");
    need(invoice.client_id, "Client ID of case '" + invoice.case_name + "': set it in " + CASE_PLACE + ".");
    need(settings.timekeeper_id, std::string("Timekeeper ID: set it in ") + SETTINGS_PLACE + ".");
    need(settings.timekeeper_name, std::string("Timekeeper name: set it in ") + SETTINGS_PLACE + ".");
    need(settings.timekeeper_classification,
         std::string("Timekeeper classification: set it in ") + SETTINGS_PLACE + ".");
    if (missing.empty()) {
        return;
    }
    std::string message = "The LEDES file was not written. It needs these identifiers:";
    for (const std::string& line : missing) {
        message += "\n- " + line;
    }
    throw ValidationError(message);
}

}  // namespace

// Bytes are examined one at a time, so bytes of 0x80 and above, including multi-byte UTF-8
// characters, are copied unchanged. For "a|b\r\nc" the result is "a/b c" and changed is true. Text
// with none of these characters comes back as an exact copy with changed false.
std::string fit_text_field(std::string_view text, bool& changed) {
    changed = false;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '|') {
            out += '/';
        } else if (c == '[') {
            out += '(';
        } else if (c == ']') {
            out += ')';
        } else if (byte < 0x20 || byte == 0x7F) {
            // A CR LF pair is one line break, so it becomes one blank.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += ' ';
        } else {
            // The continue skips setting the flag, so only a replaced character marks the text as
            // changed.
            out += c;
            continue;
        }
        changed = true;
    }
    return out;
}

namespace {

// The items' total and the span of their dates.
struct ItemSummary {
    Decimal total;
    std::string start;
    std::string end;
};

// Reads items.front(), so it needs at least one item; build_ledes_1998b rejects an empty list
// before calling it.
ItemSummary summary_of(const std::vector<Item>& items) {
    ItemSummary summary{Decimal(0).quantize(-2), items.front().date, items.front().date};
    for (const Item& item : items) {
        summary.total += item.amount;
        // Compact dates of equal width sort as text in date order, so the string minimum and
        // maximum give the earliest and latest dates.
        summary.start = std::min(summary.start, item.date);
        summary.end = std::max(summary.end, item.date);
    }
    // The total comes from the item amounts, not from the stored invoice total.
    summary.total = summary.total.quantize(-2);
    return summary;
}

// Every value goes through the same fitting, so no field can carry a separator; only text that
// had something replaced is reported, by its field name and, on an item's line, its number.
class FieldFitter {
public:
    explicit FieldFitter(std::vector<std::string>& replaced) : replaced_(replaced) {}
    // 0 means invoice level. The line is set before each item's fields so that reports name the
    // right line.
    void set_line(std::size_t line_number) { line_number_ = line_number; }
    std::string operator()(std::string_view name, std::string_view value) {
        bool changed = false;
        std::string fitted = fit_text_field(value, changed);
        if (changed) {
            // A memo with "|" on the third item adds "LINE_ITEM_DESCRIPTION of line item 3". A
            // changed invoice number, reported while the line is 0, adds just "INVOICE_NUMBER".
            replaced_.push_back(line_number_ == 0 ? std::string(name)
                                                  : std::string(name) + " of line item " +
                                                        std::to_string(line_number_));
        }
        return fitted;
    }

private:
    // Refers to the caller's list (in build_ledes_1998b, the LedesFile's replaced_fields), so that
    // list must outlive the fitter.
    std::vector<std::string>& replaced_;
    std::size_t line_number_ = 0;
};

// The values every line repeats. Invoice-level texts are fitted once and reported once, not per line.
struct InvoiceValues {
    std::string date;
    std::string number;
    std::string client_id;
    std::string case_id;
    std::string total;
    std::string start;
    std::string end;
    std::string description;
    std::string law_firm_id;
    std::string timekeeper_id;
    std::string timekeeper_name;
    std::string classification;
    std::string matter_id;
};

// build_ledes_1998b calls this before any set_line, so the invoice-level fields are reported
// without a line number.
InvoiceValues invoice_values(const Invoice& invoice, const iso8601::Date& invoice_date,
                             const ItemSummary& summary, const export_settings::ExportSettings& settings,
                             FieldFitter& field) {
    const std::string date_text = iso8601::format_date(invoice_date);
    InvoiceValues values;
    // Cuts the year, month and day out of format_date's text by position, which relies on the
    // YYYY-MM-DD layout. The result is compact like the item dates.
    values.date = date_text.substr(0, 4) + date_text.substr(5, 2) + date_text.substr(8, 2);
    values.number = field("INVOICE_NUMBER", invoice.number);
    values.client_id = field("CLIENT_ID", invoice.client_id);
    values.description = field("INVOICE_DESCRIPTION", invoice.case_name);
    values.law_firm_id = field("LAW_FIRM_ID", settings.law_firm_id);
    values.timekeeper_id = field("TIMEKEEPER_ID", settings.timekeeper_id);
    values.timekeeper_name = field("TIMEKEEPER_NAME", settings.timekeeper_name);
    values.classification = field("TIMEKEEPER_CLASSIFICATION", settings.timekeeper_classification);
    values.matter_id = field("CLIENT_MATTER_ID", invoice.client_matter_id);
    // The internal case id fills LAW_FIRM_MATTER_ID. The id, total and dates are not passed
    // through the fitter.
    values.case_id = std::to_string(invoice.case_id);
    values.total = two_decimals(summary.total);
    values.start = summary.start;
    values.end = summary.end;
    return values;
}

void append_item_line(std::string& out, const InvoiceValues& invoice, const Item& item, std::size_t line_number,
                      FieldFitter& field) {
    // Set first, so the task code, activity code and description fitted below are reported under
    // this item's number.
    field.set_line(line_number);
    // Order must match FIELD_NAMES one for one. "F" fills EXP/FEE/INV_ADJ_TYPE, "0.00" fills the
    // adjustment amount, and the empty string fills the expense code. The description falls back
    // to the service type when the memo is empty.
    const std::string values[] = {
        invoice.date,
        invoice.number,
        invoice.client_id,
        invoice.case_id,
        invoice.total,
        invoice.start,
        invoice.end,
        invoice.description,
        std::to_string(line_number),
        "F",
        two_decimals(item.hours),
        "0.00",
        two_decimals(item.amount),
        item.date,
        field("LINE_ITEM_TASK_CODE", item.task_code),
        "",
        field("LINE_ITEM_ACTIVITY_CODE", item.activity_code),
        invoice.timekeeper_id,
        field("LINE_ITEM_DESCRIPTION", item.memo.empty() ? item.service_type : item.memo),
        invoice.law_firm_id,
        two_decimals(item.rate),
        invoice.timekeeper_name,
        invoice.classification,
        invoice.matter_id,
    };
    for (std::size_t i = 0; i < std::size(values); ++i) {
        out += values[i];
        // Each field but the last is followed by "|". The last gets the "[]" and CRLF that close a
        // line, in the same way as the header line.
        out += i + 1 < std::size(values) ? "|" : "[]\r\n";
    }
}

}  // namespace

LedesFile build_ledes_1998b(SQLite::Database& db, long long invoice_id,
                            const export_settings::ExportSettings& settings) {
    // Read first, so an unknown id fails with NotFoundError before any other check.
    const Invoice invoice = read_invoice(db, invoice_id);
    // Checked before the items are read, so missing settings are reported even when an item is
    // also bad.
    require_identifiers(invoice, settings);
    const std::vector<Item> items = read_items(db, invoice_id, invoice.number);
    if (items.empty()) {
        throw ValidationError("Invoice " + invoice.number + " has no line items to export.");
    }
    const auto invoice_date = iso8601::parse_date(invoice.created_date);
    if (!invoice_date) {
        throw ValidationError("Invoice " + invoice.number + " cannot be exported: its date cannot be read.");
    }

    LedesFile file;
    file.invoice_number = invoice.number;
    file.line_item_count = items.size();
    const ItemSummary summary = summary_of(items);
    file.invoice_total = summary.total;
    std::optional<Decimal> stored_total;
    // A stored total that fails its own currency check ends up with no value, so it is refused
    // with the same message as a total that differs from the item sum.
    try {
        stored_total = wv::validated_currency(invoice.total, false, "Invoice total");
    } catch (const ValidationError&) {
    }
    if (!stored_total || *stored_total != file.invoice_total) {
        throw ValidationError("Invoice " + invoice.number +
                              " cannot be exported: its stored total does not equal the sum of its items.");
    }

    // Output starts only after every check has passed, so a thrown error never leaves a partly
    // filled file behind.
    std::string& out = file.bytes;
    out += FORMAT_LINE;
    out += "\r\n";
    // The header line joins the field names exactly as item lines join their values.
    for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i) {
        out += FIELD_NAMES[i];
        out += i + 1 < FIELD_NAMES.size() ? "|" : "[]\r\n";
    }
    FieldFitter field(file.replaced_fields);
    const InvoiceValues values = invoice_values(invoice, *invoice_date, summary, settings, field);
    std::size_t line_number = 0;
    for (const Item& item : items) {
        // The pre-increment gives the first item number 1, in step with the numbering read_items
        // used in its messages.
        append_item_line(out, values, item, ++line_number, field);
    }
    return file;
}

std::string suggested_file_name(std::string_view invoice_number) {
    std::string name;
    for (const char c : invoice_number) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and the characters reserved in Windows file names become "_". Other bytes,
        // including non-ASCII ones, pass through.
        const bool unfit = byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        name += unfit ? '_' : c;
    }
    // For "A/B" the result is "A_B_LEDES1998B.txt"; an empty invoice number gives
    // "invoice_LEDES1998B.txt".
    return (name.empty() ? std::string("invoice") : name) + "_LEDES1998B.txt";
}

}  // namespace qv::ledes
