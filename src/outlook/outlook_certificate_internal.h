#pragma once
// What the certificate's source files share: OpenSSL ownership types, the error texts, file
// reading and the system services (whoami, certutil, the root store). Not for use elsewhere.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outlook/outlook_certificate.h"
#include "platform/command_runner.h"

namespace qv::outlook_certificate::detail {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using KeyUsagesPtr = std::unique_ptr<EXTENDED_KEY_USAGE, Deleter<EXTENDED_KEY_USAGE_free>>;

inline constexpr const char* OPERATION_FAILED = "The Outlook certificate operation failed.";
inline constexpr const char* KEY_NOT_PROTECTED = "The private key could not be protected.";
inline constexpr const char* NOT_PREPARED = "The Outlook certificate could not be prepared.";
inline constexpr const char* STORE_UNAVAILABLE = "The trusted certificate store is unavailable.";
inline constexpr const char* NOT_TRUSTED = "The certificate could not be trusted.";
inline constexpr const char* TRUST_NOT_VERIFIED = "The trusted certificate could not be verified.";
inline constexpr const char* NOT_READABLE = "The certificate file could not be read.";
inline constexpr const char* NOT_GENERATED = "The certificate could not be generated.";
inline constexpr const char* NOT_WRITTEN = "The certificate files could not be written.";

[[noreturn]] void fail(const char* message);

std::string to_utf8(const fs::path& path);
// Upper-case hexadecimal digest of `data`.
std::string digest_hex(const std::string& data, const EVP_MD* algorithm);
// The DER encoding; fails with NOT_READABLE.
std::string encode_der(X509* certificate);
// The whole file; nullopt when it cannot be read.
std::optional<std::string> read_file_bytes(const fs::path& path);
BioPtr memory_bio(const std::string& bytes);
std::string bio_contents(BIO* bio);

// ---- system services (outlook_certificate_system.cpp) ----

// Runs a hidden certificate command (whoami, icacls) and insists on a clean exit within the
// time-out; fails with OPERATION_FAILED otherwise.
platform::CommandResult run_checked(const SystemServices& services, const char* program,
                                    const std::vector<std::string>& arguments);
// certutil with `arguments` in a console window of its own.
platform::CommandResult run_in_console(const SystemServices& services, const std::vector<std::string>& arguments);
// Whether the root store holds a certificate with this SHA-256 thumbprint; false when unreadable.
bool store_contains(const SystemServices& services, const std::string& sha256);

}  // namespace qv::outlook_certificate::detail
