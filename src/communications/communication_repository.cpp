/*
 * Stores and reads communication rows in the SQLite communications table, joined to cases for case
 * names. Inserts take a normalized CommunicationContext. Single-row reads go through
 * RECORD_COLUMNS and communication_row_to_record. list_communications builds its SQL from
 * ListFilters, which decides once from the query which conditions apply, then both writes those
 * conditions and binds their parameters, so the two stay in step. Updates set updated_at to
 * CURRENT_TIMESTAMP and report whether any row matched.
 */
#include "communications/communication_repository.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "common/database.h"
#include "records/workflow_validation.h"

namespace qv::communication_framework {

namespace {

using db::bind_optional;
using db::optional_integer;
using db::optional_text;

// Thirteen columns in the order communication_row_to_record reads them; the "c." prefix means
// every query that uses this list must alias communications as c.
constexpr const char* RECORD_COLUMNS =
    "c.id, c.source, c.external_id, c.sender, c.contact, c.timestamp, c.direction, c.duration, "
    "c.linked_case_id, c.memo, c.billing_status, c.created_at, c.updated_at";

// The filters of a list query that apply: each a condition on the joined row and its parameter.
class ListFilters {
public:
    // A text case id equal to UNLINKED_CASE_FILTER keeps only rows without a case; any other text
    // or a number filters by that case id; an absent one adds no case condition. Empty status,
    // source or search text count as absent. only_unlinked_ reads case_text_ and by_case_ reads
    // only_unlinked_, which works because the members are declared in that order.
    explicit ListFilters(const CommunicationListQuery& query)
        : case_text_(query.linked_case_id ? std::get_if<std::string>(&*query.linked_case_id) : nullptr),
          only_unlinked_(case_text_ && *case_text_ == UNLINKED_CASE_FILTER),
          by_case_(query.linked_case_id && !only_unlinked_),
          by_status_(query.billing_status && !query.billing_status->empty()),
          by_source_(query.source && !query.source->empty()),
          by_search_(query.search_text && !query.search_text->empty()) {}

    // Each condition begins with " AND " so it can follow the fixed timestamp condition of the
    // list queries; with no filters the result is empty.
    std::string conditions() const {
        std::string conditions;
        if (only_unlinked_) {
            conditions += " AND c.linked_case_id IS NULL";
        }
        if (by_case_) {
            conditions += " AND c.linked_case_id = :case_id";
        }
        if (by_status_) {
            conditions += " AND c.billing_status = :billing_status";
        }
        if (by_source_) {
            conditions += " AND c.source = :source";
        }
        if (by_search_) {
            // One :pattern parameter is named eight times and bound once. cs.name needs the join
            // to cases, so this text only fits queries that include that join, the EXISTS check
            // included.
            conditions +=
                " AND (c.sender LIKE :pattern OR c.contact LIKE :pattern OR c.memo LIKE :pattern"
                " OR c.external_id LIKE :pattern OR c.source LIKE :pattern OR c.direction LIKE :pattern"
                " OR c.timestamp LIKE :pattern OR cs.name LIKE :pattern)";
        }
        return conditions;
    }

