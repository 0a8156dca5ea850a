// The hourly rate typed into the real rate field under a German and a US locale, and the looks
// the user gets before an invoice becomes permanent: the confirmation with its totals, a zero
// rate, and names or memos the PDF cannot print. "Back" and "Cancel" leave nothing created.
#include <gtest/gtest.h>

#include <QLocale>

#include "../invoicing/invoice_fixture.h"
#include "invoice_flow_answers.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/invoice_preview.h"
#include "workspace_fixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using Window = case_workspace_window::CaseWorkspaceWindow;

// The default locale of the process for one test.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_ = QLocale();
};

class InvoiceRateTest : public WorkspaceTest {
public:
    InvoiceRateTest() {
        case_id = add_case("Weber", "Anna Weber");
        add_entry(case_id, "03-01-2026", "1.0", "Consultation");
    }

    Window* billing_window() {
        Window* window = open(case_id);
        window->tabs()->setCurrentIndex(Window::BILLING);
        settle();
        prompts.clear();
        return window;
    }

    void type_rate(const QString& typed) {
        dialog_script.push_back([typed](QDialog& dialog) { return type_into_rate_dialog(dialog, typed); });
    }

    // Nothing stored and no file written.
    void expect_nothing_created() {
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NOT NULL"), 0);
        std::error_code ec;
        int files = 0;
        for (auto it = fs::recursive_directory_iterator(dir.path() / "Invoices", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            files += it->is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 0);
        EXPECT_EQ(invoices_created, 0);
    }

    long long case_id = 0;
};

struct RateCase {
    const char* locale;
    const char* typed;
};

class InvoiceRateLocaleTest : public InvoiceRateTest, public ::testing::WithParamInterface<RateCase> {};

// "150.50" and "150,50" are 150.50 under both locales: never 15,050 and never refused.
TEST_P(InvoiceRateLocaleTest, ReadsTheRateTypedWithEitherSeparator) {
    LocaleScope scope{QLocale(QString::fromLatin1(GetParam().locale))};
    Window* window = billing_window();
    type_rate(QString::fromLatin1(GetParam().typed));
    prompts.push_text("Weber Invoice");
    prompts.push_button(invoice_preview::CREATE);
    window->billing_tab()->create_button()->click();

    const auto confirmation = prompts_titled("Confirm Invoice");
    ASSERT_EQ(confirmation.size(), 1u);
    EXPECT_EQ(confirmation[0].informative_text,
              "Time entries: 1\nTotal hours: 1.00\nHourly rate: $150.50\nTotal amount: $150.50\n"
              "File name: Weber Invoice.pdf");
    ASSERT_EQ(prompts.last().title, "Invoice Created");
    EXPECT_EQ(text("SELECT rate_snapshot FROM invoice_items"), "150.5");
    EXPECT_EQ(text("SELECT total FROM invoices"), "150.5");
    EXPECT_EQ(column(window->invoice_table(), case_workspace_tabs::CaseBillingTab::TOTAL),
              QStringList({"$150.50"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, InvoiceRateLocaleTest,
                         ::testing::Values(RateCase{"de_DE", "150.50"}, RateCase{"de_DE", "150,50"},
                                           RateCase{"en_US", "150.50"}, RateCase{"en_US", "150,50"}),
                         [](const auto& test) {
                             return std::string(test.param.locale) +
                                    (QString::fromLatin1(test.param.typed).contains(',') ? "_comma"
                                                                                         : "_point");
                         });

// What a person may mean by digit groups is not guessed: the text is refused with the money
// rule's message and stays in the open dialog to be corrected ("1.500" may be a German 1,500).
TEST_F(InvoiceRateTest, RefusesGroupedAndOutOfRangeRatesInTheOpenDialog) {
    LocaleScope scope{QLocale(QLocale::German, QLocale::Germany)};
    Window* window = billing_window();
    const struct {
        const char* typed;
        const char* message;
    } refusals[] = {
        {"1.500,00", "Hourly rate must be a valid number."},
        {"1,500.00", "Hourly rate must be a valid number."},
        {"1e3", "Hourly rate must be a valid number."},
        {"1.500", "Hourly rate must have no more than two decimals."},
        {"12,345", "Hourly rate must have no more than two decimals."},
        {"100000.01", "Hourly rate must be no more than 100000."},
        {"-1", "Hourly rate must be at least 0."},
        {"", "Hourly rate is required."},
    };
    QStringList shown_texts;
    dialog_script.push_back([&](QDialog& dialog) {
        auto& rate = dynamic_cast<case_invoice_flow::InvoiceRateDialog&>(dialog);
        dialog.show();
        for (const auto& refusal : refusals) {
            rate.rate_field()->selectAll();
            QTest::keyClick(rate.rate_field(), Qt::Key_Backspace);
            QTest::keyClicks(rate.rate_field(), refusal.typed);
            QTest::keyClick(rate.rate_field(), Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible()) << refusal.typed;
            EXPECT_EQ(prompts.last().title, "Create Invoice") << refusal.typed;
            EXPECT_EQ(prompts.last().text, refusal.message) << refusal.typed;
            EXPECT_EQ(rate.rate_field()->text(), refusal.typed) << "the text stays as typed";
        }
        dialog.reject();
        return dialog.result();
    });
    window->billing_tab()->create_button()->click();
    expect_nothing_created();
}

// Enter, Enter no longer issues a $0.00 invoice: the rate starts at 0.00 and a zero rate asks on
// its own, defaulting to changing the rate.
TEST_F(InvoiceRateTest, AZeroRateNeedsItsOwnConfirmation) {
    Window* window = billing_window();
    dialog_script.push_back([&](QDialog& dialog) {
        auto& rate = dynamic_cast<case_invoice_flow::InvoiceRateDialog&>(dialog);
        EXPECT_EQ(rate.rate_field()->text(), "0.00");
        dialog.show();
        QTest::keyClick(rate.rate_field(), Qt::Key_Return);
        return dialog.result();
    });
    // Unanswered, the zero-rate question takes its default: change the rate. Then cancel.
    dialog_script.push_back([](QDialog& dialog) {
        dialog.reject();
        return dialog.result();
    });
    window->billing_tab()->create_button()->click();
    const auto zero = prompts_titled("Zero Hourly Rate");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].text, "The hourly rate is $0.00.");
    EXPECT_EQ(zero[0].buttons, QStringList({"Use $0.00 Rate", "Change Rate"}));
    expect_nothing_created();

    // Confirmed on purpose, a zero-rate invoice is created.
    prompts.clear();
    type_rate("0");
    prompts.push_button(0);  // Use $0.00 Rate
    prompts.push_text("Pro Bono");
    prompts.push_button(invoice_preview::CREATE);
    window->billing_tab()->create_button()->click();
    EXPECT_EQ(prompts.last().title, "Invoice Created");
    EXPECT_EQ(text("SELECT total FROM invoices"), "0.0");
}

// "Back" on the confirmation returns to the rate with the answers kept; cancelling there leaves
// nothing behind.
TEST_F(InvoiceRateTest, BackFromTheConfirmationCreatesNothing) {
    Window* window = billing_window();
    type_rate("95,5");
    prompts.push_text("First Name");
    prompts.push_button(invoice_preview::BACK);
    dialog_script.push_back([](QDialog& dialog) {
        auto& rate = dynamic_cast<case_invoice_flow::InvoiceRateDialog&>(dialog);
        EXPECT_EQ(rate.rate_field()->text(), "95.50");
        dialog.reject();
        return dialog.result();
    });
    window->billing_tab()->create_button()->click();
    const auto confirmation = prompts_titled("Confirm Invoice");
    ASSERT_EQ(confirmation.size(), 1u);
    EXPECT_TRUE(confirmation[0].informative_text.contains("Total amount: $95.50"));
    expect_nothing_created();
    EXPECT_FALSE(
        fs::exists(dir.path() / "Invoices" / ("case-" + std::to_string(case_id)) / "First Name.pdf"));
}

// Names and memos with characters the standard fonts print as "?" are named before creating.
TEST_F(InvoiceRateTest, WarnsAboutCharactersThePdfCannotPrint) {
    db->exec("UPDATE cases SET client_name = '\u0141ukasz W\u00f3jcik' WHERE id = " +
             std::to_string(case_id));
    db->exec("UPDATE time_entries SET memo = 'Call re \u4e2d\u6587 contract \U0001F600'");
    Window* window = billing_window();
    type_rate("100");
    prompts.push_text("Wojcik");
    prompts.push_button(1);  // Back
    window->billing_tab()->create_button()->click();
    const auto warning = prompts_titled("Characters the Invoice Cannot Print");
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_TRUE(
        warning[0].informative_text.startsWith("Client Name: \u0141ukasz W\u00f3jcik (\u0141)\n"
                                               "Memo of the entry of 2026-03-01: Call re \u4e2d\u6587 "
                                               "contract \U0001F600 (\u4e2d \u6587 \U0001F600)"))
        << warning[0].informative_text.toStdString();
    EXPECT_EQ(warning[0].buttons, QStringList({"Continue", "Back"}));
    EXPECT_TRUE(prompts_titled("Confirm Invoice").empty());
    expect_nothing_created();

    // Going on leads to the confirmation and the invoice.
    prompts.clear();
    type_rate("100");
    prompts.push_text("Wojcik");
    prompts.push_button(0);  // Continue
    prompts.push_button(invoice_preview::CREATE);
    window->billing_tab()->create_button()->click();
    EXPECT_EQ(prompts.last().title, "Invoice Created");
}

}  // namespace
}  // namespace qv::testing
