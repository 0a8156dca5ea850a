/*
 * Downloads the installer named by an update manifest into a destination folder and keeps it only
 * when its SHA-256 matches the manifest. download_verified_installer validates the manifest's
 * installer keys and its optional artifact authorization, then builds the TransferRequest.
 * perform_transfer feeds InstallerSink, which writes the response to a ".part" file in fixed
 * blocks and counts and hashes each one. transfer_failure turns the transfer result, the sink's
 * refusal and the digest into a single message or a cancellation. On any failure the partial file
 * is removed; on success it is renamed to the final name.
 */
#include "updates/installer_download.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "updates/https_transfer.h"
#include "updates/update_catalog.h"
#include "updates/update_text.h"
#include "updates/update_url.h"

namespace qv::updates {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* DOWNLOAD_FAILED = "The installer download failed.";
constexpr const char* TOO_LARGE = "Installer is too large.";

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Wraps an OpenSSL digest context and turns every OpenSSL failure into UpdateError. hex finalizes
// the digest; sha256_file and InstallerSink::digest each call it once, and only after their last
// update.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            throw UpdateError(DOWNLOAD_FAILED);
        }
    }
    void update(const char* data, std::size_t size) {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
            throw UpdateError(DOWNLOAD_FAILED);
        }
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
            throw UpdateError(DOWNLOAD_FAILED);
        }
        // Each byte becomes two lower-case digits, high half first, so 0xA5 gives "a5". SHA-256
        // yields 64 characters.
        static const char* const digits = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 0x0F];
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context_;
};

// Why the sink stopped the transfer.
enum class Refusal { None, Redirect, Status, MalformedLength, TooLarge, File };

// Writes the response to the partial file in blocks of DOWNLOAD_BLOCK_BYTES, hashing each.
class InstallerSink final : public TransferSink {
public:
    // The sink keeps references to partial and progress, so both must outlive it;
    // download_verified_installer keeps them in its own frame. Reserving one block keeps the
    // buffer from reallocating while it fills.
    InstallerSink(const fs::path& partial, bool protected_download, std::int64_t max_bytes,
                  const DownloadProgress& progress, const std::atomic<bool>* cancel)
        : partial_(partial),
          protected_(protected_download),
          max_bytes_(max_bytes),
          progress_(progress),
          cancel_(cancel) {
        block_.reserve(DOWNLOAD_BLOCK_BYTES);
    }

    // A 3xx on a protected download is checked before the status, so it is reported as a redirect.
    // Any other non-200 status is refused. Without a token, followed redirects never reach this
    // point.
    bool on_head(const ResponseHead& head) override {
        if (protected_ && head.status >= 300 && head.status < 400) {
            return refuse(Refusal::Redirect);
        }
        if (head.status != 200) {
            return refuse(Refusal::Status);
        }
        // Without a Content-Length, total_ stays 0 and the size limit is enforced only as blocks
        // are counted. A declared length over max_bytes is refused before any file is created.
        if (auto length = head.header("content-length")) {
            const auto value = decimal_header(*length);
            if (!value) {
                return refuse(Refusal::MalformedLength);
            }
            if (*value > static_cast<unsigned long long>(max_bytes_)) {
                return refuse(Refusal::TooLarge);
            }
            total_ = static_cast<std::int64_t>(*value);
        }
        // The file is created only after the head passes, so a refused response leaves no partial
        // file.
        file_.open(partial_, std::ios::binary | std::ios::trunc);
        return file_.is_open() || refuse(Refusal::File);
    }

    // For example, a 300,000-byte call with an empty buffer fills one 262,144-byte block, flushes
    // it, and leaves 37,856 bytes waiting. A tail shorter than one block waits for finish.
    bool on_body(const char* data, std::size_t size) override {
        if (!file_.is_open()) {
            return refuse(Refusal::File);
        }
        while (size > 0) {
            const std::size_t room = DOWNLOAD_BLOCK_BYTES - block_.size();
            const std::size_t take = std::min(room, size);
            block_.insert(block_.end(), data, data + take);
            data += take;
            size -= take;
            if (block_.size() == DOWNLOAD_BLOCK_BYTES && !flush()) {
                return false;
            }
        }
        return true;
    }

    // Writes what is left; false when the file could not be completed.
    bool finish() {
        // The last, partial block goes through the same flush, so it is also counted, limited and
        // hashed. Closing afterwards shows any write error the stream had held back.
        if (!block_.empty() && !flush()) {
            return false;
        }
        file_.close();
        return !file_.fail() || refuse(Refusal::File);
    }

    // Closes only an open file, so the cancel path and download_verified_installer can both call
    // it.
    void close() {
        if (file_.is_open()) {
            file_.close();
        }
    }

