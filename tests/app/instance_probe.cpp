// Holds a data folder's instance lock the way a running copy of the application does, until it
// is killed or its standard input closes; prints "held" once it has the lock.
//   qv_instance_probe APP_DATA
#include <cstdio>
#include <filesystem>

#include "app/instance_guard.h"
#include "platform/file_lock.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_instance_probe APP_DATA\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "Temp");
    auto lock = qv::platform::FileLock::try_lock(folder / "Temp" / qv::app::INSTANCE_LOCK_FILE);
    if (!lock) {
        std::fprintf(stdout, "busy\n");
        return 1;
    }
    std::fprintf(stdout, "held\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
