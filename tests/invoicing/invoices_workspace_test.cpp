/*
 * Drives the global invoices page through its widgets: the table's layout, exact and invalid
 * totals, the delayed search, opening a PDF or a case from the selected row, and how the main
 * window reaches the page and the letterhead editor. InvoicesPageTest builds a PageContext over
 * the test database whose prompts are scripted, whose status messages collect in statuses and
 * whose dialog parent is main_window. It hands the page a RecordingDesktop, so no file is really
 * opened. Tests read results back through the page's accessors and the last scripted prompt.
 */
#include "invoicing/ui/invoices_workspace.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include "ui/record_table.h"
#include <QTest>
#include <QTimer>

#include "app/app_context.h"
#include "app/main_window.h"
#include "common/database.h"
#include "invoice_fixture.h"
#include "platform/desktop.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "ui/settings_workspace.h"

namespace fs = std::filesystem;
using namespace qv::invoicing_ui;
using qv::testing::write_file;

namespace {

// Every path asked for is kept in opened, and both calls return answer, so a test makes opening
// fail by setting it false.
class RecordingDesktop final : public qv::platform::Desktop {
public:
    bool open_path(const fs::path& path) override {
        opened.push_back(path);
        return answer;
    }
    bool open_url(const std::string&) override { return answer; }
    std::vector<fs::path> opened;
    bool answer = true;
};

class InvoicesPageTest : public qv::testing::InvoiceDatabaseTest {
protected:
    // Members initialize in declaration order, so prompts, statuses, main_window and desktop exist
    // before context and page use them; declaring context or page above them would hand over
    // objects not yet built.
    InvoicesPageTest()
        : context{*db, prompts, [this](const QString& text) { statuses << text; },
                  [this]() -> QWidget* { return &main_window; }},
          page(context, desktop) {}

    // total_sql is a pasted SQL literal, so a total can be stored as text, and pdf_path lies in
    // the fixture's directory, where tests create the files they expect to open.
    long long add_invoice(long long case_id, const std::string& number, const std::string& total_sql,
                          const std::string& file) {
        SQLite::Statement insert(
            *db,
            "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
            "pdf_filename, pdf_path, subtotal, total) VALUES (?, ?, '2026-03-14', 'H', ?, ?, " +
                total_sql + ", " + total_sql + ")");
        insert.bind(1, number);
        insert.bind(2, static_cast<int64_t>(case_id));
        insert.bind(3, file);
        insert.bind(4, (dir.path() / file).string());
        insert.exec();
        return db->getLastInsertRowid();
    }

    // Collects the shown text of one column from top to bottom, in the table's current row order.
    QStringList column(int index) const {
        QStringList texts;
        for (int row = 0; row < page.invoice_table()->rowCount(); ++row) {
            texts << page.invoice_table()->text(row, index);
        }
        return texts;
    }

    qv::ui::ScriptedPrompts prompts;
    QStringList statuses;
    QWidget main_window;
    RecordingDesktop desktop;
    qv::ui::PageContext context;
    InvoicesWorkspace page;
};

}  // namespace

TEST_F(InvoicesPageTest, ListsInvoicesNewestFirstWithExactTotals) {
    qv::record_table::RecordTableView* table = page.invoice_table();
    // Before the first refresh the label reads "0 invoices"; after a refresh it reads "N
    // invoice(s)", which is why an empty search later shows "0 invoice(s)".
    EXPECT_EQ(page.count_label()->text(), "0 invoices");
    EXPECT_EQ(table->columnCount(), 10);
    EXPECT_EQ(table->model()->headerData(InvoicesWorkspace::FILENAME_COLUMN, Qt::Horizontal).toString(), "Filename");
    for (int hidden : {0, 3, 9})
        EXPECT_TRUE(table->isColumnHidden(hidden)) << hidden;
    EXPECT_EQ(table->accessibleName(), "Global invoice history");
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(InvoicesWorkspace::FILENAME_COLUMN),
              QHeaderView::Stretch);
    // The given width, or wider where the bold header needs it.
    EXPECT_GE(table->columnWidth(InvoicesWorkspace::NUMBER_COLUMN), 125);
    EXPECT_GE(table->columnWidth(InvoicesWorkspace::NUMBER_COLUMN),
              table->horizontalHeader()->sectionSizeHint(InvoicesWorkspace::NUMBER_COLUMN));
    // Without an open-case handler the button stays disabled; set_open_case_handler enables it.
    EXPECT_FALSE(page.open_case_button()->isEnabled());

    const long long smith = add_case("Smith v. Jones", "Smith & <Co>");
    add_invoice(smith, "INV-2026-0001", "1234.5", "first.pdf");
    // A text total written with a comma, "1,5", is read as 1.5 and shown as "$1.50".
    add_invoice(smith, "INV-2026-0002", "'1,5'", "second.pdf");
    page.refresh_invoices();
    EXPECT_EQ(column(InvoicesWorkspace::NUMBER_COLUMN), (QStringList{"INV-2026-0002", "INV-2026-0001"}));
    EXPECT_EQ(column(InvoicesWorkspace::TOTAL_COLUMN), (QStringList{"$1.50", "$1,234.50"}));
    EXPECT_EQ(column(InvoicesWorkspace::CLIENT_COLUMN)[0], "Smith & <Co>");
    EXPECT_EQ(column(InvoicesWorkspace::STATUS_COLUMN)[0], "issued");
    EXPECT_EQ(page.count_label()->text(), "2 invoice(s)");
    EXPECT_TRUE(statuses.isEmpty());

    // A negative total, one above 1000000000 and one that is not a number each show "Invalid
    // total". Being the newest three, they head the list, and the refresh posts
    // INVALID_TOTAL_STATUS, while the valid totals earlier posted nothing.
    for (const char* broken : {"-0.01", "1000000000.01", "'abc'"}) {
        add_invoice(smith, std::string("INV-BROKEN") + broken, broken, "broken.pdf");
    }
    page.refresh_invoices();
    EXPECT_EQ(column(InvoicesWorkspace::TOTAL_COLUMN).mid(0, 3),
              (QStringList{"Invalid total", "Invalid total", "Invalid total"}));
    EXPECT_EQ(statuses.last(), INVALID_TOTAL_STATUS);
}

