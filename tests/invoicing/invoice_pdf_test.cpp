// The invoice PDF as a reader sees it: poppler's tools read the files the generator writes.
#include "invoicing/invoice_pdf.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "common/errors.h"
#include "invoicing/invoice_letterhead.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::invoicing;
using qv::Decimal;

namespace {

// Page geometry in points for US letter, 612 by 792. The frame has 0.55 inch margins on the left,
// right and top and 0.65 inch at the bottom: FRAME_RIGHT = 612 - 39.6 = 572.4 and FRAME_BOTTOM =
// 792 - 46.8 = 745.2. TOLERANCE allows for rounding in the boxes the tools report.
constexpr double PAGE_HEIGHT = 792;
constexpr double FRAME_LEFT = 0.55 * 72;
constexpr double FRAME_RIGHT = 612 - 0.55 * 72;
constexpr double FRAME_TOP = 0.55 * 72;  // from the top edge, as poppler measures
constexpr double FRAME_BOTTOM = PAGE_HEIGHT - 0.65 * 72;
constexpr double TOLERANCE = 0.5;

// Runs a tool and returns its standard output. A timeout after 60 seconds, a crash or a non-zero
// exit records a test failure with stderr and returns an empty string, so the caller's later
// checks fail too.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Page 0 reads the whole document; a positive page limits pdftotext to that page with -f and -l.
// -layout keeps a row's columns on one text line so header words can be matched in order, and "-"
// sends the text to stdout.
QString text_of(const fs::path& pdf, int page = 0) {
    QStringList arguments{"-layout", "-enc", "UTF-8"};
    if (page > 0) {
        arguments << "-f" << QString::number(page) << "-l" << QString::number(page);
    }
    arguments << QString::fromStdString(pdf.string()) << "-";
    return run("pdftotext", arguments);
}

int page_count(const fs::path& pdf) {
    const QString info = run("pdfinfo", {QString::fromStdString(pdf.string())});
    // Returns 0 when the output has no Pages field, for example after a failed run.
    const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

struct Word {
    double x_min, y_min, x_max, y_max;
    QString text;
    int page;
};

// Every word with its box, in points from the top left corner of its page.
std::vector<Word> words_of(const fs::path& pdf) {
    // -bbox output has one word element per word. The regex matches either a page opening, which
    // advances the counter, or a word with its four coordinates, so each word gets a one-based
    // page number.
    const QString html = run("pdftotext", {"-bbox", QString::fromStdString(pdf.string()), "-"});
    std::vector<Word> words;
    int page = 0;
    static const QRegularExpression token(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
        "yMax=\"([\\d.]+)\">([^<]*)</word>");
    auto it = token.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), m.captured(5), page});
    }
    return words;
}

// Words below the frame bottom are footer text, so the layout checks skip them.
bool is_footer(const Word& word) {
    return word.y_min > FRAME_BOTTOM;
}

class InvoicePdfTest : public ::testing::Test {
protected:
    // The letterhead combines a non-ASCII first line, a blank line and an underlined,
    // right-aligned line with an em dash. The client name contains an ampersand and angle
    // brackets, so the text checks cover encoding and escaping in several parts of the page.
    InvoicePdfTest() {
        invoice.invoice_number = "INV-2026-0007";
        invoice.created_date = "2026-03-14";
        qv::invoice_letterhead::Letterhead letterhead = qv::invoice_letterhead::default_invoice_letterhead();
        letterhead.lines[0].text = "Ärzte & Partner";
        letterhead.lines.push_back(qv::invoice_letterhead::legacy_line(""));
        letterhead.lines.push_back(
            qv::invoice_letterhead::legacy_line("Main Street 1 \xE2\x80\x94 Springfield"));
        letterhead.lines.back().underline = true;
        letterhead.lines.back().alignment = "right";
        invoice.invoice_heading = qv::invoice_letterhead::serialize_letterhead(letterhead);
        invoice.subtotal = Decimal::from_text("1234.50");
        invoice.tax = Decimal::from_text("0.00");
        invoice.total = invoice.subtotal;
        invoice.application_version = "v5.0";
        record.id = 3;
        record.name = "Smith v. Jones";
        record.client_name = "Smith & <Co>";
        record.attorney_name = "Alex Attorney";
        record.docket_number = "CV-2026-118";
    }

    InvoiceItem item(const std::string& memo, const std::string& hours = "0.5",
                     const std::string& rate = "1234.5", const std::string& amount = "617.25") {
        InvoiceItem i;
        i.time_entry_id = 1;
        i.service_date = "03-01-2026";
        i.service_type = "Phone Call";
        i.memo = memo;
        // quantize(-2) gives each value two decimal places; the defaults give 0.5 hours at 1234.5,
        // an amount of 617.25.
        i.hours = Decimal::from_text(hours).quantize(-2);
        i.rate_snapshot = Decimal::from_text(rate).quantize(-2);
        i.amount_snapshot = Decimal::from_text(amount).quantize(-2);
        return i;
    }

