#include "mobile/network/ipconfig_parser.h"

#include <optional>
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

// The adapter name of a section header such as "Wireless LAN adapter Wi-Fi:" (a label free of
// colons, " adapter " in any case, the name, a final colon), taking the last " adapter " that
// still leaves a name; nothing for any other line. Written out rather than as a regular
// expression so that a long line costs linear time and no recursion.
std::optional<std::string> header_name(const std::string& line) {
    static constexpr std::string_view MARK = " adapter ";
    if (line.empty() || line.back() != ':') {
        return std::nullopt;
    }
    const std::string lower = ascii_lower(line);
    const std::size_t first_colon = line.find(':');
    std::optional<std::size_t> chosen;
    for (std::size_t at = lower.find(MARK, 1); at != std::string::npos; at = lower.find(MARK, at + 1)) {
        if (at + MARK.size() > first_colon || at + MARK.size() >= line.size() - 1) {
            break;
        }
        chosen = at;
    }
    if (!chosen) {
        return std::nullopt;
    }
    const std::size_t start = *chosen + MARK.size();
    return trim_white_space(std::string_view(line).substr(start, line.size() - 1 - start));
}

}  // namespace

std::vector<Adapter> parse_ipconfig(std::string_view raw_text) {
    // The text must be valid UTF-8 for the trimming below; command output is decoded already.
    const std::string text = is_valid_utf8(raw_text) ? std::string(raw_text) : decode_utf8_lossy(raw_text);
    std::vector<Adapter> adapters;
    for (const std::string_view raw_line : split_lines(text)) {
        const std::string line = trim_trailing_white_space(raw_line);
        if (std::optional<std::string> name = header_name(line)) {
            Adapter adapter;
            adapter.name = std::move(*name);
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
