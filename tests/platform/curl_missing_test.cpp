// libcurl is loaded on the first call. Run with a library of its name that lacks its functions
// found first (LD_LIBRARY_PATH, set by the test's registration): every function fails the way
// libcurl reports a failure of its own, which the callers handle, and nothing crashes.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/diagnostics.h"

TEST(CurlOnDemand, WithoutAUsableLibraryEveryCallFailsAsLibcurlReportsFailures) {
    const char* search = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(search, nullptr);
    ASSERT_NE(std::string(search).find("fake_curl"), std::string::npos);

    EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_version_info(CURLVERSION_NOW), nullptr);
    EXPECT_EQ(curl_easy_init(), nullptr);
    EXPECT_EQ(curl_easy_perform(nullptr), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_setopt(nullptr, CURLOPT_URL, "https://example.invalid/"), CURLE_FAILED_INIT);
    long status = 0;
    EXPECT_EQ(curl_easy_getinfo(nullptr, CURLINFO_RESPONSE_CODE, &status), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_multi_init(), nullptr);
    EXPECT_EQ(curl_url(), nullptr);
    EXPECT_EQ(curl_slist_append(nullptr, "Accept: */*"), nullptr);
    EXPECT_EQ(curl_getdate("Sun, 06 Nov 1994 08:49:37 GMT", nullptr), -1);
    curl_easy_cleanup(nullptr);
    curl_slist_free_all(nullptr);
    curl_url_cleanup(nullptr);

    // The support package says so instead of reading a version that is not there.
    EXPECT_EQ(qv::diagnostics::dependency_versions({"libcurl"})["libcurl"], "unavailable");
}
