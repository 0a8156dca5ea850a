// The stand-in for DPAPI on systems without it: AES-256-GCM under a per-user key.
//
// Blob: "QVP1" | 12-byte IV | ciphertext | 16-byte tag. The entropy is the associated data, so
// a blob opens only with the entropy it was made with, as with DPAPI.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "common/errors.h"
#include "common/secure_random.h"
#include "platform/secret_protection.h"

namespace qv::platform {

namespace {

namespace fs = std::filesystem;

// Every blob starts with these four bytes, and unprotect refuses any blob that lacks them.
constexpr std::string_view MAGIC = "QVP1";
// The AES-256 key size, the 96-bit IV that GCM takes directly, and the full 16-byte tag, so even
// an empty secret makes a blob of 4 + 12 + 16 = 32 bytes.
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t IV_BYTES = 12;
constexpr std::size_t TAG_BYTES = 16;

constexpr const char* PROTECT_FAILED = "The secret could not be protected.";
constexpr const char* UNPROTECT_FAILED = "The secret could not be unprotected for this user.";
constexpr const char* KEY_UNUSABLE = "The secret protection key of this user cannot be used.";

// Lets Cipher free the OpenSSL context on every path, including each throw.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Owns one descriptor and closes it when the scope ends, so each throw in read_key and create_key
// releases it; copying is deleted so only one owner closes it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Views text as the unsigned bytes OpenSSL expects, without copying.
const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* bytes_of(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// Reads an existing key file, refusing anything another user could have planted or read.
std::optional<std::string> read_key(const fs::path& file) {
    // O_NOFOLLOW refuses a symbolic link at the key's name; only ENOENT means there is no key yet,
    // and any other open error throws.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw OsError(KEY_UNUSABLE);
    }
    struct stat st {};
    // The file must be regular, owned by the effective user, with no group or other permission
    // bits, and exactly 32 bytes long; checking the open descriptor makes the checks and the read
    // concern the same file.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_size != static_cast<off_t>(KEY_BYTES)) {
        throw OsError(KEY_UNUSABLE);
    }
    std::string key(KEY_BYTES, '\0');
    std::size_t got = 0;
    // Reads until 32 bytes have arrived; an interrupted read repeats, while end of file or an
    // error before that throws.
    while (got < KEY_BYTES) {
        const ssize_t n = ::read(fd.get(), key.data() + got, KEY_BYTES - got);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            throw OsError(KEY_UNUSABLE);
        }
        got += static_cast<std::size_t>(n);
    }
    return key;
}

// Writes a fresh key under a private temporary name and links it into place unless a key
// appeared meanwhile; returns the key now in place.
std::string create_key(const fs::path& file) {
    std::error_code ec;
    // Failures here are ignored: a missing folder makes the open of the temporary file below fail
    // and throw.
    fs::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    const std::string key = secure_random_bytes(KEY_BYTES);
    // A random 8-byte suffix gives each attempt its own name beside the key, such as
    // secret-protection.key.<16 hex digits>.tmp, and O_EXCL keeps two creators from writing the
    // same file.
    const fs::path temporary =
        file.parent_path() / (file.filename().string() + "." + to_hex_lower(secure_random_bytes(8)) + ".tmp");
    {
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            throw OsError(KEY_UNUSABLE);
        }
        // One write must take all 32 bytes; a short write counts as failure.
        bool ok = ::write(fd.get(), key.data(), key.size()) == static_cast<ssize_t>(key.size());
        ok = ::fsync(fd.get()) == 0 && ok;
        if (!ok) {
            ::unlink(temporary.c_str());
            throw OsError(KEY_UNUSABLE);
        }
    }
    // link() fails with EEXIST when a key is already in place, so the first creator's key stays
    // and later ones drop their own; the temporary name is removed either way.
    const int linked = ::link(temporary.c_str(), file.c_str());
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && link_error != EEXIST) {
        throw OsError(KEY_UNUSABLE);
    }
    // Reading back returns the key actually in place, whichever process linked it.
    if (auto existing = read_key(file)) {
        return *existing;
    }
    throw OsError(KEY_UNUSABLE);
}

}  // namespace

