// Secrets at rest: the user-key stand-in for DPAPI, the "unavailable" path of systems without
// it, and the pairing secret file with its migration, failures and regeneration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/database.h"
#include "common/errors.h"
#include "mobile/mobile_pairing_secret.h"
#include "mobile/mobile_security.h"
#include "platform/secret_protection.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace qv::mobile_receiver {
namespace {

namespace fs = std::filesystem;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

// The tests use the entropy constant from mobile_security, so direct protect and unprotect calls
// here use the same value that the module exposes; any other entropy must fail to open a blob.
constexpr std::string_view ENTROPY = mobile_security::DPAPI_ENTROPY;

// lstat reports a symlink's own mode rather than its target's. The mask keeps only the permission
// bits, so results compare directly with 0600. EXPECT_EQ is used because gtest ASSERT macros
// cannot appear in a function that returns a value.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

class UserKeyProtectorTest : public ::testing::Test {
protected:
    TempDir dir_;
    // The key lives under folders that do not exist yet, so the first protect call has to create
    // them along with the key.
    fs::path key_file_ = dir_.path() / "config" / "Quorvane" / "secret-protection.key";
    platform::UserKeySecretProtector protector_{key_file_};
};

TEST_F(UserKeyProtectorTest, RoundTripsAndCreatesAPrivateKeyOnce) {
    // The length 9 is passed explicitly so the string keeps the leading NUL and the trailing 0xff
    // byte instead of stopping at the NUL.
    const std::string secret("\x00\x01secret\xff", 9);
    const std::string blob = protector_.protect(secret, ENTROPY);
    EXPECT_EQ(blob.find("secret"), std::string::npos);
    EXPECT_EQ(protector_.unprotect(blob, ENTROPY), secret);
    EXPECT_NE(protector_.protect(secret, ENTROPY), blob);  // a fresh IV each time
    EXPECT_EQ(fs::file_size(key_file_), 32u);
    EXPECT_EQ(mode_of(key_file_), 0600u);
    // The key is captured after the first protect so the test can show that a later protect reuses
    // the key on disk and does not rewrite it.
    const std::string key = read_file(key_file_);
    protector_.protect("again", ENTROPY);
    EXPECT_EQ(read_file(key_file_), key);
    // No temporary file is left beside the key.
    EXPECT_EQ(std::distance(fs::directory_iterator(key_file_.parent_path()), fs::directory_iterator()), 1);
}

// A wrong entropy, one flipped bit in the middle of the blob, and a blob cut to 20 bytes must each
// throw OsError rather than return altered plaintext.
TEST_F(UserKeyProtectorTest, RefusesOtherEntropyOtherUsersAndDamage) {
    const std::string blob = protector_.protect("secret", ENTROPY);
    EXPECT_THROW(protector_.unprotect(blob, "other entropy"), OsError);
    std::string damaged = blob;
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_THROW(protector_.unprotect(damaged, ENTROPY), OsError);
    EXPECT_THROW(protector_.unprotect(blob.substr(0, 20), ENTROPY), OsError);
    // Another account has another key: the copied blob does not open there.
    platform::UserKeySecretProtector other(dir_.path() / "other-user" / "secret-protection.key");
    EXPECT_THROW(other.unprotect(blob, ENTROPY), OsError);
}

// The key is restored to 0600 after the permission check, so the next failure comes only from the
// symlink. The symlink points at a real key with the right mode and must still be refused. After
// that, a 0600 file of the wrong length must be refused as well.
TEST_F(UserKeyProtectorTest, RefusesAKeyFileOthersCouldReadOrReplace) {
    protector_.protect("secret", ENTROPY);
    ::chmod(key_file_.c_str(), 0644);
    EXPECT_THROW(protector_.protect("secret", ENTROPY), OsError);
    ::chmod(key_file_.c_str(), 0600);

    const fs::path real = dir_.path() / "elsewhere.key";
    fs::rename(key_file_, real);
    fs::create_symlink(real, key_file_);
    EXPECT_THROW(protector_.protect("secret", ENTROPY), OsError);
    fs::remove(key_file_);
    write_file(key_file_, "short");
    ::chmod(key_file_.c_str(), 0600);
    EXPECT_THROW(protector_.protect("secret", ENTROPY), OsError);
}

// Eight protectors, each its own object, race to create the missing key. Every blob must still
// open with protector_, which reads whatever key ended up on disk, so no thread may have encrypted
// under a key that another thread overwrote.
TEST_F(UserKeyProtectorTest, ConcurrentFirstUsesAgreeOnOneKey) {
    std::vector<std::string> blobs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        threads.emplace_back([&, i]() {
            platform::UserKeySecretProtector own(key_file_);
            blobs[i] = own.protect("shared", ENTROPY);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& blob : blobs) {
        EXPECT_EQ(protector_.unprotect(blob, ENTROPY), "shared");
    }
}

// Each of the four mobile_security entry points must fail with the same OsError text. The decode
// input is well-formed base64, so that call gets past format checks and reaches the protector.
TEST(UnavailableProtector, FailsEveryCallWithTheWindowsOnlyMessage) {
    const platform::UnavailableSecretProtector unavailable;
    for (const auto& call : std::vector<std::function<void()>>{
             [&]() { mobile_security::protect_secret(unavailable, "x"); },
             [&]() { mobile_security::unprotect_secret(unavailable, "x"); },
             [&]() { mobile_security::encode_protected_secret(unavailable, "x"); },
             [&]() { mobile_security::decode_protected_secret(unavailable, "eA=="); }}) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const OsError& e) {
            EXPECT_STREQ(e.what(), "Windows DPAPI is required for pairing secrets.");
        }
    }
}

