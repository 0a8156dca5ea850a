// The local HTTPS certificate: the generated profile read back with OpenSSL, the health record,
// regeneration, the key's protection, the Windows command and trust-store steps against
// recorded stand-ins, and endpoint verification against a real TLS server on loopback.
#include "outlook/outlook_certificate.h"
#include "outlook/outlook_certificate_internal.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "certificate_test_support.h"
#include "support/temp_app_data.h"

namespace qv::testing {
namespace {

namespace oc = outlook_certificate;
namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

using oc::detail::BignumPtr;
using oc::detail::BioPtr;
using oc::detail::PkeyPtr;
using oc::detail::X509Ptr;

const oc::TimePoint ISSUED = sys_days{2030y / March / 4} + 5h + 6min + 7s;

X509Ptr read_certificate(const fs::path& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

PkeyPtr read_key(const fs::path& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    return PkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

PkeyPtr new_key(int bits = 2048) {
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

void write_key(EVP_PKEY* key, const fs::path& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "w"));
    ASSERT_TRUE(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
}

std::string text_of(const ASN1_STRING* value) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

std::string hex_digest(X509* certificate, const EVP_MD* algorithm) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(certificate, algorithm, digest, &size);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        hex += pair;
    }
    return hex;
}

std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp") {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// A certificate built by hand, to give the validation pairs that differ from the profile in
// one respect at a time.
struct Handmade {
    std::string organization = oc::CERTIFICATE_ORGANIZATION;
    std::string common_name = oc::CERTIFICATE_COMMON_NAME;
    std::string issuer_common_name;                  // empty: self-issued
    std::string san = "DNS:localhost,IP:127.0.0.1";  // empty: none
    std::string extended_usage = "serverAuth";       // empty: none
    bool basic_constraints = true;
    int key_bits = 2048;
    long days = 1825;
};

void write_handmade(const Handmade& profile, const fs::path& certificate_path, const fs::path& key_path,
                    EVP_PKEY* given_key = nullptr) {
    PkeyPtr generated;
    EVP_PKEY* key = given_key;
    if (key == nullptr) {
        generated = new_key(profile.key_bits);
        key = generated.get();
    }
    X509Ptr certificate(X509_new());
    X509* x = certificate.get();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
    auto name = [](const std::string& organization, const std::string& common_name) {
        X509_NAME* n = X509_NAME_new();
        X509_NAME_add_entry_by_txt(n, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(organization.c_str()), -1, -1, 0);
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
        return n;
    };
    X509_NAME* subject = name(profile.organization, profile.common_name);
    X509_NAME* issuer =
        name(profile.organization,
             profile.issuer_common_name.empty() ? profile.common_name : profile.issuer_common_name);
    X509_set_subject_name(x, subject);
    X509_set_issuer_name(x, issuer);
    X509_NAME_free(subject);
    X509_NAME_free(issuer);
    X509_gmtime_adj(X509_getm_notBefore(x), -300);
    X509_time_adj_ex(X509_getm_notAfter(x), static_cast<int>(profile.days), 0, nullptr);
    X509_set_pubkey(x, key);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        ASSERT_NE(extension, nullptr);
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    };
    if (!profile.san.empty()) {
        add(NID_subject_alt_name, profile.san);
    }
    if (!profile.extended_usage.empty()) {
        add(NID_ext_key_usage, profile.extended_usage);
    }
    if (profile.basic_constraints) {
        add(NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    }
    ASSERT_GT(X509_sign(x, key, EVP_sha256()), 0);
    BioPtr bio(BIO_new_file(certificate_path.c_str(), "w"));
    ASSERT_TRUE(bio && PEM_write_bio_X509(bio.get(), x) == 1);
    write_key(key, key_path);
}

class OutlookCertificateTest : public AppDataTest {
protected:
    OutlookCertificateTest() {
        fs::create_directories(app_data());
        std::tie(cert, key) = oc::certificate_paths(app_data());
    }
    fs::path cert;
    fs::path key;
};

TEST_F(OutlookCertificateTest, PathsAreTheTwoFilesOfTheDataFolder) {
    EXPECT_EQ(cert, app_data() / "localhost.crt");
    EXPECT_EQ(key, app_data() / "localhost.key");
}

TEST_F(OutlookCertificateTest, GeneratedCertificateHasTheExactProfile) {
    const std::string thumbprint = oc::generate_certificate_files(cert, key, ISSUED);

    X509Ptr certificate = read_certificate(cert);
    PkeyPtr private_key = read_key(key);
    ASSERT_TRUE(certificate);
    ASSERT_TRUE(private_key);
    X509* x = certificate.get();

    EXPECT_EQ(X509_get_version(x), X509_VERSION_3);

    // Key: RSA 2048 with exponent 65537, and the certificate carries its public half.
    const EVP_PKEY* public_key = X509_get0_pubkey(x);
    EXPECT_EQ(EVP_PKEY_get_base_id(public_key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(public_key), 2048);
    BIGNUM* raw_exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(public_key, OSSL_PKEY_PARAM_RSA_E, &raw_exponent), 1);
    BignumPtr exponent(raw_exponent);
    EXPECT_EQ(BN_get_word(exponent.get()), 65537u);
    EXPECT_EQ(EVP_PKEY_eq(public_key, private_key.get()), 1);

    // Subject O, OU, CN in this order; the issuer is the same name.
    const X509_NAME* subject = X509_get_subject_name(x);
    std::vector<std::pair<int, std::string>> entries;
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
        entries.emplace_back(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)),
                             text_of(X509_NAME_ENTRY_get_data(entry)));
    }
    const std::vector<std::pair<int, std::string>> expected_entries = {
        {NID_organizationName, "Quorvane"},
        {NID_organizationalUnitName, "Local Outlook Service"},
        {NID_commonName, "Pellamon Desk localhost"},
    };
    EXPECT_EQ(entries, expected_entries);
    EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(x)), 0);

    // Serial: positive, at most 159 bits.
    BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr));
    EXPECT_FALSE(BN_is_negative(serial.get()));
    EXPECT_FALSE(BN_is_zero(serial.get()));
    EXPECT_LE(BN_num_bits(serial.get()), 159);

    // Validity: five minutes before the generation time to 1825 days after it.
    const time_t issued = system_clock::to_time_t(ISSUED);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(x), issued - 300), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(x), issued + 1825L * 86400), 0);

    // Exactly three extensions, with these criticalities.
    std::map<int, int> criticality;
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        X509_EXTENSION* extension = X509_get_ext(x, i);
        criticality[OBJ_obj2nid(X509_EXTENSION_get_object(extension))] =
            X509_EXTENSION_get_critical(extension);
    }
    const std::map<int, int> expected_criticality = {
        {NID_subject_alt_name, 0}, {NID_ext_key_usage, 0}, {NID_basic_constraints, 1}};
    EXPECT_EQ(X509_get_ext_count(x), 3);
    EXPECT_EQ(criticality, expected_criticality);

    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(names, nullptr);
    std::vector<std::string> alternative_names;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            alternative_names.push_back("DNS:" + text_of(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            const std::string bytes = text_of(name->d.iPAddress);
            alternative_names.push_back("IP:" + std::to_string(static_cast<unsigned char>(bytes.at(0))) +
                                        "." + std::to_string(static_cast<unsigned char>(bytes.at(1))) + "." +
                                        std::to_string(static_cast<unsigned char>(bytes.at(2))) + "." +
                                        std::to_string(static_cast<unsigned char>(bytes.at(3))));
        } else {
            alternative_names.push_back("other");
        }
    }
    GENERAL_NAMES_free(names);
    EXPECT_EQ(alternative_names, (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1"}));

    auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
    ASSERT_NE(usages, nullptr);
    ASSERT_EQ(sk_ASN1_OBJECT_num(usages), 1);
    EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(usages, 0)), NID_server_auth);
    EXTENDED_KEY_USAGE_free(usages);

    auto* constraints =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr));
    ASSERT_NE(constraints, nullptr);
    EXPECT_NE(constraints->ca, 0);
    ASSERT_NE(constraints->pathlen, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(constraints->pathlen), 0);
    BASIC_CONSTRAINTS_free(constraints);

    // SHA-256 with RSA, signed with its own key.
    EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
    EXPECT_EQ(X509_verify(x, private_key.get()), 1);

    // Files: PEM certificate, unencrypted PKCS #8 key readable by the owner only.
    EXPECT_EQ(read_file(cert).rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(read_file(key).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(temporary_files(app_data()).empty());

    EXPECT_EQ(thumbprint, hex_digest(x, EVP_sha256()));
    EXPECT_EQ(oc::validate_certificate_files(cert, key, ISSUED).thumbprint, thumbprint);
}

TEST_F(OutlookCertificateTest, EachGenerationHasItsOwnKeyAndSerial) {
    oc::generate_certificate_files(cert, key, ISSUED);
    X509Ptr first = read_certificate(cert);
    oc::generate_certificate_files(cert, key, ISSUED);
    X509Ptr second = read_certificate(cert);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.get()), X509_get0_serialNumber(second.get())), 0);
    EXPECT_NE(EVP_PKEY_eq(X509_get0_pubkey(first.get()), X509_get0_pubkey(second.get())), 1);
}