UserKeySecretProtector::UserKeySecretProtector(std::filesystem::path key_file)
    : key_file_(std::move(key_file)) {}

std::string UserKeySecretProtector::key() const {
    // Each call reads the key file anew, and a key is created only when the file does not exist.
    if (auto existing = read_key(key_file_)) {
        return *existing;
    }
    return create_key(key_file_);
}

std::string UserKeySecretProtector::protect(std::string_view bytes, std::string_view entropy) const {
    const std::string k = key();
    // A fresh random IV for each call, so protecting the same bytes twice gives different blobs.
    const std::string iv = secure_random_bytes(IV_BYTES);
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string blob(MAGIC);
    blob += iv;
    // GCM output is as long as its input; the 16 extra bytes are spare room, and the resize below
    // trims to the count OpenSSL reports.
    std::string cipher(bytes.size() + 16, '\0');
    int len = 0;
    int total = 0;
    // Chooses AES-256-GCM, sets the IV length before key and IV are given, feeds the entropy with
    // a null output as associated data, then encrypts the secret.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(IV_BYTES), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(k), bytes_of(iv)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(entropy), static_cast<int>(entropy.size())) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), bytes_of(cipher), &len, bytes_of(bytes),
                          static_cast<int>(bytes.size())) != 1) {
        throw OsError(PROTECT_FAILED);
    }
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes_of(cipher) + total, &len) != 1) {
        throw OsError(PROTECT_FAILED);
    }
    total += len;
    cipher.resize(static_cast<std::size_t>(total));
    std::string tag(TAG_BYTES, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_BYTES), tag.data()) != 1) {
        throw OsError(PROTECT_FAILED);
    }
    // Magic, IV, ciphertext, tag: a 10-byte secret gives 4 + 12 + 10 + 16 = 42 bytes.
    return blob + cipher + tag;
}

std::string UserKeySecretProtector::unprotect(std::string_view blob, std::string_view entropy) const {
    // A blob shorter than 32 bytes or without the magic is refused before any key is read or
    // created.
    if (blob.size() < MAGIC.size() + IV_BYTES + TAG_BYTES || blob.substr(0, MAGIC.size()) != MAGIC) {
        throw OsError(UNPROTECT_FAILED);
    }
    const std::string k = key();
    const std::string_view iv = blob.substr(MAGIC.size(), IV_BYTES);
    // The ciphertext lies between IV and tag: in a 42-byte blob, 42 - 4 - 12 - 16 = 10 bytes
    // starting at offset 16.
    const std::string_view cipher =
        blob.substr(MAGIC.size() + IV_BYTES, blob.size() - MAGIC.size() - IV_BYTES - TAG_BYTES);
    std::string tag(blob.substr(blob.size() - TAG_BYTES));
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipher.size() + 16, '\0');
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(IV_BYTES), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(k), bytes_of(iv)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(entropy), static_cast<int>(entropy.size())) !=
            1 ||
        EVP_DecryptUpdate(ctx.get(), bytes_of(plain), &len, bytes_of(cipher),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_BYTES), tag.data()) != 1) {
        throw OsError(UNPROTECT_FAILED);
    }
    int total = len;
    // The final step fails when the tag does not match, which wrong entropy, a different key or a
    // damaged blob cause, so no plaintext is returned then.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes_of(plain) + total, &len) != 1) {
        throw OsError(UNPROTECT_FAILED);
    }
    total += len;
    plain.resize(static_cast<std::size_t>(total));
    return plain;
}

std::filesystem::path default_user_key_file() {
    fs::path base;
    // XDG_CONFIG_HOME counts only when it starts with '/'; otherwise HOME/.config is used, and
    // with neither set there is no place for the key, so this throws.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = fs::path(home) / ".config";
    } else {
        throw OsError(KEY_UNUSABLE);
    }
    return base / "Quorvane" / "secret-protection.key";
}

}  // namespace qv::platform
