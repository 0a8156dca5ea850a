// The export actions as a person uses them: the pages' buttons, the save dialog, the dialogs that
// set the e-billing identifiers, and the files read back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fstream>

#include "common/clock.h"
#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "csv_readback.h"
#include "exports/export_settings.h"
#include "exports/ui/ebilling_dialogs.h"
#include "invoicing/invoice_creation.h"
#include "invoicing/ui/invoices_workspace.h"
#include "ledes_reader.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "mobile/intake/ui/mobile_intake_review_dialog.h"
#include "platform/desktop.h"
#include "records/case_billing_ids.h"
#include "records/utbms_codes.h"
#include "records_ui_fixture.h"

namespace fs = std::filesystem;
using namespace qv;
namespace qvt = qv::testing;
using qvt::CsvRows;
using Kind = ui::ShownPrompt::Kind;

namespace {

// Desktop whose open calls do nothing and report success, so an export action that opens a file or
// folder afterwards launches nothing during a test.
class NoDesktop final : public platform::Desktop {
public:
    bool open_path(const fs::path&) override { return true; }
    bool open_url(const std::string&) override { return true; }
};

// Adds to the records fixture an exports folder, an invoice-issuing helper, a clock and scripted
// e-billing dialogs.
class ExportsUiTest : public qvt::RecordsUiTest {
protected:
    // appdata_ is built from APPDATA and the temporary directory before the body runs, and the
    // clock starts at the moment the fixture is constructed.
    ExportsUiTest() : appdata_("APPDATA", dir.path().string()), clock_(std::chrono::system_clock::now()) {
        fs::create_directories(out());
    }

    fs::path out() const { return dir.path() / "exports"; }
    QString out_path(const std::string& name) const {
        return QString::fromStdString((out() / name).string());
    }

    // Issues an invoice for the case at the given hourly rate and returns the new invoice id.
    long long issue(long long case_id, const std::string& rate) {
        invoicing::InvoiceRequest request;
        request.case_record = *cases::get_case_record(*db, case_id);
        request.hourly_rate = rate;
        request.heading = "Firm";
        request.requested_filename = "Invoice " + std::to_string(case_id);
        request.invoice_root = dir.path() / "Invoices";
        // The generator writes a short placeholder so the invoice record has a file on disk
        // without rendering a real PDF.
        request.pdf_generator = [](const fs::path& path, const invoicing::InvoiceDocument&,
                                   const cases::CaseRecord&, const std::vector<invoicing::InvoiceItem>&) {
            std::ofstream(path) << "%PDF";
        };
        return invoicing::create_invoice_record(*db, request, clock_).id;
    }

    // Inserts a time entry of kind Email and returns its id.
    long long entry(long long case_id, const std::string& date, double hours, const std::string& memo) {
        return cases::insert_time_entry(*db, {case_id, "Email", date, hours, memo});
    }

    long long add_case(const std::string& name) {
        cases::CaseRecord record;
        record.name = name;
        return cases::insert_case(*db, record);
    }

    // True when any prompt shown so far has the given kind; used to prove that no save dialog
    // appeared.
    bool shown(Kind kind) const {
        for (const auto& prompt : prompts.shown()) {
            if (prompt.kind == kind) {
                return true;
            }
        }
        return false;
    }

    // Queues a dialog that is shown, typed into by `keys`, and saved with its Save button.
    template <class Dialog>
    void expect_typed_dialog(std::function<void(Dialog&)> keys) {
        // Each queued entry receives the dialog being shown; the reference cast throws
        // std::bad_cast if a different dialog type comes up.
        dialog_script.push_back([keys = std::move(keys)](QDialog& dialog) {
            auto& typed = dynamic_cast<Dialog&>(dialog);
            show_for_typing(dialog);
            keys(typed);
            // Save is clicked after the keys, so a lambda that clicks Save itself on a bad value
            // still ends with a final Save; result() reports whether the dialog was accepted.
            typed.button_box()->button(QDialogButtonBox::Save)->click();
            return dialog.result();
        });
    }

