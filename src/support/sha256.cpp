/*
 * Computes SHA-256 through OpenSSL's EVP interface. A Sha256 object owns one digest context, takes
 * bytes through update and finishes with hex_digest. sha256_file feeds a whole file through one
 * such object, block by block.
 */
#include "support/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <vector>

#include "common/errors.h"

namespace qv::support {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // On a failed allocation or initialisation, the context is freed before throwing, because the
    // destructor does not run for a constructor that throws.
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        throw Error("SHA-256 is not available.");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) {
        throw Error("SHA-256 is not available.");
    }
}

std::string Sha256::hex_digest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, digest.data(), &length) != 1) {
        throw Error("SHA-256 is not available.");
    }
    // Each byte becomes two lower-case digits, high nibble first, so the 32-byte SHA-256 digest
    // yields 64 characters.
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 0x0f]);
    }
    return out;
}

std::string sha256_file(const std::filesystem::path& file, std::uintmax_t& size,
                        const std::function<void(std::uint64_t bytes)>& on_block) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw FileError("A file could not be read.");
    }
    Sha256 hash;
    std::vector<char> block(1048576);
    size = 0;
    // At end of file, read sets failbit, yet gcount still reports the final partial block, which
    // is hashed before the loop ends. bad() then separates a real read error from a normal end of
    // file.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = in.gcount();
        if (got > 0) {
            hash.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
            size += static_cast<std::uintmax_t>(got);
            if (on_block) {
                on_block(static_cast<std::uint64_t>(got));
            }
        }
    }
    if (in.bad()) {
        throw FileError("A file could not be read.");
    }
    return hash.hex_digest();
}

}  // namespace qv::support
