#include "outlook/outlook_certificate.h"

// wincrypt.h defines names that clash with OpenSSL's; OpenSSL undoes them when it comes second.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#include <wincrypt.h>

#include <QProcess>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/command_runner.h"

namespace qv::outlook_certificate {

namespace {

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

const char* const OPERATION_FAILED = "The Outlook certificate operation failed.";
const char* const KEY_NOT_PROTECTED = "The private key could not be protected.";
const char* const NOT_PREPARED = "The Outlook certificate could not be prepared.";
const char* const STORE_UNAVAILABLE = "The trusted certificate store is unavailable.";
const char* const NOT_TRUSTED = "The certificate could not be trusted.";
const char* const TRUST_NOT_VERIFIED = "The trusted certificate could not be verified.";
const char* const NOT_READABLE = "The certificate file could not be read.";
const char* const NOT_GENERATED = "The certificate could not be generated.";
const char* const NOT_WRITTEN = "The certificate files could not be written.";

[[noreturn]] void fail(const char* message) {
    throw OutlookCertificateError(message);
}

// Keys are never password-protected; without this callback OpenSSL would prompt on a terminal.
int refuse_password(char*, int, int, void*) {
    return 0;
}

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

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
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, algorithm, nullptr) != 1) {
        fail(OPERATION_FAILED);
    }
    return upper_hex(digest, size);
}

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
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string bio_contents(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

X509Ptr parse_der(const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        return nullptr;
    }
    return certificate;
}

std::string encode_der(X509* certificate) {
    unsigned char* buffer = nullptr;
    const int size = i2d_X509(certificate, &buffer);
    if (size <= 0) {
        fail(NOT_READABLE);
    }
    std::string der(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    OPENSSL_free(buffer);
    return der;
}

X509Ptr read_pem_certificate(const fs::path& path) {
    const auto bytes = read_file_bytes(path);
    if (!bytes) {
        return nullptr;
    }
    BioPtr bio = memory_bio(*bytes);
    return bio ? X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, refuse_password, nullptr)) : nullptr;
}

PkeyPtr read_pem_private_key(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return nullptr;
    }
    BioPtr bio = memory_bio(*bytes);
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_password, nullptr) : nullptr);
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
    return has_localhost && has_loopback && server_auth;
}

// ---- generation ----------------------------------------------------------------------------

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
    do {
        if (RAND_bytes(bytes, sizeof bytes) != 1 || BN_bin2bn(bytes, sizeof bytes, serial.get()) == nullptr ||
            BN_rshift1(serial.get(), serial.get()) != 1) {
            return false;
        }
    } while (BN_is_zero(serial.get()));
    return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

bool add_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

X509Ptr build_certificate(EVP_PKEY* key, TimePoint now) {
    X509Ptr certificate(X509_new());
    X509NamePtr name(X509_NAME_new());
    if (!certificate || !name) {
        fail(NOT_GENERATED);
    }
    auto add_entry = [&name](const char* field, const char* value) {
        return X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
    };
    const time_t issued = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    const long backdate = -static_cast<long>(std::chrono::seconds(CERTIFICATE_BACKDATE).count());
    X509* raw = certificate.get();
    bool ok = X509_set_version(raw, X509_VERSION_3) == 1 && set_random_serial(raw) &&
              add_entry("O", CERTIFICATE_ORGANIZATION) && add_entry("OU", CERTIFICATE_ORGANIZATIONAL_UNIT) &&
              add_entry("CN", CERTIFICATE_COMMON_NAME) && X509_set_subject_name(raw, name.get()) == 1 &&
              X509_set_issuer_name(raw, name.get()) == 1 &&
              ASN1_TIME_adj(X509_getm_notBefore(raw), issued, 0, backdate) != nullptr &&
              ASN1_TIME_adj(X509_getm_notAfter(raw), issued, CERTIFICATE_VALIDITY_DAYS, 0) != nullptr &&
              X509_set_pubkey(raw, key) == 1;
    if (ok) {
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
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail(NOT_GENERATED);
    }
    return bio_contents(bio.get());
}

// Writes a new file and forces it to disk. A private file is created owner-only from the first
// byte on POSIX; on Windows the ACL is applied afterwards by restrict_private_key_acl.
bool write_new_file(const fs::path& path, const std::string& bytes, bool private_file) {
    std::error_code ignored;
    fs::remove(path, ignored);
#ifdef _WIN32
    (void)private_file;
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = _commit(_fileno(file)) == 0 && ok;
    return std::fclose(file) == 0 && ok;
#else
    const mode_t mode = private_file ? 0600 : 0644;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = !private_file || ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
#endif
}

