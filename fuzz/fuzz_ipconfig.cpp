// The reader of `ipconfig /all` output: any text, no crash, one record per adapter section with
// fields that stay on their line: no line break in any, no "(Preferred)" suffix on an address, no
// zone suffix on a gateway.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mobile/network/ipconfig_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& adapter : qv::mobile_network::parse_ipconfig(text)) {
        for (const std::string* field : {&adapter.name, &adapter.description, &adapter.ip, &adapter.gateway}) {
            qv::fuzz::require(field->find_first_of("\r\n") == std::string::npos, "a field runs over its line");
        }
        qv::fuzz::require(adapter.ip.find('(') == std::string::npos, "an address keeps its suffix");
        qv::fuzz::require(adapter.gateway.find('%') == std::string::npos, "a gateway keeps its zone");
    }
    return 0;
}
