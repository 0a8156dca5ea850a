/*
 * Validates a captured communication and stores it once per source and non-empty external id,
 * returning the stored row when the first look-up or a racing insert shows it already exists. The
 * free functions build a fresh repository or service over the caller's connection on each call and
 * forward to it. The billing-status updates check the status before any SQL runs. Nothing is
 * shared between calls except the connection itself.
 */
#include "communications/communication_service.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "common/errors.h"

namespace qv::communication_framework {

namespace {

// Comparing the extended code singles out a unique-index refusal; other constraint failures, such
// as a foreign key or a not-null column, do not match and are rethrown by the caller.
bool is_uniqueness_violation(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
}

// Shared by create and both update paths, so a status rejected by is_billing_status throws before
// any statement is prepared.
void check_billing_status(std::string_view billing_status) {
    if (!is_billing_status(billing_status)) {
        throw ValidationError(std::string(INVALID_BILLING_STATUS));
    }
}

}  // namespace

// ---- Service ---------------------------------------------------------------------------------

CreateOrGetResult CommunicationService::create_or_get_communication(
    const CommunicationContext& context) const {
    // Source is checked before billing status, so a context wrong in both ways reports
    // SOURCE_REQUIRED.
    if (context.source.empty()) {
        throw ValidationError(std::string(SOURCE_REQUIRED));
    }
    check_billing_status(context.billing_status);

    // An absent or empty external id skips both the look-up and the retry below: two contexts with
    // source "email" and external_id "" give two rows.
    bool identified = context.external_id && !context.external_id->empty();
    if (identified) {
        if (auto existing =
                repository_.get_communication_by_source_external_id(context.source, *context.external_id)) {
            // The found record is widened to the detailed type with no case name, and created
            // stays false.
            return {with_case_name(*existing, std::nullopt), false};
        }
    }

    long long id = 0;
    try {
        id = repository_.create_communication(context);
    } catch (const SQLite::Exception& e) {
        // Another connection stored the same item between the look-up and the insert: the unique
        // index refused ours, and theirs is the row to use.
        if (identified && is_uniqueness_violation(e)) {
            // The re-read finds the other connection's row; if it finds nothing, the original
            // exception is rethrown below.
            if (auto existing = repository_.get_communication_by_source_external_id(context.source,
                                                                                    *context.external_id)) {
                return {with_case_name(*existing, std::nullopt), false};
            }
        }
        // A bare rethrow keeps the original SQLite::Exception with its error codes.
        throw;
    }

    // Reading back by id fills the case name and the column defaults the insert left to the
    // database.
    if (auto stored = repository_.get_communication_by_id(id)) {
        return {*stored, true};
    }
    DetailedCommunicationRecord bare;
    bare.id = id;
    return {bare, true};
}

// ---- Application-level operations ------------------------------------------------------------

CommunicationRepository get_communication_repository(SQLite::Database& db) {
    // The repository holds only a pointer, so building one per call is cheap; db must outlive the
    // returned object.
    return CommunicationRepository(db);
}

CommunicationService get_communication_service(SQLite::Database& db) {
    return CommunicationService(CommunicationRepository(db));
}

CreateOrGetResult create_or_get_communication(SQLite::Database& db, const CommunicationContext& context) {
    return get_communication_service(db).create_or_get_communication(context);
}

std::optional<CommunicationRecord> get_communication_by_source_external_id(SQLite::Database& db,
                                                                           std::string_view source,
                                                                           std::string_view external_id) {
    return get_communication_repository(db).get_communication_by_source_external_id(source, external_id);
}

std::optional<DetailedCommunicationRecord> get_communication_by_id(SQLite::Database& db,
                                                                   long long communication_id) {
    return get_communication_repository(db).get_communication_by_id(communication_id);
}

std::vector<CommunicationListRow> list_communications(SQLite::Database& db,
                                                      const CommunicationListQuery& query) {
    return get_communication_repository(db).list_communications(query);
}

std::vector<std::string> get_communication_sources(SQLite::Database& db) {
    return get_communication_repository(db).get_communication_sources();
}

bool update_communication_linked_case(SQLite::Database& db, long long communication_id,
                                      std::optional<long long> case_id) {
    return get_communication_repository(db).update_linked_case(communication_id, case_id);
}

bool update_communication_billing_status(SQLite::Database& db, long long communication_id,
                                         std::string_view billing_status) {
    // Validation runs before the repository is built, so an invalid status writes nothing.
    check_billing_status(billing_status);
    return get_communication_repository(db).update_billing_status(communication_id, billing_status);
}

bool update_communication(SQLite::Database& db, long long communication_id,
                          std::optional<long long> linked_case_id, const std::optional<std::string>& memo,
                          std::string_view billing_status, std::optional<double> duration) {
    check_billing_status(billing_status);
    return get_communication_repository(db).update_communication(communication_id, linked_case_id, memo,
                                                                 billing_status, duration);
}

}  // namespace qv::communication_framework
