// The Windows test program. Besides the tests it has child modes (see child_process.h), used by
// the tests that need a second process.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char** argv) {
    int wide_count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    if (wide != nullptr) {
        const int code = qv::windows_tests::run_child_mode(wide_count, wide);
        LocalFree(wide);
        if (code >= 0) {
            return code;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
