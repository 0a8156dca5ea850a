/*
 * Works out which proxy an update request to a URL will use. On Windows it reads the current
 * user's WinHTTP settings, trying the automatic configuration first and falling back to the fixed
 * proxy and its bypass list; elsewhere it reads the https_proxy family of environment variables.
 * The parsing rules sit in proxy_rules, built on every platform, and all split their lists through
 * entries_of. proxy_note_for turns the result into the sentence added to failed-request messages,
 * showing only host and port.
 */
#include "updates/system_proxy.h"

#include <cstdlib>
#include <vector>

#include "updates/update_text.h"
#include "updates/update_url.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace qv::updates {

namespace {

// Splits at any one of the separator characters and trims each piece, dropping empty pieces: "a;;
// b" gives "a" and "b", and an empty list gives nothing. The views point into `list`, which must
// outlive them.
std::vector<std::string_view> entries_of(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of(separators, at);
        const std::string_view entry = update_text::trim(list.substr(at, end - at));
        if (!entry.empty()) {
            out.push_back(entry);
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return out;
}

// A glob with "*" only, ASCII letters compared without case.
bool glob_matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        // A star matches any run of characters, none included, so every suffix of the text down to
        // the empty one is tried against the rest of the pattern: "*.example.com" matches
        // "a.example.com" but not "example.com".
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_matches(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    // Any other pattern character must equal the text's first character, ignoring ASCII case;
    // running out of text fails the match.
    return !text.empty() && update_text::ascii_lower(pattern.substr(0, 1)) == update_text::ascii_lower(text.substr(0, 1)) &&
           glob_matches(pattern.substr(1), text.substr(1));
}

#ifdef _WIN32
std::string narrow(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return {};
    }
    // This first call only measures the result; with length -1 the count includes the terminator,
    // which the string's size leaves out.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    }
    return out;
}

std::wstring widen(std::string_view text) {
    // The length is passed explicitly here, so the count has no terminator and the string holds
    // exactly that many characters.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    }
    return out;
}

// Frees what WinHTTP allocated for the caller.
struct GlobalText {
    wchar_t* text = nullptr;
    ~GlobalText() {
        if (text != nullptr) {
            GlobalFree(text);
        }
    }
};

// The proxy the automatic configuration (a script address, or detection through DHCP and DNS)
// gives for `url`; nullopt when it gives none or cannot be run.
std::optional<std::string> automatic_proxy(std::string_view url, const std::string& script, bool detect) {
    // The session is opened without a proxy of its own only to run the automatic configuration,
    // and it is closed before the result is read.
    HINTERNET session = WinHttpOpen(L"Quorvane", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return std::nullopt;
    }
    WINHTTP_AUTOPROXY_OPTIONS options{};
    const std::wstring script_url = widen(script);
    if (!script.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script_url.c_str();
    }
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring target = widen(url);
    const BOOL found = WinHttpGetProxyForUrl(session, target.c_str(), &options, &info);
    // Taking ownership at once frees the returned strings on every return path below.
    GlobalText proxy{info.lpszProxy};
    GlobalText bypass{info.lpszProxyBypass};
    WinHttpCloseHandle(session);
    if (!found) {
        return std::nullopt;
    }
    // Found but naming no proxy means direct: an empty string rather than nullopt, so the caller
    // does not fall back to the fixed settings.
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        return std::string();
    }
    // A script may name several proxies to try in turn; the first is taken.
    const std::string named = narrow(proxy.text);
    const std::vector<std::string_view> proxies = entries_of(named, "; ");
    return proxies.empty() ? std::string() : std::string(proxies.front());
}

