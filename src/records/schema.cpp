#include "records/schema.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "common/database.h"
#include "common/errors.h"

namespace qv::schema {

const std::vector<std::string> REQUIRED_TABLES = {
    "cases",         "invoices",       "time_entries",        "invoice_items",
    "communications", "mobile_sync_nonces", "mobile_intake_queue", "mobile_sync_devices",
};

namespace {

constexpr const char* CREATE_CASES = R"(
CREATE TABLE IF NOT EXISTS cases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    client_name TEXT,
    attorney_name TEXT,
    law_firm_name TEXT,
    docket_number TEXT,
    case_start_date TEXT,
    case_notes TEXT
))";

// communication_id and invoice_id are never part of this statement: they are added by the
// migration steps for fresh and old files alike.
constexpr const char* CREATE_TIME_ENTRIES = R"(
CREATE TABLE IF NOT EXISTS time_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    case_id INTEGER NOT NULL,
    type TEXT NOT NULL,
    date TEXT NOT NULL,
    hours REAL NOT NULL,
    memo TEXT,
    sender TEXT,
    outlook_entry_id TEXT UNIQUE,
    FOREIGN KEY (case_id) REFERENCES cases (id) ON DELETE CASCADE
))";

constexpr const char* CREATE_INVOICES = R"(
CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_number TEXT UNIQUE NOT NULL,
    case_id INTEGER NOT NULL,
    created_date TEXT NOT NULL,
    invoice_heading TEXT NOT NULL,
    pdf_filename TEXT NOT NULL,
    pdf_path TEXT NOT NULL,
    subtotal REAL NOT NULL,
    tax REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL,
    status TEXT NOT NULL DEFAULT 'issued',
    notes TEXT,
    FOREIGN KEY (case_id) REFERENCES cases (id) ON DELETE RESTRICT
))";

constexpr const char* CREATE_INVOICE_ITEMS = R"(
CREATE TABLE IF NOT EXISTS invoice_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    time_entry_id INTEGER NOT NULL,
    service_date TEXT NOT NULL,
    service_type TEXT NOT NULL,
    memo TEXT,
    hours REAL NOT NULL,
    rate_snapshot REAL NOT NULL,
    amount_snapshot REAL NOT NULL,
    UNIQUE (time_entry_id),
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE RESTRICT,
    FOREIGN KEY (time_entry_id) REFERENCES time_entries (id) ON DELETE RESTRICT
))";

constexpr const char* CREATE_COMMUNICATIONS = R"(
CREATE TABLE IF NOT EXISTS communications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source TEXT NOT NULL,
    external_id TEXT,
    sender TEXT,
    contact TEXT,
    timestamp TEXT,
    direction TEXT,
    duration REAL,
    linked_case_id INTEGER,
    memo TEXT,
    billing_status TEXT DEFAULT 'unbilled',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (linked_case_id) REFERENCES cases (id) ON DELETE SET NULL
))";

constexpr const char* COMMUNICATION_INDEXES[] = {
    ("CREATE UNIQUE INDEX IF NOT EXISTS idx_communications_source_external_id "
     "ON communications (source, external_id) WHERE external_id IS NOT NULL"),
    "CREATE INDEX IF NOT EXISTS idx_communications_linked_case_id ON communications (linked_case_id)",
    "CREATE INDEX IF NOT EXISTS idx_communications_timestamp ON communications (timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_communications_billing_status ON communications (billing_status)",
};

constexpr const char* CREATE_MOBILE_INTAKE = R"(
CREATE TABLE IF NOT EXISTS mobile_intake_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source TEXT NOT NULL,
    external_id TEXT,
    sender TEXT,
    contact TEXT,
    phone_number TEXT,
    timestamp TEXT,
    direction TEXT,
    duration REAL,
    title TEXT,
    memo TEXT,
    suggested_case_id INTEGER,
    linked_case_id INTEGER,
    status TEXT DEFAULT 'pending',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (suggested_case_id) REFERENCES cases (id) ON DELETE SET NULL,
    FOREIGN KEY (linked_case_id) REFERENCES cases (id) ON DELETE SET NULL
))";

constexpr const char* MOBILE_INTAKE_INDEXES[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_mobile_intake_source_external_id "
    "ON mobile_intake_queue (source, external_id) WHERE external_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_mobile_intake_status ON mobile_intake_queue (status)",
    "CREATE INDEX IF NOT EXISTS idx_mobile_intake_timestamp ON mobile_intake_queue (timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_mobile_intake_identity "
    "ON mobile_intake_queue (sender, contact, phone_number)",
};

constexpr const char* CREATE_MOBILE_DEVICES = R"(
CREATE TABLE IF NOT EXISTS mobile_sync_devices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    device_id TEXT UNIQUE NOT NULL,
    device_name TEXT NOT NULL,
    protected_secret TEXT NOT NULL,
    paired_at TEXT DEFAULT CURRENT_TIMESTAMP,
    last_sync_at TEXT,
    revoked_at TEXT,
    status TEXT NOT NULL DEFAULT 'active'
))";

constexpr const char* CREATE_MOBILE_NONCES = R"(
CREATE TABLE IF NOT EXISTS mobile_sync_nonces (
    device_id TEXT NOT NULL,
    nonce TEXT NOT NULL,
    used_at INTEGER NOT NULL,
    PRIMARY KEY (device_id, nonce)
))";

