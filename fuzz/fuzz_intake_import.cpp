// The phone-metadata file import, as the Import button runs it: the file is read from disk
// (size bound, byte-order mark), parsed as JSON or CSV by its extension, and every item passes
// the item rules and is queued in a real database. The first byte picks the extension; each
// input's rows are rolled back. A refused file is a ValidationError or FileError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/database.h"
#include "common/errors.h"
#include "fuzz_support.h"
#include "mobile/intake/mobile_intake_import.h"
#include "records/schema.h"

namespace {

SQLite::Database& database() {
    static const auto db = [] {
        auto connection = qv::db::open_connection(qv::fuzz::scratch_folder() / "intake.db");
        qv::schema::initialize_database(*connection);
        return connection;
    }();
    return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto path = qv::fuzz::scratch_folder() / ((data[0] & 1) == 0 ? "items.json" : "items.csv");
    qv::fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    SQLite::Database& db = database();
    db.exec("SAVEPOINT fuzz");
    try {
        const auto counts = qv::mobile_intake::import_mobile_intake_path(db, path);
        qv::fuzz::require(counts.created + counts.duplicates <= qv::mobile_intake::MAX_IMPORT_ITEMS,
                          "more items than the import allows");
    } catch (const qv::ValidationError&) {
    } catch (const qv::FileError&) {
    }
    db.exec("ROLLBACK TO fuzz");
    db.exec("RELEASE fuzz");
    return 0;
}
