#pragma once
// Incremental SHA-256 with a lower-case hexadecimal digest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace qv::support {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string hex_digest();

private:
    evp_md_ctx_st* ctx_;
};

// Reads in blocks of 1 MiB; throws FileError when the file cannot be read. `size` receives the
// number of bytes hashed. `on_block` sees the size of each block read and may throw to stop.
std::string sha256_file(const std::filesystem::path& file, std::uintmax_t& size,
                        const std::function<void(std::uint64_t bytes)>& on_block = {});

}  // namespace qv::support
