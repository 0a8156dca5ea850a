// Invoicing a case from the Billing tab, driven through the scripted prompts: every refusal stops
// with nothing written, a failure late in the procedure leaves nothing behind, and a success is
// stored, written and shown on every tab.
#include "workspace/ui/case_invoice_flow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <functional>

#include "../invoicing/invoice_fixture.h"
#include "common/errors.h"
#include "invoice_flow_answers.h"
#include "invoicing/invoice_letterhead.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/invoice_preview.h"
#include "workspace/ui/invoice_rate_dialog.h"
#include "workspace_fixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using case_workspace_tabs::CaseBillingTab;
using case_workspace_tabs::CaseTimeEntriesTab;
using Kind = ui::ShownPrompt::Kind;
using Window = case_workspace_window::CaseWorkspaceWindow;

// Every test starts from one case with three time entries: 1.25 hours, 0.5 given as a quoted
// value, and 'abc', the one the flow reports as invalid. case_folder is where that case's invoice
// PDFs are written.
class CaseInvoiceFlowTest : public WorkspaceTest {
public:
    CaseInvoiceFlowTest() {
        case_id = add_case("Smith", "Ann Smith");
        first = add_entry(case_id, "03-01-2026", "1.25");
        second = add_entry(case_id, "03-02-2026", "'0.5'");
        invalid = add_entry(case_id, "03-03-2026", "'abc'");
        case_folder = dir.path() / "Invoices" / ("case-" + std::to_string(case_id));
    }

    // The prompts are cleared after the tab has settled, so shown() holds only what the action
    // under test displays.
    Window* billing_window() {
        Window* window = open(case_id);
        window->tabs()->setCurrentIndex(Window::BILLING);
        settle();  // the warning about the invalid entry
        prompts.clear();
        return window;
    }

    // The whole flow up to the file name, answered as a user would.
    void answer_until_name(const QString& name, const QString& rate = "150") {
        // Answers are queued in the order the flow asks for them: go on without the invalid entry,
        // then the rate, then the file name.
        prompts.push_question(true);
        type_rate(rate);
        prompts.push_text(name);
    }

    // The rate dialog: `typed` replaces the shown rate in the real field, Enter presses OK.
    void type_rate(const QString& typed) {
        dialog_script.push_back([typed](QDialog& dialog) { return type_into_rate_dialog(dialog, typed); });
    }

    void confirm() { prompts.push_button(invoice_preview::CREATE); }

    long long case_id = 0;
    long long first = 0;
    long long second = 0;
    long long invalid = 0;
    fs::path case_folder;
};

TEST_F(CaseInvoiceFlowTest, CreatesTheInvoiceFromValidEntriesAndShowsItEverywhere) {
    Window* window = billing_window();
    // The name is shown back trimmed, with its inner spaces collapsed and the extension
    // lower-cased, as "Smith Invoice.pdf".
    answer_until_name("  Smith  Invoice.PDF ");
    confirm();
    window->billing_tab()->create_button()->click();

    const auto& shown = prompts.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].kind, Kind::Question);
    EXPECT_EQ(shown[0].title, "Invalid Entries Excluded");
    EXPECT_EQ(shown[0].text,
              "Time entry IDs " + QString::number(invalid) +
                  " have invalid hours and will not be included. Create the invoice using only valid "
                  "entries?");
    EXPECT_EQ(shown[1].kind, Kind::Text);
    EXPECT_EQ(shown[1].title, "Save Invoice As");
    EXPECT_EQ(shown[1].text, "PDF filename:");
    EXPECT_EQ(shown[1].initial, "Smith Invoice");
    EXPECT_EQ(shown[2].title, "Confirm Invoice");
    // 1.25 + 0.5 = 1.75 hours, and 1.75 × 150 = 262.50.
    EXPECT_EQ(shown[2].informative_text,
              "Time entries: 2\nTotal hours: 1.75\nHourly rate: $150.00\nTotal amount: $262.50\n"
              "File name: Smith Invoice.pdf");
    EXPECT_EQ(shown[2].buttons, QStringList({"Create Invoice", "Back"}));
    EXPECT_EQ(shown[3].title, "Invoice Created");
    EXPECT_EQ(shown[3].text, "Invoice INV-2026-0001 was saved as:\nSmith Invoice.pdf");
    EXPECT_EQ(shown[3].parent, window);
    EXPECT_EQ(statuses.back(), "Created invoice INV-2026-0001.");
    EXPECT_EQ(invoices_created, 1);

    EXPECT_EQ(text("SELECT total FROM invoices"), "262.5");
    // One item for each valid entry: 1.25 × 150 = 187.5 and 0.5 × 150 = 75.0.
    EXPECT_EQ(text("SELECT group_concat(amount_snapshot, ',') FROM invoice_items"), "187.5,75.0");
    // Only the invalid entry is left without an invoice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NULL AND id = " +
                    std::to_string(invalid)),
              1);
    const fs::path pdf = case_folder / "Smith Invoice.pdf";
    ASSERT_TRUE(fs::is_regular_file(pdf));
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");
    // The stored path is the canonical form of the written file.
    EXPECT_EQ(text("SELECT pdf_path FROM invoices"), fs::weakly_canonical(pdf).string());

    EXPECT_EQ(column(window->invoice_table(), CaseBillingTab::TOTAL), QStringList({"$262.50"}));
    EXPECT_EQ(window->billing_tab()->summary_label()->text(), "Uninvoiced time: 0.00 hours");
    // Two rows carry the new invoice number, and the invalid entry's row carries none.
    EXPECT_EQ(column(window->time_entries_tab()->table(), CaseTimeEntriesTab::INVOICE_NUMBER),
              QStringList({"", "INV-2026-0001", "INV-2026-0001"}));

    // The archived PDF opens from the history.
    window->invoice_table()->setCurrentCell(0, 1);
    window->billing_tab()->open_pdf_button()->click();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_TRUE(fs::equivalent(desktop.opened[0], pdf));
}