// The schema is created up front because regeneration updates rows in mobile_sync_devices of this
// database.
class PairingSecretStoreTest : public ::testing::Test {
protected:
    PairingSecretStoreTest() {
        auto db = db::open_connection(database_file());
        schema::initialize_database(*db);
    }
    fs::path folder() const { return dir_.path(); }
    fs::path database_file() const { return dir_.path() / "pellamon.db"; }

    TempDir dir_;
    platform::UserKeySecretProtector protector_{dir_.path() / "key" / "secret-protection.key"};
};

// The token must be stable across calls and must never appear in the file. The file must hold
// strict base64 with no whitespace, decode through the protector back to the token, and be mode
// 0600.
TEST_F(PairingSecretStoreTest, CreatesOnceAndKeepsOnlyProtectedText) {
    PairingSecretStore secrets(folder(), protector_, database_file());
    const std::string first = secrets.get_or_create_mobile_sync_token();
    EXPECT_EQ(first.size(), 43u);
    EXPECT_EQ(secrets.get_or_create_mobile_sync_token(), first);
    const std::string stored = read_file(secrets.secret_file());
    EXPECT_EQ(stored.find(first), std::string::npos);
    EXPECT_EQ(stored.find_first_of("\r\n "), std::string::npos);
    ASSERT_TRUE(base64::decode_strict(stored).has_value());
    EXPECT_EQ(mobile_security::decode_protected_secret(protector_, stored), first);
    EXPECT_EQ(mode_of(secrets.secret_file()), 0600u);
}

// A legacy token is trimmed and adopted, as in " abc \n" becoming "abc". An empty or
// whitespace-only legacy file yields a fresh random secret instead. In every case the legacy file
// is consumed. Each case gets its own folder, but all cases share one database.
TEST_F(PairingSecretStoreTest, AdoptsTheLegacyTokenOnce) {
    struct Case {
        const char* legacy;
        const char* expected;  // null: a new random secret
    };
    for (const Case& c : {Case{" abc \n", "abc"}, Case{"", nullptr}, Case{" \t\n", nullptr}}) {
        TempDir dir;
        PairingSecretStore secrets(dir.path(), protector_, database_file());
        write_file(secrets.legacy_file(), c.legacy);
        const std::string secret = secrets.get_or_create_mobile_sync_token();
        if (c.expected != nullptr) {
            EXPECT_EQ(secret, c.expected);
        } else {
            EXPECT_EQ(secret.size(), 43u);
        }
        EXPECT_FALSE(fs::exists(secrets.legacy_file()));
        EXPECT_TRUE(fs::exists(secrets.secret_file()));
        // A legacy file appearing later is ignored: the protected file wins.
        write_file(secrets.legacy_file(), "later");
        EXPECT_EQ(secrets.get_or_create_mobile_sync_token(), secret);
    }
}

// The four contents are non-ASCII text, a character outside base64, three characters without
// padding, and valid text protected under another account's key. Each must throw Error and leave
// the file byte for byte as it was.
TEST_F(PairingSecretStoreTest, UnusableSecretFileFailsAndIsLeftAlone) {
    platform::UserKeySecretProtector other_user(dir_.path() / "other" / "secret-protection.key");
    const std::string foreign = mobile_security::encode_protected_secret(other_user, "theirs");
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"not ascii", "\xc3\xa9QUJD"}, Case{"not base64", "QUJD*"},
                          Case{"bad padding", "QUJ"}, Case{"other account", foreign}}) {
        PairingSecretStore secrets(folder(), protector_, database_file());
        write_file(secrets.secret_file(), c.content);
        EXPECT_THROW(secrets.get_or_create_mobile_sync_token(), Error) << c.name;
        EXPECT_EQ(read_file(secrets.secret_file()), c.content) << c.name;
    }
}

// Without protection neither call may write the protected file, and the legacy token must stay
// where it was rather than be consumed.
TEST_F(PairingSecretStoreTest, WithoutProtectionNothingIsWritten) {
    const platform::UnavailableSecretProtector unavailable;
    PairingSecretStore secrets(folder(), unavailable, database_file());
    write_file(secrets.legacy_file(), "legacy");
    EXPECT_THROW(secrets.get_or_create_mobile_sync_token(), OsError);
    EXPECT_THROW(secrets.regenerate_mobile_sync_token(), OsError);
    EXPECT_FALSE(fs::exists(secrets.secret_file()));
    EXPECT_EQ(read_file(secrets.legacy_file()), "legacy");
}

