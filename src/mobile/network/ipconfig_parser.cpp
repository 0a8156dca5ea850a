#include "mobile/network/ipconfig_parser.h"

#include <regex>
#include <string>

#include "common/errors.h"
#include "mobile/network/network_text.h"
#include "platform/command_runner.h"

namespace qv::mobile_network {

namespace {

std::string value_of(const std::string& line) {
    const auto colon = line.find(':');
    return colon == std::string::npos ? std::string()
                                      : trim_white_space(std::string_view(line).substr(colon + 1));
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::vector<Adapter> parse_ipconfig(std::string_view raw_text) {
    // The text must be valid UTF-8 for the trimming below; command output is decoded already.
    const std::string text = is_valid_utf8(raw_text) ? std::string(raw_text) : decode_utf8_lossy(raw_text);
    static const std::regex header(R"(^\s*[^:]+ adapter (.+):\s*$)",
                                   std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    std::vector<Adapter> adapters;
    for (const std::string_view raw_line : split_lines(text)) {
        const std::string line = trim_trailing_white_space(raw_line);
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            Adapter adapter;
            adapter.name = trim_white_space(match.str(1));
            adapters.push_back(std::move(adapter));
            continue;
        }
        if (adapters.empty()) {
            continue;
        }
        Adapter& current = adapters.back();
        if (contains(line, "Media State") && contains(ascii_lower(line), "disconnected")) {
            current.connected = false;
        }
        if (contains(line, "Description")) {
            current.description = value_of(line);
        } else if (contains(line, "IPv4 Address")) {
            const std::string value = value_of(line);
            current.ip = trim_white_space(std::string_view(value).substr(0, value.find('(')));
        } else if (contains(line, "Default Gateway")) {
            const std::string value = value_of(line);
            if (!value.empty()) {
                current.gateway = trim_white_space(std::string_view(value).substr(0, value.find('%')));
            }
        }
    }
    return adapters;
}

std::vector<Adapter> IpconfigAdapterSource::read_adapters() {
    const platform::CommandResult result = runner_.run("ipconfig", {"/all"}, IPCONFIG_TIMEOUT);
    if (!result.started) {
        throw OsError("The network adapters could not be listed: ipconfig could not be started.");
    }
    if (result.timed_out) {
        throw OsError("The network adapters could not be listed: ipconfig did not finish in time.");
    }
    return parse_ipconfig(decode_utf8_lossy(result.output));
}

}  // namespace qv::mobile_network
