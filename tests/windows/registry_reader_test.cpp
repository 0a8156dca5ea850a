// The registry reader on values this test writes under HKEY_CURRENT_USER.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/registry_reader.h"

namespace qv::platform {
namespace {

class RegistryReaderTest : public testing::Test {
protected:
    static constexpr const wchar_t* KEY = L"Software\\Quorvane Tests\\Registry \u00e9\u5f20";
    static constexpr const char* KEY_UTF8 = "Software\\Quorvane Tests\\Registry \xc3\xa9\xe5\xbc\xa0";

    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, KEY);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvane Tests");
    }
    void set(const wchar_t* name, DWORD type, const void* data, std::size_t size) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    void set_text(const wchar_t* name, DWORD type, const std::wstring& text) {
        set(name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }

    HKEY key_ = nullptr;
};

TEST_F(RegistryReaderTest, ReadsEachKindOfValueAsText) {
    set_text(L"Platform", REG_SZ, L"x64");
    set_text(L"Folder", REG_EXPAND_SZ, L"%ProgramFiles%\\Caf\u00e9");
    set(L"Channels", REG_MULTI_SZ, L"Current\0Monthly\0\0", 18 * sizeof(wchar_t));
    const DWORD number = 4294967295u;
    set(L"Build", REG_DWORD, &number, sizeof number);
    const std::uint64_t big = 16045690984833335023ull;
    set(L"Big", REG_QWORD, &big, sizeof big);
    const unsigned char bytes[] = {0x00, 0xAB, 0x1F};
    set(L"Blob", REG_BINARY, bytes, sizeof bytes);
    // Stored without its terminator, as some installers write it.
    set(L"Unterminated", REG_SZ, L"16.0", 4 * sizeof(wchar_t));
    set_text(L"Nom \u5f20", REG_SZ, L"\u5f20\u4e09");

    const auto reader = create_registry_reader();
    const auto values = reader->read_values(
        RegistryHive::CurrentUser, KEY_UTF8,
        {"Platform", "Folder", "Channels", "Build", "Big", "Blob", "Unterminated", "Nom \xe5\xbc\xa0", "Missing"});
    ASSERT_TRUE(values.has_value());
    const RegistryValues expected = {
        {"Platform", "x64"},
        {"Folder", "%ProgramFiles%\\Caf\xc3\xa9"},
        {"Channels", "Current,Monthly"},
        {"Build", "4294967295"},
        {"Big", "16045690984833335023"},
        {"Blob", "00AB1F"},
        {"Unterminated", "16.0"},
        {"Nom \xe5\xbc\xa0", "\xe5\xbc\xa0\xe4\xb8\x89"},
    };
    EXPECT_EQ(*values, expected);  // "Missing" is left out
}

TEST_F(RegistryReaderTest, AMissingKeyIsUnknown) {
    const auto reader = create_registry_reader();
    EXPECT_FALSE(reader->read_values(RegistryHive::CurrentUser, std::string(KEY_UTF8) + "\\Absent", {"x"}));
    EXPECT_FALSE(reader->read_values(RegistryHive::LocalMachine, "Software\\Quorvane Tests Absent", {"x"}));
    // An existing machine key opens read-only for an ordinary user.
    const auto system = reader->read_values(RegistryHive::LocalMachine,
                                            "Software\\Microsoft\\Windows NT\\CurrentVersion", {"CurrentVersion"});
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(system->count("CurrentVersion"), 1u);
}

}  // namespace
}  // namespace qv::platform
