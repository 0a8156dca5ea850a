/*
 * Builds the platform's adapter source: on Windows, the parsed ipconfig output fetched through the
 * given runner; elsewhere, a reader that asks the kernel over one rtnetlink socket. The reader
 * runs four dumps in order: links, IPv4 addresses, then IPv4 and IPv6 default routes. Each dump
 * merges into a map of Link records keyed by interface index. Links must come first, because the
 * later dumps only fill entries that already exist. The records then become Adapter values,
 * described from link type, link kind and, when it matches this thread's namespace, sysfs.
 */
#include "mobile/network/system_adapter_source.h"

#include "mobile/network/ipconfig_parser.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "common/errors.h"
#endif

namespace qv::mobile_network {

#ifdef _WIN32

std::unique_ptr<AdapterSource> make_system_adapter_source(platform::CommandRunner& runner) {
    return std::make_unique<IpconfigAdapterSource>(runner);
}

#else

// The runner is unused here; the kernel is asked directly.
std::unique_ptr<AdapterSource> make_system_adapter_source(platform::CommandRunner&) {
    return std::make_unique<NetlinkAdapterSource>();
}

// The rtnetlink access macros of the kernel headers are written with C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// Collects what the separate dumps report about one interface; an empty string means that dump
// gave nothing for it.
struct Link {
    std::string name;
    unsigned short type = 0;
    unsigned flags = 0;
    std::string kind;  // IFLA_INFO_KIND of links created in software
    std::string ipv4;
    std::string gateway4;
    std::string gateway6;
};

// Owns one rtnetlink socket for all four dumps. Copying is deleted, so the descriptor is closed
// exactly once, by the destructor.
class NetlinkSocket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of child processes. A socket that cannot be opened
    // throws OsError before any dump.
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (fd_ < 0) {
            throw OsError("The network adapters could not be listed.");
        }
    }
    ~NetlinkSocket() { ::close(fd_); }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends a dump request and hands every answer message to `each` until the dump ends.
    void dump(unsigned short type, unsigned char family, const std::function<void(const nlmsghdr&)>& each) {
        struct {
            nlmsghdr header;
            rtgenmsg body;
        } request{};
        // The length covers the aligned header plus the one-byte family body. NLM_F_DUMP asks for
        // every object of the type rather than one.
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // Each dump gets a new sequence number, and the reply loop skips messages that carry any
        // other number, such as leftovers of an earlier dump.
        request.header.nlmsg_seq = ++sequence_;
        request.body.rtgen_family = family;
        // A zeroed sockaddr_nl has port id 0, which addresses the kernel.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel) < 0) {
            throw OsError("The network adapters could not be listed.");
        }
        // One recv may return several messages, so the outer loop keeps receiving until NLMSG_DONE
        // arrives for this sequence.
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t length = ::recv(fd_, buffer.data(), buffer.size(), 0);
            // A signal interrupting the wait retries the receive. A closed socket or any other
            // error ends the listing with OsError.
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length <= 0) {
                throw OsError("The network adapters could not be listed.");
            }
            auto remaining = static_cast<unsigned>(length);
            // NLMSG_OK checks that a whole message fits in what is left, and NLMSG_NEXT moves past
            // it while shrinking remaining.
            for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
                 NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
                if (message->nlmsg_seq != sequence_) {
                    continue;
                }
                if (message->nlmsg_type == NLMSG_DONE) {
                    return;
                }
                // A kernel error reply fails the whole listing rather than returning a partial
                // adapter list.
                if (message->nlmsg_type == NLMSG_ERROR) {
                    throw OsError("The network adapters could not be listed.");
                }
                each(*message);
            }
        }
    }

private:
    int fd_;
    unsigned sequence_ = 0;
};

// Attributes of one message, by type (the last of a repeated type wins).
std::map<unsigned short, const rtattr*> attributes(const rtattr* first, int length) {
    // The stored pointers point into the receive buffer, so each map is used only inside the
    // callback that built it. NLA_TYPE_MASK strips the flag bits that can be set in the type
    // field.
    std::map<unsigned short, const rtattr*> found;
    for (const rtattr* attribute = first; RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        found[attribute->rta_type & NLA_TYPE_MASK] = attribute;
    }
    return found;
}

std::string address_text(int family, const void* data) {
    char text[INET6_ADDRSTRLEN] = {};
    return ::inet_ntop(family, data, text, sizeof text) ? std::string(text) : std::string();
}

