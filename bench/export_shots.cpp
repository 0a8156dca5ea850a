// `bench_export_shots DIR`: tries every export as a user would, with the real dialogs (Qt's file
// dialog included), grabbing each window and dialog to DIR as it appears. A data folder with cases,
// time entries, an invoice, communications and phone items is seeded in DIR (APPDATA=DIR), the
// exported files land in DIR/exports, and the LEDES file is checked with the tests' reader.
#include <SQLiteCpp/SQLiteCpp.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/clock.h"
#include "common/database.h"
#include "common/path_text.h"
#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "exports/ui/ebilling_dialogs.h"
#include "exports/ui/export_actions.h"
#include "invoicing/invoice_creation.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/ui/invoices_workspace.h"
#include "ledes_reader.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "mobile/intake/ui/mobile_intake_review_dialog.h"
#include "platform/desktop.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/case_selectors.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "records/ui/time_entry_dialog.h"
#include "records/utbms_codes.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_window.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Answers every request to open a file or link with success and opens nothing.
class QuietDesktop final : public platform::Desktop {
public:
    bool open_path(const fs::path&) override { return true; }
    bool open_url(const std::string&) override { return true; }
};

// Case 1 holds three coded phone entries, an invoice and a later e-mail entry; case 2 only has a
// communication. Memos carry pipes, brackets, a newline, quotes and formula-like text, and names
// carry non-ASCII letters, so every export meets them.
void seed(SQLite::Database& db, const fs::path& invoices) {
    db.exec(
        "INSERT INTO cases (id, name, client_name, client_id, client_matter_id) VALUES "
        "(1, 'Müller & Søn v. Nordbank', 'Jürgen Müller', NULL, 'M-2026-17'), "
        "(2, 'Harper Estate', 'Ann Harper', 'HARPER', NULL)");
    // Each row is a date (MM-DD-YYYY), hours as text for stod, a memo and a task code; every entry
    // also gets activity code A106.
    const char* entries[][4] = {
        {"03-02-2026", "1.25", "Call with client | settlement terms [draft]\nfollow-up needed", "L160"},
        {"03-03-2026", "0.5", "=HYPERLINK(\"http://example.com\",\"open\") review", "L120"},
        {"03-04-2026", "2.75", "Drafted motion to compel", "L350"},
    };
    for (const auto& entry : entries) {
        const long long id =
            cases::insert_time_entry(db, {1, "Phone Call", entry[0], std::stod(entry[1]), entry[2]});
        utbms::set_time_entry_codes(db, id, {entry[3], "A106"});
    }
    invoicing::InvoiceRequest request;
    request.case_record = *cases::get_case_record(db, 1);
    request.hourly_rate = "187.35";
    request.heading =
        invoice_letterhead::serialize_letterhead(invoice_letterhead::default_invoice_letterhead());
    request.requested_filename = "Müller Invoice";
    request.invoice_root = invoices;
    // The clock is fixed at the current time for this one invoice.
    ManualClock clock(std::chrono::system_clock::now());
    invoicing::create_invoice_record(db, request, clock);
    // Inserted after create_invoice_record has run.
    cases::insert_time_entry(db, {1, "Email", "03-20-2026", 0.3, "Uninvoiced follow-up, \"quoted\""});
    // The two timestamps use different formats, and the Outlook row has no contact or duration.
    db.exec(
        "INSERT INTO communications (source, external_id, sender, contact, timestamp, direction, duration, "
        "linked_case_id, memo, billing_status) VALUES "
        "('sms', 'p1', 'Zoë Åberg', '+46 70 123 45 67', '2026-03-05T10:15:00Z', 'incoming', 0.1, 1, "
        "'=HYPERLINK(\"http://evil.example\",\"click\")', 'unbilled'), "
        "('outlook', 'o1', 'ann@example.com', NULL, '03-06-2026', 'incoming', NULL, 2, 'Estate papers', "
        "'billed')");
    // Both queue items are pending: the missed call is suggested for and linked to case 1, while
    // the note has no case.
    db.exec(
        "INSERT INTO mobile_intake_queue (source, external_id, sender, contact, phone_number, timestamp, "
        "direction, duration, title, memo, suggested_case_id, linked_case_id, status) VALUES "
        "('call', 'c1', NULL, 'Zoë Åberg', '+46 70 123 45 67', '2026-03-07T08:00:00+01:00', 'missed', 0.25, "
        "'Missed call', '@SUM(A1:A9)', 1, 1, 'pending'), "
        "('note', 'n1', 'Jürgen', NULL, NULL, '2026-03-08T12:00:00Z', 'note', NULL, 'Note', "
        "'Bring the deed, \"original\"', NULL, NULL, 'pending')");
}

