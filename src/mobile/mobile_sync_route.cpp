// POST "/mobile-sync": a signed batch of 1 to 100 items into the intake queue, all or nothing.
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/rate_limiter.h"
#include "common/database.h"
#include "common/errors.h"
#include "mobile/items/mobile_sync_items.h"
#include "mobile/mobile_answers.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_route_support.h"
#include "mobile/mobile_security.h"

namespace qv::mobile_receiver::detail {

namespace {

using bridge::Reply;
using mobile_security::JsonValue;

// Generic 500 text, so database details never reach the phone.
constexpr const char* SYNC_FAILED = "Sync could not be completed.";

// Counts for the reply: every item is either inserted or a duplicate, and `warnings` lists items
// whose content was ignored.
struct BatchResult {
    long long inserted = 0;
    long long duplicates = 0;
    nlohmann::json warnings = nlohmann::json::array();
};

// Steps after the nonce: every item, the device's last sync, the nonce purge. Throws what the
// database throws; the caller's transaction then rolls everything back, the nonce included.
BatchResult store_batch(SQLite::Database& db, ReceiverDiagnostics& diagnostics,
                        const std::vector<mobile_sync_items::SanitizedMobileItem>& items,
                        const std::string& device_id, std::int64_t now) {
    BatchResult result;
    for (std::size_t index = 0; index < items.size(); ++index) {
        diagnostics.update_mobile_receiver_diagnostics("", "", "", "MOBILE_INTAKE_INSERT_REACHED");
        const auto outcome = mobile_sync_items::bridge_create_mobile_intake_item(db, items[index]);
        // Exactly one of the two counters grows per item, so inserted plus duplicates equals the
        // batch size.
        ++(outcome.inserted ? result.inserted : result.duplicates);
        if (outcome.body_ignored) {
            // The item's index in the batch lets the phone match each warning to what it sent.
            result.warnings.push_back(
                {{"index", index}, {"warning", std::string(mobile_sync_items::MESSAGE_CONTENT_IGNORED)}});
        }
    }
    SQLite::Statement touch(
        db, "UPDATE mobile_sync_devices SET last_sync_at = CURRENT_TIMESTAMP WHERE device_id = ?");
    touch.bind(1, device_id);
    touch.exec();
    SQLite::Statement purge(db, "DELETE FROM mobile_sync_nonces WHERE used_at < ?");
    // Purges by signed time: with now = 1700086400, nonces signed before 1700000000 are deleted.
    // The purge runs inside the same transaction as the batch.
    purge.bind(1, static_cast<std::int64_t>(now - NONCE_RETENTION_SECONDS));
    purge.exec();
    return result;
}

// A sync request that passed every check before its items are read.
struct AuthenticatedSync {
    // Valid only after authenticate_sync filled `body`; the accessors dereference find() without
    // checks, relying on object_with_exactly having seen every key.
    JsonValue body;
    std::int64_t timestamp = 0;
    std::int64_t now = 0;
    const std::string& device_id() const { return body.find("device_id")->text; }
    const std::string& nonce() const { return body.find("nonce")->text; }
    const JsonValue& items() const { return *body.find("items"); }
};

// Reads and authenticates the request: its fields, the batch size, the device, the signature and
// the device's allowance. The refusal, or nullopt with `sync` filled.
std::optional<Reply> authenticate_sync(const MobileRouteContext& context, const bridge::RequestView& request,
                                       SQLite::Database* db, AuthenticatedSync& sync) {
    auto& diagnostics = context.diagnostics;
    const auto reject = [&](std::string_view category) {
        return authentication_failure(diagnostics, context.failed_auth_events, request.client_address(),
                                      category);
    };
    auto body = object_with_exactly(request.body(), {"device_id", "items", "nonce", "signature", "timestamp"});
    if (!body) {
        return reject("SYNC_REQUEST_INVALID");
    }
    // The body is moved into `sync` before the references below are taken, so they point into
    // storage that outlives this function.
    sync.body = std::move(*body);
    const JsonValue& device_id = *sync.body.find("device_id");
    const JsonValue& nonce = *sync.body.find("nonce");
    // `now` is captured once and reused for the window check and for the nonce purge.
    sync.now = unix_now(context.clock);
    try {
        sync.timestamp =
            mobile_security::validate_auth_fields(device_id, *sync.body.find("timestamp"), nonce, sync.now);
    } catch (const ValidationError&) {
        return reject("SYNC_AUTH_FIELDS_INVALID");
    }
    const JsonValue& items = sync.items();
    // The batch must be an array of 1 to MAX_SYNC_ITEMS items. A bad batch is a 400 payload error,
    // not a failed authentication.
    if (!items.is_array() || items.items.empty() || items.items.size() > MAX_SYNC_ITEMS) {
        return mobile_sync_failure(diagnostics, "PAYLOAD_INVALID", "Invalid sync batch.", 400);
    }
    if (db == nullptr) {
        throw std::logic_error("phone route without a database connection");
    }

    diagnostics.update_mobile_receiver_diagnostics("", "", "", "DEVICE_LOOKUP_REACHED");
    std::optional<std::string> device_secret;
    try {
        device_secret = active_device_key(*db, context.protector, device_id.text);
    } catch (const SQLite::Exception&) {
        return mobile_sync_failure(diagnostics, "SERVER_ERROR", SYNC_FAILED, 500);
    } catch (const OsError&) {
        return mobile_sync_failure(diagnostics, "SERVER_ERROR", SYNC_FAILED, 500);
    }
    if (!device_secret) {
        return reject("DEVICE_REVOKED_OR_UNKNOWN");
    }
    diagnostics.update_mobile_receiver_diagnostics("", "", "", "SIGNATURE_VALIDATION_REACHED");
    // The signature covers only the items array; device id, timestamp and nonce enter through the
    // signing message.
    if (!mobile_security::signature_matches(*device_secret, *sync.body.find("signature"), device_id.text,
                                            sync.timestamp, nonce.text, items)) {
        // Answered like an unknown device, so that nobody can learn which devices exist.
        return authentication_failure(diagnostics, context.failed_auth_events, request.client_address(),
                                      "SYNC_SIGNATURE_REJECTED", "DEVICE_REVOKED_OR_UNKNOWN");
    }
    // Only now: requests that merely name the device must not use up its allowance.
    if (bridge::rate_limited(context.rate_events, "device:" + device_id.text, bridge::MAX_REQUESTS_PER_WINDOW)) {
        return Reply::failure(429, bridge::TOO_MANY_REQUESTS_MESSAGE);
    }
    return std::nullopt;
}

// Stores the nonce and every item in one transaction: a batch is stored whole or not at all, and
// a concurrent batch with the same items waits and then finds them as duplicates.
Reply store_sync(SQLite::Database& db, ReceiverDiagnostics& diagnostics, const AuthenticatedSync& sync,
                 const std::vector<mobile_sync_items::SanitizedMobileItem>& sanitized) {
    // Held in an optional so it can be reset, ending the uncommitted transaction, before the
    // failure reply is built.
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(db, true);
        // The nonce is inserted first, so a replay fails before any item is written.
        insert_nonce(db, sync.device_id(), sync.nonce(), sync.timestamp);
    } catch (const SQLite::Exception& e) {
        transaction.reset();
        if (db::is_constraint_violation(e)) {
            return mobile_sync_failure(diagnostics, "REPLAY_REJECTED", "Sync request was already used.", 409);
        }
        return mobile_sync_failure(diagnostics, "SERVER_ERROR", SYNC_FAILED, 500);
    }