    qvt::ScopedEnv appdata_;
    ManualClock clock_;
    NoDesktop desktop_;
};

// Adds an entry through the dialog, edits its codes, then exports the table and reads the CSV back
// with Python.
TEST_F(ExportsUiTest, TimeEntriesPageStoresCodesAndExportsTheRowsItShows) {
    const long long case_id = add_case("Müller & Søn");
    build_pages();
    time_page->refresh_time_entries();

    expect_time_entry_dialog([](TimeEntryDialog& dialog) {
        dialog.set_hours(1.5);
        // A memo starting with = checks that the export neutralises spreadsheet formulas.
        dialog.set_memo("=HYPERLINK(\"http://evil\",\"open\")");
        dialog.task_code_selector()->setCurrentIndex(dialog.task_code_selector()->findData("L120"));
        dialog.activity_code_selector()->setCurrentIndex(dialog.activity_code_selector()->findData("A104"));
    });
    time_page->add_button()->click();
    // The highest id is the entry the dialog just added.
    const long long id = db->execAndGet("SELECT MAX(id) FROM time_entries").getInt64();
    EXPECT_EQ(utbms::get_time_entry_codes(*db, id), (utbms::EntryCodes{"L120", "A104"}));

    // The edit dialog opens on the stored codes; choosing "None" clears one.
    time_page->entry_table()->selectRow(0);
    expect_time_entry_dialog([](TimeEntryDialog& dialog) {
        EXPECT_EQ(dialog.codes(), (utbms::EntryCodes{"L120", "A104"}));
        dialog.activity_code_selector()->setCurrentIndex(0);
    });
    time_page->edit_button()->click();
    EXPECT_EQ(utbms::get_time_entry_codes(*db, id), (utbms::EntryCodes{"L120", std::nullopt}));
    // A second entry is inserted directly, and reloading the case makes the table show both.
    entry(case_id, "01-02-2026", 0.5, "Second");
    time_page->load_entries_for_case(case_id);

    // The save answer has no extension; the read below expects entries.csv, so the export appends
    // .csv.
    prompts.push_text(out_path("entries"));
    time_page->export_button()->click();
    const fs::path file = out() / "entries.csv";
    const CsvRows rows = qvt::read_csv_with_python(file);
    // One header row plus the two entries.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "Entry ID");
    EXPECT_EQ(rows[1][1], "Müller & Søn");
    // Row 1 holds the directly inserted entry, so the file follows the table's order rather than
    // insertion order.
    EXPECT_EQ(rows[1][7], "Second");
    // The leading apostrophe makes a spreadsheet show the memo as text instead of evaluating it.
    EXPECT_EQ(rows[2][7], "'=HYPERLINK(\"http://evil\",\"open\")");
    EXPECT_EQ(rows[2][10], "L120");
    // The count in the status leaves out the header row.
    EXPECT_EQ(status(), "Exported 2 rows to entries.csv.");
    EXPECT_EQ(prompts.last().title, "Export Complete");
    // No entries.csv.tmp may be left next to the finished file.
    EXPECT_FALSE(fs::exists(out() / "entries.csv.tmp"));

    // The next save dialog opens in the folder of this export.
    prompts.push_cancel();
    time_page->export_button()->click();
    EXPECT_EQ(prompts.last().kind, Kind::SaveFile);
    EXPECT_TRUE(prompts.last().initial.startsWith(QString::fromStdString(out().string()) + "/"))
        << prompts.last().initial.toStdString();
    EXPECT_EQ(export_settings::load_export_settings().last_export_folder, out().string());
}

// Exporting LEDES first lists each missing identifier without asking for a file, then succeeds
// once the settings and the case's client ID are set.
TEST_F(ExportsUiTest, LedesFromTheInvoicesPageNeedsItsIdentifiersFirst) {
    const long long case_id = add_case("Acme v. Widget");
    // The pipe, line break and brackets in this memo would break LEDES fields, so the export has
    // to replace them.
    entry(case_id, "03-01-2026", 1.25, "Call | client\nabout [terms]");
    entry(case_id, "03-02-2026", 0.5, "Draft");
    issue(case_id, "200");
    invoicing_ui::InvoicesWorkspace page(*context, desktop_);
    page.refresh_invoices();
    page.invoice_table()->selectRow(0);

    // With no identifiers yet, the click yields an explanation and neither a save dialog nor a
    // file.
    page.export_ledes_button()->click();
    EXPECT_EQ(prompts.last().title, "Export LEDES");
    EXPECT_TRUE(prompts.last().text.contains("Law firm ID: set it in Tools > E-Billing Settings."));
    EXPECT_TRUE(prompts.last().text.contains("Client ID of case 'Acme v. Widget'"));
    EXPECT_FALSE(shown(Kind::SaveFile));
    EXPECT_TRUE(fs::is_empty(out()));

    expect_typed_dialog<exports_ui::EBillingSettingsDialog>([](exports_ui::EBillingSettingsDialog& dialog) {
        type_into(dialog.law_firm_id(), "12-3456789");
        type_into(dialog.timekeeper_id(), "TK-01");
        type_into(dialog.timekeeper_name(), "Doe, Jane");
        dialog.classification()->setCurrentIndex(dialog.classification()->findData("AS"));
    });
    exports_ui::show_ebilling_settings(*context, &main_window, runner());
    EXPECT_EQ(status(), "E-billing settings saved.");
    // A "|" would break the file: refused, and the dialog stays open until it is fixed.
    expect_typed_dialog<exports_ui::CaseBillingIdsDialog>([this](exports_ui::CaseBillingIdsDialog& dialog) {
        // This first Save is refused; the helper's own Save click after this lambda then accepts
        // ACME-7.
        type_into(dialog.client_id(), "ACME|7");
        dialog.button_box()->button(QDialogButtonBox::Save)->click();
        EXPECT_EQ(prompts.last().text, "Client ID cannot contain |, [, ] or line breaks.");
        EXPECT_TRUE(dialog.isVisible());
        type_into(dialog.client_id(), "ACME-7");
    });
    exports_ui::show_case_billing_ids(*context, case_id, &main_window, runner());
    EXPECT_EQ(case_billing_ids::get_case_billing_ids(*db, case_id)->client_id, "ACME-7");

    prompts.push_text(out_path("acme.txt"));
    page.export_ledes_button()->click();
    const qvt::LedesReading reading = qvt::read_ledes(qvt::read_file(out() / "acme.txt"));
    EXPECT_EQ(reading.errors, std::vector<std::string>{});
    ASSERT_EQ(reading.lines.size(), 2u);
    EXPECT_EQ(reading.lines[0].at("CLIENT_ID"), "ACME-7");
    EXPECT_EQ(reading.lines[0].at("TIMEKEEPER_CLASSIFICATION"), "AS");
    // The pipe became a slash, the line break a space and the brackets parentheses.
    EXPECT_EQ(reading.lines[0].at("LINE_ITEM_DESCRIPTION"), "Call / client about (terms)");
    EXPECT_EQ(prompts.last().title, "LEDES Export Complete");
    // 350.00 is 1.25 × 200 + 0.5 × 200 = 250 + 100.
    EXPECT_TRUE(prompts.last().text.contains("with 2 line items, invoice total 350.00."));
    EXPECT_TRUE(prompts.last().text.contains("replaced") &&
                prompts.last().text.contains("LINE_ITEM_DESCRIPTION of line item 1"));
}

// Exports invoice items as CSV, then checks the empty table, an unwritable target and a cancelled
// choice.
TEST_F(ExportsUiTest, InvoicesCsvPerItemAndAFileThatCannotBeWritten) {
    const long long case_id = add_case("日本の案件");
    entry(case_id, "03-01-2026", 1, "One");
    entry(case_id, "03-02-2026", 2, "Two");
    issue(case_id, "10");
    invoicing_ui::InvoicesWorkspace page(*context, desktop_);

    // The workspace lists nothing until refresh_invoices, so the export refuses before asking for
    // a file.
    page.export_csv_button()->click();  // nothing listed yet
    EXPECT_EQ(prompts.last().text, "There are no rows to export.");
    page.refresh_invoices();

    // Button 1 of the export choice gives the per-item layout; the text answers the save dialog
    // that follows.
    prompts.push_button(1);
    prompts.push_text(out_path("items.csv"));
    page.export_csv_button()->click();
    const CsvRows rows = qvt::read_csv_with_python(out() / "items.csv");
    // Header plus one row per time entry of the invoice.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][3], "日本の案件");
    // Two hours at rate 10 gives 20.00 on the second item.
    EXPECT_EQ(rows[2][11], "20.00");

    // A folder stands where the file should go: nothing is written, nothing is left behind.
    fs::create_directories(out() / "taken.csv");
    // The write fails on the directory, and the test expects an error prompt, the directory
    // untouched and no temporary file.
    prompts.push_button(0);
    prompts.push_text(out_path("taken.csv"));
    page.export_csv_button()->click();
    EXPECT_EQ(prompts.last().title, "Export Failed");
    EXPECT_TRUE(fs::is_directory(out() / "taken.csv"));
    EXPECT_FALSE(fs::exists(out() / "taken.csv.tmp"));

    const std::size_t before = prompts.shown().size();
    // Cancelling the choice shows exactly that one prompt and no save dialog.
    prompts.push_button(2);  // Cancel
    page.export_csv_button()->click();
    EXPECT_EQ(prompts.shown().size(), before + 1);
}

// Both dialogs export only what their table currently lists, with formula-like cells prefixed.
TEST_F(ExportsUiTest, HubAndIntakeExportTheRowsTheyShow) {
    const long long case_id = add_case("Linked");
    db->exec(
        "INSERT INTO communications (source, external_id, sender, timestamp, linked_case_id, memo) VALUES "
        "('sms', 'a', 'Zoë', '2026-07-01T10:00:00Z', NULL, '=HYPERLINK(\"x\")'), "
        "('sms', 'b', 'Bo', '2026-07-02T10:00:00Z', " +
        std::to_string(case_id) + ", 'linked')");
    communications_ui::CommunicationsUiContext hub_ui{*context, runner(), {}, {}};
    communications_ui::CommunicationHubDialog hub(hub_ui);
    hub.refresh_table();
    // The Unlinked filter hides the linked row, leaving Zoë's message alone.
    hub.quick_filter_button("Unlinked")->click();
    ASSERT_EQ(hub.table()->rowCount(), 1);
    prompts.push_text(out_path("hub.csv"));
    hub.export_button()->click();
    const CsvRows communications = qvt::read_csv_with_python(out() / "hub.csv");
    ASSERT_EQ(communications.size(), 2u);
    EXPECT_EQ(communications[1][4], "Zoë");
    EXPECT_EQ(communications[1][7], "'=HYPERLINK(\"x\")");

    // The deleted intake item is expected to stay out of the table and the file.
    db->exec(
        "INSERT INTO mobile_intake_queue (source, external_id, sender, memo, status) VALUES "
        "('call', 'c1', 'Åsa', '+46 pending', 'pending'), ('sms', 's1', 'Gone', 'x', 'deleted')");
    mobile_intake_ui::MobileIntakeUiContext intake_ui{*context, runner(), {}, {}, {}};
    mobile_intake_ui::MobileIntakeDialog intake(intake_ui);
    intake.refresh_table();
    prompts.push_text(out_path("intake.csv"));
    intake.export_button()->click();
    const CsvRows items = qvt::read_csv_with_python(out() / "intake.csv");
    ASSERT_EQ(items.size(), 2u);
    // The stored source call is shown and exported as Call.
    EXPECT_EQ(items[1][3], "Call");
    EXPECT_EQ(items[1][4], "Åsa");
    // A leading + is prefixed with an apostrophe as well.
    EXPECT_EQ(items[1][10], "'+46 pending");
    // One row gives the singular wording.
    EXPECT_EQ(status(), "Exported 1 row to intake.csv.");
}

// Drives the actions added to a case's billing tab, which take the invoice id from column 0 of the
// table's current row.
TEST_F(ExportsUiTest, CaseBillingTabActionsUseTheCurrentInvoiceAndTheCase) {
    const long long case_id = add_case("Billing Tab");
    entry(case_id, "05-01-2026", 3, "Hearing");
    const long long invoice = issue(case_id, "100");
    // The firm-wide settings are stored directly, so only the case's client ID is missing.
    export_settings::ExportSettings settings;
    settings.law_firm_id = "FIRM";
    settings.timekeeper_id = "TK";
    settings.timekeeper_name = "Doe, Jane";
    settings.timekeeper_classification = "OC";
    export_settings::save_export_settings(settings);

    // A plain widget holding a one-row table makes up the tab; column 0 of that row holds the
    // invoice id.
    QWidget tab;
    auto* layout = new QVBoxLayout(&tab);
    auto* table = new QTableWidget(1, 2, &tab);
    layout->addWidget(table);
    table->setItem(0, 0, new QTableWidgetItem(QString::number(invoice)));
    const auto actions = exports_ui::add_case_billing_actions(&tab, table, 0, *context, case_id, runner());
    ASSERT_NE(actions.export_ledes, nullptr);

    // The table has no current cell yet.
    actions.export_ledes->click();  // no current invoice
    EXPECT_EQ(prompts.last().text, "Select an invoice first.");
    // Any cell of the row will do: the current cell is in column 1 while the id is read from
    // column 0.
    table->setCurrentCell(0, 1);
    actions.export_ledes->click();  // the client ID is still missing
    EXPECT_TRUE(prompts.last().text.contains("Client ID of case 'Billing Tab'"));

    expect_typed_dialog<exports_ui::CaseBillingIdsDialog>([](exports_ui::CaseBillingIdsDialog& dialog) {
        type_into(dialog.client_id(), "CLIENT-9");
        type_into(dialog.client_matter_id(), "MATTER-1");
    });
    actions.billing_ids->click();
    // The answer tab gains the .txt extension in the written file.
    prompts.push_text(out_path("tab"));
    actions.export_ledes->click();
    const qvt::LedesReading reading = qvt::read_ledes(qvt::read_file(out() / "tab.txt"));
    EXPECT_EQ(reading.errors, std::vector<std::string>{});
    ASSERT_EQ(reading.lines.size(), 1u);
    // The matter ID typed into the dialog reaches the file, and the classification comes from the
    // saved settings.
    EXPECT_EQ(reading.lines[0].at("CLIENT_MATTER_ID"), "MATTER-1");
    EXPECT_EQ(reading.lines[0].at("TIMEKEEPER_CLASSIFICATION"), "OC");
    // The status names the invoice number written in the file.
    EXPECT_EQ(status(), "Exported invoice " + QString::fromStdString(reading.lines[0].at("INVOICE_NUMBER")) +
                            " as LEDES 1998B.");
}

}  // namespace
