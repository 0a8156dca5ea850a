#pragma once
// The bytes of one answer of the bridge on a connection that closes after it.
#include <string>
#include <string_view>

#include "bridge/bridge_reply.h"

namespace qv::bridge {

// Sent before the body of a request that asked for it with "Expect: 100-continue".
inline constexpr std::string_view CONTINUE_RESPONSE = "HTTP/1.1 100 Continue\r\n\r\n";

// Status line, Content-Type (when the reply has one), Content-Length (except for 204), the
// reply's own headers, "Connection: close", then the body unless `head_only` (HEAD: the headers
// describe the body that GET would send). A header whose name or value holds a line break is
// left out rather than allowed to start another header.
std::string render_response(const Reply& reply, bool head_only);

}  // namespace qv::bridge
