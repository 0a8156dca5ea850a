// The namespace fixture itself: each side sees only its own interfaces and addresses, the two
// sides reach each other over the veth pair, the host cannot use their addresses, and nothing is
// left behind.
#include "support/net_namespace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace qv::testing {
namespace {

// Interface name -> IPv4 addresses, as the calling thread's namespace shows them.
std::map<std::string, std::set<std::string>> ipv4_interfaces() {
    std::map<std::string, std::set<std::string>> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        throw std::runtime_error("getifaddrs failed");
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // operator[] adds the interface name before the family check, so an interface with no IPv4
        // address still appears with an empty set, and the tests compare whole maps.
        auto& addresses = found[entry->ifa_name];
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            // INET_ADDRSTRLEN holds the longest dotted quad plus its terminator.
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
            addresses.insert(text);
        }
    }
    ::freeifaddrs(list);
    return found;
}

// Interfaces that carry a default route in /proc's routing table of this thread's namespace
// ("/proc/self" would name the process's, not the thread's).
std::set<std::string> default_route_interfaces() {
    // If the file cannot be opened, both getline calls fail and the result is an empty set.
    std::ifstream routes("/proc/thread-self/net/route");
    std::set<std::string> found;
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string interface, destination;
        // Only the first two whitespace-separated columns are read: the interface name and the hex
        // destination.
        fields >> interface >> destination;
        // A destination that reads 00000000 counts as a default route; the gateway and mask
        // columns are not consulted.
        if (destination == "00000000") {
            found.insert(interface);
        }
    }
    return found;
}

// The port is given in host order and converted here; port 0 lets bind choose a free one.
sockaddr_in ipv4_endpoint(const char* address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &endpoint.sin_addr);
    return endpoint;
}

class NetNamespaceFixtureTest : public NetNamespaceTest {};

TEST_F(NetNamespaceFixtureTest, EachSideSeesOnlyItsOwnLinkAndAddress) {
    using Map = std::map<std::string, std::set<std::string>>;
    // run_in hands back whatever the callable returns, so each side's map reaches the test thread
    // for comparison.
    const Map desktop = pair().run_in(NetSide::desktop, ipv4_interfaces);
    const Map phone = pair().run_in(NetSide::phone, ipv4_interfaces);
    // The maps must match exactly, so one extra interface or address on either side fails the
    // test.
    EXPECT_EQ(desktop, (Map{{"lo", {"127.0.0.1"}}, {"qvdesk0", {"192.168.50.2"}}}));
    EXPECT_EQ(phone, (Map{{"lo", {"127.0.0.1"}}, {"qvphone0", {"192.168.50.3"}}}));

    EXPECT_EQ(pair().run_in(NetSide::desktop, default_route_interfaces), std::set<std::string>{"qvdesk0"});
    EXPECT_TRUE(pair().run_in(NetSide::phone, default_route_interfaces).empty());
}

TEST_F(NetNamespaceFixtureTest, PhoneReachesDesktopAcrossThePairButTheHostCannotBindIt) {
    // The listener is made inside the desktop namespace; the thread that accepts can be any.
    const int listener = pair().run_in(NetSide::desktop, [] {
        // A socket keeps the namespace it was created in, so this descriptor still listens on the
        // desktop side after it is returned to the test thread.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in endpoint = ipv4_endpoint(NetNamespacePair::DESKTOP_ADDRESS, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
            ::listen(fd, 4) != 0) {
            throw std::runtime_error("bind in the desktop namespace failed");
        }
        return fd;
    });
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Reads back the port the kernel picked for port 0, so the phone side knows where to connect.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    const uint16_t port = ntohs(bound.sin_port);

    std::string peer_address;
    std::string received;
    // accept blocks, so it runs on its own thread; peer_address and received are written only here
    // and read only after join.
    std::thread server([&] {
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        const int connection = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length);
        if (connection < 0) {
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        peer_address = text;
        char buffer[16] = {};
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        // A failed or empty read stores an empty string instead of handing a negative length to
        // assign.
        received.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        ::close(connection);
    });

    // The connecting socket is created in the phone namespace, so its source address is the
    // phone's.
    const bool sent = pair().run_in(NetSide::phone, [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in endpoint = ipv4_endpoint(NetNamespacePair::DESKTOP_ADDRESS, port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) == 0 &&
                        ::write(fd, "ping", 4) == 4;
        ::close(fd);
        return ok;
    });
    server.join();
    ::close(listener);
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, "ping");
    // The peer address shows that the connection came from the phone's address across the pair.
    EXPECT_EQ(peer_address, NetNamespacePair::PHONE_ADDRESS);

    // The addresses exist only inside the pair: the host namespace cannot bind them.
    const int host_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endpoint = ipv4_endpoint(NetNamespacePair::DESKTOP_ADDRESS, 0);
    // bind fails with EADDRNOTAVAIL when no interface in the calling namespace holds the address.
    EXPECT_NE(::bind(host_socket, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint), 0);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
    ::close(host_socket);
}

TEST_F(NetNamespaceFixtureTest, CommandsAndThreadsRunInsideTheChosenNamespace) {
    // exec_in runs an external command in the phone namespace and returns its exit code and
    // output; the output is attached to each failure message.
    const ExecResult shown = pair().exec_in(NetSide::phone, {"ip", "-4", "-o", "address", "show"});
    EXPECT_EQ(shown.exit_code, 0) << shown.output;
    EXPECT_NE(shown.output.find("192.168.50.3/24"), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find("192.168.50.2"), std::string::npos) << shown.output;

    std::map<std::string, std::set<std::string>> seen;
    // start_thread_in returns a thread already running in the desktop namespace; seen is read only
    // after join.
    std::thread worker = pair().start_thread_in(NetSide::desktop, [&seen] { seen = ipv4_interfaces(); });
    worker.join();
    EXPECT_EQ(seen.count("qvdesk0"), 1u);
    EXPECT_EQ(seen.count("qvphone0"), 0u);

    // An exception thrown inside run_in reaches the caller with its own type.
    EXPECT_THROW(pair().run_in(NetSide::desktop, []() -> int { throw std::logic_error("inside"); }),
                 std::logic_error);
}

// This uses a plain TEST so that the pair lives only inside the try block and its destructor runs
// at that block's end.
TEST(NetNamespacePairTest, RemovesBothNamespacesOnDestruction) {
    std::string desktop_path;
    std::string phone_path;
    try {
        NetNamespacePair pair;
        // The paths are copied out so they can still be checked after the pair is gone.
        desktop_path = pair.path(NetSide::desktop);
        phone_path = pair.path(NetSide::phone);
        ASSERT_TRUE(std::filesystem::exists(desktop_path));
        ASSERT_TRUE(std::filesystem::exists(phone_path));
    } catch (const NetNamespaceError& e) {
        FAIL() << "Could not set up the test's network namespaces: " << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(desktop_path));
    EXPECT_FALSE(std::filesystem::exists(phone_path));
}

}  // namespace
}  // namespace qv::testing
