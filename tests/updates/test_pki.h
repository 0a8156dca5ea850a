#pragma once
// A throw-away certificate authority and a server certificate it signs, written as PEM files,
// so tests run a real HTTPS server that the client trusts only because it is told to.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

struct TestPki {
    std::filesystem::path ca_certificate;
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;
};

// Creates the files in `folder`: a CA ("Quorvane Test CA") and a server certificate for the
// given DNS names and 127.0.0.1, valid from an hour ago for thirty days.
TestPki create_test_pki(const std::filesystem::path& folder, const std::vector<std::string>& dns_names);

}  // namespace qv::testing