    std::string digest() { return sha256_.hex(); }
    Refusal refusal() const { return refusal_; }
    bool cancelled() const { return cancel_ != nullptr && cancel_->load(); }

private:
    bool refuse(Refusal why) {
        refusal_ = why;
        return false;
    }

    // Runs inside libcurl's callbacks, so nothing may be thrown from here.
    bool flush() noexcept {
        // A cancel here stops the transfer without recording a refusal. transfer_failure then
        // reads the flag and reports cancellation.
        if (cancelled()) {
            return false;
        }
        // Bytes are counted before writing. A stream with no declared length is stopped at the
        // first block that takes it past max_bytes; with the 1 GiB default that is after 4096 full
        // blocks.
        count_ += static_cast<std::int64_t>(block_.size());
        if (count_ > max_bytes_) {
            return refuse(Refusal::TooLarge);
        }
        try {
            file_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
            if (!file_) {
                return refuse(Refusal::File);
            }
            // Hashing follows a successful write, so the digest covers exactly the bytes in the
            // file. Progress receives total_ as 0 when no length was declared.
            sha256_.update(block_.data(), block_.size());
            block_.clear();
            if (progress_) {
                progress_(count_, total_);
            }
        } catch (...) {
            return refuse(Refusal::File);
        }
        return true;
    }

    const fs::path& partial_;
    const bool protected_;
    const std::int64_t max_bytes_;
    const DownloadProgress& progress_;
    const std::atomic<bool>* cancel_;
    std::ofstream file_;
    std::vector<char> block_;
    Sha256 sha256_;
    std::int64_t count_ = 0;
    std::int64_t total_ = 0;
    Refusal refusal_ = Refusal::None;
};

// A missing key and a non-string value both give an empty string, which counts as absent.
std::string optional_text(const json& manifest, const char* key) {
    const auto found = manifest.find(key);
    return found != manifest.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Errors are ignored, so a file that is already absent is not a failure.
void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

// For example, "1.2.3-beta+4" becomes "1.2.3-beta_4". A slash or backslash becomes "_", so the
// name never leaves the destination folder. An empty version yields the prefix followed directly
// by ".exe".
std::string installer_file_name(std::string_view version) {
    std::string safe(version);
    for (char& c : safe) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        if (!kept) {
            c = '_';
        }
    }
    return "QuorvaneUpdate-" + safe + ".exe";
}

std::string sha256_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw UpdateError("The installer could not be read.");
    }
    Sha256 sha256;
    std::vector<char> block(DOWNLOAD_BLOCK_BYTES);
    // The last, short read sets fail and eof, but its gcount bytes are still hashed. Only bad()
    // marks a real read error.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0) {
            sha256.update(block.data(), static_cast<std::size_t>(in.gcount()));
        }
    }
    if (in.bad()) {
        throw UpdateError("The installer could not be read.");
    }
    return sha256.hex();
}

