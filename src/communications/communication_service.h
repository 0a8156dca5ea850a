#pragma once
// Storing captured communications once: the service that de-duplicates captures by source and
// external identifier, and the operations the application calls over its own connection.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "communications/communication_repository.h"

namespace qv::communication_framework {

// ---- Service ---------------------------------------------------------------------------------

struct CreateOrGetResult {
    // The stored row. A new row is read back with its case name; an existing row is returned as
    // found, without case name. When a new row cannot be read back only `id` is set.
    DetailedCommunicationRecord record;
    bool created = false;
};

class CommunicationService {
public:
    explicit CommunicationService(CommunicationRepository repository) : repository_(repository) {}

    // Validates the context (ValidationError SOURCE_REQUIRED or INVALID_BILLING_STATUS). A context
    // with a non-empty external id that is already stored under the same source returns that
    // row unchanged with created = false, also when another connection inserts it between the
    // look-up and the insert. Anything else inserts a new row: items without an external id are
    // never merged.
    CreateOrGetResult create_or_get_communication(const CommunicationContext& context) const;

private:
    CommunicationRepository repository_;
};

// ---- Application-level operations over the caller's connection ------------------------------

CommunicationRepository get_communication_repository(SQLite::Database& db);
CommunicationService get_communication_service(SQLite::Database& db);

CreateOrGetResult create_or_get_communication(SQLite::Database& db, const CommunicationContext& context);

std::optional<CommunicationRecord> get_communication_by_source_external_id(SQLite::Database& db,
                                                                           std::string_view source,
                                                                           std::string_view external_id);
std::optional<DetailedCommunicationRecord> get_communication_by_id(SQLite::Database& db,
                                                                   long long communication_id);
std::vector<CommunicationListRow> list_communications(SQLite::Database& db,
                                                      const CommunicationListQuery& query = {});
std::vector<std::string> get_communication_sources(SQLite::Database& db);

// No check of its own: the foreign key refuses an unknown case (SQLite::Exception, constraint).
bool update_communication_linked_case(SQLite::Database& db, long long communication_id,
                                      std::optional<long long> case_id);

// A status outside BILLING_STATUSES throws ValidationError INVALID_BILLING_STATUS before any SQL.
bool update_communication_billing_status(SQLite::Database& db, long long communication_id,
                                         std::string_view billing_status);
bool update_communication(SQLite::Database& db, long long communication_id,
                          std::optional<long long> linked_case_id, const std::optional<std::string>& memo,
                          std::string_view billing_status = DEFAULT_BILLING_STATUS,
                          std::optional<double> duration = std::nullopt);

}  // namespace qv::communication_framework
