#pragma once
// The user this process runs as, for access lists that name it.
#include <windows.h>

#include <vector>

namespace qv::platform {

// The TOKEN_USER structure of this process's token (its User.Sid is the user); empty when the
// token cannot be read.
std::vector<BYTE> current_user_token();

}  // namespace qv::platform
