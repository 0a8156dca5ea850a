// Reading the certificate pair: parsing, ownership, validity, usage, and the health records.
#include "outlook/outlook_certificate.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "outlook/outlook_certificate_internal.h"

namespace qv::outlook_certificate {

namespace detail {

// Every error raised in this file is an OutlookCertificateError carrying one of the fixed
// messages; validate_certificate_files catches exactly this type.
[[noreturn]] void fail(const char* message) {
    throw OutlookCertificateError(message);
}

// The u8string bytes are copied without conversion, so non-ASCII path characters stay UTF-8 on
// every platform.
std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// High nibble first, so the byte 0xA5 becomes "A5". The output is exactly twice `size`: a 32-byte
// SHA-256 digest gives 64 characters.
std::string upper_hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string digest_hex(const std::string& data, const EVP_MD* algorithm) {
    // Sized for the largest digest OpenSSL supports; `size` receives the actual length, 32 for
    // SHA-256 or 20 for SHA-1.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, algorithm, nullptr) != 1) {
        fail(OPERATION_FAILED);
    }
    return upper_hex(digest, size);
}

// Gives nullopt when the file cannot be opened or a read sets badbit. An empty file gives an empty
// string, which the PEM readers then fail to parse.
std::optional<std::string> read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return buffer.str();
}

BioPtr memory_bio(const std::string& bytes) {
    // BIO_new_mem_buf reads the string's buffer in place without copying. The callers keep `bytes`
    // alive until the BIO has been used.
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string bio_contents(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string encode_der(X509* certificate) {
    unsigned char* buffer = nullptr;
    // With a null buffer pointer, i2d_X509 allocates the output itself; it is copied into a string
    // and then released with OPENSSL_free.
    const int size = i2d_X509(certificate, &buffer);
    if (size <= 0) {
        fail(NOT_READABLE);
    }
    std::string der(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    OPENSSL_free(buffer);
    return der;
}

}  // namespace detail

namespace {

using namespace detail;

// Keys are never password-protected; without this callback OpenSSL would prompt on a terminal.
int refuse_password(char*, int, int, void*) {
    return 0;
}

X509Ptr parse_der(const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_X509 advances the cursor past what it parsed. A cursor short of the end means trailing
    // bytes, so a valid certificate followed by one extra byte is rejected.
    if (!certificate || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        return nullptr;
    }
    return certificate;
}

X509Ptr read_pem_certificate(const fs::path& path) {
    const auto bytes = read_file_bytes(path);
    if (!bytes) {
        return nullptr;
    }
    BioPtr bio = memory_bio(*bytes);
    // Returns nullptr when the file is unreadable, the BIO cannot be made, or no PEM certificate
    // parses.
    return bio ? X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, refuse_password, nullptr)) : nullptr;
}

PkeyPtr read_pem_private_key(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return nullptr;
    }
    BioPtr bio = memory_bio(*bytes);
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_password, nullptr) : nullptr);
    // The PEM text of the key is wiped from the string before it is freed; the parsed key lives on
    // only inside the returned PkeyPtr.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return key;
}

// The DER SubjectPublicKeyInfo of a key; empty when it cannot be encoded.
std::string public_key_info(const EVP_PKEY* key) {
    unsigned char* buffer = nullptr;
    const int size = key != nullptr ? i2d_PUBKEY(key, &buffer) : 0;
    if (size <= 0) {
        return {};
    }
    std::string der(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    OPENSSL_free(buffer);
    return der;
}

std::optional<std::string> first_name_entry(const X509_NAME* name, int nid) {
    // Only the first entry with this NID is considered. A negative size from ASN1_STRING_to_UTF8
    // means the value could not be converted.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return std::nullopt;
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, data);
    if (size < 0) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(size));
    OPENSSL_free(utf8);
    return text;
}

bool is_owned(const X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // The names are compared exactly. The subject must also equal the issuer, so a certificate
    // with the right names but signed by another issuer is not owned.
    return first_name_entry(subject, NID_commonName) == std::optional<std::string>(CERTIFICATE_COMMON_NAME) &&
           first_name_entry(subject, NID_organizationName) ==
               std::optional<std::string>(CERTIFICATE_ORGANIZATION) &&
           X509_NAME_cmp(subject, X509_get_issuer_name(certificate)) == 0;
}

std::optional<TimePoint> to_time_point(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // ASN1_TIME_to_tm yields UTC calendar fields, which chrono turns into a time point without
    // local-time conversion: 20300101000000Z becomes midnight on 2030-01-01 UTC.
    const year_month_day date{year{parts.tm_year + 1900}, month{static_cast<unsigned>(parts.tm_mon + 1)},
                              day{static_cast<unsigned>(parts.tm_mday)}};
    return time_point_cast<system_clock::duration>(sys_days{date} + hours{parts.tm_hour} +
                                                   minutes{parts.tm_min} + seconds{parts.tm_sec});
}

// Outside not-before..not-after, both ends included; an unreadable validity counts as expired.
bool is_expired(const X509* certificate, TimePoint now) {
    const auto not_before = to_time_point(X509_get0_notBefore(certificate));
    const auto not_after = to_time_point(X509_get0_notAfter(certificate));
    return !not_before || !not_after || now < *not_before || now > *not_after;
}

bool equals_ignoring_case(const unsigned char* data, int size, std::string_view expected) {
    // Comparison ignores case one byte at a time, so "LOCALHOST" matches; "localhost." fails on
    // its length.
    if (data == nullptr || size != static_cast<int>(expected.size())) {
        return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(expected[i]))) {
            return false;
        }
    }
    return true;
}