// Removes the transient files on every way out of a generation.
class TemporaryFiles {
public:
    TemporaryFiles(fs::path certificate, fs::path key)
        : certificate_(std::move(certificate)), key_(std::move(key)) {}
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

// ---- Windows services ----------------------------------------------------------------------

// System tools are started from the system directory, never found through the search path or
// the working directory.
std::string system_program(const char* name) {
#ifdef _WIN32
    wchar_t directory[MAX_PATH];
    const UINT size = GetSystemDirectoryW(directory, MAX_PATH);
    if (size > 0 && size < MAX_PATH) {
        return to_utf8(fs::path(std::wstring(directory, size)) / (std::string(name) + ".exe"));
    }
#endif
    return name;
}

#ifdef _WIN32
// Runs a program in a console window of its own, so the user sees it; its output is not captured.
class ConsoleCommandRunner final : public platform::CommandRunner {
public:
    platform::CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) override {
        platform::CommandResult result;
        QStringList args;
        for (const auto& argument : arguments) {
            args << QString::fromStdString(argument);
        }
        QProcess process;
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
            a->flags |= CREATE_NEW_CONSOLE;
            a->startupInfo->dwFlags &= ~STARTF_USESTDHANDLES;
        });
        process.start(QString::fromStdString(program), args);
        if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
            return result;
        }
        result.started = true;
        if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
            result.timed_out = true;
            process.kill();
            process.waitForFinished(1000);
            return result;
        }
        if (process.exitStatus() == QProcess::NormalExit) {
            result.exit_code = process.exitCode();
        }
        return result;
    }
};

// The system store "ROOT" as one collection over every system-store location.
class WindowsRootStore final : public RootStore {
public:
    std::vector<std::string> x509_certificates() override {
        HCERTSTORE collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
        if (collection == nullptr) {
            throw OsError("The trusted certificate store could not be read.");
        }
        const DWORD locations[] = {
            CERT_SYSTEM_STORE_LOCAL_MACHINE,
            CERT_SYSTEM_STORE_LOCAL_MACHINE_ENTERPRISE,
            CERT_SYSTEM_STORE_LOCAL_MACHINE_GROUP_POLICY,
            CERT_SYSTEM_STORE_CURRENT_USER,
            CERT_SYSTEM_STORE_CURRENT_USER_GROUP_POLICY,
            CERT_SYSTEM_STORE_SERVICES,
            CERT_SYSTEM_STORE_USERS,
        };
        int added = 0;
        for (const DWORD location : locations) {
            HCERTSTORE store =
                CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_STORE_READONLY_FLAG | location, L"ROOT");
            if (store != nullptr) {
                if (CertAddStoreToCollection(collection, store, CERT_PHYSICAL_STORE_ADD_ENABLE_FLAG, 0)) {
                    ++added;
                }
                CertCloseStore(store, 0);
            }
        }
        if (added == 0) {
            CertCloseStore(collection, 0);
            throw OsError("The trusted certificate store could not be read.");
        }
        std::vector<std::string> encodings;
        PCCERT_CONTEXT context = nullptr;
        while ((context = CertEnumCertificatesInStore(collection, context)) != nullptr) {
            if ((context->dwCertEncodingType & X509_ASN_ENCODING) != 0) {
                encodings.emplace_back(reinterpret_cast<const char*>(context->pbCertEncoded),
                                       context->cbCertEncoded);
            }
        }
        CertCloseStore(collection, 0);
        return encodings;
    }
};
#endif

// Runs a hidden certificate command and insists on a clean exit within the time-out.
platform::CommandResult run_checked(const SystemServices& services, const char* program,
                                    const std::vector<std::string>& arguments) {
    platform::ProcessCommandRunner fallback;
    platform::CommandRunner& runner = services.commands != nullptr ? *services.commands : fallback;
    platform::CommandResult result = runner.run(system_program(program), arguments, COMMAND_TIMEOUT);
    if (!result.started || result.timed_out || result.exit_code != 0) {
        fail(OPERATION_FAILED);
    }
    return result;
}

platform::CommandResult run_in_console(const SystemServices& services,
                                       const std::vector<std::string>& arguments) {
#ifdef _WIN32
    ConsoleCommandRunner fallback;
#else
    platform::ProcessCommandRunner fallback;
#endif
    platform::CommandRunner& runner = services.console != nullptr ? *services.console : fallback;
    return runner.run(system_program("certutil"), arguments, TRUST_COMMAND_TIMEOUT);
}

std::string trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

// "S-" followed by dash-separated decimal numbers; anything else is refused, since the value
// becomes part of the permission granted on the key.
bool is_security_identifier(const std::string& text) {
    if (text.size() < 4 || text.compare(0, 2, "S-") != 0 || text.back() == '-') {
        return false;
    }
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && text[i - 1] != '-'))) {
            return false;
        }
    }
    return true;
}

