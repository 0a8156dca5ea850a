#pragma once
// Files that only the current user can open: private keys, protected secrets, archives holding
// the database. On POSIX that is mode 0600. On Windows it is an access list of its own that
// inherits nothing from the folder and grants full control to the current user and to the local
// system account (the account Windows itself runs as) and to nobody else.
#include <filesystem>
#include <string_view>

namespace qv::platform {

// Replaces the access of an existing file with the owner-only one. Throws FileError.
void restrict_to_owner(const std::filesystem::path& path);

// Creates `path` (an existing file or link there is removed first, never followed), makes it
// owner-only before its first byte is written, writes `bytes` and forces them to disk. A failed
// write leaves no file behind. Throws FileError.
void write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes);

// The same for a file anyone may read (a certificate): created afresh, never through a link,
// with the usual permissions of a new file, and forced to disk. Throws FileError.
void write_new_shared_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::platform
