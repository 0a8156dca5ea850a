#pragma once
// The installer download: streamed to a ".part" file in blocks while its SHA-256 is computed,
// bounded in size, cancellable at any moment, and renamed to "QuorvaneUpdate-{version}.exe"
// only when the digest matches the manifest. No failure leaves a partial file behind.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "updates/update_config.h"

namespace qv::updates {

inline constexpr std::int64_t MAX_INSTALLER_BYTES = 1073741824;  // 1 GiB
inline constexpr std::size_t DOWNLOAD_BLOCK_BYTES = 262144;
inline constexpr std::string_view INSTALLER_USER_AGENT = "Quorvane-Updater";

struct DownloadOptions {
    HttpsOptions https;
    // Connect time-out, and how long the server may send nothing before the download fails.
    std::chrono::seconds timeout{30};
    std::int64_t max_bytes = MAX_INSTALLER_BYTES;
};

// Receives (bytes downloaded, total bytes) after every block; total is 0 when the server did
// not declare a length. Called on the downloading thread.
using DownloadProgress = std::function<void(std::int64_t downloaded, std::int64_t total)>;

// Downloads and verifies the installer of `manifest` (the six manifest keys, plus
// "artifact_token" and "artifact_id" for a protected download) into `destination`. Returns the
// installer's path. Throws UpdateCancelled when `cancel` is set, UpdateError otherwise.
std::filesystem::path download_verified_installer(const nlohmann::json& manifest,
                                                  const std::filesystem::path& destination,
                                                  const DownloadProgress& progress,
                                                  const std::atomic<bool>* cancel,
                                                  const DownloadOptions& options);

// The installer's file name for a version: "QuorvaneUpdate-" + the version with every character
// other than A-Z a-z 0-9 . _ - replaced by "_" + ".exe".
std::string installer_file_name(std::string_view version);

// Lower-case hexadecimal SHA-256 of a file's content; throws UpdateError when it cannot be read.
std::string sha256_file(const std::filesystem::path& file);

}  // namespace qv::updates
