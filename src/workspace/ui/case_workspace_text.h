#pragma once
// The texts the case workspace window shows in more than one place.
#include <QString>
#include <string_view>

#include "common/constants.h"

namespace qv::case_workspace_window {

inline constexpr char NO_VALUE[] = "\u2014";

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

inline QString base_title() {
    return "Case Workspace " + qs(APP_VERSION);
}

}  // namespace qv::case_workspace_window
