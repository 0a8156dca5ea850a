#pragma once
// The adapters of the machine the application runs on. Windows: `ipconfig /all`, parsed. Other
// systems: read from the kernel over rtnetlink as the same adapter records, so the same rules
// apply: links that a driver creates in software (veth, bridges, tun/tap, VPNs, containers) are
// described as virtual and rejected as the virtual markers reject them.
#include <memory>

#include "mobile/network/adapter.h"

namespace qv::platform {
class CommandRunner;
}

namespace qv::mobile_network {

std::unique_ptr<AdapterSource> make_system_adapter_source(platform::CommandRunner& runner);

#ifndef _WIN32
// One record per link, in interface index order: name; a description saying what kind of link it
// is ("Ethernet adapter", "Wireless LAN adapter", "Software Loopback Interface", "Virtual network
// link (veth)", "Tunnel or point-to-point link"); its first primary IPv4 address; the gateway of
// its default route (IPv4, else IPv6); connected when the link is up and has carrier. Reads the
// network namespace of the calling thread. Throws OsError when the kernel cannot be asked.
class NetlinkAdapterSource final : public AdapterSource {
public:
    std::vector<Adapter> read_adapters() override;
};
#endif

}  // namespace qv::mobile_network
