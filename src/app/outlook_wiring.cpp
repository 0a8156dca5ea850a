/*
 * Connects the Outlook add-in's Help-menu entries to diagnostics and repair routines, and starts
 * the add-in's HTTPS listener. Each action gets a repair context built at the moment it runs, so
 * it sees the current listener state and port. The listener start hands the bridge server a
 * callback that checks or creates the certificate in the data folder and returns its file paths.
 * Two small helpers give the build date and the manifest version for reports.
 */
#include "app/outlook_wiring.h"

#include <QAction>
#include <QCoreApplication>
#include <memory>

#include "app/app_context.h"
#include "app/main_window.h"
#include "bridge/bridge_server.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "outlook/outlook_addin_diagnostics.h"
#include "outlook/ui/addin_repair.h"
#include "platform/registry_reader.h"
#include "support/diagnostics.h"

namespace qv::app {

namespace diag = outlook_addin_diagnostics;
namespace oc = outlook_certificate;

namespace {

// Built for every action: the listener's port and the Windows version are read when it runs.
outlook_ui::AddinRepairContext repair_context(AppContext& ctx, platform::RegistryReader& registry) {
    // The callbacks below capture the application context by reference and read the bridge server
    // at each call, so this context must not outlive it.
    outlook_ui::AddinRepairContext c;
    c.prompts = ctx.prompts;
    c.parent = ctx.main_window;
    auto& sources = c.sources;
    sources.app_data_directory = ctx.app_data_directory;
    sources.addin_directory = app_paths::get_outlook_addin_directory();
    sources.runtime_reports = ctx.runtime_reports.get();
    sources.https_listener_running = [&ctx]() {
        return ctx.bridge_server && ctx.bridge_server->outlook_addin_listener_running();
    };
    sources.endpoint = [&ctx]() {
        oc::EndpointOptions endpoint;
        // A port of 0 or less leaves the endpoint's default port in place; a port of 5056, for
        // example, is copied over.
        if (ctx.bridge_server && ctx.bridge_server->outlook_addin_port() > 0) {
            endpoint.port = ctx.bridge_server->outlook_addin_port();
        }
        return endpoint;
    };
    sources.certificate_services.commands = ctx.commands.get();
    sources.environment = {&registry, ctx.commands.get(), app_paths::environment_path("LOCALAPPDATA"),
                           diag::windows_version_text()};
    c.stop_https_listener = [&ctx]() {
        if (ctx.bridge_server) {
            ctx.bridge_server->stop_outlook_addin_server();
        }
    };
    c.start_https_listener = [&ctx]() {
        // Throwing here lets the repair report that the listener is unavailable instead of using a
        // null server.
        if (!ctx.bridge_server) {
            throw OsError("The add-in listener is not available.");
        }
        start_outlook_addin_listener(ctx);
    };
    return c;
}

}  // namespace

void start_outlook_addin_listener(AppContext& ctx) {
    // The callback passes the context's command runner to the certificate check and converts its
    // result into the server's certificate-file type.
    ctx.bridge_server->start_outlook_addin_server([&ctx]() {
        oc::SystemServices services;
        services.commands = ctx.commands.get();
        const auto files = oc::ensure_valid_certificate(ctx.app_data_directory, services);
        return bridge::CertificateFiles{files.certificate_path, files.key_path};
    });
}

void connect_outlook_addin_actions(AppContext& ctx) {
    MainWindow* window = ctx.main_window;
    // The shared pointer keeps one registry reader alive for as long as any connected menu action
    // holds a copy.
    std::shared_ptr<platform::RegistryReader> registry = platform::create_registry_reader();
    const auto connect = [&ctx, window, registry](const char* text,
                                                  void (*action)(const outlook_ui::AddinRepairContext&)) {
        // An entry the window does not have stays unconnected and disabled.
        if (QAction* entry = window->menu_action(text)) {
            QObject::connect(entry, &QAction::triggered, window, [&ctx, registry, action]() {
                if (ctx.bridge_server) {  // gone only while a restore closes this instance
                    action(repair_context(ctx, *registry));
                }
            });
            entry->setEnabled(true);
        }
    };
    connect("Outlook Add-in Diagnostics", outlook_ui::show_outlook_addin_diagnostics);
    // Lambdas without captures convert to the plain function pointer that `connect` expects.
    connect("Repair Outlook Add-in",
            [](const outlook_ui::AddinRepairContext& c) { outlook_ui::repair_outlook_addin(c); });
    connect("Repair Outlook Add-in Installation", [](const outlook_ui::AddinRepairContext& c) {
        outlook_ui::repair_outlook_addin_installation(c);
    });
}

std::string get_build_date() {
    return diagnostics::build_date(path_text::from_qstring(QCoreApplication::applicationFilePath()));
}

std::string get_outlook_manifest_version() {
    return diag::get_outlook_manifest_version(app_paths::get_outlook_addin_directory());
}

}  // namespace qv::app
