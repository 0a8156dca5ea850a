/*
 * Runs one HTTPS request through a libcurl easy handle driven by its own multi handle, so the
 * cancel flags are checked every CANCEL_POLL_MS even while nothing arrives. perform_transfer
 * builds the header and connect-to lists, picks the proxy and sets the options, run_transfer
 * drives the handle, and result_of turns the libcurl code and the shared state into a
 * TransferResult. The header, body and progress callbacks share one Exchange. Header lines rebuild
 * ResponseHead for each response, the blank line ending the final head hands it to the sink once,
 * and body blocks reach the sink only after that. A sink refusal sets stopped, a seen cancel sets
 * cancelled, and result_of reads both flags before it looks at the libcurl code.
 */
#include "updates/https_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "updates/system_proxy.h"
#include "updates/update_text.h"

namespace qv::updates {

namespace {

// Lets unique_ptr free the easy handle with curl_easy_cleanup on every return path of
// perform_transfer.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using List = std::unique_ptr<curl_slist, ListDeleter>;

// curl_slist_append returns the list's head, or null when it fails; on null the old list is kept
// and the item is not added. On success the pointer is released before reset, so the unique_ptr
// does not free the list that extended still heads.
void append(List& list, const std::string& item) {
    curl_slist* extended = curl_slist_append(list.get(), item.c_str());
    if (extended != nullptr) {
        list.release();
        list.reset(extended);
    }
}

// State for one transfer, shared by the three callbacks, run_transfer and result_of. It holds
// references, so the request, options and sink must outlive the transfer. head_delivered is set
// once the final head goes to the sink; stopped is set when the sink refuses or a header callback
// throws; cancelled is set when a cancel flag is seen.
struct Exchange {
    const TransferRequest& request;
    const HttpsOptions& https;
    TransferSink& sink;
    ResponseHead head;
    bool head_delivered = false;
    bool stopped = false;
    bool cancelled = false;