// Lowercases, then replaces each run of characters outside a-z and 0-9 with one hyphen. For
// example, "Save dialog: Müller" becomes "save-dialog-m-ller", and trailing punctuation leaves a
// trailing hyphen.
QString slug(const QString& text) {
    QString name = text.toLower();
    name.replace(QRegularExpression("[^a-z0-9]+"), "-");
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_export_shots DIR\n";
        return 1;
    }
    // Made absolute because APPDATA and the names typed into the file dialogs are built from it.
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder / "exports");
    // Set before the application and database start, so the data folder is DIR/Pellamon.
    setenv("APPDATA", folder.c_str(), 1);
    QApplication app(argc, argv);
    ui_accessibility::apply_theme_and_accessibility(app);

    const fs::path data = folder / "Pellamon";
    fs::create_directories(data);
    // The seed inserts fixed case ids 1 and 2, which would clash with an existing database, and
    // removing the export settings makes each run meet the settings dialogs afresh.
    fs::remove(data / "pellamon.db");
    fs::remove(data / "export_settings.json");
    auto db = db::open_connection(data / "pellamon.db");
    schema::initialize_database(*db);
    seed(*db, data / "Invoices");

    ui::QtPrompts prompts;
    QWidget main_window;
    main_window.resize(1280, 800);
    ui::PageContext page{*db, prompts,
                         [](const QString& text) { std::cout << "status: " << text.toStdString() << '\n'; },
                         [&main_window]() -> QWidget* { return &main_window; }};

    QuietDesktop desktop;
    int shot = 0;
    // Pictures are numbered in the order taken, padded to two digits. For example, the third,
    // named "Communication hub", is saved as 03-communication-hub.png.
    auto save = [&](QWidget* widget, const QString& name) {
        const QString file = QString("%1-%2.png").arg(++shot, 2, 10, QChar('0')).arg(slug(name));
        widget->grab().save(path_text::to_qstring(folder / file.toStdString()));
    };
    // What to answer next: file names for the save dialogs, button texts for message boxes.
    std::deque<QString> files;
    std::deque<QString> buttons;
    // Polls every 250 ms; the timer keeps firing inside the event loops of the modal dialogs the
    // clicks open, so it can answer whichever one is on top.
    QTimer answer;
    answer.setInterval(250);
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        // A file name must have been queued for each save dialog, because files.front() is read
        // unconditionally.
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // The dialog fills in its suggested name once its folder has loaded; type over it then.
            const QString chosen = path_text::to_qstring(folder / "exports" / files.front().toStdString());
            // Qt's own dialog has a line edit with this object name; without it, selectFile is the
            // fallback.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                name->setText(chosen);
            } else {
                dialog->selectFile(chosen);
            }
            save(modal, "save-dialog-" + files.front());
            files.pop_front();
            // Queued so that the dialog is accepted after this handler returns, not inside it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            save(modal, box->windowTitle());
            QAbstractButton* chosen = box->buttons().first();
            for (QAbstractButton* button : box->buttons()) {
                if (!buttons.empty() && button->text() == buttons.front()) {
                    chosen = button;
                }
            }
            if (!buttons.empty() && chosen->text() == buttons.front()) {
                buttons.pop_front();
            }
            chosen->click();
        } else if (auto* settings = qobject_cast<exports_ui::EBillingSettingsDialog*>(modal)) {
            settings->law_firm_id()->setText("12-3456789");
            settings->timekeeper_id()->setText("TK-01");
            settings->timekeeper_name()->setText("Doe, Jane");
            // The classification is picked by the item's data, not its shown text.
            settings->classification()->setCurrentIndex(settings->classification()->findData("PT"));
            save(modal, modal->windowTitle());
            settings->button_box()->button(QDialogButtonBox::Save)->click();
        } else if (auto* ids = qobject_cast<exports_ui::CaseBillingIdsDialog*>(modal)) {
            ids->client_id()->setText("MUELLER-AG");
            save(modal, modal->windowTitle());
            ids->button_box()->button(QDialogButtonBox::Save)->click();
        } else if (auto* entry = qobject_cast<records_ui::TimeEntryDialog*>(modal)) {
            entry->set_hours(0.4);
            entry->set_memo("Reviewed production set");
            entry->task_code_selector()->setCurrentIndex(entry->task_code_selector()->findData("L320"));
            entry->activity_code_selector()->setCurrentIndex(
                entry->activity_code_selector()->findData("A104"));
            save(modal, modal->windowTitle());
            entry->task_code_selector()->showPopup();
            // Lets the popup appear before activePopupWidget is asked for it.
            QApplication::processEvents();
            if (QWidget* popup = QApplication::activePopupWidget()) {
                save(popup, "task-code-list");
            }
            entry->task_code_selector()->hidePopup();
            entry->button_box()->button(QDialogButtonBox::Ok)->click();
        }
    });
    answer.start();

    // Time Entries page: add an entry with codes, then export the rows it shows.
    records_ui::CasesWorkspace cases_page(page);
    records_ui::TimeEntriesWorkspace time_page(page, cases_page);
    time_page.resize(1100, 600);
    time_page.show();
    // The list is loaded before case 1 is chosen in the selector, so the dropdown already holds
    // the case.
    time_page.refresh_time_entries();
    time_page.case_selector()->setCurrentIndex(
        records_ui::find_case_in_dropdown(time_page.case_selector(), 1));
    time_page.add_button()->click();
    QApplication::processEvents();
    save(&time_page, "time-entries-page");
    // Queued before the export click, so the save dialog finds its name.
    files.push_back("time-entries.csv");
    time_page.export_button()->click();

    // Invoices page: LEDES before the identifiers exist, the settings, then CSV per item.
    invoicing_ui::InvoicesWorkspace invoices_page(page, desktop);
    invoices_page.resize(1100, 600);
    invoices_page.show();
    invoices_page.refresh_invoices();
    // Row 0 is selected, so the invoice exports below act on the first invoice.
    invoices_page.invoice_table()->selectRow(0);
    QApplication::processEvents();
    save(&invoices_page, "invoices-page");
    invoices_page.export_ledes_button()->click();
    // Opens the settings dialog directly; the timer fills it in and saves it.
    exports_ui::show_ebilling_settings(page, &main_window);
    buttons.push_back("One Row per Item");
    files.push_back("invoice-items.csv");
    invoices_page.export_csv_button()->click();

    // The case workspace's Billing tab: the client's IDs, then the LEDES file.
    SystemClock clock;
    case_workspace_lifecycle::CaseWorkspaceRegistry registry;
    // The invoice root is the same folder the seed created the invoice under.
    case_workspace_window::CaseWorkspaceContext workspace{.page = page,
                                                          .registry = registry,
                                                          .clock = clock,
                                                          .desktop = desktop,
                                                          .invoice_root = data / "Invoices"};
    case_workspace_window::open_case_workspace_by_id(workspace, 1);
    auto* window = registry.get_valid(1);
    window->resize(1280, 800);
    window->tabs()->setCurrentIndex(case_workspace_window::CaseWorkspaceWindow::BILLING);
    window->billing_tab()->table()->selectRow(0);
    QApplication::processEvents();
    save(window, "case-workspace-billing-tab");
    // The buttons are found by their shown text, so if a label changes, that step is silently
    // skipped.
    for (QPushButton* button : window->billing_tab()->findChildren<QPushButton*>()) {
        if (button->text() == "E-Billing IDs…") {
            button->click();
        }
    }
    // The LEDES file is written under this name and read back at the end.
    files.push_back("mueller-ledes.txt");
    for (QPushButton* button : window->billing_tab()->findChildren<QPushButton*>()) {
        if (button->text() == "Export LEDES…") {
            button->click();
        }
    }
    window->close();

    // The hub and the intake queue: the rows they show.
    communications_ui::CommunicationsUiContext hub_ui{page, records_ui::exec_dialog, {}, {}};
    communications_ui::CommunicationHubDialog hub(hub_ui);
    hub.show();
    hub.refresh_table();
    QApplication::processEvents();
    save(&hub, "communication-hub");
    files.push_back("communications.csv");
    hub.export_button()->click();
    hub.close();
    mobile_intake_ui::MobileIntakeUiContext intake_ui{page, records_ui::exec_dialog, {}, {}, {}};
    mobile_intake_ui::MobileIntakeDialog intake(intake_ui);
    intake.show();
    intake.refresh_table();
    QApplication::processEvents();
    save(&intake, "mobile-intake");
    files.push_back("mobile-intake.csv");
    intake.export_button()->click();
    intake.close();

    // Read in binary so the reader sees the file's bytes and line endings unchanged.
    std::ifstream ledes(folder / "exports" / "mueller-ledes.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(ledes)), std::istreambuf_iterator<char>());
    const testing::LedesReading reading = testing::read_ledes(bytes);
    std::cout << "LEDES: " << reading.lines.size() << " line items, total cents "
              << reading.invoice_total_cents << ", " << reading.errors.size() << " broken rules\n";
    for (const std::string& error : reading.errors) {
        std::cout << "  " << error << '\n';
    }
    std::cout << shot << " pictures in " << folder << '\n';
    // Exit status 0 requires at least one line item and no broken rules; anything else gives 2,
    // which is distinct from the usage error's 1.
    return reading.errors.empty() && !reading.lines.empty() ? 0 : 2;
}
