#pragma once
// Every statement on `communications`, over the caller's connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "communications/communication_records.h"

namespace SQLite {
class Database;
}  // namespace SQLite

namespace qv::communication_framework {

inline constexpr std::string_view UNLINKED_CASE_FILTER = "__unlinked__";
inline constexpr std::int64_t DEFAULT_LIST_LIMIT = 100;

// What list_communications selects; every filter applies only when given.
struct CommunicationListQuery {
    std::int64_t limit = DEFAULT_LIST_LIMIT;
    // UNLINKED_CASE_FILTER: only rows without a case; any other value: rows linked to that case
    // (an id, or its text).
    std::optional<std::variant<long long, std::string>> linked_case_id{};
    std::optional<std::string> billing_status{};  // empty text: no filter
    std::optional<std::string> source{};          // empty text: no filter
    // Matched with LIKE against "%" + text + "%" in sender, contact, memo, external id, source,
    // direction, timestamp and case name: ASCII letters ignore case, and "%" and "_" typed in
    // the text act as wildcards. Empty text: no filter.
    std::optional<std::string> search_text{};
};

// Every statement on `communications`, over the caller's connection. Cheap to copy; never
// commits or rolls back. SQLite failures propagate as SQLite::Exception.
class CommunicationRepository {
public:
    explicit CommunicationRepository(SQLite::Database& db) : db_(&db) {}

    // Inserts the context; created_at and updated_at take their defaults. Returns the new id.
    long long create_communication(const CommunicationContext& context) const;

    // Exact, case-sensitive equality on both columns.
    std::optional<CommunicationRecord> get_communication_by_source_external_id(
        std::string_view source, std::string_view external_id) const;

    std::optional<DetailedCommunicationRecord> get_communication_by_id(long long communication_id) const;

    // Newest first: by timestamp (created_at where the timestamp is null) as text, then by id,
    // both descending; at most query.limit rows.
    std::vector<CommunicationListRow> list_communications(const CommunicationListQuery& query = {}) const;

    // Distinct sources that are neither null nor empty, ascending.
    std::vector<std::string> get_communication_sources() const;

    // The update statements set updated_at as well; each returns whether the row exists.
    bool update_communication(long long communication_id, std::optional<long long> linked_case_id,
                              const std::optional<std::string>& memo,
                              std::string_view billing_status = DEFAULT_BILLING_STATUS,
                              std::optional<double> duration = std::nullopt) const;
    bool update_linked_case(long long communication_id, std::optional<long long> case_id) const;
    bool update_billing_status(long long communication_id, std::string_view billing_status) const;

private:
    SQLite::Database* db_;
};

}  // namespace qv::communication_framework
