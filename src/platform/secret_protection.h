#pragma once
// Protection of secrets at rest, bound to the current user account. On Windows this is DPAPI
// (user scope, with the caller's entropy). Elsewhere the application uses a stand-in: AES-256-GCM
// under a per-user key kept outside the data folder, with the entropy as associated data, so a
// data folder copied to another account cannot be unprotected either. The "unavailable"
// protector refuses every call, as a system without DPAPI does.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr std::string_view DPAPI_REQUIRED_MESSAGE = "Windows DPAPI is required for pairing secrets.";

class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    // An opaque blob holding `bytes`; throws OsError when the system service fails.
    virtual std::string protect(std::string_view bytes, std::string_view entropy) const = 0;
    // The bytes behind a blob made by `protect` with the same entropy, for the same user;
    // throws OsError otherwise (wrong user, wrong entropy, damaged blob).
    virtual std::string unprotect(std::string_view blob, std::string_view entropy) const = 0;
};

// Fails every call at once with OsError(DPAPI_REQUIRED_MESSAGE).
class UnavailableSecretProtector final : public SecretProtector {
public:
    std::string protect(std::string_view bytes, std::string_view entropy) const override;
    std::string unprotect(std::string_view blob, std::string_view entropy) const override;
};

#ifdef _WIN32
// CryptProtectData / CryptUnprotectData, user scope.
class DpapiSecretProtector final : public SecretProtector {
public:
    std::string protect(std::string_view bytes, std::string_view entropy) const override;
    std::string unprotect(std::string_view blob, std::string_view entropy) const override;
};
#else
// AES-256-GCM under the 32-byte key in `key_file`. The key is made on first use: written to a
// private temporary file (mode 0600) and linked into place only if no key exists yet, so two
// processes starting together agree on one key. An existing key file must be a regular file of
// 32 bytes owned by this user and readable by nobody else; otherwise OsError.
class UserKeySecretProtector final : public SecretProtector {
public:
    explicit UserKeySecretProtector(std::filesystem::path key_file);
    std::string protect(std::string_view bytes, std::string_view entropy) const override;
    std::string unprotect(std::string_view blob, std::string_view entropy) const override;

    const std::filesystem::path& key_file() const { return key_file_; }

private:
    std::string key() const;
    std::filesystem::path key_file_;
};

// $XDG_CONFIG_HOME (or ~/.config) / "Quorvane" / "secret-protection.key": per user, never inside
// the application data folder, so backups and copied folders do not carry it.
std::filesystem::path default_user_key_file();
#endif

// The protector of this build: DPAPI on Windows, the user-key stand-in elsewhere.
std::unique_ptr<SecretProtector> make_secret_protector();

}  // namespace qv::platform
