/*
 * Creates, stores and checks the one random identifier of an installation. get_or_create is the
 * entry point: under a process mutex and a lock file in the data folder, it returns the cached
 * identity, or else loads the JSON file and checks it through validate_identity_record, or else
 * generates a fresh UUIDv4 and writes it atomically. A file with an unsupported version is passed
 * up untouched. Any other defect moves the file aside and replaces it with a new identity.
 * format_utc and to_record produce the same four-key record that validate_identity_record demands
 * when reading it back.
 */
#include "support/identity.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "common/iso8601.h"
#include "common/json_file.h"
#include "common/secure_random.h"
#include "platform/file_lock.h"

namespace qv::identity {

namespace {

// One shared text for the defects callers need not tell apart: unreadable JSON, a bad identifier
// and an unparsable timestamp.
constexpr const char* MALFORMED = "Local installation identity is malformed.";

bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads the textual forms a UUID commonly takes (hyphenated or not, braces, "urn:uuid:" prefix)
// and returns its 32 lower-case hexadecimal digits.
std::optional<std::string> parse_uuid_hex(std::string text) {
    // Only the first occurrence of each prefix is removed, wherever it sits, so "urn:uuid:X" loses
    // "urn:" and then "uuid:", leaving X.
    for (const char* prefix : {"urn:", "uuid:"}) {
        if (auto at = text.find(prefix); at != std::string::npos) {
            text.erase(at, std::char_traits<char>::length(prefix));
        }
    }
    // Any number of leading and trailing braces are dropped. Hyphens are skipped anywhere below,
    // so a grouping other than 8-4-4-4-12 still passes if exactly 32 digits remain.
    while (!text.empty() && (text.front() == '{'))
        text.erase(0, 1);
    while (!text.empty() && (text.back() == '}'))
        text.pop_back();
    std::string hex;
    for (char c : text) {
        if (c == '-')
            continue;
        if (!is_hex(c))
            return std::nullopt;
        hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (hex.size() != 32)
        return std::nullopt;
    return hex;
}

// Expects exactly 32 digits and splits them at offsets 0, 8, 12, 16 and 20 into groups of 8, 4, 4,
// 4 and 12.
std::string canonical_uuid(const std::string& hex) {
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

}  // namespace

std::string InstallationIdentity::masked_id() const {
    // Keeps the first hex group and appends a hyphen and U+2026, the ellipsis character, so the
    // full identifier is not shown.
    return installation_id.substr(0, 8) + "-\u2026";
}

// Writes created_at through format_utc, whose output validate_identity_record accepts again after
// turning the trailing Z into +00:00.
nlohmann::json InstallationIdentity::to_record() const {
    return nlohmann::json{{"created_at", format_utc(created_at)},
                          {"format", IDENTITY_FORMAT},
                          {"installation_id", installation_id},
                          {"version", version}};
}

std::string format_utc(TimePoint t) {
    // Splits the time at midnight: flooring to whole days gives the date, and the remainder gives
    // hours, minutes, seconds and a microsecond fraction. Example: 12:30:05 plus 250000
    // microseconds ends "T12:30:05.250000Z", while a zero fraction ends "T12:30:05Z".
    auto days = std::chrono::floor<std::chrono::days>(t);
    std::chrono::year_month_day ymd(days);
    std::chrono::hh_mm_ss<std::chrono::microseconds> hms(t - days);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    std::string text = buffer;
    if (auto micros = hms.subseconds().count(); micros != 0) {
        std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(micros));
        text += buffer;
    }
    return text + "Z";
}

std::string new_uuid_v4() {
    std::string bytes = secure_random_bytes(16);
    // Sets the high nibble of byte 6 to 4 (version) and the top two bits of byte 8 to binary 10
    // (variant). As a result, hex digit 12 is always '4' and digit 16 is one of 8, 9, a or b,
    // which is exactly what validate_identity_record checks.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
    return canonical_uuid(to_hex_lower(bytes));
}

InstallationIdentity validate_identity_record(const nlohmann::json& value) {
    static const char* const KEYS[] = {"created_at", "format", "installation_id", "version"};
    // The size check rejects extra keys and the loop below rejects missing ones, so exactly the
    // four listed keys must be present.
    if (!value.is_object() || value.size() != 4) {
        throw IdentityError("Identity state has an invalid structure.");
    }
    for (const char* key : KEYS) {
        if (!value.contains(key)) {
            throw IdentityError("Identity state has an invalid structure.");
        }
    }
    const auto& format = value.at("format");
    if (!format.is_string() || format.get<std::string>() != IDENTITY_FORMAT) {
        throw IdentityError("Identity state has an invalid format.");
    }
    // A JSON boolean is not a version number.
    const auto& version = value.at("version");
    if (!version.is_number_integer()) {
        throw IdentityError("Identity version is invalid.");
    }
    // Only a different version number raises IdentityVersionError. Every other defect raises plain
    // IdentityError, which get_or_create turns into quarantine and a fresh identity.
    if (version.get<long long>() != IDENTITY_VERSION) {
        throw IdentityVersionError("Identity version is not supported by this build.");
    }
    const auto& id = value.at("installation_id");
    std::optional<std::string> hex = id.is_string() ? parse_uuid_hex(id.get<std::string>()) : std::nullopt;
    if (!hex) {
        throw IdentityError(MALFORMED);
    }
    // Positions 12 and 16 of the 32 digits are the version and variant nibbles set in new_uuid_v4.
    const char version_digit = (*hex)[12];
    const char variant_digit = (*hex)[16];
    if (version_digit != '4' ||
        !(variant_digit == '8' || variant_digit == '9' || variant_digit == 'a' || variant_digit == 'b')) {
        throw IdentityError("Installation identifier must be an RFC 4122 UUIDv4.");
    }
    const auto& created = value.at("created_at");
    if (!created.is_string() || created.get<std::string>().empty()) {
        throw IdentityError("Identity creation timestamp is invalid.");
    }
    std::string created_text = created.get<std::string>();
    // A trailing Z is rewritten to the numeric offset +00:00 before parsing. A timestamp with no
    // offset at all is then refused by the has_offset check below.
    if (!created_text.empty() && created_text.back() == 'Z') {
        created_text.replace(created_text.size() - 1, 1, "+00:00");
    }
    auto parsed = iso8601::parse_datetime(created_text);
    if (!parsed) {
        throw IdentityError(MALFORMED);
    }
    if (!parsed->has_offset()) {
        throw IdentityError("Identity creation timestamp must include a timezone.");
    }
    InstallationIdentity identity;
    // The stored identifier is normalised, so braces, upper case or missing hyphens in the file
    // still yield the canonical lower-case form.
    identity.installation_id = canonical_uuid(*hex);
    identity.created_at = iso8601::to_utc(*parsed);
    identity.version = IDENTITY_VERSION;
    return identity;
}

IdentityRepository::IdentityRepository(fs::path folder) : folder_(std::move(folder)) {}

bool IdentityRepository::exists() const {
    std::error_code ec;
    return fs::exists(identity_file(), ec);
}

InstallationIdentity IdentityRepository::load() const {
    auto parsed = json_file::read(identity_file());
    if (!parsed) {
        throw IdentityError(MALFORMED);
    }
    // The version error is caught first so that it propagates unchanged. Every other IdentityError
    // is replaced by the single malformed message.
    try {
        return validate_identity_record(*parsed);
    } catch (const IdentityVersionError&) {
        throw;
    } catch (const IdentityError&) {
        throw IdentityError(MALFORMED);
    }
}

std::unique_ptr<platform::FileLock> IdentityRepository::lifecycle_lock() const {
    std::error_code ec;
    // The lock file lives in this folder, so the folder is created first. A failure here is
    // ignored and left for the lock itself to meet.
    fs::create_directories(folder_, ec);
    return std::make_unique<platform::FileLock>(folder_ / IDENTITY_LOCK_FILENAME);
}

InstallationIdentity IdentityRepository::save_new(const InstallationIdentity& identity) const {
    const fs::path temporary = folder_ / IDENTITY_TEMP_FILENAME;
    try {
        // Writes through a temporary file with owner-only permissions 0600. On any failure the
        // temporary file is removed and the error rethrown. On success the argument is returned
        // unchanged.
        json_file::write_bytes_atomic(identity_file(), json_file::dump_sorted(identity.to_record(), false),
                                      temporary, 0600);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporary, ec);
        throw;
    }
    return identity;
}

void IdentityRepository::quarantine_invalid() const {
    std::error_code ec;
    if (!fs::exists(identity_file(), ec)) {
        return;
    }
    // An error is raised only when the rename failed and the invalid file is still in place. If
    // the file is gone anyway, a new identity can still be written.
    fs::rename(identity_file(), folder_ / IDENTITY_INVALID_FILENAME, ec);
    if (ec && fs::exists(identity_file())) {
        throw FileError("The invalid installation identity could not be moved aside.");
    }
}

IdentityService::IdentityService(IdentityRepository repository) : repository_(std::move(repository)) {}

InstallationIdentity IdentityService::get_or_create() {
    // Once an identity is cached, later calls return it without touching the disk.
    std::lock_guard guard(mutex_);
    if (identity_) {
        return *identity_;
    }
    // The lock is taken before the existence check and held through the save, so checking and
    // creating cannot interleave with another holder of the same lock.
    auto lock = repository_.lifecycle_lock();
    if (repository_.exists()) {
        try {
            identity_ = repository_.load();
            return *identity_;
        } catch (const IdentityVersionError&) {
            throw;
        } catch (const IdentityError&) {
            repository_.quarantine_invalid();
        }
    }
    InstallationIdentity identity;
    identity.installation_id = new_uuid_v4();
    // Floored to microseconds to fit TimePoint, which is the precision format_utc writes.
    identity.created_at = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    identity.version = IDENTITY_VERSION;
    // identity_ is set only after save_new succeeds. If saving throws, nothing is cached and the
    // next call tries again.
    identity_ = repository_.save_new(identity);
    return *identity_;
}

std::unique_ptr<IdentityService> create_identity_service(const fs::path& app_data_directory) {
    return std::make_unique<IdentityService>(IdentityRepository(app_data_directory));
}

}  // namespace qv::identity