    fs::path write(const std::vector<InvoiceItem>& items, const std::string& name = "invoice.pdf") {
        const fs::path path = dir.path() / name;
        // Writes into the fixture's temporary directory; passing a name lets a test write several
        // files.
        generate_invoice_pdf(path, invoice, record, items);
        return path;
    }

    qv::testing::TempDir dir;
    InvoiceDocument invoice;
    qv::cases::CaseRecord record;
};

}  // namespace

TEST_F(InvoicePdfTest, ReadsAsAnInvoiceWithStandardFonts) {
    // The arrow in the first memo is expected to come out as "?" in the extracted text. The second
    // item has an empty memo and a zero rate.
    const fs::path pdf =
        write({item("Call about the lease \xE2\x86\x92 next steps"), item("", "1.25", "0", "0")});
    const QString info = run("pdfinfo", {QString::fromStdString(pdf.string())});
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+INV-2026-0007\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)")))
        << info.toStdString();

    // pdffonts prints two header lines and then one row per font. Every font must be Type 1, and
    // the three "no" columns mean not embedded, not subset and no Unicode map.
    const QString fonts = run("pdffonts", {QString::fromStdString(pdf.string())});
    const QStringList lines = fonts.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    QStringList names;
    for (const QString& line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(' ');
        names << columns.first();
        EXPECT_TRUE(line.contains(" Type 1 ")) << line.toStdString();
        EXPECT_TRUE(line.contains(QRegularExpression("\\bno\\s+no\\s+no\\b")))
            << "embedded: " << line.toStdString();
    }
    names.sort();
    // With the default styling, only regular and bold Helvetica are used.
    EXPECT_EQ(names, (QStringList{"Helvetica", "Helvetica-Bold"}));

    const QString text = text_of(pdf);
    // Letterhead, case fields, the item date converted to year first, money with a dollar sign and
    // thousands separators, the totals and the footer must all appear in the extracted text.
    for (const char* expected : {"Ärzte & Partner",
                                 "Invoice",
                                 "Main Street 1 — Springfield",
                                 "Invoice INV-2026-0007",
                                 "Invoice Date: 2026-03-14",
                                 "Client Name",
                                 "Smith & <Co>",
                                 "Attorney",
                                 "Alex Attorney",
                                 "Law Firm",
                                 "Case Name",
                                 "Smith v. Jones",
                                 "Docket Number",
                                 "CV-2026-118",
                                 "Date",
                                 "Type",
                                 "Memo",
                                 "Hours",
                                 "Rate",
                                 "Amount",
                                 "2026-03-01",
                                 "Phone Call",
                                 "Call about the lease ? next steps",
                                 "0.50",
                                 "$1,234.50",
                                 "$617.25",
                                 "1.25",
                                 "$0.00",
                                 "Subtotal",
                                 "Tax",
                                 "Grand Total",
                                 "Generated by Quorvane - v5.0",
                                 "Page 1"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains("03-01-2026")) << "an item date in the stored month-first form";
    EXPECT_EQ(page_count(pdf), 1);
}

TEST_F(InvoicePdfTest, StylesLetterheadLinesWithTheirFonts) {
    qv::invoice_letterhead::Letterhead letterhead = qv::invoice_letterhead::default_invoice_letterhead();
    letterhead.lines[0].italic = true;  // bold and italic
    letterhead.lines[1].italic = true;  // italic only
    invoice.invoice_heading = qv::invoice_letterhead::serialize_letterhead(letterhead);
    // With an empty version, the footer keeps the generator text but drops the separating dash.
    invoice.application_version.clear();
    const fs::path pdf = write({item("memo")});
    const QString fonts = run("pdffonts", {QString::fromStdString(pdf.string())});
    // "Helvetica " with a trailing space matches only the regular face, not the Bold or Oblique
    // names.
    for (const char* name : {"Helvetica-BoldOblique", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica "}) {
        EXPECT_TRUE(fonts.contains(name)) << name << "\n" << fonts.toStdString();
    }
    const QString text = text_of(pdf);
    EXPECT_TRUE(text.contains("Generated by Quorvane")) << text.toStdString();
    EXPECT_FALSE(text.contains("Generated by Quorvane -")) << text.toStdString();
}

TEST_F(InvoicePdfTest, RepeatsTheItemHeaderOnEveryPageOfALongInvoice) {
    std::vector<InvoiceItem> items;
    // 150 items are enough to spread the table over more than two pages.
    for (int i = 1; i <= 150; ++i) {
        items.push_back(item("Item " + std::to_string(i) + ": reviewed correspondence and drafted a reply"));
    }
    const fs::path pdf = write(items);
    const int pages = page_count(pdf);
    ASSERT_GT(pages, 2);
    int grand_totals = 0;
    int last_item_page = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = text_of(pdf, page);
        // Every page the item table runs on starts with its header row.
        if (text.contains("Item ")) {
            EXPECT_TRUE(text.contains(QRegularExpression("Date\\s+Type\\s+Memo\\s+Hours\\s+Rate\\s+Amount")))
                << "page " << page;
        }
        if (text.contains("Item 150:")) {
            last_item_page = page;
        }
        // Each page's text must end with its own one-based page number.
        EXPECT_TRUE(text.contains(QRegularExpression("Page " + QString::number(page) + "\\s*$")))
            << "page " << page;
        grand_totals += static_cast<int>(text.count("Grand Total"));
        if (page == pages) {
            EXPECT_TRUE(text.contains("Grand Total"));
        }
    }
    // The last item falls on the last page or the one before it, and "Grand Total" appears exactly
    // once, on the last page.
    EXPECT_GE(last_item_page, pages - 1);
    EXPECT_EQ(grand_totals, 1);
    // On every page, each word outside the footer stays vertically inside the frame.
    for (const Word& word : words_of(pdf)) {
        if (!is_footer(word)) {
            EXPECT_GE(word.y_min, FRAME_TOP - TOLERANCE) << word.text.toStdString() << " page " << word.page;
            EXPECT_LE(word.y_max, FRAME_BOTTOM + TOLERANCE)
                << word.text.toStdString() << " page " << word.page;
        }
    }
}