// The secret file holds invalid base64, so regeneration must replace it instead of reading it. It
// must also revoke both active rows and leave the old row alone.
TEST_F(PairingSecretStoreTest, RegenerationReplacesAnUnreadableFileAndRevokesDevices) {
    {
        auto db = db::open_connection(database_file());
        db->exec(
            "INSERT INTO mobile_sync_devices (device_id, device_name, protected_secret, status, revoked_at) "
            "VALUES "
            "('active-1', 'A', 'x', 'active', NULL), ('active-2', 'B', 'x', 'active', NULL), "
            "('old', 'C', 'x', 'revoked', '2020-01-01 10:00:00')");
    }
    PairingSecretStore secrets(folder(), protector_, database_file());
    write_file(secrets.secret_file(), "garbage*");
    const std::string fresh = secrets.regenerate_mobile_sync_token();
    EXPECT_EQ(secrets.get_or_create_mobile_sync_token(), fresh);

    auto db = db::open_connection(database_file());
    SQLite::Statement rows(
        *db, "SELECT device_id, status, revoked_at FROM mobile_sync_devices ORDER BY device_id");
    std::vector<std::tuple<std::string, std::string, std::string>> seen;
    while (rows.executeStep()) {
        seen.emplace_back(rows.getColumn(0).getString(), rows.getColumn(1).getString(),
                          rows.getColumn(2).getString());
    }
    // Rows are ordered by device_id (active-1, active-2, old), so seen[2] is the row that was
    // already revoked. Its original revoked_at must survive, while the two newly revoked rows get
    // a non-empty one.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [id, status, revoked_at] : seen) {
        EXPECT_EQ(status, "revoked") << id;
        EXPECT_FALSE(revoked_at.empty()) << id;
    }
    EXPECT_EQ(std::get<2>(seen[2]), "2020-01-01 10:00:00");
}

// Blocks the first protect call after `arm` until `release`.
class GatedProtector final : public platform::SecretProtector {
public:
    // Only a reference is kept, so the wrapped protector must outlive this object.
    explicit GatedProtector(const platform::SecretProtector& inner) : inner_(inner) {}
    std::string protect(std::string_view bytes, std::string_view entropy) const override {
        {
            std::unique_lock lock(mutex_);
            // Only the first protect after arm() blocks: clearing armed_ lets every later call
            // pass straight through. The wait releases the mutex so that release() can take it.
            if (armed_) {
                armed_ = false;
                entered_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this]() { return released_; });
            }
        }
        return inner_.protect(bytes, entropy);
    }
    std::string unprotect(std::string_view blob, std::string_view entropy) const override {
        return inner_.unprotect(blob, entropy);
    }
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    void wait_until_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this]() { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const platform::SecretProtector& inner_;
    // These members are mutable because protect is const yet must change the gate state. released_
    // is not mutable because only the non-const release() writes it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool armed_ = false;
    mutable bool entered_ = false;
    bool released_ = false;
};

TEST_F(PairingSecretStoreTest, RegenerationCannotSlipIntoAPairingInFlight) {
    GatedProtector gated(protector_);
    PairingSecretStore secrets(folder(), gated, database_file());
    // The secret is created before arming, because creating it also calls protect and would
    // otherwise be the call that blocks.
    secrets.get_or_create_mobile_sync_token();
    gated.arm();

    std::string used;
    // A pairing: reads the secret, protects the device secret (held here), stores an active row.
    std::thread pairing([&]() {
        // The device secret is protected inside with_current_secret, so the pairing stays inside
        // that scope while it is gated.
        secrets.with_current_secret([&](const std::string& secret) {
            used = secret;
            const std::string stored = mobile_security::encode_protected_secret(gated, "device secret");
            auto db = db::open_connection(database_file());
            SQLite::Statement insert(
                *db,
                "INSERT INTO mobile_sync_devices (device_id, device_name, protected_secret) "
                "VALUES ('phone', 'Phone', ?)");
            insert.bind(1, stored);
            insert.exec();
        });
    });
    // Regeneration starts only once the pairing is blocked inside with_current_secret, so it
    // overlaps with a pairing in progress.
    gated.wait_until_entered();
    std::thread regeneration([&]() { secrets.regenerate_mobile_sync_token(); });
    // Give the regeneration every chance to run before the pairing stores its row; whatever the
    // order, the device must not stay active under the secret it was paired with.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gated.release();
    pairing.join();
    regeneration.join();

    // Whichever order the store allows, the outcome must be a new secret and a revoked phone row.
    EXPECT_NE(secrets.get_or_create_mobile_sync_token(), used);
    auto db = db::open_connection(database_file());
    SQLite::Statement status(*db, "SELECT status FROM mobile_sync_devices WHERE device_id = 'phone'");
    ASSERT_TRUE(status.executeStep());
    EXPECT_EQ(status.getColumn(0).getString(), "revoked");
}

}  // namespace
}  // namespace qv::mobile_receiver
