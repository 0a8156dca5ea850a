// The program's own path from GetModuleFileNameW, also past MAX_PATH and outside the code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "child_process.h"
#include "common/path_utf8.h"
#include "platform/program_path.h"
#include "test_folder.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPath, IsTheRunningModuleWhateverArgv0Says) {
    EXPECT_EQ(running_program_path("elsewhere.exe"), windows_tests::own_program());
    EXPECT_EQ(running_program_path(nullptr), windows_tests::own_program());
}

// Windows starts no program from a path of MAX_PATH characters or more (CreateProcessW refuses it
// without the long-path opt-in), so the install folder stays just below; the path is still longer
// than what fits an ANSI name in most code pages and holds characters outside all of them.
TEST(ProgramPath, ANonAsciiInstallFolder) {
    const windows_tests::TestFolder folder(L"program-\u00e9\u5f20");
    fs::path install = folder.path();
    while (install.wstring().size() + 60 < MAX_PATH) {
        install /= L"Programme \u00e9\u5f20";
    }
    fs::create_directories(install);
    const fs::path copy = install / L"pellamon.exe";
    fs::copy_file(windows_tests::own_program(), copy);
    const fs::path answer = folder.path() / L"answer.txt";

    ASSERT_EQ(windows_tests::run_and_wait(copy, {L"--print-program-path", answer.wstring()}), 0);
    std::ifstream in(answer, std::ios::binary);
    const std::string reported(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(path_text::from_utf8(reported), copy);
}

}  // namespace
}  // namespace qv::platform
