// The proxy rules: the environment as libcurl reads it, and Windows' proxy and bypass lists.
#include "updates/system_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qv::updates::proxy_rules {
namespace {

TEST(SystemProxy, EnvironmentAsLibcurlReadsIt) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> variables;
        const char* host;
        const char* proxy;
    };
    const std::vector<Case> cases = {
        {"none", {}, "api.example", ""},
        {"https_proxy", {{"https_proxy", "http://p:3128"}}, "api.example", "http://p:3128"},
        {"lower case first", {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}}, "api.example", "a:1"},
        {"upper case", {{"HTTPS_PROXY", "b:2"}}, "api.example", "b:2"},
        {"all_proxy", {{"all_proxy", "c:3"}}, "api.example", "c:3"},
        {"http_proxy is not for https", {{"http_proxy", "d:4"}}, "api.example", ""},
        {"no_proxy host", {{"https_proxy", "a:1"}, {"no_proxy", "localhost, api.example"}}, "api.example", ""},
        {"no_proxy domain", {{"https_proxy", "a:1"}, {"NO_PROXY", ".example"}}, "api.example", ""},
        {"no_proxy suffix is not a domain", {{"https_proxy", "a:1"}, {"no_proxy", "ample"}}, "api.example",
         "a:1"},
        {"no_proxy star", {{"https_proxy", "a:1"}, {"no_proxy", "*"}}, "api.example", ""},
    };
    for (const auto& c : cases) {
        const auto variable = [&c](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            return found != c.variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
        };
        EXPECT_EQ(from_environment(c.host, variable), c.proxy) << c.label;
    }
}

TEST(SystemProxy, WindowsListsAndBypass) {
    EXPECT_EQ(from_proxy_list("proxy.office:8080"), "proxy.office:8080");
    EXPECT_EQ(from_proxy_list("http=a:80;https=b:443;ftp=c:21"), "b:443");
    EXPECT_EQ(from_proxy_list("http=a:80 plain:3128"), "plain:3128");
    EXPECT_EQ(from_proxy_list("http=a:80"), "");
    EXPECT_TRUE(bypassed("intranet", "<local>"));
    EXPECT_FALSE(bypassed("api.example", "<local>"));
    EXPECT_TRUE(bypassed("API.updates.example", "*.updates.example;10.*"));
    EXPECT_TRUE(bypassed("10.1.2.3", "*.updates.example; 10.*"));
    EXPECT_FALSE(bypassed("api.example", "*.updates.example"));
}

TEST(SystemProxy, TheUserSeesHostAndPortOnly) {
    EXPECT_EQ(proxy_display_name("http://user:secret@proxy.office:8080/"), "proxy.office:8080");
    EXPECT_EQ(proxy_display_name("proxy.office:8080"), "proxy.office:8080");
}

}  // namespace
}  // namespace qv::updates::proxy_rules

namespace qv::updates {
namespace {

TEST(SystemProxy, TransfersAndMessagesUseTheEnvironmentHere) {
    ::setenv("https_proxy", "http://user:pw@127.0.0.1:9", 1);
    EXPECT_EQ(proxy_note_for("https://api.updates.example/api/v1"),
              " The request went through the proxy server 127.0.0.1:9.");
    ::unsetenv("https_proxy");
    EXPECT_EQ(proxy_note_for("https://api.updates.example/api/v1"), "");
}

}  // namespace
}  // namespace qv::updates
