/*
 * Implements the pairing and connection-test phone routes and registers them, together with the
 * sync handler, on the bridge application. Each handler notes the request in the diagnostics and
 * accepts only a JSON object with exactly its expected keys. It then validates the auth fields
 * against the clock and checks the HMAC signature. Last, it records the nonce in a transaction,
 * where a constraint violation means the request was already used and is answered 409. Pairing
 * signs with the current pairing secret and stores a derived device secret in protected form. The
 * test route, like sync, verifies against that stored secret, looked up only for an active,
 * unrevoked device.
 */
#include "mobile/mobile_routes.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "bridge/bridge_application.h"
#include "common/clock.h"
#include "common/database.h"
#include "common/errors.h"
#include "mobile/mobile_answers.h"
#include "mobile/mobile_diagnostics.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_route_support.h"
#include "mobile/mobile_security.h"
#include "mobile/mobile_text.h"

namespace qv::mobile_receiver {

namespace detail {

// Returns the parsed body only when it is a JSON object whose member count equals the number of
// keys and every key is found. With keys {a, b}, the body {a, b, c} fails on the count and {a, c}
// fails on the lookup. A PayloadError from parsing becomes nullopt, so callers see one "invalid"
// outcome.
std::optional<mobile_security::JsonValue> object_with_exactly(std::string_view body,
                                                              std::initializer_list<std::string_view> keys) {
    mobile_security::JsonValue value;
    try {
        value = mobile_security::parse_json(body);
    } catch (const PayloadError&) {
        return std::nullopt;
    }
    // Equal counts plus every listed key found leave no room for an extra or repeated member.
    if (!value.is_object() || value.members.size() != keys.size()) {
        return std::nullopt;
    }
    for (const auto key : keys) {
        if (value.find(key) == nullptr) {
            return std::nullopt;
        }
    }
    return value;
}

// Whole Unix seconds, truncated by duration_cast; this is the `now` against which
// validate_auth_fields measures the auth window.
std::int64_t unix_now(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

// Finds only a row that is active and has no revocation time, so an unknown, inactive or revoked
// device all give nullopt. Otherwise it returns the stored text decoded through the protector.
// Database and decoding exceptions go to the caller.
std::optional<std::string> active_device_key(SQLite::Database& db, const platform::SecretProtector& protector,
                                             const std::string& device_id) {
    SQLite::Statement query(db,
                            "SELECT protected_secret FROM mobile_sync_devices "
                            "WHERE device_id = ? AND status = 'active' AND revoked_at IS NULL");
    query.bind(1, device_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return mobile_security::decode_protected_secret(protector, query.getColumn(0).getString());
}

// Stores the signed timestamp, not server time, as used_at; the sync route's purge compares
// against it. Callers read a constraint violation from this insert as a replayed nonce.
void insert_nonce(SQLite::Database& db, const std::string& device_id, const std::string& nonce,
                  std::int64_t signed_timestamp) {
    SQLite::Statement insert(db,
                             "INSERT INTO mobile_sync_nonces (device_id, nonce, used_at) VALUES (?, ?, ?)");
    insert.bind(1, device_id);
    insert.bind(2, nonce);
    insert.bind(3, signed_timestamp);
    insert.exec();
}

}  // namespace detail

namespace {

using bridge::Reply;
using bridge::RequestView;
using mobile_security::JsonValue;

// Generic texts for the 500 answers, so no internal detail reaches the phone.
constexpr const char* PAIRING_FAILED = "Pairing could not be completed.";
constexpr const char* TEST_FAILED = "Connection test could not be completed.";

// Turns the pointer the bridge passes into a reference, throwing logic_error for null instead of
// dereferencing it.
SQLite::Database& connection(SQLite::Database* db) {
    // Only a body that parsed reaches the database, and an unreadable one never parses.
    if (db == nullptr) {
        throw std::logic_error("phone route without a database connection");
    }
    return *db;
}

// Pairing an existing device id again replaces its name and secret, resets paired_at, clears
// last_sync_at and revoked_at, and sets it active. A revoked device therefore becomes usable again
// by pairing anew.
void upsert_device(SQLite::Database& db, const std::string& device_id, const std::string& device_name,
                   const std::string& protected_secret) {
    SQLite::Statement upsert(
        db,
        "INSERT INTO mobile_sync_devices (device_id, device_name, protected_secret, status, revoked_at) "
        "VALUES (?, ?, ?, 'active', NULL) "
        "ON CONFLICT (device_id) DO UPDATE SET device_name = excluded.device_name, "
        "protected_secret = excluded.protected_secret, paired_at = CURRENT_TIMESTAMP, last_sync_at = NULL, "
        "revoked_at = NULL, status = 'active'");
    upsert.bind(1, device_id);
    upsert.bind(2, device_name);
    upsert.bind(3, protected_secret);
    upsert.exec();
}

// Order of checks: exact body keys, then auth fields, then the device name, then the signature
// under the current pairing secret, then the nonce and device row in one transaction. Each early
// refusal goes through `reject`, which records a failed authentication for the client address.
Reply receive_mobile_pairing(const MobileRouteContext& context, const RequestView& request,
                             SQLite::Database* db) {
    auto& diagnostics = context.diagnostics;
    diagnostics.note_mobile_request();
    diagnostics.update_mobile_receiver_diagnostics("", "PAIRING_REQUEST_PARSE", "", "");
    const auto reject = [&](std::string_view category) {
        return authentication_failure(diagnostics, context.failed_auth_events, request.client_address(),
                                      category);
    };

    const auto body = detail::object_with_exactly(
        request.body(), {"device_id", "device_name", "nonce", "signature", "timestamp"});
    if (!body) {
        return reject("PAIRING_REQUEST_INVALID");
    }
    const JsonValue& device_id = *body->find("device_id");
    const JsonValue& nonce = *body->find("nonce");
    std::int64_t timestamp = 0;
    try {
        timestamp = mobile_security::validate_auth_fields(device_id, *body->find("timestamp"), nonce,
                                                          detail::unix_now(context.clock));
    } catch (const ValidationError&) {
        return reject("PAIRING_AUTH_FIELDS_INVALID");
    }
    const JsonValue& raw_name = *body->find("device_name");
    // The name is trimmed before counting and before signing. A non-string gives an empty name
    // that the length check rejects. For example, "  Pixel  " becomes "Pixel", which is 5 code
    // points, and the limit counts code points, not bytes.
    const std::string device_name = raw_name.is_string() ? mobile_text::trim(raw_name.text) : std::string();
    const std::size_t name_length = mobile_text::code_point_count(device_name);
    if (!raw_name.is_string() || name_length < 1 || name_length > MAX_DEVICE_NAME_LENGTH) {
        return reject("PAIRING_DEVICE_INVALID");
    }

    // The outcome carries the result out of the callback, so the replies and diagnostics are
    // produced after with_current_secret returns.
    enum class Outcome { Paired, SignatureRejected, AlreadyUsed, Failed };
    Outcome outcome = Outcome::Failed;
    // The secret stays current until the device row is committed (see PairingSecretStore).
    context.secrets.with_current_secret([&](const std::string& pairing_secret) {
        // The signed body is rebuilt from the trimmed name alone. A phone whose signature covers
        // different name text fails here.
        const JsonValue signed_body =
            JsonValue::object_value({{"device_name", JsonValue::string_value(device_name)}});
        if (!mobile_security::signature_matches(pairing_secret, *body->find("signature"), device_id.text,
                                                timestamp, nonce.text, signed_body)) {
            outcome = Outcome::SignatureRejected;
            return;
        }
        try {
            // The device secret depends only on the pairing secret and device id, so the phone can
            // derive the same key without it being sent.
            const std::string device_secret =
                mobile_security::derive_device_secret(pairing_secret, device_id.text);
            const std::string protected_secret =
                mobile_security::encode_protected_secret(context.protector, device_secret);
            auto& database = connection(db);
            // The nonce goes in before the device row within one transaction. A used nonce
            // therefore aborts the pairing before any device row is written or changed.
            db::Transaction transaction(database, true);
            detail::insert_nonce(database, device_id.text, nonce.text, timestamp);
            upsert_device(database, device_id.text, device_name, protected_secret);
            transaction.commit();
            outcome = Outcome::Paired;
        } catch (const SQLite::Exception& e) {
            // A constraint violation becomes 409 "already used". Any other database or OS failure
            // becomes a 500 without detail.
            outcome = db::is_constraint_violation(e) ? Outcome::AlreadyUsed : Outcome::Failed;
        } catch (const OsError&) {
            outcome = Outcome::Failed;
        }
    });

    // Only a rejected signature counts as a failed authentication; replays and server failures are
    // answered without touching failed_auth_events.
    switch (outcome) {
        case Outcome::SignatureRejected:
            return reject("PAIRING_SIGNATURE_REJECTED");
        case Outcome::AlreadyUsed:
            return Reply::failure(409, "Pairing request was already used.");
        case Outcome::Failed:
            return Reply::failure(500, PAIRING_FAILED);
        case Outcome::Paired:
            break;
    }
    diagnostics.update_mobile_receiver_diagnostics("", "PAIRING_SUCCEEDED", "Paired", "");
    return Reply::ok({{"paired", true}});
}

// Proves to the phone that its stored device key works. The body must carry purpose
// "connection-test", the signature is checked against the device secret, and the nonce is recorded
// like a sync nonce.
Reply receive_mobile_connection_test(const MobileRouteContext& context, const RequestView& request,
                                     SQLite::Database* db) {
    auto& diagnostics = context.diagnostics;
    diagnostics.note_mobile_request();
    diagnostics.update_mobile_receiver_diagnostics("", "TEST_REQUEST_PARSE", "", "REQUEST_PARSING_REACHED");
    const auto reject = [&](std::string_view category) {
        return authentication_failure(diagnostics, context.failed_auth_events, request.client_address(),
                                      category);
    };
    const auto server_error = [&]() {
        diagnostics.update_mobile_receiver_diagnostics("TEST_SERVER_ERROR", "", "", "");
        return Reply::failure(500, TEST_FAILED, {{"category", "SERVER_ERROR"}});
    };

    const auto body = detail::object_with_exactly(
        request.body(), {"device_id", "nonce", "purpose", "signature", "timestamp"});
    // Short-circuit evaluation keeps `purpose` from being dereferenced when the body failed to
    // parse, which is the only case where it is null.
    const JsonValue* purpose = body ? body->find("purpose") : nullptr;
    if (!body || !purpose->is_string() || purpose->text != "connection-test") {
        return reject("TEST_REQUEST_INVALID");
    }
    const JsonValue& device_id = *body->find("device_id");
    const JsonValue& nonce = *body->find("nonce");
    std::int64_t timestamp = 0;
    try {
        timestamp = mobile_security::validate_auth_fields(device_id, *body->find("timestamp"), nonce,
                                                          detail::unix_now(context.clock));
    } catch (const ValidationError&) {
        return reject("TEST_AUTH_FIELDS_INVALID");
    }

    // The database is touched only after the body and auth fields passed, so malformed requests
    // cost no query.
    auto& database = connection(db);
    diagnostics.update_mobile_receiver_diagnostics("", "", "", "DEVICE_LOOKUP_REACHED");
    std::optional<std::string> device_secret;
    try {
        // Both database and OS failures during lookup are answered 500 and are not counted as
        // failed authentications.
        device_secret = detail::active_device_key(database, context.protector, device_id.text);
    } catch (const SQLite::Exception&) {
        return server_error();
    } catch (const OsError&) {
        return server_error();
    }
    if (!device_secret) {
        return reject("DEVICE_REVOKED_OR_UNKNOWN");
    }
    diagnostics.update_mobile_receiver_diagnostics("", "", "", "SIGNATURE_VALIDATION_REACHED");
    // The signed body is the fixed object {"purpose": "connection-test"}, matching the only
    // purpose value accepted above.
    const JsonValue signed_body =
        JsonValue::object_value({{"purpose", JsonValue::string_value("connection-test")}});
    if (!mobile_security::signature_matches(*device_secret, *body->find("signature"), device_id.text,
                                            timestamp, nonce.text, signed_body)) {
        // Answered like an unknown device, so that nobody can learn which devices exist.
        return authentication_failure(diagnostics, context.failed_auth_events, request.client_address(),
                                      "TEST_SIGNATURE_REJECTED", "DEVICE_REVOKED_OR_UNKNOWN");
    }

    // The nonce is recorded only after the signature verifies, so unsigned requests cannot use up
    // a device's nonces.
    try {
        db::Transaction transaction(database, true);
        detail::insert_nonce(database, device_id.text, nonce.text, timestamp);
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        // A constraint violation means the nonce was already stored, giving 409 with category
        // REPLAY_REJECTED. Other database errors give 500.
        if (!db::is_constraint_violation(e)) {
            return server_error();
        }
        diagnostics.update_mobile_receiver_diagnostics("REPLAY_REJECTED", "", "Rejected", "");
        return Reply::failure(409, "Test request was already used.", {{"category", "REPLAY_REJECTED"}});
    }
    diagnostics.update_mobile_receiver_diagnostics("", "TEST_SUCCEEDED", "Authenticated", "");
    // sync_ready is false when no lan_started callback was supplied.
    return Reply::ok(
        {{"authenticated", true}, {"sync_ready", context.lan_started ? context.lan_started() : false}});
}

using Handler = Reply (*)(const MobileRouteContext&, const RequestView&, SQLite::Database*);

// Captures `context` by reference, so it must outlive the application's routes. The first callback
// gets a real connection; the second, which has none, passes null to the same handler.
void add_phone_route(bridge::BridgeApplication& application, std::string_view path,
                     const MobileRouteContext& context, Handler handler) {
    application.add_route(
        bridge::Method::Post, std::string(path),
        [&context, handler](const RequestView& request, SQLite::Database& db) {
            return handler(context, request, &db);
        },
        [&context, handler](const RequestView& request) { return handler(context, request, nullptr); });
}

}  // namespace

// Registers each POST path through add_phone_route; the sync handler comes from detail.
void register_mobile_routes(bridge::BridgeApplication& application, const MobileRouteContext& context) {
    add_phone_route(application, MOBILE_PAIR_PATH, context, &receive_mobile_pairing);
    add_phone_route(application, MOBILE_TEST_PATH, context, &receive_mobile_connection_test);
    add_phone_route(application, MOBILE_SYNC_PATH, context, &detail::receive_mobile_sync);
}

}  // namespace qv::mobile_receiver