    diagnostics.update_mobile_receiver_diagnostics("", "QUEUE_INSERT_STARTED", "", "QUEUE_INSERT_REACHED");
    BatchResult result;
    try {
        result = store_batch(db, diagnostics, sanitized, sync.device_id(), sync.now);
        // Commit comes only after every item, the device update and the purge succeeded. Any throw
        // leaves it uncommitted and everything is rolled back.
        transaction->commit();
    } catch (const SQLite::Exception&) {
        transaction.reset();
        return mobile_sync_failure(diagnostics, "QUEUE_INSERT_FAILED", "Mobile Intake insertion failed.", 500);
    } catch (const Error&) {
        transaction.reset();
        return mobile_sync_failure(diagnostics, "QUEUE_INSERT_FAILED", "Mobile Intake insertion failed.", 500);
    }
    diagnostics.update_mobile_receiver_diagnostics("", "MOBILE_INTAKE_INSERT_COMPLETED", "",
                                                   "MOBILE_INTAKE_INSERT_COMPLETED");
    diagnostics.note_successful_sync();
    // received_count is the batch size and error_count is always 0. "errors" carries only the
    // ignored-content warnings.
    return Reply::ok({{"received_count", sync.items().items.size()},
                      {"inserted_count", result.inserted},
                      {"duplicate_count", result.duplicates},
                      {"error_count", 0},
                      {"errors", result.warnings}});
}

}  // namespace

// Runs authentication, then sanitizes every item, then stores. A refusal at any step returns
// before later steps run.
Reply receive_mobile_sync(const MobileRouteContext& context, const bridge::RequestView& request,
                          SQLite::Database* db) {
    auto& diagnostics = context.diagnostics;
    diagnostics.note_mobile_request();
    diagnostics.update_mobile_receiver_diagnostics("", "SYNC_REQUEST_PARSE", "", "REQUEST_PARSING_REACHED");
    AuthenticatedSync sync;
    if (auto refusal = authenticate_sync(context, request, db, sync)) {
        return std::move(*refusal);
    }

    diagnostics.update_mobile_receiver_diagnostics("", "PAYLOAD_VALIDATION", "Authenticated",
                                                   "PAYLOAD_VALIDATION_REACHED");
    std::vector<mobile_sync_items::SanitizedMobileItem> sanitized;
    sanitized.reserve(sync.items().items.size());
    try {
        for (const auto& item : sync.items().items) {
            // Each item is converted and sanitized before any write, so one invalid item rejects
            // the whole batch with 400 and nothing is stored.
            sanitized.push_back(
                mobile_sync_items::sanitized_mobile_sync_item(mobile_security::to_nlohmann(item)));
        }
    } catch (const ValidationError&) {
        // The item's own message stays here: it can quote what the phone sent.
        return mobile_sync_failure(diagnostics, "PAYLOAD_INVALID", "Queued item metadata is invalid.", 400);
    }
    diagnostics.update_mobile_receiver_diagnostics("", "PAYLOAD_VALIDATED", "", "PAYLOAD_VALIDATED");
    // `db` is not null here, because authenticate_sync throws logic_error before succeeding
    // without a connection.
    return store_sync(*db, diagnostics, sync, sanitized);
}

}  // namespace qv::mobile_receiver::detail