TEST_F(InvoicePdfTest, KeepsLongUnbrokenMemosAndLargeFiguresInsideTheirColumns) {
    // Memo column: the item table (7.2 in) is centred in the 7.4 in frame; Date and Type come first.
    const double memo_left = FRAME_LEFT + 0.1 * 72 + (0.85 + 0.95) * 72;
    // In inches the widths are Date 0.85, Type 0.95, Memo 3.05, Hours 0.55, Rate 0.85 and Amount
    // 0.95. This gives memo_left = 39.6 + 7.2 + 129.6 = 176.4, memo_right = 396.0 and amount_left
    // = 496.8.
    const double memo_right = memo_left + 3.05 * 72;
    const double amount_left = memo_right + (0.55 + 0.85) * 72;
    struct Case {
        std::string memo;
        int minimum_pages;
    };
    // 2000 unbroken Ms must be wrapped inside the memo column.
    const std::vector<Case> cases = {
        {std::string(2000, 'M'), 1},
        {std::string(100000, 'W'), 3},  // taller than a page: the row continues on the next pages
    };
    for (const Case& c : cases) {
        // A billion at a billion rate produces the widest figures. The second item checks that
        // output continues after the long row.
        const fs::path pdf = write({item(c.memo, "1", "1000000000", "1000000000"), item("after")});
        EXPECT_GE(page_count(pdf), c.minimum_pages);
        std::size_t memo_characters = 0;
        bool saw_amount = false;
        for (const Word& word : words_of(pdf)) {
            if (is_footer(word)) {
                continue;
            }
            EXPECT_GE(word.x_min, FRAME_LEFT - TOLERANCE) << word.text.toStdString();
            EXPECT_LE(word.x_max, FRAME_RIGHT + TOLERANCE) << word.text.toStdString();
            EXPECT_GE(word.y_min, FRAME_TOP - TOLERANCE) << word.text.toStdString();
            EXPECT_LE(word.y_max, FRAME_BOTTOM + TOLERANCE) << word.text.toStdString();
            // A word made only of the memo's letter is memo text. Counting its characters shows
            // none of the memo was lost, and each such word must lie within the column less 6
            // points of padding on each side.
            if (word.text.count(QChar(c.memo.front())) == word.text.size()) {
                memo_characters += static_cast<std::size_t>(word.text.size());
                EXPECT_GE(word.x_min, memo_left + 6 - TOLERANCE);
                EXPECT_LE(word.x_max, memo_right - 6 + TOLERANCE);
            }
            // The same figure also appears in the rate column. Only the copy right of amount_left
            // is the amount cell, and it must end 6 points before that column's edge.
            if (word.text == "$1,000,000,000.00" && word.x_min > amount_left) {
                saw_amount = true;
                EXPECT_LE(word.x_max, amount_left + 0.95 * 72 - 6 + TOLERANCE);
            }
        }
        EXPECT_EQ(memo_characters, c.memo.size());
        EXPECT_TRUE(saw_amount);
        EXPECT_TRUE(text_of(pdf).contains("after"));
    }
}

TEST_F(InvoicePdfTest, ReplacesTheFileAndReportsUnwritablePaths) {
    // Writing to an existing file under a non-ASCII name must replace it with a PDF, recognisable
    // by its %PDF- header.
    const fs::path path = dir.path() / "Rechnung für Ärzte.pdf";
    qv::testing::write_file(path, "old content");
    generate_invoice_pdf(path, invoice, record, {item("memo")});
    EXPECT_EQ(qv::testing::read_file(path).substr(0, 5), "%PDF-");
    // A missing parent folder gives a FileError. An unsupported letterhead version gives a
    // ValidationError, raised before any file is created.
    EXPECT_THROW(generate_invoice_pdf(dir.path() / "missing" / "x.pdf", invoice, record, {item("memo")}),
                 qv::FileError);
    invoice.invoice_heading = R"({"version": 9, "lines": []})";
    EXPECT_THROW(generate_invoice_pdf(dir.path() / "bad.pdf", invoice, record, {item("memo")}),
                 qv::ValidationError);
    EXPECT_FALSE(fs::exists(dir.path() / "bad.pdf"));
}
