// The whole application against a loopback update service, for trying the update flow by hand
// (not part of ctest): the service offers desktop 5.1.0 and companion 4.2.0; the first installer
// download stops at 40 % so its progress and Cancel can be seen, later ones complete.
// Run with APPDATA pointing at a scratch folder.
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "app/startup.h"
#include "app/update_wiring.h"
#include "common/app_paths.h"
#include "common/iso8601.h"
#include "support/temp_app_data.h"
#include "test_update_service.h"

int main(int, char** argv) {
    using namespace qv::testing;
    qv::app_paths::set_program_path(std::filesystem::absolute(argv[0]));
    TempDir dir;
    TestUpdateService service(dir.path());

    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const std::string expires = qv::iso8601::format_utc_z(now + std::chrono::hours(2));
    const std::string installer(40 * 1024 * 1024, 'Q');
    nlohmann::json desktop = desktop_release("5.1.0", installer);
    desktop["token_expires_at"] = expires;
    desktop["release_notes"] =
        "Quorvane 5.1.0\n\n- Faster invoice PDFs.\n- Calendar meetings keep their attendees.\n<b>Shown as "
        "text</b>";
    nlohmann::json android = android_release("4.2.0");
    android["token_expires_at"] = expires;
    service.set_json("POST", "/api/v1/updates/check", catalog(desktop, android, 7));
    const std::string path = "/updates/artifacts/desktop/quorvane-5.1.0.exe";
    service.set_reply("GET", path,
                      Reply{200,
                            installer.substr(0, installer.size() * 2 / 5),
                            "application/octet-stream",
                            {},
                            Reply::Framing::Declared,
                            installer.size()});

    qv::app::StartupOptions options;
    qv::app::UpdateWiring wiring;
    wiring.config = service.config();
    wiring.config->signer_certificate_sha256 = std::string(64, 'a');
    qv::app::add_update_hooks(options.hooks, wiring);
    qv::app::Startup startup(std::move(options));
    if (auto code = startup.start()) {
        return *code;
    }
    std::cout << "update service on 127.0.0.1:" << service.port() << std::endl;
    QTimer later;
    QObject::connect(&later, &QTimer::timeout, [&] {
        for (const auto& request : service.requests()) {
            if (request.path == path) {
                service.set_reply("GET", path, Reply{200, installer});
                later.stop();
            }
        }
    });
    later.start(300);
    return startup.exec();
}