    // Either pointer may be null. The loads are relaxed because only the flag itself is read, and
    // it is read again on the next poll or block.
    bool cancel_requested() const {
        return (request.cancel != nullptr && request.cancel->load(std::memory_order_relaxed)) ||
               (https.leaving != nullptr && https.leaving->load(std::memory_order_relaxed));
    }
};

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How often a transfer waiting on the network looks at its cancel flags.
constexpr int CANCEL_POLL_MS = 100;

// Runs the transfer of `handle`, looking at the cancel flags at least every CANCEL_POLL_MS
// (libcurl's own progress callback may wait a second between calls).
CURLcode run_transfer(CURL* handle, Exchange& exchange) {
    // A fresh multi handle for each transfer. Failing to create it or to attach the easy handle is
    // reported as out of memory.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode code = CURLE_OK;
    bool done = false;
    // Each pass lets libcurl do what it can without blocking, looks for this handle's DONE
    // message, checks the cancel flags, and then waits at most CANCEL_POLL_MS for socket activity.
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        // Drains every queued message. Only the DONE message for this easy handle ends the loop,
        // and it carries libcurl's result code.
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                code = message->data.result;
                done = true;
            }
        }
        if (done) {
            break;
        }
        // This check comes after the DONE check, so a transfer that has already finished is not
        // reported as cancelled.
        if (exchange.cancel_requested()) {
            exchange.cancelled = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // curl_multi_poll returns when a socket is ready or when CANCEL_POLL_MS has passed, so a
        // stalled transfer still reaches the cancel check about every 100 ms.
        if (curl_multi_poll(multi.get(), nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) {
            code = CURLE_RECV_ERROR;
            break;
        }
    }
    // The handle is detached before the multi handle's deleter cleans it up and before result_of
    // reads information from the easy handle.
    curl_multi_remove_handle(multi.get(), handle);
    return code;
}

// Strips trailing CR, LF, space and tab, and leading space and tab. For example, " Content-Length:
// 10\r\n" becomes "Content-Length: 10".
std::string_view trim_line(std::string_view line) {
    while (!line.empty() &&
           (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line;
}

std::size_t read_header_line(Exchange& exchange, std::string_view raw);

// libcurl header callback. A throw from read_header_line becomes a stop, and returning 0 makes
// libcurl abort the transfer.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    try {
        return read_header_line(exchange, std::string_view(data, length));
    } catch (...) {
        exchange.stopped = true;
        return 0;
    }
}

// Gets one raw header line with its line ending. It must return the raw length, not the trimmed
// one, or libcurl treats the line as failed.
std::size_t read_header_line(Exchange& exchange, std::string_view raw) {
    const std::size_t length = raw.size();
    const std::string_view line = trim_line(raw);
    if (line.starts_with("HTTP/")) {
        // A new response begins: an interim one, a redirect, or the final one.
        exchange.head = ResponseHead{};
        // In "HTTP/1.1 404 Not Found", the three characters after the first space give status 404;
        // "HTTP/2 200" gives 200. A status that is not numeric leaves 0.
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            const auto status = decimal_header(std::string(trim_line(line.substr(space + 1, 3))));
            exchange.head.status = status ? static_cast<long>(*status) : 0;
        }
        return length;
    }
    if (!line.empty()) {
        // A line without a colon is ignored but still accepted.
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            // A repeated header reads as its values joined, as HTTP combines them; two lengths
            // then read as no valid length at all.
            std::string& value =
                exchange.head.headers[update_text::ascii_lower(trim_line(line.substr(0, colon)))];
            if (!value.empty()) {
                value += ", ";
            }
            value += trim_line(line.substr(colon + 1));
        }
        return length;
    }
    // The blank line closes a head.
    const long status = exchange.head.status;
    // A followed redirect is one libcurl will fetch next, so its head is not the final one. A 3xx
    // without Location, or any 3xx when follow_redirects is off, is delivered as final.
    const bool interim = status >= 100 && status < 200;
    const bool followed = exchange.request.follow_redirects && status >= 300 && status < 400 &&
                          exchange.head.headers.contains("location");
    // After the final head, any later blank line is ignored, so the sink sees exactly one head.
    if (interim || followed || exchange.head_delivered) {
        return length;
    }
    // This is set before the sink is asked, so result_of reports this head's status even when the
    // sink refuses it.
    exchange.head_delivered = true;
    bool accepted = false;
    try {
        accepted = exchange.sink.on_head(exchange.head);
    } catch (...) {
        // Nothing may be thrown through libcurl.
    }
    // A refusal, or a throw from the sink, returns 0 so libcurl aborts. Setting stopped makes
    // result_of report Stopped instead of a network failure.
    if (!accepted) {
        exchange.stopped = true;
        return 0;
    }
    return length;
}

// Checks the cancel flags on every block, so a fast download stops without waiting for the poll.
// Returning anything other than length makes libcurl abort.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (exchange.cancel_requested()) {
        exchange.cancelled = true;
        return 0;
    }
    if (!exchange.head_delivered) {
        return length;  // the body of a redirect being followed
    }
    bool accepted = false;
    try {
        accepted = exchange.sink.on_body(data, length);
    } catch (...) {
        // Nothing may be thrown through libcurl.
    }
    if (!accepted) {
        exchange.stopped = true;
        return 0;
    }
    return length;
}

// Called about once a second even while the server sends nothing, so a stalled download can be
// cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    if (exchange.cancel_requested()) {
        exchange.cancelled = true;
        // A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK.
        return 1;
    }
    return 0;
}

