/*
 * Reads this process's TOKEN_USER data in two calls, one for the size and one to fill a buffer of
 * that size, and closes the token handle on both paths.
 */
#include "platform/windows/current_user.h"

namespace qv::platform {

std::vector<BYTE> current_user_token() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!ok) {
        buffer.clear();
    }
    return buffer;
}

}  // namespace qv::platform
