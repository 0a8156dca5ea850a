// DPAPI in the current user's scope: flags 0, no description, no prompt, the caller's entropy.
#include <windows.h>

#include <dpapi.h>

#include <limits>
#include <string>

#include "common/errors.h"
#include "platform/secret_protection.h"

namespace qv::platform {

namespace {

// The blob points straight into the caller's bytes without copying, so the view must outlive the
// DPAPI call. The const_cast exists only because DATA_BLOB has a non-const pointer.
DATA_BLOB blob_of(std::string_view bytes) {
    // DATA_BLOB counts bytes in a DWORD, so larger input is refused rather than truncated.
    if (bytes.size() > std::numeric_limits<DWORD>::max()) {
        throw OsError("The secret is too large to protect.");
    }
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

// The calling thread's last Windows error with its system message.
[[noreturn]] void throw_last_error() {
    // Read first, before FormatMessageW or any other call can overwrite the thread's error code.
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = "Windows error " + std::to_string(code);
    if (length > 0 && text != nullptr) {
        const int needed =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(needed), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), needed, nullptr,
                            nullptr);
        // System messages end in a line break, which is trimmed so the text reads "Windows error
        // <code>: <message>".
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) {
            utf8.pop_back();
        }
        message += ": " + utf8;
    }
    // FormatMessageW allocated the text with LocalAlloc, so it is freed whether or not it was
    // used.
    if (text != nullptr) {
        LocalFree(text);
    }
    throw OsError(message);
}

// Copies the output blob and releases it, also when the copy fails.
std::string take_output(DATA_BLOB& output) {
    struct Release {
        DATA_BLOB& blob;
        // The destructor frees the DPAPI-allocated output when take_output returns or when
        // building the string throws.
        ~Release() { LocalFree(blob.pbData); }
    } release{output};
    return std::string(reinterpret_cast<const char*>(output.pbData), output.cbData);
}

}  // namespace

// The result can only be unprotected by the same user with the same entropy.
std::string DpapiSecretProtector::protect(std::string_view bytes, std::string_view entropy) const {
    DATA_BLOB input = blob_of(bytes);
    DATA_BLOB extra = blob_of(entropy);
    DATA_BLOB output{};
    if (!CryptProtectData(&input, nullptr, &extra, nullptr, nullptr, 0, &output)) {
        throw_last_error();
    }
    return take_output(output);
}

// The entropy must match the one given to protect; a mismatch or a changed blob fails and throws
// with the system message.
std::string DpapiSecretProtector::unprotect(std::string_view blob, std::string_view entropy) const {
    DATA_BLOB input = blob_of(blob);
    DATA_BLOB extra = blob_of(entropy);
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, 0, &output)) {
        throw_last_error();
    }
    return take_output(output);
}

}  // namespace qv::platform
