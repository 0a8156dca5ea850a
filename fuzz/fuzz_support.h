#pragma once
// What several harnesses share: a private scratch folder for the entry points that read files,
// and a check that fails the run loudly (libFuzzer saves the input that got there).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace qv::fuzz {

// Stops the run with a message: a broken property is a fault like a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

// A folder of this process's own under the system's temporary folder (on a RAM disk when
// /dev/shm exists), created on first use and removed when the process ends normally.
inline const std::filesystem::path& scratch_folder() {
    // Never destroyed, so the clean-up at exit still has it.
    static const std::filesystem::path* folder = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        auto* path = new std::filesystem::path(base / ("qv-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return path;
    }();
    return *folder;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out), "the scratch file could not be written");
}

}  // namespace qv::fuzz
