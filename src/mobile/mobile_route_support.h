#pragma once
// Pieces shared by the phone route handlers (internal to the receiver).
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_reply.h"
#include "mobile/mobile_json.h"
#include "mobile/mobile_routes.h"

namespace qv::platform {
class SecretProtector;
}

namespace qv::mobile_receiver::detail {

// The body as a JSON object with exactly `keys`; nullopt for anything else (unparsable too).
std::optional<mobile_security::JsonValue> object_with_exactly(std::string_view body,
                                                              std::initializer_list<std::string_view> keys);

// The clock's time in whole Unix seconds.
std::int64_t unix_now(const Clock& clock);

// The key an active, unrevoked device signs with, unsealed from its stored secret; nullopt when
// there is no such device. Throws SQLite::Exception when the row cannot be read and OsError when
// the secret cannot be unsealed.
std::optional<std::string> active_device_key(SQLite::Database& db, const platform::SecretProtector& protector,
                                             const std::string& device_id);

// Records a used nonce; throws SQLite::Exception (a constraint violation for a repeat).
void insert_nonce(SQLite::Database& db, const std::string& device_id, const std::string& nonce,
                  std::int64_t signed_timestamp);

bridge::Reply receive_mobile_sync(const MobileRouteContext& context, const bridge::RequestView& request,
                                  SQLite::Database* db);

}  // namespace qv::mobile_receiver::detail