void read_links(NetlinkSocket& netlink, std::map<int, Link>& links) {
    netlink.dump(RTM_GETLINK, AF_UNSPEC, [&links](const nlmsghdr& message) {
        // Only RTM_NEWLINK messages describe links; the entry is created or updated under the
        // link's interface index.
        if (message.nlmsg_type != RTM_NEWLINK) {
            return;
        }
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        const auto found = attributes(IFLA_RTA(info), static_cast<int>(IFLA_PAYLOAD(&message)));
        Link& link = links[info->ifi_index];
        link.type = info->ifi_type;
        link.flags = info->ifi_flags;
        if (const auto name = found.find(IFLA_IFNAME); name != found.end()) {
            link.name = static_cast<const char*>(RTA_DATA(name->second));
        }
        // IFLA_LINKINFO is a nested attribute list. Its IFLA_INFO_KIND, such as "veth" or
        // "bridge", makes description_of call the link virtual.
        if (const auto linkinfo = found.find(IFLA_LINKINFO); linkinfo != found.end()) {
            const auto nested = attributes(static_cast<const rtattr*>(RTA_DATA(linkinfo->second)),
                                           static_cast<int>(RTA_PAYLOAD(linkinfo->second)));
            if (const auto kind = nested.find(IFLA_INFO_KIND); kind != nested.end()) {
                link.kind = static_cast<const char*>(RTA_DATA(kind->second));
            }
        }
    });
}

void read_addresses(NetlinkSocket& netlink, std::map<int, Link>& links) {
    netlink.dump(RTM_GETADDR, AF_INET, [&links](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWADDR) {
            return;
        }
        const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
        const auto found = attributes(IFA_RTA(info), static_cast<int>(IFA_PAYLOAD(&message)));
        // IFA_FLAGS carries the full 32-bit flags when present; the 8-bit ifa_flags field cannot
        // hold the higher ones.
        unsigned flags = info->ifa_flags;
        if (const auto extended = found.find(IFA_FLAGS); extended != found.end()) {
            std::memcpy(&flags, RTA_DATA(extended->second), sizeof flags);
        }
        const auto link = links.find(static_cast<int>(info->ifa_index));
        // Skips secondary addresses, addresses of links the link dump did not report, and any
        // address after a link's first. As a result, the first primary IPv4 address in dump order
        // wins.
        if (info->ifa_family != AF_INET || (flags & IFA_F_SECONDARY) || link == links.end() ||
            !link->second.ipv4.empty()) {
            return;
        }
        // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer on point-to-point links.
        auto address = found.find(IFA_LOCAL);
        if (address == found.end()) {
            address = found.find(IFA_ADDRESS);
        }
        if (address != found.end()) {
            link->second.ipv4 = address_text(AF_INET, RTA_DATA(address->second));
        }
    });
}

void read_default_gateways(NetlinkSocket& netlink, unsigned char family, std::map<int, Link>& links) {
    netlink.dump(RTM_GETROUTE, family, [&links, family](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWROUTE) {
            return;
        }
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
        const auto found = attributes(RTM_RTA(route), static_cast<int>(RTM_PAYLOAD(&message)));
        // RTA_TABLE holds the full table id when present; rtm_table is only eight bits wide.
        unsigned table = route->rtm_table;
        if (const auto extended = found.find(RTA_TABLE); extended != found.end()) {
            std::memcpy(&table, RTA_DATA(extended->second), sizeof table);
        }
        // A default route has prefix length 0. Only unicast ones in the main table of the
        // requested family count, so blackhole routes and other tables are ignored.
        if (route->rtm_family != family || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
            table != RT_TABLE_MAIN) {
            return;
        }
        // The first gateway found for a link and family is kept; a later default route cannot
        // replace it.
        const auto note = [&links, family](int index, const rtattr* gateway) {
            const auto link = links.find(index);
            if (link == links.end()) {
                return;
            }
            std::string& target = family == AF_INET ? link->second.gateway4 : link->second.gateway6;
            if (target.empty()) {
                target = address_text(family, RTA_DATA(gateway));
            }
        };
        const auto gateway = found.find(RTA_GATEWAY);
        const auto device = found.find(RTA_OIF);
        if (gateway != found.end() && device != found.end()) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(device->second), sizeof index);
            note(index, gateway->second);
        }
        // A multipath route lists next hops, each with its own interface index and attributes
        // after the rtnexthop header. remaining shrinks by each hop's aligned length.
        if (const auto multipath = found.find(RTA_MULTIPATH); multipath != found.end()) {
            auto remaining = static_cast<int>(RTA_PAYLOAD(multipath->second));
            for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath->second));
                 RTNH_OK(hop, remaining); remaining -= NLMSG_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                const auto hop_attributes =
                    attributes(RTNH_DATA(hop), hop->rtnh_len - static_cast<int>(sizeof *hop));
                if (const auto hop_gateway = hop_attributes.find(RTA_GATEWAY);
                    hop_gateway != hop_attributes.end()) {
                    note(hop->rtnh_ifindex, hop_gateway->second);
                }
            }
        }
    });
}

