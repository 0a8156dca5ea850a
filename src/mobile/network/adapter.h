#pragma once
// One network adapter as the phone receiver's address selection sees it, whether it comes from
// `ipconfig /all` (Windows) or from the operating system directly (this system).
#include <string>
#include <vector>

namespace qv::mobile_network {

struct Adapter {
    std::string name;         // the adapter's name, e.g. "Wi-Fi" or "Ethernet 2"
    std::string description;  // empty when absent
    std::string ip;           // IPv4 address without a "(Preferred)"-style suffix; empty when absent
    std::string gateway;      // default gateway without a "%" zone suffix; empty when absent
    bool connected = true;
    std::string rejection_reason;  // empty when eligible; filled by the adapter rules
    bool eligible = false;

    bool operator==(const Adapter&) const = default;
};

// Where the adapters come from: `ipconfig /all` on Windows, the OS on this system, a fixed list
// in tests. Throws OsError when the adapters cannot be read.
class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    virtual std::vector<Adapter> read_adapters() = 0;
};

}  // namespace qv::mobile_network
