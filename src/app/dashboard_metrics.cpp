#include "app/dashboard_metrics.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace qv::app {
namespace {

constexpr char PENDING_INTAKE_STATUS[] = "pending";
constexpr char IGNORED_BILLING_STATUS[] = "ignored";

// Runs a single-value COUNT query; a null result reads as 0.
std::int64_t count(SQLite::Statement& query) {
    if (!query.executeStep() || query.getColumn(0).isNull()) {
        return 0;
    }
    return query.getColumn(0).getInt64();
}

std::int64_t count(SQLite::Database& db, const char* sql) {
    SQLite::Statement query(db, sql);
    return count(query);
}

std::int64_t count(SQLite::Database& db, const char* sql, const char* parameter) {
    SQLite::Statement query(db, sql);
    query.bind(1, parameter);
    return count(query);
}

}  // namespace

DashboardCounts read_dashboard_counts(SQLite::Database& db) {
    DashboardCounts counts;
    counts.cases = count(db, "SELECT COUNT(id) FROM cases");
    counts.pending_mobile_items =
        count(db, "SELECT COUNT(id) FROM mobile_intake_queue WHERE status = ?", PENDING_INTAKE_STATUS);
    // A null billing status compares as unknown, so such rows are left out on purpose.
    counts.communications_to_review =
        count(db, "SELECT COUNT(id) FROM communications WHERE linked_case_id IS NULL AND billing_status <> ?",
              IGNORED_BILLING_STATUS);
    counts.uninvoiced_time_entries = count(db, "SELECT COUNT(id) FROM time_entries WHERE invoice_id IS NULL");
    counts.invoices = count(db, "SELECT COUNT(id) FROM invoices");
    return counts;
}

std::optional<std::string> latest_sync_time(SQLite::Database& db) {
    // The stored form sorts as text in time order, so MAX finds the latest.
    SQLite::Statement query(db, "SELECT MAX(last_sync_at) FROM mobile_sync_devices");
    if (!query.executeStep() || query.getColumn(0).isNull()) {
        return std::nullopt;
    }
    return query.getColumn(0).getString();
}

}  // namespace qv::app