namespace {

// The manifest's installer facts, validated, and the artifact authorization that may come with them.
struct InstallerArtifact {
    json validated;
    std::string token;
    std::string artifact_id;
};

// Only the six installer keys are copied, so the validator never sees the token or any other
// field. A manifest that is not an object gives the validator an empty object.
InstallerArtifact installer_artifact(const json& manifest) {
    json core = json::object();
    for (const char* key :
         {"latest_version", "minimum_supported", "installer_url", "sha256", "release_notes", "published"}) {
        if (manifest.is_object() && manifest.contains(key)) {
            core[key] = manifest[key];
        }
    }
    InstallerArtifact artifact;
    try {
        artifact.validated = validate_update_manifest(core);
        require_https(artifact.validated["installer_url"].get<std::string>(), "Installer URL");
    } catch (const ValidationError& e) {
        throw UpdateError(e.what());
    }
    artifact.token = manifest.is_object() ? optional_text(manifest, "artifact_token") : std::string();
    artifact.artifact_id = manifest.is_object() ? optional_text(manifest, "artifact_id") : std::string();
    // Both go into request headers: a line break or a blank there would add headers of its own.
    if (!artifact.token.empty() &&
        (!update_text::is_visible_ascii(artifact.token) || !update_text::is_artifact_id(artifact.artifact_id))) {
        throw UpdateError("Artifact authorization is invalid.");
    }
    return artifact;
}

// A protected download does not follow redirects, so a 3xx reaches InstallerSink::on_head and is
// refused; without a token, up to five HTTPS redirects are followed. One timeout bounds both
// connecting and the low-speed window, and no total limit is set.
TransferRequest installer_request(const InstallerArtifact& artifact, const std::atomic<bool>* cancel,
                                  const DownloadOptions& options) {
    TransferRequest request;
    request.url = artifact.validated["installer_url"].get<std::string>();
    request.headers = {"User-Agent: " + std::string(INSTALLER_USER_AGENT)};
    if (!artifact.token.empty()) {
        request.headers.push_back("Authorization: Quorvane-Update " + artifact.token);
        request.headers.push_back("X-Quorvane-Artifact-ID: " + artifact.artifact_id);
    }
    request.connect_timeout = options.timeout;
    request.inactivity_timeout = options.timeout;
    request.follow_redirects = artifact.token.empty();
    request.cancel = cancel;
    request.receive_buffer = DOWNLOAD_BLOCK_BYTES;
    return request;
}

// The file is closed first, because an open file may not be removable on Windows.
[[noreturn]] void cancelled(InstallerSink& sink, const fs::path& partial) {
    sink.close();
    remove_quietly(partial);
    throw UpdateCancelled("Update download was cancelled.");
}

// Why the finished transfer does not give the installer, or nullopt when it does. Throws
// UpdateCancelled when the user stopped it.
std::optional<std::string> transfer_failure(const TransferResult& result, InstallerSink& sink,
                                            const InstallerArtifact& artifact, const fs::path& partial) {
    // Cancellation is checked first. It applies when a callback saw the flag, or when the transfer
    // ended early while the flag is set; in that case a flush that stopped on cancel is not
    // reported as a failure.
    if (result.outcome == TransferOutcome::Cancelled ||
        (result.outcome != TransferOutcome::Completed && sink.cancelled())) {
        cancelled(sink, partial);
    }
    // The sink's refusal is checked before the outcome, so a Stopped transfer gets its specific
    // message.
    switch (sink.refusal()) {
        case Refusal::Redirect:
            return "Protected installer downloads must not redirect.";
        case Refusal::MalformedLength:
            return "Installer response is malformed.";
        case Refusal::TooLarge:
            return std::string(TOO_LARGE);
        case Refusal::Status:
        case Refusal::File:
            return std::string(DOWNLOAD_FAILED);
        case Refusal::None:
            break;
    }
    if (result.outcome != TransferOutcome::Completed) {
        return std::string(DOWNLOAD_FAILED);
    }
    // effective_url is the last URL after any redirects, so the final hop is checked as well.
    if (!passes_https_rule(split_url(result.effective_url))) {
        return "Final installer URL must use HTTPS.";
    }
    // A protected installer must come from its first URL, so any redirect counted by libcurl
    // rejects it.
    if (!artifact.token.empty() && result.redirects != 0) {
        return "Protected installer downloads must not redirect.";
    }
    // The tail is written only now. A cancel during that last flush is still reported as a
    // cancellation, not as a failure.
    if (!sink.finish()) {
        if (sink.cancelled()) {
            cancelled(sink, partial);
        }
        return std::string(sink.refusal() == Refusal::TooLarge ? TOO_LARGE : DOWNLOAD_FAILED);
    }
    // The manifest's value is compared as a string with the lower-case hex from hex().
    if (sink.digest() != artifact.validated["sha256"].get<std::string>()) {
        return "Installer integrity verification failed.";
    }
    return std::nullopt;
}

}  // namespace

fs::path download_verified_installer(const json& manifest, const fs::path& destination,
                                     const DownloadProgress& progress, const std::atomic<bool>* cancel,
                                     const DownloadOptions& options) {
    const InstallerArtifact artifact = installer_artifact(manifest);
    std::error_code error;
    fs::create_directories(destination, error);
    if (error || !fs::is_directory(destination)) {
        throw UpdateError(DOWNLOAD_FAILED);
    }
    const std::string final_name = installer_file_name(artifact.validated["latest_version"].get<std::string>());
    const fs::path final_file = destination / final_name;
    // The last four characters, ".exe", are replaced, so a name ending "-1.2.exe" becomes one
    // ending "-1.2.part". Any partial file left from an earlier attempt is removed first.
    const fs::path partial = destination / (final_name.substr(0, final_name.size() - 4) + ".part");
    remove_quietly(partial);

    InstallerSink sink(partial, !artifact.token.empty(), options.max_bytes, progress, cancel);
    std::optional<std::string> failure;
    try {
        const TransferResult result =
            perform_transfer(installer_request(artifact, cancel, options), options.https, sink);
        failure = transfer_failure(result, sink, artifact, partial);
    } catch (const UpdateCancelled&) {
        throw;
    } catch (const UpdateError& e) {
        failure = e.what();
    }
    // The file is closed before it is removed or renamed.
    sink.close();
    if (failure) {
        remove_quietly(partial);
        throw UpdateError(*failure);
    }
    fs::rename(partial, final_file, error);
    if (error) {
        remove_quietly(partial);
        throw UpdateError(DOWNLOAD_FAILED);
    }
    return final_file;
}

}  // namespace qv::updates
