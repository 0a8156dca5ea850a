// New files written in one go and forced to disk: the private ones readable by their owner only,
// the shared ones with the usual permissions; neither ever written through a planted link.
#include "platform/owner_only_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/errors.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(OwnerOnlyFile, NewFilesReplaceWhatWasThereNeverFollowALinkAndFailWithoutLeftovers) {
    const qv::testing::TempDir folder;
    const fs::path elsewhere = folder.path() / "elsewhere.txt";
    {
        std::ofstream(elsewhere) << "must stay";
    }
    struct Case {
        const char* what;
        void (*write)(const fs::path&, std::string_view);
        mode_t mode;  // 0: whatever the umask leaves, but never more than 0644
    };
    const Case cases[] = {
        {"private", qv::platform::write_new_owner_only_file, 0600},
        {"shared", qv::platform::write_new_shared_file, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder.path() / (std::string(c.what) + ".pem");
        {
            std::ofstream(file) << "an older and longer text than the new one";
        }
        c.write(file, "new");
        EXPECT_EQ(contents(file), "new");
        if (c.mode != 0) {
            EXPECT_EQ(mode_of(file), c.mode);
        } else {
            EXPECT_EQ(mode_of(file) & ~mode_t{0644}, 0u);
        }

        // A link planted at the name is replaced, not written through.
        fs::remove(file);
        fs::create_symlink(elsewhere, file);
        c.write(file, "new again");
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(contents(file), "new again");
        EXPECT_EQ(contents(elsewhere), "must stay");

        EXPECT_THROW(c.write(folder.path() / "absent" / "x.pem", "x"), qv::FileError);
        EXPECT_FALSE(fs::exists(folder.path() / "absent"));
    }
}

}  // namespace
