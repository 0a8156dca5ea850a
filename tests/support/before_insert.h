#pragma once
// Runs an action once, while a connection prepares its first INSERT into a table: the moment
// between a look-up and the insert that follows it, where another connection can get in first.
// Tests use it to stage races between connections deterministically.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <functional>
#include <string>

namespace qv::testing {

class BeforeInsert {
public:
    BeforeInsert(SQLite::Database& db, std::string table, std::function<void()> action)
        : db_(db), table_(std::move(table)), action_(std::move(action)) {
        sqlite3_set_authorizer(db_.getHandle(), &BeforeInsert::authorize, this);
    }
    ~BeforeInsert() { sqlite3_set_authorizer(db_.getHandle(), nullptr, nullptr); }
    BeforeInsert(const BeforeInsert&) = delete;
    BeforeInsert& operator=(const BeforeInsert&) = delete;
    bool fired() const { return fired_; }

private:
    static int authorize(void* self, int action, const char* table, const char*, const char*, const char*) {
        auto* hook = static_cast<BeforeInsert*>(self);
        if (action == SQLITE_INSERT && table != nullptr && hook->table_ == table && !hook->fired_) {
            hook->fired_ = true;
            hook->action_();
        }
        return SQLITE_OK;
    }

    SQLite::Database& db_;
    std::string table_;
    std::function<void()> action_;
    bool fired_ = false;
};

}  // namespace qv::testing
