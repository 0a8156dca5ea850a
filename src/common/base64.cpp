/*
 * Encodes bytes as base64 in the standard padded or the URL-safe unpadded alphabet, and decodes
 * only the standard padded form. Both encoders share one loop that turns each three bytes into
 * four six-bit indexes; the decoder rebuilds each 24-bit group from four values and rejects any
 * text that encode would not have produced.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace qv::base64 {

namespace {

constexpr std::string_view STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view URL_SAFE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One or two leftover bytes are zero-filled on the right: "Ma" (0x4D, 0x61) gives n = 0x4D6100
    // and the three characters "TWE", followed by "=" when padded.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (pad) {
            out += "==";
        }
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        if (pad) {
            out += '=';
        }
    }
    return out;
}

// Standard alphabet only: "-", "_" and "=" map to -1, so URL-safe text and stray padding are
// rejected.
int standard_value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string encode(std::string_view bytes) {
    return encode_with(bytes, STANDARD, true);
}

std::string encode_url_unpadded(std::string_view bytes) {
    return encode_with(bytes, URL_SAFE, false);
}

std::optional<std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // Padding is counted only at the end; an "=" anywhere else reaches standard_value and
        // fails, as does "A=B=", whose second character is not a pad slot.
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        for (std::size_t k = 0; k < 4; ++k) {
            // Pad slots must hold "=" and count as zero bits; every other slot must hold an
            // alphabet character.
            const bool pad_slot = last && k >= 4 - padding;
            v[k] = pad_slot ? (text[i + k] == '=' ? 0 : -1) : standard_value(text[i + k]);
            if (v[k] < 0) {
                return std::nullopt;
            }
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) |
                                (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        // "TQ==" yields one byte because its low 16 bits are zero, while "TR==" sets bit 12 and is
        // rejected below.
        const std::size_t produced = last ? 3 - padding : 3;
        // Bits that fall outside the produced bytes must be zero, or two texts would decode alike.
        if ((produced == 1 && (n & 0xFFFF) != 0) || (produced == 2 && (n & 0xFF) != 0)) {
            return std::nullopt;
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        if (produced >= 2) {
            out += static_cast<char>((n >> 8) & 0xFF);
        }
        if (produced == 3) {
            out += static_cast<char>(n & 0xFF);
        }
    }
    return out;
}

}  // namespace qv::base64