// In a small window (the page of a 900 x 560 main window) the amount and status stay in view; the
// names and the file name are what scrolls.
TEST_F(InvoicesPageTest, TotalAndStatusStayInViewInASmallWindow) {
    add_invoice(add_case("Smith v. Jones", "Smith"), "INV-2026-0001", "1234.5", "a.pdf");
    page.refresh_invoices();
    page.resize(640, 480);
    // Showing the page and processing events lays the table out, so the widths read below are the
    // ones on screen.
    page.show();
    QApplication::processEvents();
    qv::record_table::RecordTableView* table = page.invoice_table();
    for (int column : {InvoicesWorkspace::NUMBER_COLUMN, InvoicesWorkspace::DATE_COLUMN,
                       InvoicesWorkspace::TOTAL_COLUMN, InvoicesWorkspace::STATUS_COLUMN}) {
        SCOPED_TRACE(column);
        // Each of these columns must end within the viewport's width, so it is visible without
        // horizontal scrolling.
        EXPECT_LE(table->columnViewportPosition(column) + table->columnWidth(column), table->viewport()->width());
    }
    EXPECT_EQ(table->text(0, InvoicesWorkspace::TOTAL_COLUMN), "$1,234.50");
}

TEST_F(InvoicesPageTest, SearchesOnEnterAndAfterAPauseInTyping) {
    add_invoice(add_case("Smith v. Jones"), "INV-2026-0001", "10", "smith.pdf");
    add_invoice(add_case("Baker Estate", "Baker Family"), "INV-2026-0002", "20", "baker.pdf");
    page.refresh_invoices();
    // Typing starts a 250 ms timer instead of searching at once, so the count still shows 2 until
    // QTRY_COMPARE waits for the timer to fire. The surrounding spaces and upper case of "  BAKER
    // " do not stop the match.
    QTest::keyClicks(page.search_field(), "  BAKER ");
    EXPECT_TRUE(page.search_timer()->isActive());
    EXPECT_EQ(page.search_timer()->interval(), 250);
    EXPECT_EQ(page.count_label()->text(), "2 invoice(s)");
    QTRY_COMPARE(page.count_label()->text(), QString("1 invoice(s)"));
    EXPECT_EQ(column(InvoicesWorkspace::CASE_COLUMN), QStringList{"Baker Estate"});

    page.search_field()->setText("0001");
    // Return searches at once and stops the pending timer; the refresh button searches with
    // whatever text is in the field.
    QTest::keyClick(page.search_field(), Qt::Key_Return);
    EXPECT_FALSE(page.search_timer()->isActive());
    EXPECT_EQ(column(InvoicesWorkspace::NUMBER_COLUMN), QStringList{"INV-2026-0001"});
    page.search_field()->setText("nothing");
    page.refresh_button()->click();
    EXPECT_EQ(page.count_label()->text(), "0 invoice(s)");
}

TEST_F(InvoicesPageTest, OpensTheSelectedInvoicesPdf) {
    const long long case_id = add_case("Smith v. Jones");
    add_invoice(case_id, "INV-2026-0001", "10", "present.pdf");
    add_invoice(case_id, "INV-2026-0002", "10", "missing.pdf");
    write_file(dir.path() / "present.pdf", "%PDF");
    page.refresh_invoices();

    // Opening needs a selected row whose PDF file exists. With no selection, or with the missing
    // file selected, the same prompt appears and nothing is opened.
    page.open_pdf_button()->click();
    EXPECT_EQ(prompts.last().text, "Select an invoice with an available PDF.");
    page.invoice_table()->selectRow(0);  // missing.pdf, the newest
    page.open_pdf_button()->click();
    EXPECT_EQ(prompts.last().text, "Select an invoice with an available PDF.");
    EXPECT_TRUE(desktop.opened.empty());

    // Focus on the table lets the Return key reach it, and Return on a row opens that row's PDF
    // just as the button does.
    page.invoice_table()->setFocus();
    page.invoice_table()->selectRow(1);
    QTest::keyClick(page.invoice_table(), Qt::Key_Return);
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], dir.path() / "present.pdf");

    // When the desktop reports failure, the page warns under the title Open PDF instead of failing
    // silently.
    desktop.answer = false;
    page.open_pdf_button()->click();
    EXPECT_EQ(prompts.last().title, "Open PDF");
    EXPECT_EQ(prompts.last().icon, qv::ui::MessageIcon::Warning);
    EXPECT_EQ(prompts.last().text, "The invoice PDF could not be opened.");
}

