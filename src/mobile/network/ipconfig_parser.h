#pragma once
// Adapter records from the English output of the Windows command `ipconfig /all`.
#include <chrono>
#include <string_view>
#include <vector>

#include "mobile/network/adapter.h"

namespace qv::platform {
class CommandRunner;
}

namespace qv::mobile_network {

inline constexpr std::chrono::seconds IPCONFIG_TIMEOUT{10};

// One record per adapter section, in the order of the output, without rejection reason and
// eligibility. Continuation lines (a second gateway or address printed without a label) are
// not read.
std::vector<Adapter> parse_ipconfig(std::string_view text);

// Runs `ipconfig /all` (exit code ignored, output decoded as UTF-8 with replacement) and parses
// it. Throws OsError when the command cannot start or takes longer than 10 s.
class IpconfigAdapterSource final : public AdapterSource {
public:
    explicit IpconfigAdapterSource(platform::CommandRunner& runner) : runner_(runner) {}
    std::vector<Adapter> read_adapters() override;

private:
    platform::CommandRunner& runner_;
};

}  // namespace qv::mobile_network
