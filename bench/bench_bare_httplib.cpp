// A second floor for "/addin-version": the same answer body served by a bare cpp-httplib handler
// (a thread per connection, no rules, no database), the kind of server the bridge replaced.
//
//   bench_bare_httplib PORT ANSWER_BODY_FILE
// As the bridge answers: one request per connection, no Nagle delay on the answer.
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    httplib::Server server;
    server.set_keep_alive_max_count(1);
    server.Post("/addin-version", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    return server.listen("127.0.0.1", std::atoi(argv[1])) ? 0 : 1;
}