    // conditions() and bind() test the same flags, so each parameter written into the SQL is bound
    // and no other is.
    void bind(SQLite::Statement& statement, const CommunicationListQuery& query) const {
        if (by_case_) {
            // A text case id other than the unlinked marker is bound as that text; otherwise the
            // variant must hold a long long.
            if (case_text_) {
                statement.bind(":case_id", *case_text_);
            } else {
                statement.bind(":case_id", static_cast<std::int64_t>(std::get<long long>(*query.linked_case_id)));
            }
        }
        if (by_status_) {
            statement.bind(":billing_status", *query.billing_status);
        }
        if (by_source_) {
            statement.bind(":source", *query.source);
        }
        if (by_search_) {
            // For example, "smith" becomes "%smith%" and matches anywhere in a field; % or _ typed
            // in the search text also act as wildcards, because they are not escaped.
            statement.bind(":pattern", "%" + *query.search_text + "%");
        }
    }

private:
    const std::string* case_text_;
    bool only_unlinked_;
    bool by_case_;
    bool by_status_;
    bool by_source_;
    bool by_search_;
};

CommunicationListRow list_row(const SQLite::Statement& statement) {
    // Reads by ListRowPosition, which matches the column order of the list SELECT; the trailing
    // sort_key column at position 12 is never read.
    CommunicationListRow row;
    row.id = statement.getColumn(LIST_ID).getInt64();
    row.timestamp = optional_text(statement.getColumn(LIST_TIMESTAMP));
    row.source = statement.getColumn(LIST_SOURCE).getString();
    row.sender = optional_text(statement.getColumn(LIST_SENDER));
    row.contact = optional_text(statement.getColumn(LIST_CONTACT));
    row.case_name = optional_text(statement.getColumn(LIST_CASE_NAME));
    row.memo = optional_text(statement.getColumn(LIST_MEMO));
    row.billing_status = optional_text(statement.getColumn(LIST_BILLING_STATUS));
    row.direction = optional_text(statement.getColumn(LIST_DIRECTION));
    row.duration = workflow_validation::stored_numeric_input(statement.getColumn(LIST_DURATION));
    row.external_id = optional_text(statement.getColumn(LIST_EXTERNAL_ID));
    row.linked_case_id = optional_integer(statement.getColumn(LIST_LINKED_CASE_ID));
    return row;
}

}  // namespace

long long CommunicationRepository::create_communication(const CommunicationContext& context) const {
    // Binds ten columns in table order; id, created_at and updated_at are not written here and are
    // left to the table. The result is the rowid of the new row.
    SQLite::Statement statement(
        *db_,
        "INSERT INTO communications (source, external_id, sender, contact, timestamp, "
        "direction, duration, linked_case_id, memo, billing_status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    statement.bind(1, context.source);
    bind_optional(statement, 2, context.external_id);
    bind_optional(statement, 3, context.sender);
    bind_optional(statement, 4, context.contact);
    bind_optional(statement, 5, context.timestamp);
    bind_optional(statement, 6, context.direction);
    bind_optional(statement, 7, context.duration);
    bind_optional(statement, 8, context.linked_case_id);
    bind_optional(statement, 9, context.memo);
    statement.bind(10, context.billing_status);
    statement.exec();
    return db_->getLastInsertRowid();
}

std::optional<CommunicationRecord> CommunicationRepository::get_communication_by_source_external_id(
    std::string_view source, std::string_view external_id) const {
    // Only the first matching row is returned; without an ORDER BY, which row comes first is not
    // fixed when several rows share a source and external id.
    SQLite::Statement query(*db_, std::string("SELECT ") + RECORD_COLUMNS +
                                      " FROM communications c WHERE c.source = ? AND c.external_id = ?");
    query.bind(1, std::string(source));
    query.bind(2, std::string(external_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return communication_row_to_record(query);
}

std::optional<DetailedCommunicationRecord> CommunicationRepository::get_communication_by_id(
    long long communication_id) const {
    // The LEFT JOIN keeps rows whose case is missing; cs.name is column 13 and is null in that
    // case.
    SQLite::Statement query(*db_, std::string("SELECT ") + RECORD_COLUMNS +
                                      ", cs.name FROM communications c "
                                      "LEFT JOIN cases cs ON cs.id = c.linked_case_id WHERE c.id = ?");
    query.bind(1, static_cast<std::int64_t>(communication_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return with_case_name(communication_row_to_record(query), optional_text(query.getColumn(13)));
}

std::vector<CommunicationListRow> CommunicationRepository::list_communications(
    const CommunicationListQuery& query) const {
    const ListFilters filters(query);
    // The order is the timestamp, or created_at where there is none, as text, newest first, ties by
    // id. Written as one ORDER BY over COALESCE it sorts the whole table on every refresh; split
    // into the rows with a timestamp (read backwards through the timestamp index) and the few
    // without, each cut to the limit and then merged, it reads only what is shown.
    const std::string conditions = filters.conditions();
    // Both halves select the same twelve list columns plus sort_key, so UNION ALL lines them up;
    // sort_key is the timestamp in one half and created_at in the other.
    const std::string columns =
        "SELECT c.id, c.timestamp, c.source, c.sender, c.contact, cs.name, c.memo, c.billing_status, "
        "c.direction, c.duration, c.external_id, c.linked_case_id, ";
    const std::string from = " FROM communications c LEFT JOIN cases cs ON cs.id = c.linked_case_id WHERE ";
    const std::string with_timestamp = columns + "c.timestamp AS sort_key" + from + "c.timestamp IS NOT NULL" +
                                       conditions + " ORDER BY c.timestamp DESC, c.id DESC LIMIT :limit";
    const std::string without_timestamp = columns + "c.created_at AS sort_key" + from + "c.timestamp IS NULL" +
                                          conditions + " ORDER BY c.created_at DESC, c.id DESC LIMIT :limit";

    // Each SQL text is prepared fresh and bound with the same filters and limit; in the merged
    // query, :limit appears three times but is bound once by name.
    const auto read = [&](const std::string& sql) {
        SQLite::Statement statement(*db_, sql);
        filters.bind(statement, query);
        statement.bind(":limit", static_cast<std::int64_t>(query.limit));
        std::vector<CommunicationListRow> rows;
        while (statement.executeStep()) {
            rows.push_back(list_row(statement));
        }
        return rows;
    };
    // Rows without a timestamp are rare. While there are none, the rows with one are the list in
    // their index order, without merging: the merge sorts every column of up to twice the limit.
    SQLite::Statement any_without(*db_, "SELECT EXISTS (SELECT 1" + from + "c.timestamp IS NULL" + conditions + ")");
    filters.bind(any_without, query);
    // With a count of 0, the first query alone is the answer, read in index order.
    if (any_without.executeStep() && any_without.getColumn(0).getInt() == 0) {
        return read(with_timestamp);
    }
    // For example, with a limit of 50 and 3 rows lacking a timestamp, the halves return at most 50
    // and 3 rows, and the merge sorts at most 53 and keeps 50. "1 DESC" orders ties by the first
    // column, the id. Timestamps and created_at are compared as text, character by character.
    return read("SELECT * FROM (" + with_timestamp + ") UNION ALL SELECT * FROM (" + without_timestamp +
                ") ORDER BY sort_key DESC, 1 DESC LIMIT :limit");
}

std::vector<std::string> CommunicationRepository::get_communication_sources() const {
    // Null and empty sources are left out; each remaining source appears once, in ascending text
    // order.
    SQLite::Statement query(*db_,
                            "SELECT DISTINCT source FROM communications "
                            "WHERE source IS NOT NULL AND source != '' ORDER BY source ASC");
    std::vector<std::string> sources;
    while (query.executeStep()) {
        sources.push_back(query.getColumn(0).getString());
    }
    return sources;
}

bool CommunicationRepository::update_communication(long long communication_id,
                                                   std::optional<long long> linked_case_id,
                                                   const std::optional<std::string>& memo,
                                                   std::string_view billing_status,
                                                   std::optional<double> duration) const {
    // Overwrites all four fields and writes null for any empty optional, so callers must pass the
    // current values of the fields they mean to keep. Returns false when no row has that id.
    SQLite::Statement statement(*db_,
                                "UPDATE communications SET linked_case_id = ?, memo = ?, billing_status = ?, "
                                "duration = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    bind_optional(statement, 1, linked_case_id);
    bind_optional(statement, 2, memo);
    statement.bind(3, std::string(billing_status));
    bind_optional(statement, 4, duration);
    statement.bind(5, static_cast<std::int64_t>(communication_id));
    return statement.exec() > 0;
}

bool CommunicationRepository::update_linked_case(long long communication_id,
                                                 std::optional<long long> case_id) const {
    SQLite::Statement statement(
        *db_, "UPDATE communications SET linked_case_id = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    // nullopt writes null, which unlinks the communication.
    bind_optional(statement, 1, case_id);
    statement.bind(2, static_cast<std::int64_t>(communication_id));
    return statement.exec() > 0;
}

bool CommunicationRepository::update_billing_status(long long communication_id,
                                                    std::string_view billing_status) const {
    SQLite::Statement statement(
        *db_, "UPDATE communications SET billing_status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    // The status is stored as given; no check against BILLING_STATUSES happens here.
    statement.bind(1, std::string(billing_status));
    statement.bind(2, static_cast<std::int64_t>(communication_id));
    return statement.exec() > 0;
}

}  // namespace qv::communication_framework