// Describes one way the flow stops. arrange sets up the rows, files, context and queued answers;
// kind, title and text describe the last prompt the flow must have shown.
struct Refusal {
    const char* name;
    std::function<void(CaseInvoiceFlowTest&)> arrange;  // rows, files and answers
    Kind kind;
    QString title;
    QString text;  // empty: not compared
};

class CaseInvoiceRefusalTest : public CaseInvoiceFlowTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CaseInvoiceRefusalTest, StopsWithNothingWritten) {
    const Refusal& refusal = GetParam();
    Window* window = billing_window();
    refusal.arrange(*this);
    // The rows and files are captured after arrange, so only what create_case_invoice does is
    // compared.
    const auto files = folder_snapshot(dir.path() / "Invoices");
    const std::string rows = billing_rows(*db);

    window->create_case_invoice();

    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.last().kind, refusal.kind);
    EXPECT_EQ(prompts.last().title, refusal.title);
    if (!refusal.text.isEmpty()) {
        EXPECT_EQ(prompts.last().text, refusal.text);
    }
    // Every queued answer was used, so the flow went exactly as far as the case scripted and did
    // not stop earlier.
    EXPECT_EQ(prompts.pending_answers(), 0u);
    EXPECT_EQ(billing_rows(*db), rows);
    EXPECT_EQ(folder_snapshot(dir.path() / "Invoices"), files);
    EXPECT_EQ(invoices_created, 0);
}

// Puts an earlier file of that name in the case's invoice folder, creating the folder first, and
// returns its path.
fs::path existing_pdf(CaseInvoiceFlowTest& t, const std::string& name) {
    const fs::path folder = t.dir.path() / "Invoices" / ("case-" + std::to_string(t.case_id));
    fs::create_directories(folder);
    write_file(folder / name, "earlier pdf");
    return folder / name;
}

// Builds the expected message from the letterhead parser itself by parsing 13 lines. If the parser
// accepted them, the result would be empty and the message would go uncompared.
std::string letterhead_failure() {
    std::string thirteen_lines;
    for (int i = 0; i < 13; ++i) {
        thirteen_lines += "Line\n";
    }
    try {
        invoice_letterhead::parse_letterhead(std::string_view(thirteen_lines));
    } catch (const ValidationError& e) {
        return e.what();
    }
    return {};
}

