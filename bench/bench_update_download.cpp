// Download and verification of a 200 MB installer from the loopback HTTPS update service, side by
// side with the curl tool plus sha256sum on the same file in the same run. Prints each round and
// the ratio of the medians (ours / curl + sha256sum).
//   build/bench/bench_update_download [rounds] [megabytes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_app_data.h"
#include "test_update_service.h"
#include "updates/installer_download.h"
#include "updates/update_catalog.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures on the steady clock, so a change to the system clock during a round cannot skew the
// sample.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, sorts it and returns the middle element; with an even count it is the upper of the
// two middle values, e.g. index 2 of four rounds. The vector must not be empty, which main ensures
// by running at least one round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::testing;
    // A non-numeric or non-positive argument makes atoi give at most 0, which the clamp turns into
    // one round; with no argument there are three.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 200;

    TempDir dir;
    TestUpdateService service(dir.path() / "pki");
    // The megabyte count times 1,048,576 is a multiple of 8, so the loop below overwrites every
    // byte with words from a fixed seed, and each run serves the same contents.
    std::string installer(megabytes * 1024 * 1024, '\0');
    std::mt19937_64 generator(7);
    for (std::size_t i = 0; i + 8 <= installer.size(); i += 8) {
        const auto word = generator();
        std::memcpy(installer.data() + i, &word, 8);
    }
    // The manifest supplies both the expected sha256 and the artifact token that the curl command
    // sends.
    const nlohmann::json manifest =
        qv::updates::catalog_release_to_manifest(desktop_release("5.1.0", installer));
    const std::string path = "/updates/artifacts/desktop/quorvane-5.1.0.exe";
    service.set_reply("GET", path, Reply{200, installer});
    const std::string expected = manifest["sha256"];
    // Frees this local buffer once the reply has been built from it, so the rounds run without it.
    installer.clear();
    installer.shrink_to_fit();

    qv::updates::DownloadOptions options;
    options.https = service.https();
    const fs::path ours_folder = dir.path() / "ours";
    const fs::path curl_file = dir.path() / "curl" / "installer.exe";
    fs::create_directories(curl_file.parent_path());
    const std::string token = manifest["artifact_token"];
    // --connect-to sends the download host's port 443 to the loopback service, so the certificate
    // is checked against the test CA under the real host name. --fail makes HTTP errors fail the
    // command, and grep matches sha256sum's hash field against the expected value, so a wrong file
    // also gives a non-zero exit.
    const std::string command = "curl --silent --show-error --fail --cacert '" +
                                service.pki().ca_certificate.string() + "' --connect-to " +
                                TEST_DOWNLOAD_HOST + ":443:127.0.0.1:" + std::to_string(service.port()) +
                                " -H 'Authorization: Quorvane-Update " + token +
                                "' -H 'X-Quorvane-Artifact-ID: desktop/quorvane-5.1.0.exe'" + " -o '" +
                                curl_file.string() + "' 'https://" + TEST_DOWNLOAD_HOST + path +
                                "' && sha256sum '" + curl_file.string() + "' | grep -q '^" + expected + " '";

    std::vector<double> ours;
    std::vector<double> theirs;
    std::printf("%zu MB installer, %d rounds\n", megabytes, rounds);
    // Each round times our download first and curl second, so both see the same machine load.
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        qv::updates::download_verified_installer(manifest, ours_folder, {}, nullptr, options);
        ours.push_back(seconds_since(start));
        start = Clock::now();
        // Any failure of curl, or a hash mismatch, ends the benchmark with status 1 instead of
        // recording a time.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "curl + sha256sum failed\n");
            return 1;
        }
        theirs.push_back(seconds_since(start));
        std::printf("round %d: download_verified_installer %.3f s, curl + sha256sum %.3f s\n", round + 1,
                    ours.back(), theirs.back());
    }
    // Above 1 means ours is slower, e.g. 2.4 s against 2.0 s gives 1.20.
    const double ratio = median(ours) / median(theirs);
    // Throughput is megabytes over median seconds, e.g. 200 MB in 2.5 s gives 80 MB/s.
    std::printf("median: ours %.3f s (%.0f MB/s), curl + sha256sum %.3f s (%.0f MB/s), ratio %.2f\n",
                median(ours), static_cast<double>(megabytes) / median(ours), median(theirs),
                static_cast<double>(megabytes) / median(theirs), ratio);
    return 0;
}
