// The data-folder lock (_locking on the first byte): one holder at a time, across processes.
#include <gtest/gtest.h>

#include <memory>

#include "child_process.h"
#include "platform/file_lock.h"
#include "test_folder.h"

namespace qv::platform {
namespace {

using windows_tests::own_program;
using windows_tests::run_and_wait;

TEST(FileLock, HeldByOneProcessAndRefusedToASecond) {
    const windows_tests::TestFolder folder(L"lock-\u00e9\u5f20");
    const auto file = folder.path() / L"Quorvane.lock";

    auto held = FileLock::try_lock(file);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::filesystem::file_size(file), 1u);
    // Another handle, in this process or another, is refused at once.
    EXPECT_EQ(FileLock::try_lock(file), nullptr);
    EXPECT_EQ(run_and_wait(own_program(), {L"--try-lock", file.wstring()}), 3);

    held.reset();
    EXPECT_EQ(run_and_wait(own_program(), {L"--try-lock", file.wstring()}), 0);
    // The child's lock ended with the child.
    const FileLock waited(file);
    EXPECT_EQ(FileLock::try_lock(file), nullptr);
}

TEST(FileLock, AnUnusableFileIsAnError) {
    const windows_tests::TestFolder folder(L"lock-missing");
    EXPECT_ANY_THROW(FileLock::try_lock(folder.path() / L"absent" / L"Quorvane.lock"));
}

}  // namespace
}  // namespace qv::platform
