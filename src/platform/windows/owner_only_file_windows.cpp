// The owner-only access list: protected (nothing inherited), two entries with full control, one
// for the user of this process's token and one for the local system account.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/owner_only_file.h"
#include "platform/windows/current_user.h"

namespace qv::platform {

namespace {

EXPLICIT_ACCESS_W full_control(PSID sid, TRUSTEE_TYPE type) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = type;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

// The owner-only list, freed with the object.
class OwnerOnlyAcl {
public:
    OwnerOnlyAcl() {
        std::vector<BYTE> token_user = current_user_token();
        if (token_user.empty()) {
            throw FileError("The file could not be made private.");
        }
        PSID user = reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
        BYTE system[SECURITY_MAX_SID_SIZE];
        DWORD system_size = sizeof system;
        if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size)) {
            throw FileError("The file could not be made private.");
        }
        EXPLICIT_ACCESS_W entries[] = {full_control(user, TRUSTEE_IS_USER),
                                       full_control(system, TRUSTEE_IS_WELL_KNOWN_GROUP)};
        if (SetEntriesInAclW(2, entries, nullptr, &acl_) != ERROR_SUCCESS) {
            throw FileError("The file could not be made private.");
        }
    }
    ~OwnerOnlyAcl() { LocalFree(acl_); }
    OwnerOnlyAcl(const OwnerOnlyAcl&) = delete;
    OwnerOnlyAcl& operator=(const OwnerOnlyAcl&) = delete;
    PACL get() const { return acl_; }

private:
    PACL acl_ = nullptr;
};

// Creates `path` afresh with `attributes`, writes all of `bytes` and forces them to disk; on any
// failure no file is left. An existing file or link there is removed first, and CREATE_NEW never
// opens what is there (a file or a link planted after the delete).
bool create_write_and_flush(const std::filesystem::path& path, SECURITY_ATTRIBUTES* attributes,
                            std::string_view bytes) {
    DeleteFileW(path.c_str());
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1U << 30));
        DWORD done = 0;
        ok = WriteFile(file, bytes.data() + written, chunk, &done, nullptr) && done > 0;
        written += done;
    }
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (!ok) {
        DeleteFileW(path.c_str());
    }
    return ok;
}

}  // namespace

void restrict_to_owner(const std::filesystem::path& path) {
    const OwnerOnlyAcl acl;
    std::wstring name = path.wstring();
    if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              acl.get(), nullptr) != ERROR_SUCCESS) {
        throw FileError("The file could not be made private.");
    }
}

void write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
    // The list is part of the creation itself: no moment exists in which the file carries the
    // folder's inherited entries.
    const OwnerOnlyAcl acl;
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl.get(), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        throw FileError("The private file could not be written.");
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;

    if (!create_write_and_flush(path, &attributes, bytes)) {
        throw FileError("The private file could not be written.");
    }
}

void write_new_shared_file(const std::filesystem::path& path, std::string_view bytes) {
    // No attributes: the file takes the folder's inherited access, as any new file does.
    if (!create_write_and_flush(path, nullptr, bytes)) {
        throw FileError("The file could not be written.");
    }
}

}  // namespace qv::platform
