#pragma once
// What the Dashboard reads: the five attention counts and the time of the latest phone sync.
// Read-only; the caller owns the connection and any transaction around the reads.
#include <cstdint>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace qv::app {

struct DashboardCounts {
    std::int64_t cases = 0;                     // every case
    std::int64_t pending_mobile_items = 0;      // intake rows still awaiting review
    std::int64_t communications_to_review = 0;  // unlinked and not ignored
    std::int64_t uninvoiced_time_entries = 0;   // entries, not hours
    std::int64_t invoices = 0;                  // every invoice of every case
};

DashboardCounts read_dashboard_counts(SQLite::Database& db);

// The latest `last_sync_at` over every paired device, revoked ones included, as stored (SQLite's
// "YYYY-MM-DD HH:MM:SS" UTC text); nullopt when no device has synced.
std::optional<std::string> latest_sync_time(SQLite::Database& db);

}  // namespace qv::app
