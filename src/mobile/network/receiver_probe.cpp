/*
 * Tests the receiver in two libcurl steps, each with a fresh handle: a connect-only transfer to
 * the origin, then a GET of "/health" whose body is counted and dropped. The result starts as
 * CONNECTION_REFUSED. Each step overwrites the category only for the outcomes it recognizes, so a
 * failure that no branch names keeps the last category set.
 */
#include "mobile/network/receiver_probe.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "mobile/network/ipv4_address.h"

namespace qv::mobile_network {

namespace {

// A health body longer than this many bytes aborts the transfer, and the probe then reports
// RESPONSE_INVALID.
constexpr std::size_t HEALTH_BODY_LIMIT = 64 * 1024;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Global init runs once per process. A handle that libcurl cannot create comes back null, and the
// caller stops with its current category.
CurlHandle new_handle(const std::string& url, std::chrono::milliseconds timeout) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return curl;
    }
    const long milliseconds = static_cast<long>(timeout.count());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    // The receiver is on this machine's own LAN address: never through a proxy from the
    // environment.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // Timeouts then work without signals, as libcurl needs in a multi-threaded program. The same
    // value bounds both the connect and the whole transfer.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, milliseconds);
    return curl;
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void* user) {
    auto* received = static_cast<std::size_t*>(user);
    *received += size * count;
    // Returning fewer bytes than offered makes libcurl abort with a write error, so the chunk that
    // takes the total past 65,536 bytes fails the GET.
    return *received > HEALTH_BODY_LIMIT ? 0 : size * count;
}

}  // namespace

LocalTestResult test_receiver_locally(const std::string& ip, int port, std::chrono::milliseconds timeout) {
    LocalTestResult result;
    const std::optional<Ipv4> address = parse_ipv4(ip);
    if (!address || is_loopback(*address) || !is_private_lan_address(*address) || port < 1 || port > 65535) {
        result.category = std::string(LOCAL_TEST_RESPONSE_INVALID);
        return result;
    }
    const std::string origin = "http://" + ip + ":" + std::to_string(port);

    CurlHandle connect = new_handle(origin + "/", timeout);
    if (!connect) {
        return result;
    }
    curl_easy_setopt(connect.get(), CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode connected = curl_easy_perform(connect.get());
    // The connect-only handle is freed before the GET, which opens its own connection.
    connect.reset();
    if (connected == CURLE_OPERATION_TIMEDOUT) {
        result.category = std::string(LOCAL_TEST_TCP_TIMEOUT);
        return result;
    }
    // Any other connect failure keeps the default CONNECTION_REFUSED.
    if (connected != CURLE_OK) {
        return result;
    }
    result.tcp = true;

    CurlHandle health = new_handle(origin + "/health", timeout);
    // From here on the TCP test has passed, so failures of the GET default to RESPONSE_INVALID.
    result.category = std::string(LOCAL_TEST_RESPONSE_INVALID);
    if (!health) {
        return result;
    }
    std::size_t received = 0;
    curl_easy_setopt(health.get(), CURLOPT_WRITEFUNCTION, &discard_body);
    curl_easy_setopt(health.get(), CURLOPT_WRITEDATA, &received);
    const CURLcode answered = curl_easy_perform(health.get());
    if (answered == CURLE_OPERATION_TIMEDOUT) {
        // Only a wait for the answer is a time-out of the receiver; a request that could not even
        // be sent in time is an invalid exchange once the connection test has passed.
        long request_size = 0;
        curl_easy_getinfo(health.get(), CURLINFO_REQUEST_SIZE, &request_size);
        if (request_size > 0) {
            result.category = std::string(LOCAL_TEST_TCP_TIMEOUT);
        }
        return result;
    }
    long status = 0;
    curl_easy_getinfo(health.get(), CURLINFO_RESPONSE_CODE, &status);
    // A 404, or a 200 whose body passed the limit, stays RESPONSE_INVALID.
    if (answered == CURLE_OK && status == 200) {
        result.health = true;
        result.category = std::string(LOCAL_TEST_READY);
    }
    return result;
}

}  // namespace qv::mobile_network
