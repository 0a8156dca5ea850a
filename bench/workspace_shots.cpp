// `bench_workspace --shots DIR`: pictures of the case workspace for looking at it by hand. A small
// case is seeded in DIR, each tab is grabbed at 1280 x 800 and at the window's minimum size, and the
// invoice flow runs with the real dialogs, each grabbed before it is answered.
#include <SQLiteCpp/SQLiteCpp.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <iostream>

#include "common/clock.h"
#include "common/database.h"
#include "common/path_text.h"
#include "invoicing/invoice_letterhead.h"
#include "platform/desktop.h"
#include "records/schema.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "records/ui/money_field.h"
#include "workspace/ui/invoice_rate_dialog.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_window.h"

namespace fs = std::filesystem;
using qv::case_workspace_window::CaseWorkspaceWindow;

namespace {

// Stands in for the platform desktop and opens nothing: open_path prints the requested path to
// stdout and reports success, and open_url only reports success.
class RecordingDesktop final : public qv::platform::Desktop {
public:
    bool open_path(const fs::path& path) override {
        std::cout << "open " << path << '\n';
        return true;
    }
    bool open_url(const std::string&) override { return true; }
};

// Seeds case id 1, which is the id opened below. Two time entries store hours as text, '1.25' and
// 'about an hour', instead of a number. The communications use four different sources and three
// billing statuses.
void seed(SQLite::Database& db) {
    db.exec(
        "INSERT INTO cases (id, name, client_name, attorney_name, law_firm_name, docket_number, "
        "case_start_date, case_notes) VALUES (1, 'Smith v. Jones', 'Ann Smith', 'R. Attorney', "
        "'Smith & Partners LLP', '2026-CV-0142', '2026-01-12', "
        "'Client prefers e-mail.\nHearing expected in spring; gather phone records first.')");
    db.exec(
        "INSERT INTO communications (source, external_id, sender, contact, timestamp, direction, "
        "linked_case_id, "
        "memo, duration, billing_status) VALUES "
        "('outlook', 'e1', 'ann.smith@example.com', NULL, '2026-03-12T09:14:00', 'inbound', 1, "
        "'Re: documents for discovery <b>urgent</b>', NULL, 'unbilled'),"
        "('call', 'c1', NULL, '+1 555 0100', '2026-03-11T15:02:00', 'outbound', 1, 'Call with opposing "
        "counsel', "
        "0.5, 'billed'),"
        "('calendar', 'm1', 'court@example.org', NULL, '2026-03-10T10:00:00', NULL, 1, 'Scheduling "
        "conference', "
        "1.0, 'unbilled'),"
        "('sms', 's1', NULL, 'Ann Smith', '2026-03-09T18:40:00', 'inbound', 1, 'Running late', NULL, "
        "'ignored')");
    db.exec(
        "INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES "
        "(1, 'Email', '03-12-2026', 0.3, 'Reviewed discovery request'),"
        "(1, 'Phone Call', '03-11-2026', 0.5, 'Call with opposing counsel'),"
        "(1, 'Meeting', '03-10-2026', '1.25', 'Scheduling conference'),"
        "(1, 'Other', '02-28-2026', 'about an hour', 'Legacy entry')");
}

// Lowercases the text and turns each run of characters outside a-z and 0-9 into one hyphen, so
// "Time Entries" becomes "time-entries" and "Smith v. Jones" becomes "smith-v-jones".
QString file_name(const QString& text) {
    QString name = text.toLower();
    name.replace(QRegularExpression("[^a-z0-9]+"), "-");
    return name;
}

}  // namespace