// The current user's security identifier from `whoami /user /fo csv /nh`.
std::string current_user_sid(const SystemServices& services) {
    const auto result = run_checked(services, "whoami", {"/user", "/fo", "csv", "/nh"});
    const std::string line = trim(result.output, " \t\r\n");
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        fields.push_back(trim(std::string_view(line).substr(start, comma - start), " \t\r\n\""));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (fields.size() < 2 || !is_security_identifier(fields[1])) {
        fail(KEY_NOT_PROTECTED);
    }
    return fields[1];
}

bool store_contains(const SystemServices& services, const std::string& sha256) {
#ifdef _WIN32
    WindowsRootStore system_store;
    RootStore* store = services.root_store != nullptr ? services.root_store : &system_store;
#else
    RootStore* store = services.root_store;
#endif
    if (store == nullptr) {
        return false;
    }
    try {
        for (const auto& der : store->x509_certificates()) {
            if (digest_hex(der, EVP_sha256()) == sha256) {
                return true;
            }
        }
    } catch (const OsError&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
    return false;
}

// ---- endpoint check ------------------------------------------------------------------------

// Only plain relative paths; the check must never be pointed elsewhere through its argument.
bool is_plain_path(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '/';
    });
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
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
    record["thumbprint"] = thumbprint ? nlohmann::ordered_json(*thumbprint) : nlohmann::ordered_json(nullptr);
    record["valid"] = valid;
    return record;
}

nlohmann::ordered_json CertificateDiagnostics::to_json() const {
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
    return Certificate::from_der(encode_der(certificate.get()));
}

std::string certificate_thumbprint(const Certificate& certificate) {
    return digest_hex(certificate.der(), EVP_sha256());
}

std::string certificate_sha1_thumbprint(const Certificate& certificate) {
    return digest_hex(certificate.der(), EVP_sha1());
}

bool certificate_is_owned(const Certificate& certificate) {
    X509Ptr parsed = parse_der(certificate.der());
    return parsed && is_owned(parsed.get());
}

CertificateHealth validate_certificate_files(const fs::path& certificate_path, const fs::path& key_path,
                                             std::optional<TimePoint> now) {
    CertificateHealth health;
    std::error_code ec;
    health.certificate_generated = fs::exists(certificate_path, ec);
    health.private_key_present = fs::exists(key_path, ec);
    if (!health.certificate_generated || !health.private_key_present) {
        return health;
    }
    try {
        X509Ptr certificate = read_pem_certificate(certificate_path);
        PkeyPtr key = read_pem_private_key(key_path);
        if (!certificate || !key) {
            return health;
        }
        const std::string certificate_key = public_key_info(X509_get0_pubkey(certificate.get()));
        health.certificate_owned = is_owned(certificate.get());
        health.certificate_expired =
            is_expired(certificate.get(), now.value_or(std::chrono::system_clock::now()));
        health.certificate_key_match =
            !certificate_key.empty() && certificate_key == public_key_info(key.get());
        health.certificate_usage_valid = usage_is_valid(certificate.get());
        health.thumbprint = digest_hex(encode_der(certificate.get()), EVP_sha256());
        health.valid = health.certificate_owned && !health.certificate_expired &&
                       health.certificate_key_match && health.certificate_usage_valid;
    } catch (const OutlookCertificateError&) {
        health.valid = false;
    }
    return health;
}

void restrict_private_key_acl(const fs::path& key_path, const SystemServices& services) {
    if (services.system != HostSystem::Windows) {
        std::error_code ec;
        fs::permissions(key_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        ec);
        if (ec) {
            fail(KEY_NOT_PROTECTED);
        }
        return;
    }
    const std::string sid = current_user_sid(services);
    run_checked(services, "icacls",
                {to_utf8(key_path), "/inheritance:r", "/grant:r", "*" + sid + ":(F)",
                 std::string("*") + LOCAL_SYSTEM_SID + ":(F)"});
}