TEST_F(InvoicesPageTest, OpensTheCaseOnceTheWorkspaceIsConnected) {
    const long long case_id = add_case("Smith v. Jones");
    add_invoice(case_id, "INV-2026-0001", "10", "a.pdf");
    std::vector<long long> opened;
    // Setting the handler enables the button even before a row is selected; a click without a
    // selection prompts instead of calling the handler.
    page.set_open_case_handler([&](long long id) { opened.push_back(id); });
    EXPECT_TRUE(page.open_case_button()->isEnabled());
    page.refresh_invoices();
    page.open_case_button()->click();
    EXPECT_EQ(prompts.last().title, "Open Case");
    EXPECT_EQ(prompts.last().text, "Select an invoice first.");
    page.invoice_table()->selectRow(0);
    page.open_case_button()->click();
    EXPECT_EQ(opened, std::vector<long long>{case_id});
}

TEST_F(InvoicesPageTest, OpensArchivedPdfsOfTheCaseById) {
    const long long case_id = add_case("Smith v. Jones");
    const long long invoice = add_invoice(case_id, "INV-2026-0001", "10", "archived.pdf");
    // open_invoice_pdf_by_id works through the context alone, without the page, and its prompts
    // are parented to the context's main window. A missing file and an invoice of another case
    // give the same not-found message, and a refused open has its own wording.
    open_invoice_pdf_by_id(context, desktop, invoice, case_id);
    EXPECT_EQ(prompts.last().text, "The archived PDF could not be found.");
    EXPECT_EQ(prompts.last().parent, &main_window);
    write_file(dir.path() / "archived.pdf", "%PDF");
    open_invoice_pdf_by_id(context, desktop, invoice, add_case("Other"));
    EXPECT_EQ(prompts.last().text, "The archived PDF could not be found.");
    open_invoice_pdf_by_id(context, desktop, invoice, case_id);
    ASSERT_EQ(desktop.opened.size(), 1u);
    desktop.answer = false;
    open_invoice_pdf_by_id(context, desktop, invoice, case_id);
    EXPECT_EQ(prompts.last().text, "The PDF could not be opened.");
}

// The main window's Invoices page, Tools entry and Settings row reach this component.
TEST_F(InvoicesPageTest, MainWindowShowsTheInvoicesPageAndTheLetterheadEditor) {
    add_invoice(add_case("Smith v. Jones"), "INV-2026-0001", "10", "a.pdf");
    // APPDATA points into the temporary directory, so a lookup of the application data folder
    // during this test lands there.
    qv::testing::ScopedEnv appdata("APPDATA", dir.path().string());
    qv::app::AppContext app;
    app.app_data_directory = dir.path() / "Pellamon";
    app.beta_settings_file = app.app_data_directory / "beta_settings.json";
    // The window opens its own connection, and the count of one invoice below shows it reads the
    // row the fixture inserted.
    app.db = qv::db::open_connection(dir.path() / "pellamon.db");
    app.prompts = &prompts;
    app.desktop = std::make_unique<RecordingDesktop>();
    qv::app::MainWindow window(app);
    window.sidebar()->setCurrentRow(qv::app::INVOICES);
    auto* invoices = window.invoices_workspace();
    ASSERT_EQ(window.page_stack()->currentWidget(), invoices);
    EXPECT_EQ(invoices->count_label()->text(), "1 invoice(s)");
    // The main window's page button of that name is the workspace's own button, so its enabled
    // state follows the workspace.
    EXPECT_EQ(window.page_button("Open Case Workspace"), invoices->open_case_button());
    EXPECT_FALSE(window.page_button("Open Case Workspace")->isEnabled());

    QAction* entry = window.menu_action("Invoice Letterhead");
    ASSERT_TRUE(entry->isEnabled());
    ASSERT_TRUE(window.settings_row("Invoice Letterhead")->open_button()->isEnabled());
    QStringList titles;
    // Arms a zero-delay timer that rejects the active modal dialog and records its title. It must
    // be armed before each trigger or click, because the opening call does not return while the
    // dialog is up and each singleShot fires only once.
    const auto close_dialog = [&titles]() {
        QTimer::singleShot(0, [&titles]() {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                titles << dialog->windowTitle();
                dialog->reject();
            }
        });
    };
    close_dialog();
    entry->trigger();
    close_dialog();
    window.settings_row("Invoice Letterhead")->open_button()->click();
    EXPECT_EQ(titles, (QStringList{"Invoice Letterhead", "Invoice Letterhead"}));
}
