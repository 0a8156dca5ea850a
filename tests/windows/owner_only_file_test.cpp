// The owner-only access list, read back with the security API.
//
// Wine keeps no access list on a file: setting one succeeds, and reading one back gives a list made
// up from the file's Unix mode each time (the user, the system, everyone). Under Wine these tests
// therefore show that the calls succeed and the user keeps full control, then stop with a skip
// that says so; the protected two-entry list itself is checked only where Windows runs them.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/errors.h"
#include "child_process.h"
#include "platform/owner_only_file.h"
#include "test_folder.h"

namespace qv::platform {
namespace {

std::string sid_text(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return "?";
    }
    std::string out = text;
    LocalFree(text);
    return out;
}

std::string current_user_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

struct Access {
    bool protected_list = false;
    std::set<std::string> full_control;  // SIDs with an allow entry for all file access
    int entries = 0;
};

Access read_access(const std::filesystem::path& file) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Access access;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no access list";
        return access;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    access.protected_list = (control & SE_DACL_PROTECTED) != 0;
    access.entries = acl != nullptr ? acl->AceCount : -1;
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            if ((allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) {
                access.full_control.insert(sid_text(&allowed->SidStart));
            }
        }
    }
    LocalFree(descriptor);
    return access;
}

TEST(OwnerOnlyFile, ANewFileHasOnlyTheUserAndTheSystem) {
    const windows_tests::TestFolder folder(L"acl-\u00e9");
    const auto file = folder.path() / L"localhost.key";
    {
        std::ofstream planted(file);
        planted << "old";
    }
    write_new_owner_only_file(file, "-----BEGIN PRIVATE KEY-----\n");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "-----BEGIN PRIVATE KEY-----\n");

    const Access access = read_access(file);
    if (windows_tests::under_wine()) {
        EXPECT_EQ(access.full_control.count(current_user_sid()), 1u);
        GTEST_SKIP() << "Wine keeps no file access lists";
    }
    EXPECT_TRUE(access.protected_list) << "the folder's entries are still inherited";
    EXPECT_EQ(access.entries, 2);
    EXPECT_EQ(access.full_control, (std::set<std::string>{current_user_sid(), "S-1-5-18"}));
}

TEST(OwnerOnlyFile, RestrictingAnExistingFileReplacesWhatItInherited) {
    const windows_tests::TestFolder folder(L"acl-existing");
    const auto file = folder.path() / L"backup.zip";
    { std::ofstream(file) << "zip"; }
    // Give the file an extra entry for everyone, as a shared folder would.
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                         &descriptor, nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL everyone = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &everyone, &defaulted);
        std::wstring name = file.wstring();
        ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        everyone, nullptr),
                  ERROR_SUCCESS);
        LocalFree(descriptor);
    }
    EXPECT_THROW(restrict_to_owner(folder.path() / L"absent.zip"), FileError);
    EXPECT_THROW(write_new_owner_only_file(folder.path() / L"absent" / L"x.key", "x"), FileError);
    restrict_to_owner(file);
    const Access access = read_access(file);
    if (windows_tests::under_wine()) {
        EXPECT_EQ(access.full_control.count(current_user_sid()), 1u);
        GTEST_SKIP() << "Wine keeps no file access lists";
    }
    EXPECT_TRUE(access.protected_list);
    EXPECT_EQ(access.full_control, (std::set<std::string>{current_user_sid(), "S-1-5-18"}));
    EXPECT_EQ(access.entries, 2);
}

// A certificate is written the same way with the folder's usual access: over what was there,
// whole, and not at all into a folder that does not exist.
TEST(OwnerOnlyFile, ASharedFileReplacesWhatWasThereAndFailsCleanly) {
    const windows_tests::TestFolder folder(L"shared-\u00e9");
    const auto file = folder.path() / L"localhost.crt";
    { std::ofstream(file) << "an older and longer certificate text"; }
    write_new_shared_file(file, "-----BEGIN CERTIFICATE-----\n");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "-----BEGIN CERTIFICATE-----\n");
    EXPECT_THROW(write_new_shared_file(folder.path() / L"absent" / L"x.crt", "x"), FileError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"absent"));
}

}  // namespace
}  // namespace qv::platform