std::string namespace_identity(const char* path) {
    // The device and inode numbers of a namespace file identify the namespace; a failed stat gives
    // an empty string.
    struct stat info {};
    return ::stat(path, &info) == 0 ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                                    : std::string();
}

// /sys/class/net shows the links of the namespace sysfs was mounted for, which is this process's
// own: consult it only when the calling thread has not moved to another network namespace.
bool sysfs_describes_this_thread() {
    const std::string thread = namespace_identity("/proc/thread-self/ns/net");
    // An empty identity counts as a mismatch, so sysfs is skipped when the namespace files cannot
    // be read.
    return !thread.empty() && thread == namespace_identity("/proc/self/ns/net");
}

std::string description_of(const Link& link, bool use_sysfs) {
    // The checks run from most to least specific: loopback type, a software link kind, any
    // non-Ethernet hardware type, then sysfs, and only then plain Ethernet.
    if (link.type == ARPHRD_LOOPBACK) {
        return "Software Loopback Interface";
    }
    if (!link.kind.empty()) {
        return "Virtual network link (" + link.kind + ")";
    }
    if (link.type != ARPHRD_ETHER) {
        return "Tunnel or point-to-point link";
    }
    if (use_sysfs) {
        // Drivers that make software links without a link kind still register them as virtual
        // devices (VMware's vmnet, VirtualBox's vboxnet).
        std::error_code ec;
        const std::filesystem::path device = std::filesystem::path("/sys/class/net") / link.name;
        // The error_code forms never throw, so a link whose sysfs entry is missing simply falls
        // through to the next check.
        const std::string real = std::filesystem::canonical(device, ec).string();
        // canonical follows the /sys/class/net symlink to the device's real path; software devices
        // live under /sys/devices/virtual/.
        if (!ec && real.rfind("/sys/devices/virtual/", 0) == 0) {
            return "Virtual network link";
        }
        // A wireless or phy80211 entry in the link's sysfs directory marks a Wi-Fi interface.
        if (std::filesystem::exists(device / "wireless", ec) ||
            std::filesystem::exists(device / "phy80211", ec)) {
            return "Wireless LAN adapter";
        }
    }
    return "Ethernet adapter";
}

}  // namespace

#pragma GCC diagnostic pop

std::vector<Adapter> NetlinkAdapterSource::read_adapters() {
    // The socket lives for the whole call and is closed when read_adapters returns or throws.
    NetlinkSocket netlink;
    std::map<int, Link> links;
    read_links(netlink, links);
    read_addresses(netlink, links);
    read_default_gateways(netlink, AF_INET, links);
    read_default_gateways(netlink, AF_INET6, links);

    const bool use_sysfs = sysfs_describes_this_thread();
    std::vector<Adapter> adapters;
    // The map's ascending key order gives interface index order. Links without an IPv4 address are
    // still listed, with an empty ip.
    for (const auto& [index, link] : links) {
        Adapter adapter;
        adapter.name = link.name;
        adapter.description = description_of(link, use_sysfs);
        adapter.ip = link.ipv4;
        // An IPv4 gateway is preferred, but a link with only an IPv6 default route still reports a
        // gateway.
        adapter.gateway = link.gateway4.empty() ? link.gateway6 : link.gateway4;
        // IFF_RUNNING means the link has carrier, so an interface that is up with its cable
        // unplugged is not connected.
        adapter.connected = (link.flags & IFF_UP) && (link.flags & IFF_RUNNING);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

#endif

}  // namespace qv::mobile_network