std::string windows_proxy_for(std::string_view url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) {
        return {};
    }
    GlobalText script{settings.lpszAutoConfigUrl};
    GlobalText proxy{settings.lpszProxy};
    GlobalText bypass{settings.lpszProxyBypass};
    // The automatic configuration runs when detection is on or a script address is set; both can
    // apply in one call.
    if (settings.fAutoDetect || script.text != nullptr) {
        if (const auto automatic = automatic_proxy(url, narrow(script.text), settings.fAutoDetect != FALSE)) {
            return *automatic;
        }
        // The automatic configuration cannot be run: the fixed settings, when any, still hold.
    }
    if (proxy.text == nullptr) {
        return {};
    }
    // The bypass list is checked against the URL's host before the proxy list is read, so a
    // bypassed host goes direct.
    const UrlParts parts = split_url(url);
    if (proxy_rules::bypassed(parts.host, narrow(bypass.text))) {
        return {};
    }
    return proxy_rules::from_proxy_list(narrow(proxy.text));
}
#endif

}  // namespace

namespace proxy_rules {

// Each name is looked up through `variable`, so tests can supply their own environment. A variable
// set to an empty value counts as unset.
std::string from_environment(std::string_view host,
                             const std::function<std::optional<std::string>(const char*)>& variable) {
    const auto first_of = [&variable](const char* lower, const char* upper) -> std::string {
        if (auto value = variable(lower); value && !value->empty()) {
            return *value;
        }
        if (auto value = variable(upper); value && !value->empty()) {
            return *value;
        }
        return {};
    };
    std::string proxy = first_of("https_proxy", "HTTPS_PROXY");
    if (proxy.empty()) {
        proxy = first_of("all_proxy", "ALL_PROXY");
    }
    if (proxy.empty()) {
        return {};
    }
    const std::string lower_host = update_text::ascii_lower(host);
    const std::string exceptions = first_of("no_proxy", "NO_PROXY");
    for (std::string_view entry : entries_of(exceptions, ", ")) {
        if (entry == "*") {
            return {};
        }
        // Dropping a leading dot makes ".example.com" and "example.com" behave alike: both cover
        // the domain itself and its subdomains.
        if (entry.front() == '.') {
            entry.remove_prefix(1);
        }
        const std::string name = update_text::ascii_lower(entry);
        // For host "a.example.com" and entry "example.com", the host is longer, ends with the name
        // and has a dot just before it, so it goes direct; "badexample.com" fails the dot test.
        if (lower_host == name ||
            (lower_host.size() > name.size() && lower_host.ends_with(name) &&
             lower_host[lower_host.size() - name.size() - 1] == '.')) {
            return {};
        }
    }
    return proxy;
}

// An "https=" entry wins wherever it stands; otherwise the first entry without a scheme is used,
// and entries for other schemes are ignored. "http=a:80;https=b:443" gives "b:443".
std::string from_proxy_list(std::string_view list) {
    std::string plain;
    for (const std::string_view entry : entries_of(list, "; ")) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (plain.empty()) {
                plain = std::string(entry);
            }
        } else if (update_text::ascii_lower(entry.substr(0, equals)) == "https") {
            return std::string(update_text::trim(entry.substr(equals + 1)));
        }
    }
    return plain;
}

bool bypassed(std::string_view host, std::string_view bypass_list) {
    for (const std::string_view entry : entries_of(bypass_list, "; ")) {
        // "<local>" is recognised in any letter case.
        if (update_text::ascii_lower(entry) == "<local>") {
            if (host.find('.') == std::string_view::npos) {
                return true;
            }
        } else if (glob_matches(entry, host)) {
            return true;
        }
    }
    return false;
}

}  // namespace proxy_rules

std::string system_proxy_for(std::string_view url) {
#ifdef _WIN32
    return windows_proxy_for(url);
#else
    // The environment is read through getenv, an unset variable becoming nullopt.
    return proxy_rules::from_environment(split_url(url).host, [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    });
#endif
}

std::string proxy_display_name(std::string_view proxy) {
    std::string_view rest = proxy;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    return std::string(rest);
}

std::string proxy_note_for(std::string_view url) {
    // The proxy is resolved again on each call, so the note follows the settings current at that
    // call.
    const std::string proxy = system_proxy_for(url);
    if (proxy.empty()) {
        return {};
    }
    return " The request went through the proxy server " + proxy_display_name(proxy) + ".";
}

}  // namespace qv::updates