TEST_F(OutlookCertificateTest, ThumbprintsAreUpperCaseDigestsOfTheDerEncoding) {
    oc::generate_certificate_files(cert, key, ISSUED);
    const oc::Certificate certificate = oc::load_certificate(cert);
    X509Ptr parsed = read_certificate(cert);
    EXPECT_EQ(oc::certificate_thumbprint(certificate), hex_digest(parsed.get(), EVP_sha256()));
    EXPECT_EQ(oc::certificate_sha1_thumbprint(certificate), hex_digest(parsed.get(), EVP_sha1()));
    EXPECT_EQ(oc::certificate_thumbprint(certificate).size(), 64u);
    EXPECT_EQ(oc::certificate_sha1_thumbprint(certificate).size(), 40u);
}

TEST_F(OutlookCertificateTest, LoadingRefusesWhatIsNotACertificate) {
    write_file(cert, "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    EXPECT_THROW(oc::load_certificate(cert), oc::OutlookCertificateError);
    EXPECT_THROW(oc::load_certificate(app_data() / "absent.crt"), oc::OutlookCertificateError);
    EXPECT_THROW(oc::Certificate::from_der("garbage"), oc::OutlookCertificateError);
}

TEST_F(OutlookCertificateTest, ValidityIncludesBothEnds) {
    oc::generate_certificate_files(cert, key, ISSUED);
    const oc::TimePoint not_before = ISSUED - 5min;
    const oc::TimePoint not_after = ISSUED + days(1825);
    const struct {
        oc::TimePoint at;
        bool expired;
    } cases[] = {
        {not_before - 1s, true}, {not_before, false},    {ISSUED, false},
        {not_after, false},      {not_after + 1s, true}, {not_after + 1ms, true},
    };
    for (const auto& c : cases) {
        const auto health = oc::validate_certificate_files(cert, key, c.at);
        EXPECT_EQ(health.certificate_expired, c.expired) << system_clock::to_time_t(c.at);
        EXPECT_EQ(health.valid, !c.expired);
    }
}

struct HealthCase {
    const char* name;
    std::function<void(const fs::path& cert, const fs::path& key)> prepare;
    bool generated, key_present, owned, expired, key_match, usage, thumbprint, valid;
};

TEST_F(OutlookCertificateTest, HealthRecordReportsEachCheck) {
    const auto pair = [](Handmade profile) {
        return [profile](const fs::path& c, const fs::path& k) { write_handmade(profile, c, k); };
    };
    Handmade other_organization;
    other_organization.organization = "Another Publisher";
    Handmade other_common_name;
    other_common_name.common_name = "localhost";
    Handmade other_issuer;
    other_issuer.issuer_common_name = "Some Authority";
    Handmade no_loopback;
    no_loopback.san = "DNS:localhost";
    Handmade no_localhost;
    no_localhost.san = "IP:127.0.0.1";
    Handmade client_usage;
    client_usage.extended_usage = "clientAuth";
    Handmade no_usage;
    no_usage.extended_usage = "";
    Handmade loose_profile;  // key size, validity length and basic constraints do not count
    loose_profile.key_bits = 1024;
    loose_profile.days = 10;
    loose_profile.basic_constraints = false;

    const std::vector<HealthCase> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}, false, false, false, false, false, false, false,
         false},
        {"key missing",
         [](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k);
             fs::remove(k);
         },
         true, false, false, false, false, false, false, false},
        {"certificate missing",
         [](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k);
             fs::remove(c);
         },
         false, true, false, false, false, false, false, false},
        {"generated", [](const fs::path& c, const fs::path& k) { oc::generate_certificate_files(c, k); },
         true, true, true, false, true, true, true, true},
        {"other organisation", pair(other_organization), true, true, false, false, true, true, true, false},
        {"other common name", pair(other_common_name), true, true, false, false, true, true, true, false},
        {"issuer differs", pair(other_issuer), true, true, false, false, true, true, true, false},
        {"no loopback address", pair(no_loopback), true, true, true, false, true, false, true, false},
        {"no localhost name", pair(no_localhost), true, true, true, false, true, false, true, false},
        {"client usage", pair(client_usage), true, true, true, false, true, false, true, false},
        {"no extended usage", pair(no_usage), true, true, true, false, true, false, true, false},
        {"loose profile", pair(loose_profile), true, true, true, false, true, true, true, true},
        {"expired",
         [](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k, system_clock::now() - days(1826));
         },
         true, true, true, true, true, true, true, false},
        {"key of another pair",
         [this](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k);
             const fs::path other = app_data() / "other";
             oc::generate_certificate_files(other / "a.crt", other / "a.key");
             fs::copy_file(other / "a.key", k, fs::copy_options::overwrite_existing);
         },
         true, true, true, false, false, true, true, false},
        {"corrupt certificate",
         [](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k);
             write_file(c, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
         },
         true, true, false, false, false, false, false, false},
        {"corrupt key",
         [](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k);
             write_file(k, "not a key");
         },
         true, true, false, false, false, false, false, false},
        {"password-protected key",
         [](const fs::path& c, const fs::path& k) {
             oc::generate_certificate_files(c, k);
             PkeyPtr existing = read_key(k);
             BioPtr bio(BIO_new_file(k.c_str(), "w"));
             char password[] = "secret";
             PEM_write_bio_PKCS8PrivateKey(bio.get(), existing.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                           password);
         },
         true, true, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        c.prepare(cert, key);
        const auto health = oc::validate_certificate_files(cert, key);
        EXPECT_EQ(health.certificate_generated, c.generated);
        EXPECT_EQ(health.private_key_present, c.key_present);
        EXPECT_EQ(health.certificate_owned, c.owned);
        EXPECT_EQ(health.certificate_expired, c.expired);
        EXPECT_EQ(health.certificate_key_match, c.key_match);
        EXPECT_EQ(health.certificate_usage_valid, c.usage);
        EXPECT_EQ(health.thumbprint.has_value(), c.thumbprint);
        EXPECT_EQ(health.valid, c.valid);
        if (health.thumbprint) {
            EXPECT_EQ(*health.thumbprint, oc::certificate_thumbprint(oc::load_certificate(cert)));
        }
    }
}

