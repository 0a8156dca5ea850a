/*
 * Implements the protector that refuses every call and picks this build's protector: DPAPI on
 * Windows, the key-file protector at the per-user default elsewhere.
 */
#include "platform/secret_protection.h"

#include "common/errors.h"

namespace qv::platform {

std::string UnavailableSecretProtector::protect(std::string_view, std::string_view) const {
    throw OsError(std::string(DPAPI_REQUIRED_MESSAGE));
}

std::string UnavailableSecretProtector::unprotect(std::string_view, std::string_view) const {
    throw OsError(std::string(DPAPI_REQUIRED_MESSAGE));
}

std::unique_ptr<SecretProtector> make_secret_protector() {
#ifdef _WIN32
    return std::make_unique<DpapiSecretProtector>();
#else
    // Throws when default_user_key_file finds no configuration folder.
    return std::make_unique<UserKeySecretProtector>(default_user_key_file());
#endif
}

}  // namespace qv::platform
