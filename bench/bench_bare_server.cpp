// The floor the bridge's listener is measured against: a bare HTTP/1.1 server on 127.0.0.1 that
// behaves like the bridge on the wire (one request per connection, "Connection: close", the
// answer of "/addin-version" byte for byte as given) but does nothing else: no parsing beyond the
// end of the head and the body length, no rules, no worker threads. One thread, poll(2).
//
//   bench_bare_server PORT ANSWER_FILE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Client {
    std::string in;
    std::size_t sent = 0;
    bool answering = false;
};

// Whether the head and a Content-Length body have arrived.
bool complete(const std::string& in) {
    const auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    const auto at = in.find("Content-Length:");
    if (at != std::string::npos && at < end) {
        length = std::strtoul(in.c_str() + at + 15, nullptr, 10);
    }
    return in.size() >= end + 4 + length;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_bare_server PORT ANSWER_FILE\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::ifstream file(argv[2], std::ios::binary);
    const std::string answer((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int yes = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 512) != 0) {
        std::perror("listen");
        return 1;
    }
    std::unordered_map<int, Client> clients;
    char buffer[16 * 1024];
    while (true) {
        std::vector<pollfd> entries{{listening, POLLIN, 0}};
        for (const auto& [fd, client] : clients) {
            entries.push_back({fd, static_cast<short>(client.answering ? POLLOUT : POLLIN), 0});
        }
        ::poll(entries.data(), entries.size(), 1000);
        if (entries[0].revents != 0) {
            for (int fd; (fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                clients.emplace(fd, Client{});
            }
        }
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].revents == 0) {
                continue;
            }
            const int fd = entries[i].fd;
            Client& client = clients.at(fd);
            bool done = false;
            if (!client.answering) {
                const auto got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    done = true;
                } else {
                    client.in.append(buffer, static_cast<std::size_t>(got));
                    client.answering = complete(client.in);
                }
            }
            if (client.answering && !done) {
                const auto put = ::send(fd, answer.data() + client.sent, answer.size() - client.sent, 0);
                if (put > 0) {
                    client.sent += static_cast<std::size_t>(put);
                }
                done = put < 0 || client.sent == answer.size();
            }
            if (done) {
                ::shutdown(fd, SHUT_WR);
                ::close(fd);
                clients.erase(fd);
            }
        }
    }
}
