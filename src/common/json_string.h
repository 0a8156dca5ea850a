#pragma once
// JSON string literals written byte for byte the way their readers expect them: peers that
// compare or sign the bytes, and earlier versions that read our files. Every form escapes the
// quotation mark, the backslash and the C0 controls (\b \f \n \r \t in their short forms, the
// others as \u00XX with lowercase hex); the forms differ only in what else they escape.
#include <string>
#include <string_view>

namespace qv::json_string {

enum class Escapes {
    // Everything else kept as it is, byte for byte (the phone's canonical text).
    ControlsOnly,
    // Every non-ASCII character as \uXXXX, a surrogate pair beyond U+FFFF; U+007F kept (the
    // pairing payload).
    NonAscii,
    // As NonAscii, and U+007F as \u007f: printable ASCII only (the network settings file).
    NonAsciiAndDelete,
};

// Appends `text` (UTF-8) as a quoted JSON string. Under the NonAscii forms each broken UTF-8
// sequence is written as \ufffd.
void append_quoted(std::string& out, std::string_view text, Escapes escapes);

// The quoted string alone.
std::string quoted(std::string_view text, Escapes escapes);

}  // namespace qv::json_string
