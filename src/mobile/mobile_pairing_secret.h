#pragma once
// The installation's pairing secret: created on first need (adopting the plain-text token of
// earlier releases once), kept in "mobile_pairing_secret.dat" as protected secret text, and
// replaced by regeneration, which revokes every paired device.
//
// Reading, creating and replacing the secret are serialised by one lock. A pairing request holds
// the same lock from reading the secret until its device row is committed
// (`with_current_secret`), so a regeneration can never slip between them and leave an active
// device paired under the secret it just replaced.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace qv::platform {
class SecretProtector;
}

namespace qv::mobile_receiver {

inline constexpr std::string_view PAIRING_SECRET_FILE = "mobile_pairing_secret.dat";
inline constexpr std::string_view LEGACY_TOKEN_FILE = "mobile_sync_token.txt";

class PairingSecretStore {
public:
    // `protector` must outlive the store. Regeneration revokes devices in `database_file` on a
    // connection of its own.
    PairingSecretStore(std::filesystem::path app_data_directory, const platform::SecretProtector& protector,
                       std::filesystem::path database_file);

    // The current secret, created or migrated when there is none. A secret file that is not
    // ASCII, not strict Base64 or cannot be unprotected fails (FileError, PayloadError, OsError)
    // and is left untouched: only regeneration replaces it.
    std::string get_or_create_mobile_sync_token();
    // Writes a new secret, then marks every device not yet revoked as revoked. When the
    // database update fails the error propagates and the new secret stays.
    std::string regenerate_mobile_sync_token();
    // Runs `action` with the current secret (created when needed) under the store's lock.
    void with_current_secret(const std::function<void(const std::string&)>& action);

    std::filesystem::path secret_file() const { return directory_ / PAIRING_SECRET_FILE; }
    std::filesystem::path legacy_file() const { return directory_ / LEGACY_TOKEN_FILE; }

private:
    std::string load_or_create_locked();
    void write_secret_file(const std::string& secret);

    std::filesystem::path directory_;
    const platform::SecretProtector& protector_;
    std::filesystem::path database_file_;
    std::mutex mutex_;
};

}  // namespace qv::mobile_receiver
