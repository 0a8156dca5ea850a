/*
 * Keeps the pairing secret in a protected file in the app data directory, with every public method
 * holding the store's mutex around the work. Loading prefers the protected file. Without it, the
 * code adopts the legacy plain-text token or a fresh secret, writes the protected file through a
 * temporary and rename, and only then removes the legacy file. Regeneration writes a new secret
 * before revoking devices in the database.
 */
#include "mobile/mobile_pairing_secret.h"

#include <fstream>
#include <sstream>
#include <system_error>


#include "common/database.h"
#include "common/errors.h"
#include "common/json_file.h"
#include "mobile/mobile_security.h"
#include "mobile/mobile_text.h"
#include "platform/owner_only_file.h"

namespace qv::mobile_receiver {

namespace {

namespace fs = std::filesystem;

constexpr const char* UNREADABLE_SECRET = "The pairing secret file could not be read.";

// Returns nullopt only when the file cannot be opened and exists() reports, without error, that it
// is absent. A file that is present but unopenable, or whose existence cannot be checked, throws
// instead, so an unreadable secret is never taken for a missing one and replaced.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(path, ec) && !ec) {
            return std::nullopt;
        }
        throw FileError(UNREADABLE_SECRET);
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        throw FileError(UNREADABLE_SECRET);
    }
    return buffer.str();
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Rejects stray continuation bytes, lead bytes from F8 up, truncated sequences, overlong forms,
// surrogates and code points above U+10FFFF. For example, C0 AF decodes to 0x2F, which is below
// the two-byte minimum of 0x80, so it is refused.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The continuation bytes i+1 through i+extra must all lie inside the text.
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Owner-only from the first byte, then moved into place.
void write_private_atomic(const fs::path& target, const std::string& bytes) {
    // The temporary sits beside the target, so the rename stays in one directory. If the rename
    // fails, the temporary is removed so no extra copy of the secret is left behind.
    const fs::path temporary = fs::path(target).concat(".tmp");
    std::error_code ec;
    try {
        platform::write_new_owner_only_file(temporary, bytes);
    } catch (const FileError&) {
        throw FileError("The pairing secret file could not be written.");
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw FileError("The pairing secret file could not be written.");
    }
}

}  // namespace

PairingSecretStore::PairingSecretStore(fs::path app_data_directory,
                                       const platform::SecretProtector& protector, fs::path database_file)
    : directory_(std::move(app_data_directory)),
      protector_(protector),
      database_file_(std::move(database_file)) {}

std::string PairingSecretStore::get_or_create_mobile_sync_token() {
    std::lock_guard lock(mutex_);
    return load_or_create_locked();
}

void PairingSecretStore::with_current_secret(const std::function<void(const std::string&)>& action) {
    std::lock_guard lock(mutex_);
    action(load_or_create_locked());
}

std::string PairingSecretStore::load_or_create_locked() {
    if (const auto stored = read_file(secret_file())) {
        if (!is_ascii(*stored)) {
            throw FileError(UNREADABLE_SECRET);
        }
        // Trimming first keeps surrounding white space, such as a trailing newline, away from the
        // decoder.
        const std::string secret =
            mobile_security::decode_protected_secret(protector_, mobile_text::trim(*stored));
        if (!is_valid_utf8(secret)) {
            throw FileError(UNREADABLE_SECRET);
        }
        return secret;
    }

    std::string secret;
    const auto legacy = read_file(legacy_file());
    if (legacy) {
        if (!is_valid_utf8(*legacy)) {
            throw FileError(UNREADABLE_SECRET);
        }
        secret = mobile_text::trim(*legacy);
    }
    // A missing legacy file and one holding only white space both lead to a fresh secret.
    if (secret.empty()) {
        secret = mobile_security::new_pairing_secret();
    }
    // The protected file is written before the legacy file is removed. If removal then fails, the
    // error propagates, but the next call finds the protected file and returns the same secret.
    write_secret_file(secret);
    if (legacy) {
        std::error_code ec;
        fs::remove(legacy_file(), ec);
        if (ec) {
            throw FileError("The earlier pairing token file could not be removed.");
        }
    }
    return secret;
}

void PairingSecretStore::write_secret_file(const std::string& secret) {
    // Protection fails before anything is written.
    const std::string text = mobile_security::encode_protected_secret(protector_, secret);
    write_private_atomic(secret_file(), text);
}

std::string PairingSecretStore::regenerate_mobile_sync_token() {
    std::lock_guard lock(mutex_);
    const std::string secret = mobile_security::new_pairing_secret();
    write_secret_file(secret);
    // The lock stays held through the database update, so a pairing run under with_current_secret
    // cannot commit between the new secret and the revocation.
    const auto db = db::open_connection(database_file_);
    db::Transaction transaction(*db, true);
    db->exec(
        "UPDATE mobile_sync_devices SET revoked_at = CURRENT_TIMESTAMP, status = 'revoked' "
        "WHERE revoked_at IS NULL");
    transaction.commit();
    return secret;
}

}  // namespace qv::mobile_receiver
