#pragma once
// Rows the list and workspace benchmarks seed their databases with, and a desktop that opens
// nothing. Everything belongs to case 1, "Benchmark v. Load", unless it says otherwise.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/desktop.h"

namespace qv::bench {

class NoDesktop final : public qv::platform::Desktop {
public:
    bool open_path(const std::filesystem::path&) override { return false; }
    bool open_url(const std::string&) override { return false; }
};

// Case 1 and case 2, "Other Case", whose client is `other_client` (null: none).
inline void insert_two_cases(SQLite::Database& db, const char* other_client) {
    SQLite::Statement cases(db, "INSERT INTO cases (id, name, client_name) VALUES (1, 'Benchmark v. Load', "
                                "'Bench Client'), (2, 'Other Case', ?)");
    if (other_client != nullptr) {
        cases.bind(1, other_client);
    } else {
        cases.bind(1);
    }
    cases.exec();
}

// Invoices 1 to `count` of case 1: the number of invoice i is `number(i)`, its total `total(i)`.
inline void insert_invoices(SQLite::Database& db, int count, const std::function<std::string(int)>& number,
                            const std::function<double(int)>& total) {
    SQLite::Statement invoice(db,
                              "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
                              "pdf_filename, pdf_path, subtotal, total) VALUES (?, 1, '2026-01-01', 'h', ?, ?, ?, ?)");
    for (int i = 1; i <= count; ++i) {
        const std::string name = number(i);
        invoice.bind(1, name);
        invoice.bind(2, name + ".pdf");
        invoice.bind(3, "/nowhere/" + name + ".pdf");
        invoice.bind(4, total(i));
        invoice.bind(5, total(i));
        invoice.exec();
        invoice.reset();
    }
}

// `count` e-mail entries of case 1 dated over `years` years from `first_year`, of 1.5 and 0.25
// hours in turn; the even ones are invoiced, spread over invoices 1 to `invoices`.
inline void insert_time_entries(SQLite::Database& db, int count, int first_year, int years, int invoices,
                                const std::function<std::string(int)>& memo) {
    SQLite::Statement entry(db,
                            "INSERT INTO time_entries (case_id, type, date, hours, memo, invoice_id) "
                            "VALUES (1, 'Email', ?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%04d", i % 12 + 1, i % 28 + 1, first_year + i % years);
        entry.bind(1, date);
        entry.bind(2, i % 2 ? 0.25 : 1.5);
        entry.bind(3, memo(i));
        if (i % 2 == 0) {
            entry.bind(4, 1 + i % invoices);
        } else {
            entry.bind(4);
        }
        entry.exec();
        entry.reset();
    }
}

// `count` inbound communications from Outlook, calls and texts in turn, a quarter of them
// unbilled: communication i is stamped `timestamp(i)` and linked to case `case_id(i)`.
inline void insert_communications(SQLite::Database& db, int count, const std::function<std::string(int)>& timestamp,
                                  const std::function<long long(int)>& case_id) {
    SQLite::Statement comm(db,
                           "INSERT INTO communications (source, external_id, sender, timestamp, direction, "
                           "linked_case_id, memo, duration, billing_status) VALUES (?, ?, ?, ?, 'inbound', ?, ?, "
                           "0.25, ?)");
    for (int i = 0; i < count; ++i) {
        comm.bind(1, i % 3 == 0 ? "outlook" : (i % 3 == 1 ? "call" : "sms"));
        comm.bind(2, "ext-" + std::to_string(i));
        comm.bind(3, "sender" + std::to_string(i) + "@example.com");
        comm.bind(4, timestamp(i));
        comm.bind(5, static_cast<std::int64_t>(case_id(i)));
        comm.bind(6, "Memo " + std::to_string(i));
        comm.bind(7, i % 4 == 0 ? "unbilled" : "billed");
        comm.exec();
        comm.reset();
    }
}

}  // namespace qv::bench
