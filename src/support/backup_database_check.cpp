// Checks of the database inside a backup archive before it is counted or restored.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <set>

#include "common/path_text.h"
#include "records/schema.h"
#include "support/backup_internal.h"

namespace qv::backup {

namespace {

constexpr const char* DAMAGED = "The backup's database is damaged.";
constexpr const char* FOREIGN_SCHEMA =
    "The backup's database holds objects that Quorvane does not create, so it was not restored.";
constexpr const char* TOO_SLOW = "The backup's database could not be checked in a reasonable time.";
// Virtual machine steps between two looks at the stop flag and the clock.
constexpr int PROGRESS_INTERVAL = 1000;

// What the application's own schema holds, taken from a database it has just created.
struct Schema {
    struct Object {
        std::string type;
        std::string table;
        std::string sql;  // compared for indexes; empty for automatic ones
    };
    std::map<std::string, Object> objects;
    std::map<std::string, std::set<std::string>> columns;       // table -> column descriptions
    std::map<std::string, std::set<std::string>> foreign_keys;  // table -> key descriptions
};

std::string text_or_empty(const SQLite::Column& column) {
    return column.isNull() ? std::string("\x01null") : column.getString();
}

// Every field of each row of a one-parameter query, joined, as a set.
std::set<std::string> described_rows(SQLite::Database& db, const char* sql, const std::string& table) {
    std::set<std::string> out;
    SQLite::Statement query(db, sql);
    query.bind(1, table);
    while (query.executeStep()) {
        std::string row;
        for (int i = 0; i < query.getColumnCount(); ++i) {
            row += text_or_empty(query.getColumn(i));
            row += '\x1f';
        }
        out.insert(row);
    }
    return out;
}

constexpr const char* COLUMNS_SQL =
    "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?)";
constexpr const char* FOREIGN_KEYS_SQL =
    "SELECT \"table\", \"from\", \"to\", on_update, on_delete, \"match\" FROM pragma_foreign_key_list(?)";

Schema read_schema(SQLite::Database& db) {
    Schema schema;
    SQLite::Statement query(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
    while (query.executeStep()) {
        schema.objects[query.getColumn(1).getString()] = {
            query.getColumn(0).getString(), query.getColumn(2).getString(),
            query.getColumn(3).isNull() ? std::string() : query.getColumn(3).getString()};
    }
    return schema;
}

const Schema& application_schema() {
    static std::once_flag once;
    static Schema schema;
    std::call_once(once, [] {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        schema::initialize_database(db);
        schema = read_schema(db);
        for (const auto& [name, object] : schema.objects) {
            if (object.type == "table") {
                schema.columns[name] = described_rows(db, COLUMNS_SQL, name);
                schema.foreign_keys[name] = described_rows(db, FOREIGN_KEYS_SQL, name);
            }
        }
    });
    return schema;
}

bool subset(const std::set<std::string>& part, const std::set<std::string>& whole) {
    for (const auto& item : part) {
        if (whole.count(item) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct StagedDatabase::State {
    const ProgressTracker& tracker;
    std::chrono::steady_clock::time_point deadline;
    bool stopped = false;
    bool timed_out = false;
    std::unique_ptr<SQLite::Database> db;

    [[noreturn]] void throw_interrupted() const {
        if (stopped) {
            throw BackupCancelled("The backup was cancelled.");
        }
        throw BackupValidationError(TOO_SLOW);
    }

    // Between statements as well as inside them: a short statement never reaches the handler.
    void check_interrupt() {
        if (on_progress(this) != 0) {
            throw_interrupted();
        }
    }

    static int on_progress(void* context) {
        auto* state = static_cast<State*>(context);
        if (state->tracker.stop_requested()) {
            state->stopped = true;
            return 1;
        }
        if (std::chrono::steady_clock::now() >= state->deadline) {
            state->timed_out = true;
            return 1;
        }
        return 0;
    }

    // Runs `work`, turning an interrupted statement into the reason it was interrupted and a
    // damaged file into the refusal the user reads.
    template <typename Work>
    auto run(Work&& work) {
        check_interrupt();
        try {
            return work();
        } catch (const SQLite::Exception& e) {
            if (stopped || timed_out) {
                throw_interrupted();
            }
            const int code = e.getErrorCode() & 0xff;
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
                throw BackupValidationError(DAMAGED);
            }
            throw;
        }
    }
};

StagedDatabase::StagedDatabase(const fs::path& file, const ProgressTracker& tracker,
                               std::chrono::steady_clock::duration budget)
    : state_(std::make_unique<State>(State{tracker, std::chrono::steady_clock::now() + budget, false, false, {}})) {
    state_->run([&] {
        state_->db = std::make_unique<SQLite::Database>(path_text::to_utf8(file), SQLite::OPEN_READONLY);
        sqlite3* handle = state_->db->getHandle();
        sqlite3_progress_handler(handle, PROGRESS_INTERVAL, &State::on_progress, state_.get());
        // Nothing in the file's schema runs on this connection.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        return 0;
    });
}

StagedDatabase::~StagedDatabase() = default;

void StagedDatabase::check() {
    state_->run([this] {
        SQLite::Database& db = *state_->db;
        const Schema& expected = application_schema();
        // A file of an earlier release may lack what later migrations add; it may hold nothing
        // else. Everything is compared by name, type and owning table; indexes by their statement;
        // tables by their columns and foreign keys.
        for (const auto& [name, object] : read_schema(db).objects) {
            const auto known = expected.objects.find(name);
            if (known == expected.objects.end() || known->second.type != object.type ||
                known->second.table != object.table) {
                throw BackupValidationError(FOREIGN_SCHEMA);
            }
            if (object.type == "index" && object.sql != known->second.sql) {
                throw BackupValidationError(FOREIGN_SCHEMA);
            }
            state_->check_interrupt();
            if (object.type == "table" &&
                (object.sql.rfind("CREATE TABLE ", 0) != 0 ||
                 !subset(described_rows(db, COLUMNS_SQL, name), expected.columns.at(name)) ||
                 !subset(described_rows(db, FOREIGN_KEYS_SQL, name), expected.foreign_keys.at(name)))) {
                throw BackupValidationError(FOREIGN_SCHEMA);
            }
        }
        state_->check_interrupt();
        SQLite::Statement quick_check(db, "PRAGMA quick_check(1)");
        if (!quick_check.executeStep() || quick_check.getColumn(0).getString() != "ok") {
            throw BackupValidationError(DAMAGED);
        }
        return 0;
    });
}

long long StagedDatabase::query_integer(const std::string& sql) {
    return state_->run([this, &sql] {
        SQLite::Statement query(*state_->db, sql);
        if (!query.executeStep()) {
            throw DatabaseError("The backup's database returned no result.");
        }
        return query.getColumn(0).getInt64();
    });
}

}  // namespace qv::backup
