/*
 * Reads and updates the mobile_sync_devices table, with each function opening its own connection
 * to the given database file, so nothing stays open between calls. Listing and lookup share one
 * column list and read_device, so both return the same PairedDevice shape. Counting keeps only
 * active, unrevoked rows; revocation updates rows inside a committed transaction;
 * device_entry_text formats one device for display.
 */
#include "mobile/setup/paired_devices.h"

#include "common/database.h"

namespace qv::paired_devices {

namespace {

// The column order must match the indices 0 to 5 used by read_device.
constexpr const char* DEVICE_COLUMNS =
    "SELECT device_id, device_name, status, paired_at, last_sync_at, revoked_at FROM mobile_sync_devices";

PairedDevice read_device(SQLite::Statement& query) {
    PairedDevice device;
    device.device_id = query.getColumn(0).getString();
    device.device_name = query.getColumn(1).getString();
    device.status = query.getColumn(2).getString();
    // The three timestamp columns are read as optional text.
    device.paired_at = db::optional_text(query.getColumn(3));
    device.last_sync_at = db::optional_text(query.getColumn(4));
    device.revoked_at = db::optional_text(query.getColumn(5));
    return device;
}

}  // namespace

std::vector<PairedDevice> list_paired_devices(const std::filesystem::path& database_file) {
    auto connection = db::open_connection(database_file);
    // Newest pairing first; id DESC orders rows with equal paired_at. In SQLite, NULLs sort
    // smallest, so rows without paired_at come last.
    SQLite::Statement query(*connection, std::string(DEVICE_COLUMNS) + " ORDER BY paired_at DESC, id DESC");
    std::vector<PairedDevice> devices;
    while (query.executeStep()) {
        devices.push_back(read_device(query));
    }
    return devices;
}

std::optional<PairedDevice> find_paired_device(const std::filesystem::path& database_file,
                                               const std::string& device_id) {
    auto connection = db::open_connection(database_file);
    SQLite::Statement query(*connection, std::string(DEVICE_COLUMNS) + " WHERE device_id = ?");
    query.bind(1, device_id);
    // An unknown id gives nullopt; if several rows share the id, only the first one found is
    // returned.
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return read_device(query);
}

long long count_active_devices(const std::filesystem::path& database_file) {
    auto connection = db::open_connection(database_file);
    SQLite::Statement query(
        *connection,
        "SELECT COUNT(*) FROM mobile_sync_devices WHERE status = 'active' AND revoked_at IS NULL");
    // COUNT(*) always yields exactly one row, so the step's result need not be checked.
    query.executeStep();
    return query.getColumn(0).getInt64();
}

bool revoke_device(const std::filesystem::path& database_file, const std::string& device_id) {
    auto connection = db::open_connection(database_file);
    db::Transaction transaction(*connection, true);
    SQLite::Statement update(
        *connection,
        "UPDATE mobile_sync_devices SET status = 'revoked', revoked_at = CURRENT_TIMESTAMP "
        "WHERE device_id = ?");
    update.bind(1, device_id);
    // Matches on device_id alone, so revoking an already revoked device changes the row again,
    // renews revoked_at and returns true; an unknown id changes nothing and returns false.
    const int changed = update.exec();
    transaction.commit();
    return changed > 0;
}

std::string device_entry_text(const PairedDevice& device) {
    // A missing paired_at prints as empty and a missing last sync as "never", for example "Phone —
    // active — paired  — last sync never".
    return device.device_name + " — " + device.status + " — paired " + device.paired_at.value_or("") +
           " — last sync " + device.last_sync_at.value_or("never");
}

}  // namespace qv::paired_devices