int take_workspace_shots(const fs::path& folder) {
    fs::create_directories(folder);
    // The old database is removed first, so each run starts fresh and the seeded rows are the only
    // rows in it.
    fs::remove(folder / "shots.db");
    auto db = qv::db::open_connection(folder / "shots.db");
    qv::schema::initialize_database(*db);
    seed(*db);

    qv::ui::QtPrompts prompts;
    QWidget main_window;
    // Status messages go to stdout. Dialogs get main_window as their parent, which is never shown
    // here.
    qv::ui::PageContext page{
        *db, prompts, [](const QString& text) { std::cout << "status: " << text.toStdString() << '\n'; },
        [&main_window]() -> QWidget* { return &main_window; }};
    qv::SystemClock clock;
    RecordingDesktop desktop;
    qv::case_workspace_lifecycle::CaseWorkspaceRegistry registry;
    qv::case_workspace_window::CaseWorkspaceContext context{.page = page,
                                                            .registry = registry,
                                                            .clock = clock,
                                                            .desktop = desktop,
                                                            .invoice_root = folder / "Invoices"};
    // The letterhead given to the invoice flow is the default letterhead, serialized.
    context.letterhead = []() {
        return qv::invoice_letterhead::serialize_letterhead(
            qv::invoice_letterhead::default_invoice_letterhead());
    };

    // Numbers the flow pictures in the order the dialogs appear. A third dialog titled "Confirm
    // Invoice" would be saved as flow-3-confirm-invoice.png.
    int dialog_count = 0;
    // Grabs and answers each modal dialog of the invoice flow as a user would: Yes, rate 150, the
    // offered file name, OK.
    QTimer answer;
    // A modal dialog runs its own event loop, and the timer still fires inside it. So this poll
    // answers each dialog from within the click that opened it.
    answer.setInterval(100);
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        // Waits for a later tick if no modal is up yet or it is not yet visible, since grabbing it
        // then would not show the dialog.
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        const QString name =
            QString("flow-%1-%2.png").arg(++dialog_count).arg(file_name(modal->windowTitle()));
        modal->grab().save(qv::path_text::to_qstring(folder / name.toStdString()));
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            // Only a number prompt gets the rate 150. A text prompt is accepted with the value it
            // already offers.
            if (input->inputMode() == QInputDialog::DoubleInput) {
                input->setDoubleValue(150.0);
            }
            input->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Presses Yes where the box has one, otherwise the first button the box lists.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes != nullptr ? yes : box->buttons().first())->click();
        } else if (auto* rate = qobject_cast<qv::case_invoice_flow::InvoiceRateDialog*>(modal)) {
            // The rate dialog takes its rate as text in a money field, then is confirmed through
            // its OK button.
            rate->rate_field()->setText(QStringLiteral("150.00"));
            rate->buttons()->button(QDialogButtonBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // Any other dialog of the flow is answered with its default, as Enter would.
            dialog->accept();
        }
    });
    answer.start();

    // Opening the case registers its window, and get_valid(1) fetches that same window by case id.
    qv::case_workspace_window::open_case_workspace_by_id(context, 1);
    CaseWorkspaceWindow* window = registry.get_valid(1);
    // The minimum size is read only after the window is open, so it reflects the built tabs.
    const QSize sizes[] = {QSize(1280, 800), window->minimumSize()};
    for (const QSize& size : sizes) {
        window->resize(size);
        for (int tab = 0; tab < window->tabs()->count(); ++tab) {
            window->tabs()->setCurrentIndex(tab);
            // Lets the new tab lay out and paint before it is grabbed. Without this, the picture
            // could still show the previous tab.
            QApplication::processEvents();
            const QString name = QString("tab-%1-%2x%3.png")
                                     .arg(file_name(window->tabs()->tabText(tab)))
                                     .arg(size.width())
                                     .arg(size.height());
            // Files are named by tab and size, for example tab-billing-1280x800.png.
            window->grab().save(qv::path_text::to_qstring(folder / name.toStdString()));
        }
    }
    window->resize(1280, 800);
    // The invoice flow is started from the billing tab at the larger size.
    window->tabs()->setCurrentIndex(CaseWorkspaceWindow::BILLING);
    QApplication::processEvents();
    // The click returns only after the whole flow has finished, with the timer having answered
    // every dialog along the way.
    window->billing_tab()->create_button()->click();
    QApplication::processEvents();
    // Shows the billing tab as the finished invoice flow leaves it.
    window->grab().save(qv::path_text::to_qstring(folder / "after-invoice-billing-1280x800.png"));
    window->tabs()->setCurrentIndex(CaseWorkspaceWindow::TIME_ENTRIES);
    QApplication::processEvents();
    // The time entries tab is grabbed too, to show how it looks after invoicing.
    window->grab().save(qv::path_text::to_qstring(folder / "after-invoice-time-entries-1280x800.png"));
    window->close();
    // Reports how many dialogs the timer grabbed, which is also the highest flow-N number used.
    std::cout << dialog_count << " dialogs grabbed into " << folder << '\n';
    return 0;
}
