// Entry point of the desktop application.
#include <QStringList>

#include "app/billing_self_check.h"
#include "app/mobile_wiring.h"
#include "app/startup.h"
#include "app/tour_wiring.h"
#include "app/update_wiring.h"
#include "common/app_paths.h"
#include "platform/program_path.h"

// Sets the program path from argv[0], or from null when argc is zero, registers the update, tour
// and mobile start-up hooks, and passes every later argument on as local-8-bit text. It then adds
// the billing self-check and starts up. A code from start() ends the program at once; otherwise
// the event loop's result is returned.
int main(int argc, char** argv) {
    qv::app_paths::set_program_path(qv::platform::running_program_path(argc > 0 ? argv[0] : nullptr));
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
