// Entry point of the desktop application.
#include <QStringList>
#include <filesystem>

#include "app/startup.h"
#include "common/app_paths.h"

namespace {

std::filesystem::path executable_path(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        return self;
    }
    return std::filesystem::absolute(argv0 != nullptr ? argv0 : "pellamon", ec);
}

}  // namespace

int main(int argc, char** argv) {
    qv::app_paths::set_program_path(executable_path(argc > 0 ? argv[0] : nullptr));
    qv::app::StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        options.arguments << QString::fromLocal8Bit(argv[i]);
    }
    qv::app::Startup startup(std::move(options));
    if (auto code = startup.start()) {
        return *code;
    }
    return startup.exec();
}
