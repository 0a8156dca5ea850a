#pragma once
// The kernel's adapters of the calling thread's namespace with the test pair's desktop veth shown
// as a wired Ethernet adapter, the way a real card is described, so that the adapter selection
// picks the desktop side's address (192.168.50.2). Use it inside the desktop namespace.
#include <vector>

#include "mobile/network/system_adapter_source.h"
#include "support/net_namespace.h"

namespace qv::testing {

class DesktopVethAsEthernetSource final : public mobile_network::AdapterSource {
public:
    std::vector<mobile_network::Adapter> read_adapters() override {
        std::vector<mobile_network::Adapter> adapters =
            mobile_network::NetlinkAdapterSource().read_adapters();
        for (mobile_network::Adapter& adapter : adapters) {
            if (adapter.name == NetNamespacePair::DESKTOP_INTERFACE) {
                adapter.name = "Ethernet";
                adapter.description = "Ethernet adapter";
            }
        }
        return adapters;
    }
};

}  // namespace qv::testing
