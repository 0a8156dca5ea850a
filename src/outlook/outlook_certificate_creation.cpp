// Making a new certificate pair: the RSA key, the self-signed certificate with its fixed profile,
// the two files written through temporaries, and the regeneration of an invalid pair.
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <ctime>
#include <system_error>

#include "common/errors.h"
#include "outlook/outlook_certificate.h"
#include "outlook/outlook_certificate_internal.h"
#include "platform/owner_only_file.h"

namespace qv::outlook_certificate {

namespace {

using namespace detail;

PkeyPtr generate_rsa_key() {
    PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BignumPtr exponent(BN_new());
    EVP_PKEY* key = nullptr;
    if (!context || !exponent || BN_set_word(exponent.get(), 65537) != 1 ||
        EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), CERTIFICATE_KEY_BITS) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(context.get(), &key) != 1) {
        fail(NOT_GENERATED);
    }
    return PkeyPtr(key);
}

// A random positive serial of up to 159 bits: 20 random bytes shifted right by one bit.
bool set_random_serial(X509* certificate) {
    unsigned char bytes[20];
    BignumPtr serial(BN_new());
    if (!serial) {
        return false;
    }
    // The draw repeats only when the shifted value is zero, because a zero serial is not accepted.
    // For example, 19 zero bytes followed by 0x01 shift down to 0 and trigger another draw.
    do {
        if (RAND_bytes(bytes, sizeof bytes) != 1 || BN_bin2bn(bytes, sizeof bytes, serial.get()) == nullptr ||
            BN_rshift1(serial.get(), serial.get()) != 1) {
            return false;
        }
    } while (BN_is_zero(serial.get()));
    // The value is written into the serial field that the certificate already owns, so nothing
    // extra has to be freed. Failure returns false instead of throwing, so build_certificate can
    // fold it into its chain of checks.
    return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// The textual value is parsed against `context`, which must already name the issuer and subject.
// The -1 appends the extension at the end, and ExtensionPtr frees the local object on return.
bool add_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Produces a self-signed certificate. The same name is used as subject and issuer, and the
// certificate is signed with the key it carries. Any failed step ends in fail(NOT_GENERATED).
X509Ptr build_certificate(EVP_PKEY* key, TimePoint now) {
    X509Ptr certificate(X509_new());
    X509NamePtr name(X509_NAME_new());
    if (!certificate || !name) {
        fail(NOT_GENERATED);
    }
    // A length of -1 means `value` is NUL-terminated. The position -1 and set 0 append each field
    // as its own new RDN, in the order O, OU, CN.
    auto add_entry = [&name](const char* field, const char* value) {
        return X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
    };
    const time_t issued = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    // The seconds are negated so ASN1_TIME_adj moves notBefore back. For example, with a backdate
    // of 300 s and issue time 12:00:00, notBefore is 11:55:00, while notAfter is the issue time
    // plus CERTIFICATE_VALIDITY_DAYS days.
    const long backdate = -static_cast<long>(std::chrono::seconds(CERTIFICATE_BACKDATE).count());
    X509* raw = certificate.get();
    // The chain stops at the first false. The public key must be set before X509_sign below, and
    // the name must be complete before it is copied into subject and issuer.
    bool ok = X509_set_version(raw, X509_VERSION_3) == 1 && set_random_serial(raw) &&
              add_entry("O", CERTIFICATE_ORGANIZATION) && add_entry("OU", CERTIFICATE_ORGANIZATIONAL_UNIT) &&
              add_entry("CN", CERTIFICATE_COMMON_NAME) && X509_set_subject_name(raw, name.get()) == 1 &&
              X509_set_issuer_name(raw, name.get()) == 1 &&
              ASN1_TIME_adj(X509_getm_notBefore(raw), issued, 0, backdate) != nullptr &&
              ASN1_TIME_adj(X509_getm_notAfter(raw), issued, CERTIFICATE_VALIDITY_DAYS, 0) != nullptr &&
              X509_set_pubkey(raw, key) == 1;
    if (ok) {
        // Without a config database, extension values must be fully inline. Passing `raw` as both
        // issuer and subject makes the extensions describe this same certificate.
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, raw, raw, nullptr, nullptr, 0);
        ok = add_extension(raw, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
             add_extension(raw, &context, NID_ext_key_usage, "serverAuth") &&
             add_extension(raw, &context, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             X509_sign(raw, key, EVP_sha256()) > 0;
    }
    if (!ok) {
        fail(NOT_GENERATED);
    }
    return certificate;
}

std::string certificate_pem(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        fail(NOT_GENERATED);
    }
    return bio_contents(bio.get());
}

// PKCS #8, unencrypted.
std::string private_key_pem(EVP_PKEY* key) {
    // The null cipher and null password callback mean the key is written in plain text.
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail(NOT_GENERATED);
    }
    return bio_contents(bio.get());
}