TEST_F(OutlookCertificateTest, HealthRecordKeysComeInReportingOrder) {
    const nlohmann::ordered_json missing = oc::validate_certificate_files(cert, key).to_json();
    std::vector<std::string> keys;
    for (const auto& item : missing.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"certificate_generated", "private_key_present", "certificate_owned",
                                        "certificate_expired", "certificate_key_match",
                                        "certificate_usage_valid", "thumbprint", "valid"}));
    EXPECT_TRUE(missing["thumbprint"].is_null());
    EXPECT_EQ(missing["valid"], false);

    const std::string thumbprint = oc::generate_certificate_files(cert, key);
    EXPECT_EQ(oc::validate_certificate_files(cert, key).to_json()["thumbprint"], thumbprint);
}

TEST_F(OutlookCertificateTest, EnsureKeepsAValidPairAndReplacesAnyOther) {
    Handmade other_organization;
    other_organization.organization = "Another Publisher";
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool replaced;
    } cases[] = {
        {"nothing", [] {}, true},
        {"valid pair", [this] { oc::generate_certificate_files(cert, key); }, false},
        {"expired", [this] { oc::generate_certificate_files(cert, key, system_clock::now() - days(1900)); },
         true},
        {"key missing",
         [this] {
             oc::generate_certificate_files(cert, key);
             fs::remove(key);
         },
         true},
        {"certificate missing",
         [this] {
             oc::generate_certificate_files(cert, key);
             fs::remove(cert);
         },
         true},
        {"key mismatch",
         [this] {
             oc::generate_certificate_files(cert, key);
             PkeyPtr other = new_key();
             write_key(other.get(), key);
         },
         true},
        {"corrupt certificate",
         [this] {
             oc::generate_certificate_files(cert, key);
             write_file(cert, "garbage");
         },
         true},
        {"other organisation", [&, this] { write_handmade(other_organization, cert, key); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        c.prepare();
        const std::string certificate_before = fs::exists(cert) ? read_file(cert) : "";
        const std::string key_before = fs::exists(key) ? read_file(key) : "";

        const oc::CertificateFiles files = oc::ensure_valid_certificate(app_data());

        EXPECT_EQ(files.certificate_path, cert);
        EXPECT_EQ(files.key_path, key);
        EXPECT_TRUE(files.health.valid);
        EXPECT_EQ(files.health.thumbprint, oc::validate_certificate_files(cert, key).thumbprint);
        EXPECT_EQ(read_file(cert) != certificate_before, c.replaced);
        EXPECT_EQ(read_file(key) != key_before, c.replaced);
        EXPECT_TRUE(temporary_files(app_data()).empty());
    }
}

TEST_F(OutlookCertificateTest, EnsureCreatesTheDataFolder) {
    const fs::path folder = app_data() / "nested" / "Pellamon";
    const auto files = oc::ensure_valid_certificate(folder);
    EXPECT_TRUE(files.health.valid);
    EXPECT_TRUE(fs::exists(folder / "localhost.crt"));
}

TEST_F(OutlookCertificateTest, KeyLockDownOffWindowsSetsOwnerOnlyMode) {
    write_file(key, "key");
    fs::permissions(key, fs::perms::all);
    oc::restrict_private_key_acl(key);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    try {
        oc::restrict_private_key_acl(app_data() / "absent.key");
        FAIL() << "a missing key file cannot be protected";
    } catch (const oc::OutlookCertificateError& error) {
        EXPECT_STREQ(error.what(), "The private key could not be protected.");
    }
}

TEST_F(OutlookCertificateTest, KeyLockDownOnWindowsRunsWhoamiThenIcacls) {
    WindowsFakes windows;
    oc::restrict_private_key_acl(key, windows.services());
    ASSERT_EQ(windows.commands.calls.size(), 2u);
    const auto& whoami = windows.commands.calls[0];
    EXPECT_EQ(whoami.program, "whoami");
    EXPECT_EQ(whoami.arguments, (std::vector<std::string>{"/user", "/fo", "csv", "/nh"}));
    EXPECT_EQ(whoami.timeout, 20s);
    const auto& icacls = windows.commands.calls[1];
    EXPECT_EQ(icacls.program, "icacls");
    EXPECT_EQ(icacls.arguments,
              (std::vector<std::string>{key.string(), "/inheritance:r", "/grant:r",
                                        std::string("*") + USER_SID + ":(F)", "*S-1-5-18:(F)"}));
    EXPECT_EQ(icacls.timeout, 20s);
    EXPECT_TRUE(windows.console.calls.empty());
}

TEST_F(OutlookCertificateTest, WhoamiOutputMustNameASecurityIdentifier) {
    const struct {
        const char* output;
        const char* sid;  // null: refused
    } cases[] = {
        {"\"pc\\ana\",\"S-1-5-21-1-2-3-1001\"\r\n", "S-1-5-21-1-2-3-1001"},
        {"  pc\\ana , S-1-5-21-9-1001 \n", "S-1-5-21-9-1001"},
        {"\"pc\\ana\"\r\n", nullptr},
        {"", nullptr},
        {"\"pc\\ana\",\"X-1-5-21\"", nullptr},
        {"\"pc\\ana\",\"S-1-5-21-1:(F) *S-1-1-0\"", nullptr},
        {"\"pc\\ana\",\"S-\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        WindowsFakes windows;
        const std::string output = c.output;
        windows.commands.respond = [output](const RecordedCommand&) { return command_result(0, output); };
        if (c.sid != nullptr) {
            oc::restrict_private_key_acl(key, windows.services());
            ASSERT_EQ(windows.commands.calls.size(), 2u);
            EXPECT_EQ(windows.commands.calls[1].arguments[3], std::string("*") + c.sid + ":(F)");
        } else {
            try {
                oc::restrict_private_key_acl(key, windows.services());
                ADD_FAILURE() << "accepted";
            } catch (const oc::OutlookCertificateError& error) {
                EXPECT_STREQ(error.what(), "The private key could not be protected.");
            }
            EXPECT_EQ(windows.commands.calls.size(), 1u);
        }
    }
}

TEST_F(OutlookCertificateTest, GenerationOnWindowsLocksDownTheTemporaryAndTheFinalKey) {
    WindowsFakes windows;
    oc::generate_certificate_files(cert, key, ISSUED, windows.services());
    std::vector<std::string> locked;
    for (const auto& call : windows.commands.calls) {
        if (call.program == "icacls") {
            locked.push_back(call.arguments.at(0));
        }
    }
    EXPECT_EQ(locked, (std::vector<std::string>{(app_data() / "localhost.key.tmp").string(), key.string()}));
    EXPECT_TRUE(oc::validate_certificate_files(cert, key, ISSUED).valid);
}

TEST_F(OutlookCertificateTest, FailedGenerationLeavesNoTemporaryFileAndKeepsTheOldPair) {
    const struct {
        const char* name;
        std::function<platform::CommandResult(const RecordedCommand&)> respond;
        const char* message;
    } cases[] = {
        {"whoami gives one field",
         [](const RecordedCommand&) { return command_result(0, "\"desktop-7\\ana\"\r\n"); },
         "The private key could not be protected."},
        {"whoami does not start", [](const RecordedCommand&) { return command_result(0, "", false); },
         "The Outlook certificate operation failed."},
        {"whoami times out", [](const RecordedCommand&) { return command_result(0, "", true, true); },
         "The Outlook certificate operation failed."},
        {"icacls exits non-zero",
         [](const RecordedCommand& call) {
             return call.program == "whoami" ? command_result(0, WHOAMI_OUTPUT) : command_result(5);
         },
         "The Outlook certificate operation failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        const std::string old_thumbprint = oc::generate_certificate_files(cert, key);
        const std::string old_key = read_file(key);

        WindowsFakes windows;
        windows.commands.respond = c.respond;
        try {
            oc::generate_certificate_files(cert, key, std::nullopt, windows.services());
            ADD_FAILURE() << "generation succeeded";
        } catch (const oc::OutlookCertificateError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_TRUE(temporary_files(app_data()).empty());
        EXPECT_EQ(oc::validate_certificate_files(cert, key).thumbprint, old_thumbprint);
        EXPECT_EQ(read_file(key), old_key);
    }
}

TEST_F(OutlookCertificateTest, FailedWriteRemovesTheTemporaryCertificate) {
    // A folder in the way of the temporary key makes the second write fail after the first.
    fs::create_directories(app_data() / "localhost.key.tmp" / "occupied");
    try {
        oc::generate_certificate_files(cert, key);
        FAIL() << "generation succeeded";
    } catch (const oc::OutlookCertificateError& error) {
        EXPECT_STREQ(error.what(), "The certificate files could not be written.");
    }
    EXPECT_FALSE(fs::exists(app_data() / "localhost.crt.tmp"));
    EXPECT_FALSE(fs::exists(cert));
    EXPECT_FALSE(fs::exists(key));
}

TEST_F(OutlookCertificateTest, EnsureAfterAFailedGenerationLeavesNoPair) {
    oc::generate_certificate_files(cert, key, system_clock::now() - days(2000));
    WindowsFakes windows;
    windows.commands.respond = [](const RecordedCommand&) { return command_result(0, "\"one field\""); };
    EXPECT_THROW(oc::ensure_valid_certificate(app_data(), windows.services()), oc::OutlookCertificateError);
    EXPECT_FALSE(fs::exists(cert));
    EXPECT_FALSE(fs::exists(key));
    EXPECT_TRUE(temporary_files(app_data()).empty());
}

TEST_F(OutlookCertificateTest, TrustStoreIsUnavailableOffWindows) {
    oc::generate_certificate_files(cert, key);
    FakeCommandRunner console;
    FakeRootStore store;
    store.entries.push_back(oc::load_certificate(cert).der());
    const oc::SystemServices services{oc::HostSystem::Other, nullptr, &console, &store};

    EXPECT_FALSE(oc::certificate_is_trusted(cert, services));
    try {
        oc::trust_certificate(cert, services);
        FAIL() << "trusted off Windows";
    } catch (const oc::OutlookCertificateError& error) {
        EXPECT_STREQ(error.what(), "The trusted certificate store is unavailable.");
    }
    EXPECT_FALSE(oc::remove_owned_trust_certificate(cert, services));
    EXPECT_TRUE(console.calls.empty());
    EXPECT_EQ(store.reads, 0);
    // The real services of this build answer the same.
    EXPECT_FALSE(oc::certificate_is_trusted(cert));
    EXPECT_THROW(oc::trust_certificate(cert), oc::OutlookCertificateError);
}

TEST_F(OutlookCertificateTest, TrustCheckComparesTheDerDigestWithTheStoreEntries) {
    oc::generate_certificate_files(cert, key);
    const fs::path other = app_data() / "other.crt";
    oc::generate_certificate_files(other, app_data() / "other.key");
    WindowsFakes windows;

    EXPECT_FALSE(oc::certificate_is_trusted(cert, windows.services()));
    windows.store.entries.push_back(oc::load_certificate(other).der());
    EXPECT_FALSE(oc::certificate_is_trusted(cert, windows.services()));
    windows.store.entries.push_back(oc::load_certificate(cert).der());
    EXPECT_TRUE(oc::certificate_is_trusted(cert, windows.services()));
    windows.store.fail = true;
    EXPECT_FALSE(oc::certificate_is_trusted(cert, windows.services()));
    EXPECT_TRUE(windows.commands.calls.empty());
}

TEST_F(OutlookCertificateTest, TrustingRunsCertutilAndConfirmsTheStoreEntry) {
    oc::generate_certificate_files(cert, key);
    const std::string thumbprint = oc::certificate_thumbprint(oc::load_certificate(cert));
    const struct {
        const char* name;
        std::function<void(WindowsFakes&)> arrange;
        const char* message;  // null: trusted
    } cases[] = {
        {"confirmed", [](WindowsFakes&) {}, nullptr},
        {"user cancels", [](WindowsFakes& w) { w.addstore_exit_code = 1; },
         "The certificate could not be trusted."},
        {"certutil does not start",
         [](WindowsFakes& w) {
             w.console.respond = [](const RecordedCommand&) { return command_result(0, "", false); };
         },
         "The certificate could not be trusted."},
        {"certutil times out",
         [](WindowsFakes& w) {
             w.console.respond = [](const RecordedCommand&) { return command_result(0, "", true, true); };
         },
         "The certificate could not be trusted."},
        {"entry not found afterwards",
         [](WindowsFakes& w) {
             w.console.respond = [](const RecordedCommand&) { return command_result(0); };
         },
         "The trusted certificate could not be verified."},
        {"store unreadable afterwards", [](WindowsFakes& w) { w.store.fail = true; },
         "The trusted certificate could not be verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowsFakes windows;
        c.arrange(windows);
        if (c.message == nullptr) {
            EXPECT_EQ(oc::trust_certificate(cert, windows.services()), thumbprint);
            EXPECT_TRUE(oc::certificate_is_trusted(cert, windows.services()));
        } else {
            try {
                oc::trust_certificate(cert, windows.services());
                ADD_FAILURE() << "trusted";
            } catch (const oc::OutlookCertificateError& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
        ASSERT_EQ(windows.console.calls.size(), 1u);
        EXPECT_EQ(windows.console.calls[0].program, "certutil");
        EXPECT_EQ(windows.console.calls[0].arguments,
                  (std::vector<std::string>{"-user", "-addstore", "Root", cert.string()}));
        EXPECT_EQ(windows.console.calls[0].timeout, 120s);
        EXPECT_TRUE(windows.commands.calls.empty());
    }
}

TEST_F(OutlookCertificateTest, OnlyAnOwnedCertificateIsRemovedFromTheStore) {
    Handmade other_organization;
    other_organization.organization = "Another Publisher";
    const struct {
        const char* name;
        std::function<void(const fs::path&, const fs::path&)> prepare;
        int exit_code;
        bool removed;
        bool runs_certutil;
    } cases[] = {
        {"owned", [](const fs::path& c, const fs::path& k) { oc::generate_certificate_files(c, k); }, 0, true,
         true},
        {"certutil fails", [](const fs::path& c, const fs::path& k) { oc::generate_certificate_files(c, k); },
         2, false, true},
        {"other organisation",
         [&](const fs::path& c, const fs::path& k) { write_handmade(other_organization, c, k); }, 0, false,
         false},
        {"missing file", [](const fs::path&, const fs::path&) {}, 0, false, false},
        {"unreadable file", [](const fs::path& c, const fs::path&) { write_file(c, "garbage"); }, 0, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_data());
        fs::create_directories(app_data());
        c.prepare(cert, key);
        WindowsFakes windows;
        const int exit_code = c.exit_code;
        windows.console.respond = [exit_code](const RecordedCommand&) { return command_result(exit_code); };
        EXPECT_EQ(oc::remove_owned_trust_certificate(cert, windows.services()), c.removed);
        ASSERT_EQ(windows.console.calls.size(), c.runs_certutil ? 1u : 0u);
        if (c.runs_certutil) {
            EXPECT_EQ(windows.console.calls[0].program, "certutil");
            EXPECT_EQ(
                windows.console.calls[0].arguments,
                (std::vector<std::string>{"-user", "-delstore", "Root",
                                          oc::certificate_sha1_thumbprint(oc::load_certificate(cert))}));
            EXPECT_EQ(windows.console.calls[0].timeout, 120s);
        }
    }
}

// ---- endpoint verification against a real TLS listener ------------------------------------

class EndpointTest : public OutlookCertificateTest {
protected:
    EndpointTest() { oc::generate_certificate_files(cert, key); }
    oc::EndpointOptions trusting(const fs::path& ca_file, int port) const { return {port, ca_file}; }
};

TEST_F(EndpointTest, VerifiedOnlyWithTrustedCertificateMatchingAddressAndStatus200) {
    LocalTlsServer server(cert, key);
    const fs::path stranger = app_data() / "stranger.crt";
    oc::generate_certificate_files(stranger, app_data() / "stranger.key");
    const struct {
        const char* path;
        oc::EndpointOptions endpoint;
        bool verified;
    } cases[] = {
        {"health", trusting(cert, server.port()), true},
        {"taskpane.html", trusting(cert, server.port()), true},
        {"missing.html", trusting(cert, server.port()), false},
        {"health", oc::EndpointOptions{server.port(), {}}, false},  // system roots: self-signed refused
        {"health", trusting(stranger, server.port()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.endpoint.ca_file.string());
        EXPECT_EQ(oc::verify_https_endpoint(c.path, 3s, c.endpoint), c.verified);
    }
    EXPECT_GE(server.requests(), 3);
}

TEST_F(EndpointTest, HostNameIsCheckedAgainstTheAddressEntry) {
    const fs::path named_only = app_data() / "named.crt";
    const fs::path named_key = app_data() / "named.key";
    Handmade profile;
    profile.san = "DNS:localhost";
    write_handmade(profile, named_only, named_key);
    LocalTlsServer server(named_only, named_key);
    EXPECT_FALSE(oc::verify_https_endpoint("health", 3s, trusting(named_only, server.port())));
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(EndpointTest, OnlyPlainRelativePathsAreRequested) {
    LocalTlsServer server(cert, key, /*answer_every_path=*/true);
    const auto endpoint = trusting(cert, server.port());
    ASSERT_TRUE(oc::verify_https_endpoint("assets/icon-32.png", 3s, endpoint));
    for (const char* path : {"", "/health", "../health", "health?x=1", "@example.com/health", "health#top"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(oc::verify_https_endpoint(path, 3s, endpoint));
    }
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(EndpointTest, SilentListenerFailsWithinTheTimeout) {
    // Accepts connections (through the backlog) and never answers the TLS handshake.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    const auto started = steady_clock::now();
    EXPECT_FALSE(oc::verify_https_endpoint("health", 400ms, trusting(cert, ntohs(address.sin_port))));
    EXPECT_LT(steady_clock::now() - started, 3s);
    ::close(listener);
}

// ---- diagnostics ---------------------------------------------------------------------------

TEST_F(OutlookCertificateTest, DiagnosticsOfAnEmptyFolder) {
    const auto diagnostics = oc::certificate_diagnostics(app_data());
    const nlohmann::ordered_json record = diagnostics.to_json();
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"certificate_generated", "certificate_owned", "certificate_expired",
                                        "certificate_key_match", "certificate_usage_valid", "thumbprint",
                                        "valid", "certificate_trusted", "listener_running",
                                        "health_reachable", "taskpane_reachable", "manifest_version"}));
    EXPECT_EQ(record["certificate_generated"], false);
    EXPECT_TRUE(record["thumbprint"].is_null());
    EXPECT_EQ(record["certificate_trusted"], false);
    EXPECT_EQ(record["manifest_version"], "unknown");
}

TEST_F(OutlookCertificateTest, DiagnosticsConsultTheStoreOnlyForAValidPairAndTheListenerOnlyWhenRunning) {
    oc::generate_certificate_files(cert, key);
    LocalTlsServer server(cert, key);
    WindowsFakes windows;
    windows.store.entries.push_back(oc::load_certificate(cert).der());
    const oc::EndpointOptions endpoint{server.port(), cert};

    auto running = oc::certificate_diagnostics(app_data(), true, "2.0.9.0", windows.services(), endpoint);
    EXPECT_TRUE(running.health.valid);
    EXPECT_TRUE(running.certificate_trusted);
    EXPECT_TRUE(running.listener_running);
    EXPECT_TRUE(running.health_reachable);
    EXPECT_TRUE(running.taskpane_reachable);
    EXPECT_EQ(running.to_json()["manifest_version"], "2.0.9.0");
    EXPECT_EQ(server.requests(), 2);

    auto stopped = oc::certificate_diagnostics(app_data(), false, "2.0.9.0", windows.services(), endpoint);
    EXPECT_TRUE(stopped.certificate_trusted);
    EXPECT_FALSE(stopped.health_reachable);
    EXPECT_FALSE(stopped.taskpane_reachable);
    EXPECT_EQ(server.requests(), 2);

    // An expired certificate that is still in the store is not reported as trusted.
    const int reads = windows.store.reads;
    oc::generate_certificate_files(cert, key, system_clock::now() - days(1900));
    windows.store.entries.push_back(oc::load_certificate(cert).der());
    auto expired = oc::certificate_diagnostics(app_data(), false, "unknown", windows.services(), endpoint);
    EXPECT_TRUE(expired.health.certificate_expired);
    EXPECT_FALSE(expired.certificate_trusted);
    EXPECT_EQ(windows.store.reads, reads);
}

}  // namespace
}  // namespace qv::testing
