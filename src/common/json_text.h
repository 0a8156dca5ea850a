#pragma once
// Text from outside about to be read as JSON. The JSON library stops reading at the first NUL
// byte, so "{...}\0anything" would be taken for the object in front of it; text holding a NUL is
// not JSON and every reader of outside JSON refuses it as it refuses any malformed text.
#include <string_view>

namespace qv::json_text {

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace qv::json_text