// Separates TLS handshake, certificate, verification, pinning and engine errors from every other
// code; result_of reports all other codes as network failures.
bool is_tls_failure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// perform_transfer also calls this before every transfer. call_once makes each later call, from
// any thread, do nothing.
void initialize_https() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The lookup is exact. The map holds lower-case names, so a name in mixed case never matches. The
// value returned is the joined string.
std::optional<std::string> ResponseHead::header(const std::string& lower_case_name) const {
    const auto found = headers.find(lower_case_name);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Accepts only 1 to 19 ASCII digits: no sign, space or comma. Nineteen nines is below 2^64 (about
// 1.8e19), so the arithmetic cannot overflow. For example, "10, 10" and "+5" give nullopt, and
// "007" gives 7.
std::optional<unsigned long long> decimal_header(const std::string& value) {
    if (value.empty() || value.size() > 19) {
        return std::nullopt;
    }
    unsigned long long number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned long long>(c - '0');
    }
    return number;
}

namespace {

// Where and how the handle connects: HTTPS only, verified, through this machine's proxy, within
// the request's time limits.
void set_connection_options(CURL* handle, const TransferRequest& request, const HttpsOptions& https,
                            const List& connect_to, const std::string& proxy) {
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals, which matters when transfers run on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Both the first URL and every redirect target are limited to HTTPS, so a plain http URL fails
    // instead of connecting.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // The peer certificate is verified, and VERIFYHOST 2 requires the host name to match it.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!https.ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, https.ca_file.c_str());
    }
    // Each connect-to entry sends the connection for a host and port to another address, while the
    // URL's host name is still the one verified.
    if (connect_to) {
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
    }
    // The proxy is always set explicitly. An empty NOPROXY lets no host bypass it, and an empty
    // proxy string means a direct connection.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    // A server that drips a few bytes now and then is as good as silent.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.min_bytes_per_second));
    // With the defaults, receiving less than 1024 bytes per second on average over 15 seconds ends
    // the transfer with a time-out.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.inactivity_timeout.count()));
    // A total_timeout of 0 sets no overall limit, so a long download is bounded only by the
    // low-speed rule.
    if (request.total_timeout.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout.count()));
    }
    if (request.receive_buffer > 0) {
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_buffer));
    }
}

// What is sent, and where the answer goes.
void set_exchange_options(CURL* handle, const TransferRequest& request, const List& headers, Exchange& exchange) {
    // libcurl keeps this pointer, so the list must stay alive until the transfer ends;
    // perform_transfer holds it until it returns.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // Any method other than "POST" is sent as GET.
    if (request.method == "POST") {
        // libcurl reads the body during the transfer without copying it.
        static const std::string empty;
        // A POST without a body sends zero bytes. The static empty string keeps that pointer valid
        // for the whole transfer.
        const std::string& body = request.body ? *request.body : empty;
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    // Progress reporting must be on, or the transfer-info callback is never called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
}

TransferResult result_of(CURL* handle, CURLcode code, const Exchange& exchange) {
    TransferResult result;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &result.redirects);
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        result.effective_url = effective;
    }
    // Cancellation wins. It applies when a callback saw a flag, or when the transfer failed while
    // a flag is set, such as a time-out that happens during a cancel.
    if (exchange.cancelled || (code != CURLE_OK && exchange.cancel_requested())) {
        result.outcome = TransferOutcome::Cancelled;
    } else if (exchange.stopped) {
        result.outcome = TransferOutcome::Stopped;
    } else if (code == CURLE_OK) {
        // A clean finish in which no head reached the sink counts as a network failure, because
        // the sink received nothing.
        result.outcome =
            exchange.head_delivered ? TransferOutcome::Completed : TransferOutcome::NetworkFailure;
    } else {
        result.outcome = is_tls_failure(code) ? TransferOutcome::TlsFailure : TransferOutcome::NetworkFailure;
    }
    // The delivered head's status replaces libcurl's, so the result matches what the sink was
    // shown.
    if (exchange.head_delivered) {
        result.status = exchange.head.status;
    }
    return result;
}

}  // namespace

TransferResult perform_transfer(const TransferRequest& request, const HttpsOptions& https,
                                TransferSink& sink) {
    initialize_https();
    // When no handle can be created, the default result is returned: NetworkFailure with status 0.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return TransferResult{};
    }
    CURL* handle = easy.get();
    // The Exchange lives in this frame. The callbacks use its address only while run_transfer
    // runs.
    Exchange exchange{request, https, sink, {}, false, false, false};

    List headers;
    for (const auto& header : request.headers) {
        append(headers, header);
    }
    // No "Expect: 100-continue" round trip for the small JSON bodies.
    append(headers, "Expect:");
    List connect_to;
    for (const auto& entry : https.connect_to) {
        append(connect_to, entry);
    }
    // The proxy this machine is set up with, decided here rather than by libcurl, so that what an
    // error message names is what was used (libcurl alone would not read Windows' settings).
    const std::string proxy = system_proxy_for(request.url);
    set_connection_options(handle, request, https, connect_to, proxy);
    set_exchange_options(handle, request, headers, exchange);

    // The lists, the proxy string and the exchange all stay alive until result_of has run, because
    // libcurl holds pointers to them.
    const CURLcode code = run_transfer(handle, exchange);
    return result_of(handle, code, exchange);
}

}  // namespace qv::updates
