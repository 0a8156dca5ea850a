/*
 * Lays out an invoice's PDF from its InvoiceDocument, case record and items, and writes the bytes
 * to disk. render_invoice_pdf parses the stored letterhead snapshot and builds a flow of
 * letterhead paragraphs, number and date lines, spacers and three tables (details, items, totals).
 * It hands that flow, the page margins and a per-page footer callback to pdf_layout's render. Each
 * text style starts from body() and changes only some fields. write_file_bytes writes, flushes,
 * syncs and closes, and removes the file if any step failed.
 */
#include "invoicing/invoice_pdf.h"

#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/errors.h"
#include "invoicing/invoice_dates.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/money_format.h"
#include "invoicing/pdf_layout.h"

namespace qv::invoicing {

namespace {

using namespace pdf_layout;

// NAVY colours the letterhead text, the item header row and the rules; GRID and ZEBRA serve the
// item table; FOOTER colours the footer text.
const Color NAVY = Color::hex("#1f3a5f");
const Color GRID = Color::hex("#b8c2cc");
const Color ZEBRA = Color::hex("#f4f7fa");
const Color FOOTER = Color::hex("#5f6368");

TextStyle body() {
    return TextStyle{};  // Helvetica 10 pt, leading 12, 6 pt before
}

TextStyle small() {
    TextStyle style = body();
    style.size = 9;
    style.leading = 12;
    return style;
}

TextStyle small_bold() {
    TextStyle style = small();
    style.face = Face::Bold;
    return style;
}

// Right-aligned 9 pt, used for the invoice number and date lines.
TextStyle right() {
    TextStyle style = small();
    style.align = Align::Right;
    return style;
}

// Starts from body(), so leading and spacing before stay as they are there; only size, face and
// alignment change.
TextStyle plain(double size, Face face = Face::Helvetica, Align align = Align::Left) {
    TextStyle style = body();
    style.size = size;
    style.face = face;
    style.align = align;
    return style;
}

// Bold with italic gives BoldOblique; neither gives plain Helvetica.
Face letterhead_face(const invoice_letterhead::LetterheadLine& line) {
    if (line.bold && line.italic)
        return Face::BoldOblique;
    if (line.bold)
        return Face::Bold;
    if (line.italic)
        return Face::Oblique;
    return Face::Helvetica;
}

// Any other name gives Center; a validated letterhead holds only the three names.
Align alignment(const std::string& name) {
    if (name == "left")
        return Align::Left;
    if (name == "right")
        return Align::Right;
    return Align::Center;
}

Paragraph letterhead_paragraph(const invoice_letterhead::LetterheadLine& line) {
    TextStyle style = body();
    style.face = letterhead_face(line);
    style.size = line.font_size;
    // Leading is the larger of 118% of the size and size plus 2: 16 pt gives 18.88, while 8 pt
    // gives 10.
    style.leading = std::max(line.font_size * 1.18, line.font_size + 2);
    style.align = alignment(line.alignment);
    style.color = NAVY;
    style.space_after = line.spacing_after;
    style.underline = line.underline;
    // An empty line keeps its height: the layout gives an empty paragraph one line.
    return Paragraph{line.text, style};
}

Table details_table(const cases::CaseRecord& record) {
    Table table;
    table.style.column_widths = {inches(1.25), inches(6.0)};
    table.style.valign = VAlign::Top;
    table.style.padding_bottom = 5;
    table.style.line_below_last_row = Rule{0.75, NAVY};
    const auto add = [&](const char* label, const std::string& value) {
        table.rows.push_back({Cell{label, small_bold(), true}, Cell{value, small(), true}});
    };
    // A missing optional field still prints its row, with an empty value cell.
    add("Client Name", record.client_name.value_or(""));
    add("Attorney", record.attorney_name.value_or(""));
    add("Law Firm", record.law_firm_name.value_or(""));
    add("Case Name", record.name);
    add("Docket Number", record.docket_number.value_or(""));
    return table;
}

Table item_table(const std::vector<InvoiceItem>& items) {
    Table table;
    TableStyle& style = table.style;
    // The widths add up to 7.2 inches, inside the 7.4 inches between the 0.55-inch side margins of
    // a Letter page.
    style.column_widths = {inches(0.85), inches(0.95), inches(3.05),
                           inches(0.55), inches(0.85), inches(0.95)};
    style.valign = VAlign::Top;
    style.padding_top = 5;
    style.padding_bottom = 5;
    style.grid = Rule{0.35, GRID};
    // The first row is styled as the header; body rows alternate between the two backgrounds.
    style.header_rows = 1;
    style.header_background = NAVY;
    style.body_backgrounds = {WHITE, ZEBRA};
    TextStyle header = plain(8.5, Face::Bold);
    header.color = WHITE;
    std::vector<Cell> header_row;
    for (const char* title : {"Date", "Type", "Memo", "Hours", "Rate", "Amount"}) {
        header_row.push_back(Cell{title, header, false});
    }
    table.rows.push_back(std::move(header_row));
    const TextStyle figure = plain(8.5, Face::Helvetica, Align::Right);
    for (const InvoiceItem& item : items) {
        // Dates print through printed_date and an absent memo prints empty; hours, rate and amount
        // use the right-aligned figure style.
        table.rows.push_back({
            Cell{printed_date(item.service_date), small(), true},
            Cell{item.service_type, small(), true},
            Cell{item.memo.value_or(""), small(), true},
            Cell{money_format::format_hours(item.hours), figure, false},
            Cell{money_format::format_money(item.rate_snapshot), figure, false},
            Cell{money_format::format_money(item.amount_snapshot), figure, false},
        });
    }
    return table;
}

Table totals_table(const InvoiceDocument& invoice) {
    Table table;
    table.style.column_widths = {inches(1.35), inches(1.1)};
    // Placed against the right margin, with a rule above the last row that sets the grand total
    // apart.
    table.style.placement = Align::Right;
    table.style.padding_top = 5;
    table.style.padding_bottom = 5;
    table.style.line_above_last_row = Rule{1.0, NAVY};
    const TextStyle label = plain(10);
    const TextStyle amount = plain(10, Face::Helvetica, Align::Right);
    const TextStyle grand_label = plain(10, Face::Bold);
    const TextStyle grand_amount = plain(10, Face::Bold, Align::Right);
    table.rows.push_back(
        {Cell{"Subtotal", label}, Cell{money_format::format_money(invoice.subtotal), amount}});
    table.rows.push_back({Cell{"Tax", label}, Cell{money_format::format_money(invoice.tax), amount}});
    table.rows.push_back(
        {Cell{"Grand Total", grand_label}, Cell{money_format::format_money(invoice.total), grand_amount}});
    return table;
}

void draw_footer(PageCanvas& canvas, int page_number, const std::string& application_version) {
    std::string left = "Generated by Quorvane";
    if (!application_version.empty()) {
        left += " - " + application_version;
    }
    const double baseline = inches(0.42);
    canvas.draw_text(inches(0.65), baseline, left, Face::Helvetica, 8, FOOTER);
    const std::string page = "Page " + std::to_string(page_number);
    // The text's measured width is subtracted, so the page number ends at 7.85 inches however many
    // digits it has.
    canvas.draw_text(inches(7.85) - canvas.text_width(page, Face::Helvetica, 8), baseline, page,
                     Face::Helvetica, 8, FOOTER);
}

}  // namespace

std::string render_invoice_pdf(const InvoiceDocument& invoice, const cases::CaseRecord& case_record,
                               const std::vector<InvoiceItem>& items) {
    // Parsed from the invoice's own stored heading. A snapshot that fails validation throws
    // ValidationError before any layout.
    const invoice_letterhead::Letterhead letterhead =
        invoice_letterhead::parse_letterhead(std::string_view(invoice.invoice_heading));
    std::vector<Flowable> content;
    for (const auto& line : letterhead.lines) {
        content.emplace_back(letterhead_paragraph(line));
    }
    content.emplace_back(Spacer{inches(0.08)});
    content.emplace_back(Paragraph{"Invoice " + invoice.invoice_number, right()});
    content.emplace_back(Paragraph{"Invoice Date: " + printed_date(invoice.created_date), right()});
    content.emplace_back(Spacer{inches(0.18)});
    content.emplace_back(details_table(case_record));
    content.emplace_back(Spacer{inches(0.22)});
    content.emplace_back(item_table(items));
    content.emplace_back(Spacer{inches(0.2)});
    content.emplace_back(totals_table(invoice));

    PageSetup page;
    page.margin_left = page.margin_right = page.margin_top = inches(0.55);
    page.margin_bottom = inches(0.65);
    // Copied into a local that the callback captures by reference; the callback is only used
    // during the render call.
    const std::string version = invoice.application_version;
    return render(page, DocumentInfo{invoice.invoice_number, "Quorvane"}, content,
                  [&version](PageCanvas& canvas, int number) { draw_footer(canvas, number, version); });
}

void generate_invoice_pdf(const std::filesystem::path& path, const InvoiceDocument& invoice,
                          const cases::CaseRecord& case_record, const std::vector<InvoiceItem>& items) {
    // Rendering finishes before the file is opened, so a letterhead or layout failure leaves any
    // file at the path untouched.
    write_file_bytes(path, render_invoice_pdf(invoice, case_record, items));
}

void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
#ifdef _WIN32
    // _wfopen takes the wide path, which lets non-ASCII names open on Windows.
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    if (file == nullptr) {
        throw FileError("The invoice PDF could not be written.");
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Each call is made before its result is combined with ok, so flush, sync and close all run
    // even after an earlier failure, and the handle is closed on every path.
    ok = std::fflush(file) == 0 && ok;
#ifdef _WIN32
    ok = _commit(_fileno(file)) == 0 && ok;
#else
    ok = ::fsync(fileno(file)) == 0 && ok;
#endif
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::error_code ignored;
        // Errors from the removal are ignored, so the FileError below is what the caller receives.
        std::filesystem::remove(path, ignored);
        throw FileError("The invoice PDF could not be written.");
    }
}

}  // namespace qv::invoicing
