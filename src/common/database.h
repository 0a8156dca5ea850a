#pragma once
// Opening SQLite connections with the rules every connection follows, and transactions.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace qv::db {

inline constexpr int BUSY_TIMEOUT_MS = 5000;

// Opens (creating) the database file with a 5 s busy time-out and foreign keys switched on.
std::unique_ptr<SQLite::Database> open_connection(const std::filesystem::path& file);

// Column names of a table, in their physical order.
std::vector<std::string> table_columns(SQLite::Database& db, const std::string& table);

// Names of all tables in the file.
std::vector<std::string> table_names(SQLite::Database& db);

// One transaction for one user action or request: commit() on success, rolled back when it
// goes out of scope uncommitted (an exception, an early return).
class Transaction {
public:
    explicit Transaction(SQLite::Database& db, bool immediate = false);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    SQLite::Database& db_;
    bool open_ = true;
};

// Nullable columns and parameters.
std::optional<std::string> optional_text(const SQLite::Column& column);
std::optional<long long> optional_integer(const SQLite::Column& column);
void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
void bind_optional(SQLite::Statement& statement, int index, const std::optional<double>& value);
void bind_optional(SQLite::Statement& statement, int index, const std::optional<long long>& value);

// True when the failure is a constraint violation (UNIQUE, FOREIGN KEY, NOT NULL, CHECK).
bool is_constraint_violation(const SQLite::Exception& e);

}  // namespace qv::db
