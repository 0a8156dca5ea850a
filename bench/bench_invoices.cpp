// Invoice creation (rows, PDF and links in one transaction) for 10, 150 and 1,000 items, and the
// PDF generation alone. Creation holds the database write lock while the PDF is drawn, so these
// figures are how long bridge writers may wait.
//
//   bench_invoices [benchmark options]
//   bench_invoices --seed DIR [CASES]  seeds DIR/Pellamon with cases, time entries and invoices
//                                      created through the real procedure, for trying by hand
//   bench_invoices --samples DIR       writes a 150-item invoice and one with a 2,000-character
//                                      unbroken memo into DIR, for looking at
#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "common/app_paths.h"
#include "common/clock.h"
#include "common/constants.h"
#include "common/database.h"
#include "invoicing/invoice_creation.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/invoice_pdf.h"
#include "invoicing/invoice_settings.h"
#include "records/cases.h"
#include "records/schema.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Memos of mixed length, from a single word to a long sentence, so invoice items vary in size.
const char* const MEMOS[] = {
    "Telephone conference with client regarding settlement terms and next steps.",
    "Reviewed opposing counsel's letter; drafted response.",
    "Email",
    "Prepared exhibits for the hearing, including the lease, correspondence and invoices from the "
    "contractor.",
};

// A throwaway database holding one case with a given number of time entries; its folder is deleted
// when the object is destroyed.
struct Scratch {
    fs::path folder;
    std::unique_ptr<SQLite::Database> db;
    long long case_id = 0;

