// Entry point of the desktop application.
#include <QStringList>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/billing_self_check.h"
#include "app/mobile_wiring.h"
#include "app/startup.h"
#include "app/tour_wiring.h"
#include "app/update_wiring.h"
#include "common/app_paths.h"

namespace {

// The running program itself, not what argv[0] claims: a relative or ANSI-encoded argv[0] would
// point the add-in and icon look-ups elsewhere.
std::filesystem::path executable_path(const char* argv0) {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            break;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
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
    qv::app::add_update_hooks(options.hooks);
    qv::app::add_tour_hooks(options.hooks);
    qv::app::add_mobile_hooks(options.hooks);
    for (int i = 1; i < argc; ++i) {
        options.arguments << QString::fromLocal8Bit(argv[i]);
    }
    qv::app::add_billing_self_check(options);
    qv::app::Startup startup(std::move(options));
    if (auto code = startup.start()) {
        return *code;
    }
    return startup.exec();
}