const Refusal REFUSALS[] = {
    {"no_valid_entries", [](CaseInvoiceFlowTest& t) { t.db->exec("UPDATE time_entries SET hours = 25"); },
     Kind::Message, "Create Invoice",
     "There are no valid uninvoiced time entries for this case. Correct any entries marked 'Invalid \u2014 "
     "edit "
     "required' first."},
    {"everything_invoiced",
     [](CaseInvoiceFlowTest& t) {
         // Every entry is linked to an earlier invoice, so none is left to bill; the message text
         // is not compared.
         const long long invoice = t.add_invoice(t.case_id, "INV-2025-0001", "1");
         t.db->exec("UPDATE time_entries SET invoice_id = " + std::to_string(invoice));
     },
     Kind::Message, "Create Invoice", ""},
    {"case_deleted", [](CaseInvoiceFlowTest& t) { t.db->exec("DELETE FROM cases"); }, Kind::Message,
     "Create Invoice", "This case no longer exists."},
    {"invalid_entries_declined", [](CaseInvoiceFlowTest& t) { t.prompts.push_question(false); },
     Kind::Question, "Invalid Entries Excluded", ""},
    {"rate_cancelled",
     [](CaseInvoiceFlowTest& t) {
         t.prompts.push_question(true);
         // The rate dialog is rejected, and it is not one of the scripted prompts, so the last
         // prompt is still the invalid-entries question.
         t.dialog_script.push_back([](QDialog& dialog) {
             dialog.reject();
             return dialog.result();
         });
     },
     Kind::Question, "Invalid Entries Excluded", ""},
    {"name_cancelled",
     [](CaseInvoiceFlowTest& t) {
         t.prompts.push_question(true);
         t.type_rate("100");
         t.prompts.push_cancel();
     },
     Kind::Text, "Save Invoice As", "PDF filename:"},
    {"name_unusable", [](CaseInvoiceFlowTest& t) { t.answer_until_name(" ... "); }, Kind::Message,
     "Invalid Filename", "Enter a valid PDF filename."},
    {"name_archived",
     [](CaseInvoiceFlowTest& t) {
         // An archived invoice points at Old.pdf, which is the file the answer "Old" resolves to.
         const fs::path pdf = existing_pdf(t, "Old.pdf");
         t.add_invoice(t.case_id, "INV-2025-0001", "10", fs::weakly_canonical(pdf).string());
         t.answer_until_name("Old");
     },
     Kind::Message, "Filename Already Archived",
     "That filename belongs to an archived invoice. Choose a different filename."},
    {"replace_declined",
     [](CaseInvoiceFlowTest& t) {
         existing_pdf(t, "Draft.pdf");
         t.answer_until_name("Draft.pdf");
         t.prompts.push_question(false);
     },
     Kind::Question, "Replace Existing PDF?", "'Draft.pdf' already exists. Replace this PDF file?"},
    {"pdf_generation_fails_after_replacing",
     [](CaseInvoiceFlowTest& t) {
         existing_pdf(t, "Draft.pdf");
         t.answer_until_name("Draft");
         t.prompts.push_question(true);
         t.confirm();
         // The generator writes part of a file and then throws. StopsWithNothingWritten then
         // requires the invoice folder to match its snapshot from before the attempt.
         t.context->pdf_generator = [](const fs::path& path, const auto&, const auto&, const auto&) {
             write_file(path, "half a pdf");
             throw FileError("disk full");
         };
     },
     Kind::Message, "Invoice Not Created",
     "The invoice could not be created. No time entries were marked invoiced."},
    {"temporary_name_is_an_archived_invoice",
     [](CaseInvoiceFlowTest& t) {
         // The expected message shows that "Draft" is first written as Draft.tmp.pdf, and the flow
         // refuses when that name belongs to an archived invoice.
         const fs::path pdf = existing_pdf(t, "Draft.tmp.pdf");
         t.add_invoice(t.case_id, "INV-2025-0001", "10", fs::weakly_canonical(pdf).string());
         t.answer_until_name("Draft");
         t.confirm();
     },
     Kind::Message, "Invoice Not Created",
     "The invoice could not be created: the file 'Draft.tmp.pdf' in this case's invoice folder is the PDF of "
     "an archived invoice. Choose a different filename."},
    {"letterhead_unreadable",
     [](CaseInvoiceFlowTest& t) {
         t.answer_until_name("Fine");
         // The same 13 lines as letterhead_failure, so the message shown is the parser's own.
         t.context->letterhead = []() {
             std::string thirteen_lines;
             for (int i = 0; i < 13; ++i) {
                 thirteen_lines += "Line\n";
             }
             return thirteen_lines;
         };
     },
     Kind::Message, "Invoice Not Created", QString::fromStdString(letterhead_failure())},
};

// Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Flow, CaseInvoiceRefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const auto& refusal) { return std::string(refusal.param.name); });

TEST_F(CaseInvoiceFlowTest, ReplacingAnUnarchivedPdfKeepsOnlyTheNewOne) {
    Window* window = billing_window();
    const fs::path pdf = existing_pdf(*this, "Draft.pdf");
    answer_until_name("Draft");
    prompts.push_question(true);
    confirm();
    window->create_case_invoice();
    EXPECT_EQ(prompts.last().title, "Invoice Created");
    // Replacing succeeds: Draft.pdf now holds a new PDF, and neither the temporary file nor a
    // .previous copy is left beside it.
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");
    EXPECT_FALSE(fs::exists(case_folder / "Draft.previous.pdf"));
    EXPECT_FALSE(fs::exists(case_folder / "Draft.tmp.pdf"));
}

}  // namespace
}  // namespace qv::testing