// Writes a new file and forces it to disk. The private key is owner-only from its first byte
// (mode 0600, or the owner-only access list on Windows); restrict_private_key_acl then applies
// the documented permissions on top.
bool write_new_file(const fs::path& path, const std::string& bytes, bool private_file) {
    // Only FileError becomes false, so the caller can wipe the key text before raising
    // NOT_WRITTEN. Other exceptions propagate.
    try {
        if (private_file) {
            platform::write_new_owner_only_file(path, bytes);
        } else {
            platform::write_new_shared_file(path, bytes);
        }
        return true;
    } catch (const FileError&) {
        return false;
    }
}

// Removes the transient files on every way out of a generation.
class TemporaryFiles {
public:
    TemporaryFiles(fs::path certificate, fs::path key)
        : certificate_(std::move(certificate)), key_(std::move(key)) {}
    // Errors are ignored here. After both renames succeed the temporaries no longer exist, so the
    // removals do nothing.
    ~TemporaryFiles() {
        std::error_code ignored;
        fs::remove(certificate_, ignored);
        fs::remove(key_, ignored);
    }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

private:
    fs::path certificate_;
    fs::path key_;
};

}  // namespace

// The order is: create directories, generate the key and certificate, take the SHA-256 of the DER,
// write both temporaries, protect the key, rename the certificate then the key, and protect the
// final key. Returns the upper-case hexadecimal thumbprint.
std::string generate_certificate_files(const fs::path& certificate_path, const fs::path& key_path,
                                       std::optional<TimePoint> now, const SystemServices& services) {
    std::error_code ec;
    // Directory creation errors are ignored. A missing directory surfaces later as a write
    // failure, NOT_WRITTEN.
    for (const auto& path : {certificate_path, key_path}) {
        if (path.has_parent_path()) {
            fs::create_directories(path.parent_path(), ec);
        }
    }
    PkeyPtr key = generate_rsa_key();
    X509Ptr certificate = build_certificate(key.get(), now.value_or(std::chrono::system_clock::now()));
    const std::string thumbprint = digest_hex(encode_der(certificate.get()), EVP_sha256());

    fs::path certificate_temporary = certificate_path;
    // For example, "cert.crt" becomes "cert.crt.tmp", and a path without an extension, "cert",
    // also becomes "cert.crt.tmp".
    certificate_temporary.replace_extension(".crt.tmp");
    fs::path key_temporary = key_path;
    key_temporary.replace_extension(".key.tmp");
    TemporaryFiles cleanup(certificate_temporary, key_temporary);

    std::string key_text = private_key_pem(key.get());
    // Because of &&, the key file is never created when the certificate write fails.
    const bool written = write_new_file(certificate_temporary, certificate_pem(certificate.get()), false) &&
                         write_new_file(key_temporary, key_text, true);
    // The PEM key is wiped on success and failure alike, before any fail. The certificate PEM is
    // public and is not wiped.
    OPENSSL_cleanse(key_text.data(), key_text.size());
    if (!written) {
        fail(NOT_WRITTEN);
    }
    // The key's permissions are narrowed while it still has its temporary name, before it appears
    // at key_path.
    restrict_private_key_acl(key_temporary, services);
    fs::rename(certificate_temporary, certificate_path, ec);
    if (ec) {
        fail(NOT_WRITTEN);
    }
    fs::rename(key_temporary, key_path, ec);
    if (ec) {
        fail(NOT_WRITTEN);
    }
    // The same permissions are applied again at the final name once the rename has succeeded.
    restrict_private_key_acl(key_path, services);
    return thumbprint;
}

CertificateFiles ensure_valid_certificate(const fs::path& app_data_directory,
                                          const SystemServices& services) {
    auto [certificate_path, key_path] = certificate_paths(app_data_directory);
    CertificateHealth health = validate_certificate_files(certificate_path, key_path);
    // An invalid pair is deleted and regenerated with the current clock. A pair still invalid
    // afterwards fails with NOT_PREPARED, and errors from generation propagate unchanged.
    if (!health.valid) {
        std::error_code ignored;
        fs::remove(certificate_path, ignored);
        fs::remove(key_path, ignored);
        generate_certificate_files(certificate_path, key_path, std::nullopt, services);
        health = validate_certificate_files(certificate_path, key_path);
        if (!health.valid) {
            fail(NOT_PREPARED);
        }
    }
    return {certificate_path, key_path, health};
}

}  // namespace qv::outlook_certificate
