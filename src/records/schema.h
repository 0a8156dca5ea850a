#pragma once
// The database schema: creation and additive migration of every table, run in full at every
// start, and the check that the required tables exist.
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace qv::schema {

// The tables every start requires, in the order they are reported.
extern const std::vector<std::string> REQUIRED_TABLES;

// Creates and migrates the whole schema on the connection and commits.
void initialize_database(SQLite::Database& db);

// Adds the optional case columns a file of an earlier release lacks.
void ensure_case_metadata_columns(SQLite::Database& db);

// Creates the invoice tables, the invoice link of time entries and their indexes.
void ensure_invoice_schema(SQLite::Database& db);

// Creates the table of open case timers and its index (additive; part of initialize_database).
void ensure_timer_schema(SQLite::Database& db);

// Adds the e-billing columns: client and client matter IDs of cases, UTBMS task and activity
// codes of time entries and of invoice items.
void ensure_ebilling_columns(SQLite::Database& db);

// True when all required tables exist; otherwise throws DatabaseError
// "Required database tables are missing: a, b".
bool validate_required_tables(SQLite::Database& db);

}  // namespace qv::schema
