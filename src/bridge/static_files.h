#pragma once
// Serving files from one folder (the task pane's page, script, style sheet and assets) without
// ever sending anything from outside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_reply.h"

namespace qv::bridge {

// The regular file named by `relative` (a decoded URL path below the folder, "/"-separated)
// inside `folder`, or nullopt. Refused outright: empty names, absolute names, backslashes,
// drive or stream colons, control characters, empty, "." and ".." segments. What remains is
// resolved through every symbolic link and must still lie inside the resolved folder.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& folder,
                                                         std::string_view relative);

// The content type sent for a file, from its extension; text types carry charset=utf-8.
std::string static_content_type(const std::filesystem::path& file);

// The file as an answer, or 404 "Not found." when it is refused, missing or unreadable.
Reply static_file_reply(const std::filesystem::path& folder, std::string_view relative);

}  // namespace qv::bridge