    explicit Scratch(int entries) {
        // A random suffix keeps each Scratch, and each benchmark size, in its own folder.
        folder = fs::temp_directory_path() / ("qv-bench-invoices-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        db = db::open_connection(folder / "pellamon.db");
        schema::initialize_database(*db);
        cases::CaseRecord record;
        record.name = "Smith v. Jones";
        record.client_name = "Smith & Partners";
        record.attorney_name = "Alex Attorney";
        record.law_firm_name = "Quorvane Legal";
        record.docket_number = "CV-2026-118";
        case_id = cases::insert_case(*db, record);
        // The case is inserted first, outside the transaction, because its id is needed for every
        // entry.
        db::Transaction transaction(*db);
        SQLite::Statement insert(
            *db, "INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (?, ?, ?, ?, ?)");
        for (int i = 0; i < entries; ++i) {
            // Resetting before binding lets the single prepared insert be run once per loop turn.
            insert.reset();
            insert.bind(1, static_cast<int64_t>(case_id));
            insert.bind(
                2,
                std::string(COMMUNICATION_TYPES[static_cast<std::size_t>(i) % COMMUNICATION_TYPES.size()]));
            // The day cycles from 1 to 28 and is zero-padded when it is 9 or less; for example, i
            // = 8 gives "03-09-2026" and i = 9 gives "03-10-2026".
            insert.bind(3, "03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "-2026");
            // Hours cycle from 0.1 to 3.0 in tenths.
            insert.bind(4, 0.1 * (i % 30 + 1));
            insert.bind(5, std::string(MEMOS[i % 4]));
            insert.exec();
        }
        transaction.commit();
    }
    // The database is closed before its folder is deleted, and the error_code overload keeps a
    // failed delete from throwing out of the destructor.
    ~Scratch() {
        db.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Dereferences the looked-up case record, which relies on the case that the constructor
    // inserted.
    invoicing::InvoiceRequest request() const {
        invoicing::InvoiceRequest r;
        r.case_record = *cases::get_case_record(*db, case_id);
        r.hourly_rate = std::string("250");
        r.heading =
            invoice_letterhead::serialize_letterhead(invoice_letterhead::default_invoice_letterhead());
        r.requested_filename = "Smith Invoice";
        r.invoice_root = folder / "Invoices";
        r.application_version = std::string(APP_VERSION);
        return r;
    }

    // Back to an uninvoiced case and an empty invoice folder.
    void reset() {
        // Undoes what invoice creation writes: the entries' invoice links, the items, the invoices
        // and the PDF folder.
        db->exec("UPDATE time_entries SET invoice_id = NULL");
        db->exec("DELETE FROM invoice_items");
        db->exec("DELETE FROM invoices");
        fs::remove_all(folder / "Invoices");
    }
};

// Times creating an invoice on a case with range(0) time entries, starting every iteration from
// the same uninvoiced state.
void BM_CreateInvoice(benchmark::State& state) {
    Scratch scratch(static_cast<int>(state.range(0)));
    SystemClock clock;
    const invoicing::InvoiceRequest request = scratch.request();
    for (auto _ : state) {
        auto created = invoicing::create_invoice_record(*scratch.db, request, clock);
        benchmark::DoNotOptimize(created);
        // Resetting happens with the timer paused, so undoing the invoice is not counted.
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
}
// Item counts of 10, 150 and 1,000, reported in milliseconds.
BENCHMARK(BM_CreateInvoice)->Arg(10)->Arg(150)->Arg(1000)->Unit(benchmark::kMillisecond);

// The inputs render_invoice_pdf takes, built in memory so rendering can be timed without a
// database.
struct SampleInvoice {
    invoicing::InvoiceDocument invoice;
    std::vector<invoicing::InvoiceItem> items;
    cases::CaseRecord record;
};

SampleInvoice sample_invoice(int item_count) {
    SampleInvoice sample;
    invoicing::InvoiceDocument& invoice = sample.invoice;
    invoice.invoice_number = "INV-2026-0001";
    invoice.created_date = "2026-03-14";
    invoice.invoice_heading =
        invoice_letterhead::serialize_letterhead(invoice_letterhead::default_invoice_letterhead());
    invoice.application_version = std::string(APP_VERSION);
    std::vector<invoicing::InvoiceItem>& items = sample.items;
    for (int i = 0; i < item_count; ++i) {
        invoicing::InvoiceItem item;
        item.time_entry_id = i + 1;
        item.service_date = "03-14-2026";
        item.service_type = "Phone Call";
        item.memo = MEMOS[i % 4];
        item.hours = Decimal(125, -2);
        item.rate_snapshot = Decimal(25000, -2);
        // Each amount is hours times the rate snapshot, and the subtotal sums them; the total is
        // set equal to the subtotal afterwards.
        item.amount_snapshot = item.hours * item.rate_snapshot;
        invoice.subtotal += item.amount_snapshot;
        items.push_back(item);
    }
    invoice.total = invoice.subtotal;
    sample.record.name = "Smith v. Jones";
    // The client name contains '&' and '<', so the rendered text includes those characters.
    sample.record.client_name = "Smith & <Co>";
    return sample;
}

void BM_RenderInvoicePdf(benchmark::State& state) {
    const SampleInvoice sample = sample_invoice(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Renders into a string only; no file is written, so only the drawing is timed.
        std::string bytes = invoicing::render_invoice_pdf(sample.invoice, sample.record, sample.items);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RenderInvoicePdf)->Arg(10)->Arg(150)->Arg(1000)->Unit(benchmark::kMillisecond);

// A data folder to try the Invoices page and the letterhead dialog by hand.
int seed(const fs::path& root, int case_count) {
    ::setenv("APPDATA", root.c_str(), 1);
    // APPDATA was set to root just above, so the data directory resolves to root/Pellamon, as the
    // --seed usage describes.
    const fs::path data = app_paths::get_app_data_directory();
    auto db = db::open_connection(data / std::string(DATABASE_NAME));
    schema::initialize_database(*db);
    invoice_settings::InvoiceSettings settings;
    // Three letterhead lines, the first bold at size 18 and the second underlined; they are saved
    // in the settings and also serialized into each request's heading.
    settings.invoice_letterhead.lines = {invoice_letterhead::legacy_line("Ärzte & Partner Rechtsanwälte"),
                                         invoice_letterhead::legacy_line("Main Street 1 · Springfield"),
                                         invoice_letterhead::legacy_line("billing@aerzte-partner.example")};
    settings.invoice_letterhead.lines[0].bold = true;
    settings.invoice_letterhead.lines[0].font_size = 18;
    settings.invoice_letterhead.lines[1].underline = true;
    invoice_settings::save_invoice_settings(settings);
    SystemClock clock;
    const char* const CLIENTS[] = {"Smith & <Co>", "Jones Holdings", "Ärzte GmbH", "Baker Family Trust"};
    for (int c = 0; c < case_count; ++c) {
        cases::CaseRecord record;
        record.name = "Matter " + std::to_string(c + 1) + " - " + CLIENTS[c % 4];
        record.client_name = CLIENTS[c % 4];
        record.attorney_name = "Alex Attorney";
        record.law_firm_name = "Ärzte & Partner";
        record.docket_number = "CV-2026-" + std::to_string(100 + c);
        const long long case_id = cases::insert_case(*db, record);
        record.id = case_id;
        // Case c gets 6 + c entries, so case 0 has 6 and case 3 has 9.
        for (int i = 0; i < 6 + c; ++i) {
            cases::NewTimeEntry entry{case_id,
                                      std::string(COMMUNICATION_TYPES[static_cast<std::size_t>(i) % 5]),
                                      "03-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "-2026",
                                      0.25 * (i % 8 + 1), MEMOS[i % 4]};
            cases::insert_time_entry(*db, entry);
        }
        invoicing::InvoiceRequest request;
        request.case_record = record;
        // Even cases bill at 250 and odd cases at 1234.5.
        request.hourly_rate = std::string(c % 2 == 0 ? "250" : "1234.5");
        request.heading = invoice_letterhead::serialize_letterhead(settings.invoice_letterhead);
        request.requested_filename = record.name + " Invoice";
        request.invoice_root = data / "Invoices";
        request.application_version = std::string(APP_VERSION);
        const auto created = invoicing::create_invoice_record(*db, request, clock);
        // Prints each invoice's number and PDF path, so the created files can be found by hand.
        std::cout << created.invoice_number << " " << created.pdf_path.string() << "\n";
        // Time recorded after the invoice stays uninvoiced.
        cases::insert_time_entry(*db, {case_id, "Email", "03-28-2026", 0.3, "Follow-up after the invoice"});
    }
    return 0;
}

int write_samples(const fs::path& folder) {
    fs::create_directories(folder);
    // A 150-item invoice, built the same way as the render benchmark's input.
    SampleInvoice many = sample_invoice(150);
    invoicing::generate_invoice_pdf(folder / "invoice-150-items.pdf", many.invoice, many.record, many.items);
    SampleInvoice memo = sample_invoice(3);
    // The second item's memo is 2,000 'M' characters with no spaces.
    memo.items[1].memo = std::string(2000, 'M');
    invoicing::generate_invoice_pdf(folder / "invoice-long-memo.pdf", memo.invoice, memo.record, memo.items);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object is built before any of the three modes runs.
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "--seed") {
        // Without a CASES argument, 4 cases are seeded.
        return seed(argv[2], argc >= 4 ? std::atoi(argv[3]) : 4);
    }
    if (argc >= 3 && std::string(argv[1]) == "--samples") {
        return write_samples(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