// ---- Running timers ---------------------------------------------------------------------------
// One row per open timer (running or paused) of a case; a stopped timer becomes a time entry and
// its row goes. Instants are UTC text ("2026-08-12T10:11:12Z"); the running segment's start is
// null while paused. A case has at most one open timer, and at most one timer runs at a time.
constexpr const char* CREATE_CASE_TIMERS = R"(
CREATE TABLE IF NOT EXISTS case_timers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    case_id INTEGER NOT NULL UNIQUE,
    state TEXT NOT NULL CHECK (state IN ('running', 'paused')),
    started_at TEXT NOT NULL,
    running_since TEXT,
    accumulated_seconds INTEGER NOT NULL DEFAULT 0 CHECK (accumulated_seconds >= 0),
    last_seen_at TEXT,
    type TEXT NOT NULL DEFAULT 'Other',
    memo TEXT NOT NULL DEFAULT '',
    forgotten_asked INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (case_id) REFERENCES cases (id) ON DELETE CASCADE
))";

constexpr const char* CASE_TIMER_INDEXES[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_case_timers_one_running ON case_timers (state) "
    "WHERE state = 'running'",
};
// ---- End of running timers ---------------------------------------------------------------------

bool has_column(SQLite::Database& db, const std::string& table, const std::string& column) {
    auto columns = db::table_columns(db, table);
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// An ADD COLUMN that may meet an existing column; SQLite reports that as a plain SQL error,
// which is what "already migrated" looks like. Other failures (I/O, a locked or corrupt file)
// still end the migration.
void add_column_ignoring_duplicate(SQLite::Database& db, const char* statement) {
    try {
        db.exec(statement);
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xff) != SQLITE_ERROR) {
            throw;
        }
    }
}

}  // namespace

void ensure_case_metadata_columns(SQLite::Database& db) {
    static const char* const OPTIONAL_COLUMNS[] = {"client_name",   "attorney_name",  "law_firm_name",
                                                   "docket_number", "case_start_date", "case_notes"};
    auto columns = db::table_columns(db, "cases");
    for (const char* column : OPTIONAL_COLUMNS) {
        if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
            // Column names come from the fixed list above, never from outside.
            db.exec(std::string("ALTER TABLE cases ADD COLUMN ") + column + " TEXT");
        }
    }
}

void ensure_invoice_schema(SQLite::Database& db) {
    db.exec(CREATE_INVOICES);
    db.exec(CREATE_INVOICE_ITEMS);
    if (!has_column(db, "time_entries", "invoice_id")) {
        db.exec("ALTER TABLE time_entries ADD COLUMN invoice_id INTEGER REFERENCES invoices (id)");
    }
    db.exec("CREATE INDEX IF NOT EXISTS idx_invoices_case_id ON invoices (case_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_time_entries_invoice_id ON time_entries (invoice_id)");
}

// ---- Running timers ---------------------------------------------------------------------------
void ensure_timer_schema(SQLite::Database& db) {
    db.exec(CREATE_CASE_TIMERS);
    for (const char* statement : CASE_TIMER_INDEXES) {
        db.exec(statement);
    }
}
// ---- End of running timers ---------------------------------------------------------------------

// ---- E-billing columns -------------------------------------------------------------------------
// Additive and idempotent like the rest: the client's identifiers of a case, the optional UTBMS
// codes of a time entry, and the same codes frozen into each invoice item when it is issued.
void ensure_ebilling_columns(SQLite::Database& db) {
    static const char* const COLUMNS[][2] = {
        {"cases", "client_id"},           {"cases", "client_matter_id"},
        {"time_entries", "task_code"},    {"time_entries", "activity_code"},
        {"invoice_items", "task_code"},   {"invoice_items", "activity_code"},
    };
    for (const auto& [table, column] : COLUMNS) {
        if (!has_column(db, table, column)) {
            // Table and column names come from the fixed list above, never from outside.
            db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " TEXT");
        }
    }
}
// ---- End of e-billing columns ------------------------------------------------------------------

void initialize_database(SQLite::Database& db) {
    db::Transaction transaction(db);
    db.exec(CREATE_CASES);
    ensure_case_metadata_columns(db);
    db.exec(CREATE_TIME_ENTRIES);
    add_column_ignoring_duplicate(db, "ALTER TABLE time_entries ADD COLUMN sender TEXT");
    add_column_ignoring_duplicate(db, "ALTER TABLE time_entries ADD COLUMN outlook_entry_id TEXT");
    add_column_ignoring_duplicate(db, "ALTER TABLE time_entries ADD COLUMN communication_id INTEGER");
    ensure_invoice_schema(db);
    ensure_ebilling_columns(db);
    db.exec(CREATE_COMMUNICATIONS);
    for (const char* statement : COMMUNICATION_INDEXES) {
        db.exec(statement);
    }
    db.exec(CREATE_MOBILE_INTAKE);
    // The communication an intake item became: items without a phone identifier cannot be found
    // again by source and external id, and must still never be billed twice.
    add_column_ignoring_duplicate(db,
                                  "ALTER TABLE mobile_intake_queue ADD COLUMN communication_id INTEGER "
                                  "REFERENCES communications (id) ON DELETE SET NULL");
    for (const char* statement : MOBILE_INTAKE_INDEXES) {
        db.exec(statement);
    }
    db.exec(CREATE_MOBILE_DEVICES);
    db.exec(CREATE_MOBILE_NONCES);
    ensure_timer_schema(db);  // running timers
    transaction.commit();
}

bool validate_required_tables(SQLite::Database& db) {
    auto names = db::table_names(db);
    std::set<std::string> present(names.begin(), names.end());
    std::set<std::string> missing;
    for (const auto& table : REQUIRED_TABLES) {
        if (!present.count(table)) {
            missing.insert(table);
        }
    }
    if (missing.empty()) {
        return true;
    }
    std::string message = "Required database tables are missing: ";
    bool first = true;
    for (const auto& table : missing) {
        message += (first ? "" : ", ") + table;
        first = false;
    }
    throw DatabaseError(message);
}

}  // namespace qv::schema
