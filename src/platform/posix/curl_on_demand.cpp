// libcurl's functions as the rest of the program calls them, loading the library on the first
// call instead of at process start. With its TLS, Kerberos, LDAP and SSH dependencies libcurl
// is a quarter of the libraries the dynamic linker would otherwise resolve before the window
// can appear, and only update checks, downloads and connection probes ever use it.
//
// When the library cannot be loaded, each function fails the way libcurl reports a failure of
// its own (a null handle, CURLE_FAILED_INIT), which every caller already handles.
#define CURL_DISABLE_TYPECHECK  // the checking macros would rename the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

// curl_easy_setopt and curl_easy_getinfo are declared with an enumeration as their last named
// parameter, so va_start names one. Clang warns that such a parameter is promoted; libcurl itself
// is written the same way, and on the ABIs this builds for the enumeration is an int in the same
// register or slot either way.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

// The name the dynamic linker itself would look for: libcurl's ABI version.
constexpr const char* CURL_LIBRARY = "libcurl.so.4";

struct CurlFunctions {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_version_info) version_info = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_getdate) getdate = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
};

template <typename Function>
bool bind(void* library, Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// Loaded once, thread-safely, on the first call from any thread; null when the library or one
// of its functions is missing. The library stays loaded until the process ends.
const CurlFunctions* curl() {
    static const CurlFunctions* const loaded = []() -> const CurlFunctions* {
        void* library = dlopen(CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static CurlFunctions functions;
        CurlFunctions& f = functions;
        const bool complete =
            bind(library, f.global_init, "curl_global_init") &&
            bind(library, f.version_info, "curl_version_info") && bind(library, f.free, "curl_free") &&
            bind(library, f.getdate, "curl_getdate") && bind(library, f.slist_append, "curl_slist_append") &&
            bind(library, f.slist_free_all, "curl_slist_free_all") &&
            bind(library, f.easy_init, "curl_easy_init") && bind(library, f.easy_setopt, "curl_easy_setopt") &&
            bind(library, f.easy_perform, "curl_easy_perform") &&
            bind(library, f.easy_getinfo, "curl_easy_getinfo") &&
            bind(library, f.easy_cleanup, "curl_easy_cleanup") &&
            bind(library, f.multi_init, "curl_multi_init") &&
            bind(library, f.multi_add_handle, "curl_multi_add_handle") &&
            bind(library, f.multi_remove_handle, "curl_multi_remove_handle") &&
            bind(library, f.multi_perform, "curl_multi_perform") &&
            bind(library, f.multi_poll, "curl_multi_poll") &&
            bind(library, f.multi_info_read, "curl_multi_info_read") &&
            bind(library, f.multi_cleanup, "curl_multi_cleanup") && bind(library, f.url, "curl_url") &&
            bind(library, f.url_set, "curl_url_set") && bind(library, f.url_get, "curl_url_get") &&
            bind(library, f.url_cleanup, "curl_url_cleanup");
        return complete ? &functions : nullptr;
    }();
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->global_init(flags) : CURLE_FAILED_INIT;
}

curl_version_info_data* curl_version_info(CURLversion version) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->version_info(version) : nullptr;
}

void curl_free(void* memory) {
    // Only memory libcurl handed out comes here, so the library is loaded.
    if (const CurlFunctions* f = curl()) {
        f->free(memory);
    }
}

time_t curl_getdate(const char* text, const time_t* unused) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->getdate(text, unused) : -1;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    if (const CurlFunctions* f = curl()) {
        f->slist_free_all(list);
    }
}

CURL* curl_easy_init(void) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->easy_init() : nullptr;
}

// The option's number says the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CurlFunctions* f = curl();
    if (f == nullptr) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = f->easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = f->easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = f->easy_setopt(handle, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = f->easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = f->easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through the one pointer argument.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CurlFunctions* f = curl();
    if (f == nullptr) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, info);
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return f->easy_getinfo(handle, info, target);
}

void curl_easy_cleanup(CURL* handle) {
    if (const CurlFunctions* f = curl()) {
        f->easy_cleanup(handle);
    }
}

CURLM* curl_multi_init(void) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running_handles) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_perform(multi, running_handles) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* ret) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* messages_left) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_info_read(multi, messages_left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLU* curl_url(void) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->url() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->url_set(url, part, content, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    const CurlFunctions* f = curl();
    return f != nullptr ? f->url_get(url, part, content, flags) : CURLUE_BAD_HANDLE;
}

void curl_url_cleanup(CURLU* url) {
    if (const CurlFunctions* f = curl()) {
        f->url_cleanup(url);
    }
}

}  // extern "C"
