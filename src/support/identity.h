#pragma once
// The installation identity: one random UUID per installation, created on the first start and
// kept in "installation_identity.json". Self-contained: no database, network or windows.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv::platform {
class FileLock;
}

namespace qv::identity {

namespace fs = std::filesystem;

inline constexpr int IDENTITY_VERSION = 1;
inline constexpr const char* IDENTITY_FORMAT = "pellamon-installation-identity";
inline constexpr const char* IDENTITY_FILENAME = "installation_identity.json";
inline constexpr const char* IDENTITY_TEMP_FILENAME = "installation_identity.tmp";
inline constexpr const char* IDENTITY_LOCK_FILENAME = "installation_identity.lock";
inline constexpr const char* IDENTITY_INVALID_FILENAME = "installation_identity.invalid.json";

using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

struct InstallationIdentity {
    std::string installation_id;  // canonical lower-case 8-4-4-4-12 form
    TimePoint created_at;         // UTC
    int version = IDENTITY_VERSION;

    // The first eight characters followed by "-…".
    std::string masked_id() const;
    // The four-key file record.
    nlohmann::json to_record() const;
};

// UTC time as ISO-8601 with "Z"; microseconds only when not zero.
std::string format_utc(TimePoint t);

// A fresh random UUID version 4 (RFC 4122 variant) in canonical form.
std::string new_uuid_v4();

// Validates a parsed identity file; throws IdentityVersionError or IdentityError.
InstallationIdentity validate_identity_record(const nlohmann::json& value);

class IdentityRepository {
public:
    explicit IdentityRepository(fs::path folder);
    const fs::path& folder() const { return folder_; }
    fs::path identity_file() const { return folder_ / IDENTITY_FILENAME; }

    bool exists() const;
    // Reads and validates the file; IdentityVersionError passes through, every other problem is
    // IdentityError "Local installation identity is malformed.".
    InstallationIdentity load() const;
    // Holds the cross-process lock until the returned object is destroyed.
    std::unique_ptr<platform::FileLock> lifecycle_lock() const;
    InstallationIdentity save_new(const InstallationIdentity& identity) const;
    // Moves an invalid identity file aside, replacing an older quarantined one.
    void quarantine_invalid() const;

private:
    fs::path folder_;
};

class IdentityService {
public:
    explicit IdentityService(IdentityRepository repository);
    // The identity of this installation, created on first use. Serialised across threads of
    // this process and across processes, so concurrent starts agree on one identifier.
    InstallationIdentity get_or_create();
    const IdentityRepository& repository() const { return repository_; }

private:
    IdentityRepository repository_;
    std::recursive_mutex mutex_;
    std::optional<InstallationIdentity> identity_;
};

std::unique_ptr<IdentityService> create_identity_service(const fs::path& app_data_directory);

}  // namespace qv::identity