bool usage_is_valid(const X509* certificate) {
    GeneralNamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    bool has_localhost = false;
    bool has_loopback = false;
    static const unsigned char LOOPBACK[] = {127, 0, 0, 1};
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DNS) {
            has_localhost =
                has_localhost || equals_ignoring_case(ASN1_STRING_get0_data(name->d.dNSName),
                                                      ASN1_STRING_length(name->d.dNSName), "localhost");
        } else if (name->type == GEN_IPADD) {
            has_loopback = has_loopback ||
                           (ASN1_STRING_length(name->d.iPAddress) == 4 &&
                            std::equal(LOOPBACK, LOOPBACK + 4, ASN1_STRING_get0_data(name->d.iPAddress)));
        }
    }
    KeyUsagesPtr usages(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr)));
    bool server_auth = false;
    for (int i = 0; usages && i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        server_auth = server_auth || OBJ_obj2nid(sk_ASN1_OBJECT_value(usages.get(), i)) == NID_server_auth;
    }
    // All three are required: a DNS name localhost, the IPv4 loopback address, and server
    // authentication among the extended key usages.
    return has_localhost && has_loopback && server_auth;
}
}  // namespace

// ---- records -------------------------------------------------------------------------------

nlohmann::ordered_json CertificateHealth::to_json() const {
    nlohmann::ordered_json record;
    record["certificate_generated"] = certificate_generated;
    record["private_key_present"] = private_key_present;
    record["certificate_owned"] = certificate_owned;
    record["certificate_expired"] = certificate_expired;
    record["certificate_key_match"] = certificate_key_match;
    record["certificate_usage_valid"] = certificate_usage_valid;
    // An absent thumbprint is written as JSON null, not as an empty string.
    record["thumbprint"] = thumbprint ? nlohmann::ordered_json(*thumbprint) : nlohmann::ordered_json(nullptr);
    record["valid"] = valid;
    return record;
}

nlohmann::ordered_json CertificateDiagnostics::to_json() const {
    // The health keys keep their order with private_key_present removed, and the five diagnostics
    // keys follow "valid".
    nlohmann::ordered_json record = health.to_json();
    record.erase("private_key_present");
    record["certificate_trusted"] = certificate_trusted;
    record["listener_running"] = listener_running;
    record["health_reachable"] = health_reachable;
    record["taskpane_reachable"] = taskpane_reachable;
    record["manifest_version"] = manifest_version;
    return record;
}

Certificate Certificate::from_der(std::string der) {
    // The parsed object is only a check and is discarded; the Certificate keeps just the DER
    // bytes.
    if (!parse_der(der)) {
        fail(NOT_READABLE);
    }
    return Certificate(std::move(der));
}

// ---- module operations ---------------------------------------------------------------------

std::pair<fs::path, fs::path> certificate_paths(const fs::path& app_data_directory) {
    return {app_data_directory / CERTIFICATE_FILENAME, app_data_directory / PRIVATE_KEY_FILENAME};
}

Certificate load_certificate(const fs::path& path) {
    X509Ptr certificate = read_pem_certificate(path);
    if (!certificate) {
        fail(NOT_READABLE);
    }
    // Re-encoding gives the DER bytes, so Certificate never holds PEM text and thumbprints are
    // taken over DER.
    return Certificate::from_der(encode_der(certificate.get()));
}

std::string certificate_thumbprint(const Certificate& certificate) {
    return digest_hex(certificate.der(), EVP_sha256());
}

std::string certificate_sha1_thumbprint(const Certificate& certificate) {
    return digest_hex(certificate.der(), EVP_sha1());
}

bool certificate_is_owned(const Certificate& certificate) {
    // Parses the DER again on every call.
    X509Ptr parsed = parse_der(certificate.der());
    return parsed && is_owned(parsed.get());
}

CertificateHealth validate_certificate_files(const fs::path& certificate_path, const fs::path& key_path,
                                             std::optional<TimePoint> now) {
    CertificateHealth health;
    std::error_code ec;
    // The error code is not inspected: a path whose status cannot be read reports as not existing,
    // as if the file were missing.
    health.certificate_generated = fs::exists(certificate_path, ec);
    health.private_key_present = fs::exists(key_path, ec);
    // An early return leaves every other flag false and the thumbprint empty.
    if (!health.certificate_generated || !health.private_key_present) {
        return health;
    }
    try {
        X509Ptr certificate = read_pem_certificate(certificate_path);
        PkeyPtr key = read_pem_private_key(key_path);
        // Files that exist but do not parse keep both existence flags true, leave valid false and
        // give no thumbprint.
        if (!certificate || !key) {
            return health;
        }
        const std::string certificate_key = public_key_info(X509_get0_pubkey(certificate.get()));
        health.certificate_owned = is_owned(certificate.get());
        health.certificate_expired =
            is_expired(certificate.get(), now.value_or(std::chrono::system_clock::now()));
        // Both sides are DER SubjectPublicKeyInfo encodings. An empty encoding never matches, even
        // when both sides are empty.
        health.certificate_key_match =
            !certificate_key.empty() && certificate_key == public_key_info(key.get());
        health.certificate_usage_valid = usage_is_valid(certificate.get());
        // The thumbprint is set even when the pair is invalid, so an expired but readable
        // certificate still reports its SHA-256 fingerprint.
        health.thumbprint = digest_hex(encode_der(certificate.get()), EVP_sha256());
        health.valid = health.certificate_owned && !health.certificate_expired &&
                       health.certificate_key_match && health.certificate_usage_valid;
    } catch (const OutlookCertificateError&) {
        // Fields set before the throw keep their values; only valid is forced to false.
        health.valid = false;
    }
    return health;
}
}  // namespace qv::outlook_certificate
