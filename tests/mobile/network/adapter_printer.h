/*
 * Prints an adapter as one braced line, so failed comparisons of adapter lists in the tests show
 * every field, including the connection state, the rejection reason and eligibility.
 */
#pragma once
// Readable adapter records in test failures.
#include <ostream>

#include "mobile/network/adapter.h"

namespace qv::mobile_network {

inline void PrintTo(const Adapter& a, std::ostream* out) {
    *out << "{" << a.name << " | " << a.description << " | ip=" << a.ip << " | gw=" << a.gateway
         << (a.connected ? " | connected" : " | disconnected") << " | reason=" << a.rejection_reason
         << (a.eligible ? " | eligible}" : "}");
}

}  // namespace qv::mobile_network
