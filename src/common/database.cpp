/*
 * Thin helpers over SQLiteCpp: open_connection applies per-connection settings, the introspection
 * queries list tables and columns, Transaction pairs BEGIN with COMMIT or a rollback on
 * destruction, and the optional helpers map std::optional to SQL NULL in both directions.
 */
#include "common/database.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "common/path_text.h"

namespace qv::db {

std::unique_ptr<SQLite::Database> open_connection(const std::filesystem::path& file) {
    auto db = std::make_unique<SQLite::Database>(
        path_text::to_utf8(file), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS);
    // SQLite leaves foreign key enforcement off by default and sets it per connection, so every
    // connection has to switch it on.
    db->exec("PRAGMA foreign_keys = ON");
    return db;
}

std::vector<std::string> table_columns(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> columns;
    // PRAGMA arguments cannot be bound; the table-valued form takes the name as a parameter.
    SQLite::Statement query(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    query.bind(1, table);
    while (query.executeStep()) {
        columns.push_back(query.getColumn(0).getString());
    }
    return columns;
}

std::vector<std::string> table_names(SQLite::Database& db) {
    std::vector<std::string> names;
    // Also lists SQLite's own tables, such as sqlite_sequence, when present.
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (query.executeStep()) {
        names.push_back(query.getColumn(0).getString());
    }
    return names;
}

Transaction::Transaction(SQLite::Database& db, bool immediate) : db_(db) {
    // BEGIN IMMEDIATE takes the write lock at once, so a conflict surfaces here under the busy
    // time-out rather than at the first write.
    db_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // Nothing to undo when SQLite already rolled the transaction back itself.
        }
    }
}

void Transaction::commit() {
    // If COMMIT throws, open_ stays true and the destructor attempts the rollback.
    db_.exec("COMMIT");
    open_ = false;
}

std::optional<std::string> optional_text(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getString();
}

std::optional<long long> optional_integer(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

namespace {
template <class T>
void bind_or_null(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}
}  // namespace

void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
    bind_or_null(statement, index, value);
}
void bind_optional(SQLite::Statement& statement, int index, const std::optional<double>& value) {
    bind_or_null(statement, index, value);
}
void bind_optional(SQLite::Statement& statement, int index, const std::optional<long long>& value) {
    // long long and int64_t can be distinct types, so the cast selects the 64-bit bind overload
    // without ambiguity.
    if (value) {
        statement.bind(index, static_cast<int64_t>(*value));
    } else {
        statement.bind(index);
    }
}

bool is_constraint_violation(const SQLite::Exception& e) {
    // Extended result codes keep the primary code in their low byte, so every constraint subtype
    // matches.
    return (e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT;
}

}  // namespace qv::db