std::string generate_certificate_files(const fs::path& certificate_path, const fs::path& key_path,
                                       std::optional<TimePoint> now, const SystemServices& services) {
    std::error_code ec;
    for (const auto& path : {certificate_path, key_path}) {
        if (path.has_parent_path()) {
            fs::create_directories(path.parent_path(), ec);
        }
    }
    PkeyPtr key = generate_rsa_key();
    X509Ptr certificate = build_certificate(key.get(), now.value_or(std::chrono::system_clock::now()));
    const std::string thumbprint = digest_hex(encode_der(certificate.get()), EVP_sha256());

    fs::path certificate_temporary = certificate_path;
    certificate_temporary.replace_extension(".crt.tmp");
    fs::path key_temporary = key_path;
    key_temporary.replace_extension(".key.tmp");
    TemporaryFiles cleanup(certificate_temporary, key_temporary);

    std::string key_text = private_key_pem(key.get());
    const bool written = write_new_file(certificate_temporary, certificate_pem(certificate.get()), false) &&
                         write_new_file(key_temporary, key_text, true);
    OPENSSL_cleanse(key_text.data(), key_text.size());
    if (!written) {
        fail(NOT_WRITTEN);
    }
    restrict_private_key_acl(key_temporary, services);
    fs::rename(certificate_temporary, certificate_path, ec);
    if (ec) {
        fail(NOT_WRITTEN);
    }
    fs::rename(key_temporary, key_path, ec);
    if (ec) {
        fail(NOT_WRITTEN);
    }
    restrict_private_key_acl(key_path, services);
    return thumbprint;
}

CertificateFiles ensure_valid_certificate(const fs::path& app_data_directory,
                                          const SystemServices& services) {
    auto [certificate_path, key_path] = certificate_paths(app_data_directory);
    CertificateHealth health = validate_certificate_files(certificate_path, key_path);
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

bool certificate_is_trusted(const fs::path& certificate_path, const SystemServices& services) {
    if (services.system != HostSystem::Windows) {
        return false;
    }
    return store_contains(services, certificate_thumbprint(load_certificate(certificate_path)));
}

std::string trust_certificate(const fs::path& certificate_path, const SystemServices& services) {
    const std::string thumbprint = certificate_thumbprint(load_certificate(certificate_path));
    if (services.system != HostSystem::Windows) {
        fail(STORE_UNAVAILABLE);
    }
    const auto result = run_in_console(services, {"-user", "-addstore", "Root", to_utf8(certificate_path)});
    if (!result.started || result.timed_out || result.exit_code != 0) {
        fail(NOT_TRUSTED);
    }
    if (!store_contains(services, thumbprint)) {
        fail(TRUST_NOT_VERIFIED);
    }
    return thumbprint;
}

bool remove_owned_trust_certificate(const fs::path& certificate_path, const SystemServices& services) {
    std::error_code ec;
    if (!fs::exists(certificate_path, ec)) {
        return false;
    }
    std::optional<Certificate> certificate;
    try {
        certificate = load_certificate(certificate_path);
    } catch (const OutlookCertificateError&) {
        return false;  // ownership cannot be established for an unreadable file
    }
    if (!certificate_is_owned(*certificate) || services.system != HostSystem::Windows) {
        return false;
    }
    const auto result =
        run_in_console(services, {"-user", "-delstore", "Root", certificate_sha1_thumbprint(*certificate)});
    return result.started && !result.timed_out && result.exit_code == 0;
}

bool verify_https_endpoint(const std::string& path, std::chrono::milliseconds timeout,
                           const EndpointOptions& endpoint) {
    if (!is_plain_path(path) || endpoint.port <= 0 || endpoint.port > 65535 || timeout.count() <= 0) {
        return false;
    }
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl(curl_easy_init());
    if (!curl) {
        return false;
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(endpoint.port) + "/" + path;
    const std::string ca_file = to_utf8(endpoint.ca_file);
    const long timeout_ms = static_cast<long>(timeout.count());
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The listener is on this computer; a configured proxy must not stand in for it.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard_body);
    if (!ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    } else {
#ifdef _WIN32
        // The certificate is trusted in the Windows store, which OpenSSL does not read by itself.
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    }
    if (curl_easy_perform(handle) != CURLE_OK) {
        return false;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
}

CertificateDiagnostics certificate_diagnostics(const fs::path& app_data_directory, bool listener_running,
                                               const std::string& manifest_version,
                                               const SystemServices& services,
                                               const EndpointOptions& endpoint) {
    CertificateDiagnostics diagnostics;
    const auto [certificate_path, key_path] = certificate_paths(app_data_directory);
    diagnostics.health = validate_certificate_files(certificate_path, key_path);
    if (diagnostics.health.valid) {
        try {
            diagnostics.certificate_trusted = certificate_is_trusted(certificate_path, services);
        } catch (const OutlookCertificateError&) {
            diagnostics.certificate_trusted = false;
        }
    }
    diagnostics.listener_running = listener_running;
    if (listener_running) {
        diagnostics.health_reachable = verify_https_endpoint("health", ENDPOINT_TIMEOUT, endpoint);
        diagnostics.taskpane_reachable = verify_https_endpoint("taskpane.html", ENDPOINT_TIMEOUT, endpoint);
    }
    diagnostics.manifest_version = manifest_version;
    return diagnostics;
}

}  // namespace qv::outlook_certificate
