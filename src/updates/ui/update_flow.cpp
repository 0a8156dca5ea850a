/*
 * Runs the update checks and offers on the user-interface thread. The startup check, the manual
 * check and the mobile authorization request each hand their network work to a background job.
 * That job copies what it needs and reports through the bridge's emitter, and the constructor's
 * queued connections bring the results back to the handle_ methods. Catalog results are checked
 * against high-water marks in the update settings, and those marks are raised and saved before
 * anything is offered. Offers then wait in offer_when_free until no modal window or earlier window
 * is pending. The shared leaving_ flag, raised in the destructor, tells jobs still running that
 * the flow is gone.
 */
#include "updates/ui/update_flow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>

#include "common/app_log.h"
#include "common/clock.h"
#include "common/constants.h"
#include "common/errors.h"
#include "ui/pairing_qr.h"
#include "ui/prompts.h"
#include "updates/background_workers.h"
#include "updates/https_transfer.h"
#include "updates/system_proxy.h"
#include "updates/mobile_update.h"
#include "updates/ui/update_dialogs.h"
#include "updates/ui/update_flow_state.h"
#include "updates/update_bridge.h"
#include "updates/update_catalog.h"
#include "updates/update_service.h"
#include "updates/update_settings.h"
#include "updates/version.h"

namespace qv::updates_ui {

namespace {

using nlohmann::json;
namespace us = update_settings;

constexpr const char* CHECK_TITLE = "Check for Updates";
// How often an offer that waits for another window looks again.
constexpr int OFFER_RETRY_MS = 250;
constexpr const char* MOBILE_TITLE = "Mobile Capture";
constexpr const char* CHECK_FAILED = "The update service could not be reached or returned invalid data.";
constexpr const char* OLDER_CATALOG =
    "The update catalog was older than one already trusted by this installation.";
constexpr const char* DESKTOP_DOWNGRADE = "The desktop release metadata attempted an unauthorized downgrade.";
constexpr const char* MOBILE_DOWNGRADE = "The mobile release metadata attempted an unauthorized downgrade.";
constexpr const char* MOBILE_REQUEST_FAILED = "A protected mobile download could not be authorized.";
constexpr const char* QR_TOO_LARGE =
    "The mobile installation QR code is too large to display. Check for updates again.";

// Passes the length explicitly, so the view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Yields an empty QString when the key is missing or its value is not a string, so a dialog shows
// a blank field instead of the lookup throwing.
QString text_field(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

// Whether `version` is older than the stored high-water mark. A mark that no longer parses
// cannot vouch for anything newer, so it refuses too.
bool below_mark(const json& release, const std::string& mark) {
    // An empty mark means no release has been accepted yet, so nothing counts as a downgrade.
    if (mark.empty()) {
        return false;
    }
    // Only strictly older versions are refused: with the mark at "2.1.0", "2.0.9" is refused while
    // "2.1.0" itself passes, so the same release can be offered again.
    try {
        return updates::compare_versions(release.at("version").get<std::string>(), mark) < 0;
    } catch (const ValidationError&) {
        return true;
    }
}

// Names the proxy a failed request went through, if any (never its credentials).
std::string proxy_note(const updates::UpdateConfig& config) {
    // The note only decorates an error message, so any failure here yields an empty note and the
    // message stands alone. The URL chosen is the one the check actually contacted.
    try {
        return updates::proxy_note_for(config.catalog_enabled ? config.api_root : config.manifest_url);
    } catch (...) {
        return {};
    }
}

// Uses the injected clock when there is one, so tests can fix the time that authorization expiry
// is judged against.
iso8601::UtcTime now_of(const Clock* clock) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        clock != nullptr ? clock->now() : std::chrono::system_clock::now());
}

}  // namespace

// Queued connections make each handler run on this object's thread, after the current event, even
// when the emitter fires from a worker.
UpdateFlow::UpdateFlow(UpdateFlowContext context, updates::UpdateBridge& bridge, QObject* parent)
    : QObject(parent), context_(std::move(context)), bridge_(bridge), offers_(std::make_unique<Offers>()) {
    using B = updates::UpdateBridge;
    connect(&bridge_, &B::check_finished, this, &UpdateFlow::handle_update_check_finished,
            Qt::QueuedConnection);
    connect(&bridge_, &B::check_failed, this, &UpdateFlow::handle_update_check_failed, Qt::QueuedConnection);
    connect(&bridge_, &B::download_progress, this, &UpdateFlow::handle_update_download_progress,
            Qt::QueuedConnection);
    connect(&bridge_, &B::download_finished, this, &UpdateFlow::handle_update_download_finished,
            Qt::QueuedConnection);
    connect(&bridge_, &B::download_failed, this, &UpdateFlow::handle_update_download_failed,
            Qt::QueuedConnection);
    connect(&bridge_, &B::mobile_authorization_ready, this, &UpdateFlow::handle_mobile_authorization_ready,
            Qt::QueuedConnection);
    connect(&bridge_, &B::mobile_authorization_failed, this, &UpdateFlow::handle_mobile_authorization_failed,
            Qt::QueuedConnection);
}

UpdateFlow::~UpdateFlow() {
    *leaving_ = true;
    if (cancel_) {
        *cancel_ = true;
    }
    // Deleted directly rather than with deleteLater, because no event loop may run after this. The
    // QPointer reads null if the dialog is already gone, and deleting null does nothing.
    delete progress_.data();
    // Only workers the flow owns are waited for; jobs started through context_.start_worker are
    // not joined here.
    if (workers_ && !workers_->stop(UPDATE_WORKERS_STOP_WAIT)) {
        // A worker ignored its cancel flag. Returning would run the exit handlers of the TLS and
        // transfer libraries under it; leaving at once skips them.
        log_warning("Update work did not stop in time; the application leaves without clean-up.");
        std::_Exit(EXIT_SUCCESS);  // what quick_exit does, absent from the MinGW runtime
    }
}

void UpdateFlow::set_status(const QString& text) {
    if (context_.set_status) {
        context_.set_status(text);
    }
}

QWidget* UpdateFlow::parent_widget() const {
    return context_.main_window ? context_.main_window() : nullptr;
}

void UpdateFlow::log_warning(const char* line) {
    if (context_.logger != nullptr) {
        context_.logger->warning(line);
    }
}

// Lets tests replace QDialog::exec with a runner that presses the buttons.
int UpdateFlow::run_dialog(QDialog& dialog) {
    return context_.run_dialog ? context_.run_dialog(dialog) : dialog.exec();
}

void UpdateFlow::run_in_background(std::function<void(const std::atomic<bool>& leaving)> job) {
    // libcurl's process-wide set-up happens here, on the user-interface thread, before the first
    // worker; not at start, where loading the library would delay the window.
    updates::initialize_https();
    if (context_.start_worker) {
        // The lambda holds a copy of the shared leaving_ pointer, so the flag the job reads stays
        // alive after the flow is destroyed.
        context_.start_worker([job = std::move(job), leaving = leaving_] { job(*leaving); });
        return;
    }
    if (!workers_) {
        workers_ = std::make_unique<updates::BackgroundWorkers>();
    }
    // The runner's own stop flag is ignored; the job watches leaving_, which the destructor raises
    // before stopping the workers.
    workers_->start([job = std::move(job), leaving = leaving_](const std::atomic<bool>&) { job(*leaving); });
}

void UpdateFlow::consider_startup_check() {
    if (startup_check_considered_) {
        return;
    }
    // Set before the settings are read, so a second call returns early even when automatic checks
    // are off.
    startup_check_considered_ = true;
    if (us::load_update_settings().automatically_check_at_startup) {
        // With this as the context object, the check runs after the current event and is dropped
        // if the flow is destroyed first.
        QTimer::singleShot(0, this, [this] { check_for_updates(false); });
    }
}

void UpdateFlow::check_for_updates(bool manual) {
    // check_running_ is cleared only by the two check handlers, so at most one check is in flight;
    // a second automatic request is dropped silently.
    if (check_running_) {
        if (manual) {
            context_.prompts->information(parent_widget(), CHECK_TITLE,
                                          "An update check is already running.");
        }
        return;
    }
    if (!context_.config.source_configured()) {
        if (manual) {
            context_.prompts->information(
                parent_widget(), CHECK_TITLE,
                "The approved HTTPS update service is not configured for this build.");
        }
        return;
    }
    check_running_ = true;
    if (manual) {
        set_status("Checking for updates...");
    }
    // The job owns copies of everything it uses: it may outlive this object.
    run_in_background(
        [emitter = bridge_.emitter(), config = context_.config, now = now_of(context_.clock),
         manual](const std::atomic<bool>& leaving) mutable {
            // Points the transfer options at the job's leaving flag, which lives in the shared
            // pointer captured by the job's wrapper and so outlasts the flow.
            config.https.leaving = &leaving;
            try {
                json result;
                // Catalog mode also sends the bundled companion version; the older manifest mode
                // fetches a single document with an eight-second limit.
                if (config.catalog_enabled) {
                    const updates::UpdateServiceClient client(config.api_root, config.https);
                    result = updates::fetch_update_catalog(
                        client, APP_VERSION, std::string(FLUTTER_COMPANION_VERSION), config.environment,
                        config.channel, config.download_hosts, now);
                } else {
                    result = updates::fetch_update_manifest(config.manifest_url, APP_VERSION,
                                                            std::chrono::seconds(8), config.https);
                }
                // The result crosses threads as serialized bytes and is parsed again in
                // handle_update_check_finished.
                emitter.check_finished(QByteArray::fromStdString(result.dump()), manual);
            } catch (...) {
                // Whatever went wrong, the user-interface thread hears of it and clears its flag.
                emitter.check_failed(QString(CHECK_FAILED) + qs(proxy_note(config)), manual);
            }
        });
}

// Also reached from handle_catalog when a catalog is refused, so those refusals clear the flag and
// are logged the same way. An automatic check only logs its failure.
void UpdateFlow::handle_update_check_failed(const QString& message, bool manual) {
    check_running_ = false;
    log_warning("Update check failed (update_check_error).");
    if (manual) {
        set_status("Update check unavailable.");
        context_.prompts->information(parent_widget(), CHECK_TITLE, message);
    }
}

void UpdateFlow::handle_update_check_finished(const QByteArray& result_json, bool manual) {
    check_running_ = false;
    const json result = json::parse(result_json.toStdString());
    // The presence of schema_version is what tells a catalog apart from a plain manifest.
    if (result.contains("schema_version")) {
        handle_catalog(result, manual);
    } else {
        handle_manifest(result, manual);
    }
}

void UpdateFlow::handle_catalog(const json& catalog, bool manual) {
    us::UpdateSettings settings = us::load_update_settings();
    const std::int64_t catalog_version = catalog.at("catalog_version").get<std::int64_t>();
    const json& desktop = catalog.at("desktop");
    const json& android = catalog.at("android");
    // A catalog that would lower any high-water mark is refused as a whole, before anything is
    // saved or offered.
    if (catalog_version < settings.highest_catalog_version) {
        handle_update_check_failed(OLDER_CATALOG, manual);
        return;
    }
    if (!desktop.is_null() && below_mark(desktop, settings.highest_desktop_release)) {
        handle_update_check_failed(DESKTOP_DOWNGRADE, manual);
        return;
    }
    if (!android.is_null() && below_mark(android, settings.highest_android_release)) {
        handle_update_check_failed(MOBILE_DOWNGRADE, manual);
        return;
    }
    // After the check above, this always equals catalog_version.
    settings.highest_catalog_version = std::max(settings.highest_catalog_version, catalog_version);
    // The new marks come from releases that just passed below_mark, so neither mark moves down.
    if (!desktop.is_null()) {
        settings.highest_desktop_release = desktop.at("version").get<std::string>();
    }
    if (!android.is_null()) {
        settings.highest_android_release = android.at("version").get<std::string>();
    }
    // Saved before anything is offered. If saving fails, nothing is offered, and the failure is
    // either reported or rethrown.
    try {
        us::save_update_settings(settings);
    } catch (...) {
        if (!context_.report_unexpected) {
            throw;
        }
        context_.report_unexpected();
        return;
    }

    const bool companion_newer =
        !android.is_null() &&
        updates::compare_versions(android.at("version").get<std::string>(), FLUTTER_COMPANION_VERSION) > 0;
    // A newer desktop release takes precedence: each check makes at most one offer, and the
    // companion is offered only when the desktop is current.
    if (!desktop.is_null() &&
        updates::compare_versions(desktop.at("version").get<std::string>(), APP_VERSION) > 0) {
        // A release the user chose to skip is not offered automatically; nothing else is offered
        // in its place either, so a declined update does not turn into another prompt.
        if (!manual && updates::same_release(settings.skipped_version, desktop.at("version").get<std::string>())) {
            return;
        }
        // The catalog release is converted to manifest form so that show_update_available serves
        // both paths. It is captured by value because the offer may run later.
        offer_when_free([this, manifest = updates::catalog_release_to_manifest(desktop)] {
            show_update_available(manifest);
        });
        return;
    }
    if (companion_newer) {
        offer_when_free([this, android] { show_mobile_update_available(android); });
        return;
    }
    if (manual) {
        const QString text = "Quorvane and the mobile companion are up to date.";
        set_status(text);
        context_.prompts->information(parent_widget(), CHECK_TITLE, text);
    }
}

void UpdateFlow::handle_manifest(const json& manifest, bool manual) {
    if (!updates::update_available(APP_VERSION, manifest)) {
        if (manual) {
            set_status("Application is up to date.");
            context_.prompts->information(parent_widget(), CHECK_TITLE,
                                          qs(APP_VERSION) + " is the newest available version.");
        }
        return;
    }
    // The skip applies only to automatic checks; a manual check still offers the skipped release.
    if (!manual && updates::same_release(us::load_update_settings().skipped_version,
                                         manifest.at("latest_version").get<std::string>())) {
        return;
    }
    offer_when_free([this, manifest] { show_update_available(manifest); });
}

void UpdateFlow::offer_when_free(std::function<void()> show) {
    // One modal window takes input at a time, and the guided tour comes first.
    const bool wait =
        (context_.offer_waits && context_.offer_waits()) || QApplication::activeModalWidget() != nullptr;
    if (wait) {
        QTimer::singleShot(OFFER_RETRY_MS, this,
                           [this, show = std::move(show)]() mutable { offer_when_free(std::move(show)); });
        return;
    }
    show();
}

void UpdateFlow::show_update_available(const json& manifest) {
    UpdateAvailableDialog::Content content;
    content.current_version = qs(APP_VERSION);
    content.new_version = text_field(manifest, "latest_version");
    content.published = text_field(manifest, "published");
    content.release_notes = text_field(manifest, "release_notes");
    try {
        // A minimum that does not parse is treated as met, so the dialog does not claim the
        // installed version is unsupported.
        content.below_minimum =
            updates::compare_versions(APP_VERSION, manifest.at("minimum_supported").get<std::string>()) < 0;
    } catch (const ValidationError&) {
        content.below_minimum = false;
    }
    const std::string version = manifest.at("latest_version").get<std::string>();
    UpdateAvailableDialog dialog(
        content,
        [this, version]() {
            try {
                us::UpdateSettings settings = us::load_update_settings();
                settings.skipped_version = version;
                us::save_update_settings(settings);
                return true;
            } catch (const Error&) {
                context_.prompts->warning(parent_widget(), "Update Settings",
                                          "The skipped version could not be saved.");
                return false;
            }
        },
        parent_widget());
    // Only InstallNow starts a download; any other result leaves nothing running.
    if (run_dialog(dialog) == UpdateAvailableDialog::InstallNow) {
        start_update_download(manifest);
    }
}

// Protected mobile installation depends on the catalog service; a manifest-only build refuses here
// without going to the network.
void UpdateFlow::request_mobile_app_authorization() {
    if (!context_.config.catalog_enabled) {
        context_.prompts->information(parent_widget(), MOBILE_TITLE,
                                      "Protected mobile installation is not configured for this build.");
        return;
    }
    set_status("Requesting a protected Mobile Capture download...");
    run_in_background([emitter = bridge_.emitter(), config = context_.config,
                       now = now_of(context_.clock)](const std::atomic<bool>& leaving) mutable {
        config.https.leaving = &leaving;
        try {
            const updates::UpdateServiceClient client(config.api_root, config.https);
            // Unlike the update check, this request passes no companion version.
            const json catalog =
                updates::fetch_update_catalog(client, APP_VERSION, std::nullopt, config.environment,
                                              config.channel, config.download_hosts, now);
            emitter.mobile_authorization_ready(QByteArray::fromStdString(catalog.dump()));
        } catch (...) {
            emitter.mobile_authorization_failed(QString(MOBILE_REQUEST_FAILED) + qs(proxy_note(config)));
        }
    });
}

void UpdateFlow::handle_mobile_authorization_ready(const QByteArray& catalog_json) {
    const json catalog = json::parse(catalog_json.toStdString());
    const json& android = catalog.at("android");
    // A catalog without an android release is an answer rather than a failure, so it gets its own
    // message.
    if (android.is_null()) {
        set_status("No approved Mobile Capture release is available.");
        context_.prompts->information(
            parent_widget(), MOBILE_TITLE,
            "No approved production Mobile Capture release is currently published.");
        return;
    }
    us::UpdateSettings settings = us::load_update_settings();
    // Uses the same downgrade test as handle_catalog, but only the companion mark is checked.
    if (below_mark(android, settings.highest_android_release)) {
        handle_mobile_authorization_failed("The mobile release attempted an unauthorized downgrade.");
        return;
    }
    // An older catalog is not refused here: only the companion release is taken from it.
    settings.highest_catalog_version =
        std::max(settings.highest_catalog_version, catalog.at("catalog_version").get<std::int64_t>());
    settings.highest_android_release = android.at("version").get<std::string>();
    // The raised marks are saved before the release is shown; if saving fails, no install code is
    // displayed.
    try {
        us::save_update_settings(settings);
    } catch (...) {
        if (!context_.report_unexpected) {
            throw;
        }
        context_.report_unexpected();
        return;
    }
    set_status("Protected Mobile Capture download authorized.");
    show_mobile_update_available(android);
}

void UpdateFlow::handle_mobile_authorization_failed(const QString& message) {
    set_status("Mobile Capture download unavailable.");
    context_.prompts->information(parent_widget(), MOBILE_TITLE, message);
}

void UpdateFlow::show_mobile_update_available(const json& release) {
    offers_->companion = release;
    // Each call reads the clock again, so the authorization is judged at the moment the code is
    // built. Each of the three failures shows a warning and returns an empty pixmap.
    auto make_qr = [this, release]() -> QPixmap {
        try {
            const std::string url =
                updates::mobile_install_qr_url(release, now_of(context_.clock), context_.config.qr_hosts);
            return ui::create_pairing_qr_pixmap(QString::fromStdString(url), 320);
        } catch (const updates::MobileQrTooLarge&) {
            context_.prompts->warning(parent_widget(), "Mobile Update", QR_TOO_LARGE);
        } catch (const ui::QrContentTooLarge&) {
            context_.prompts->warning(parent_widget(), "Mobile Update", QR_TOO_LARGE);
        } catch (const ValidationError&) {
            context_.prompts->warning(parent_widget(), "Mobile Update",
                                      "The mobile update authorization expired. Check for updates again.");
        }
        return {};
    };
    MobileUpdateDialog dialog(text_field(release, "version"), text_field(release, "release_notes"),
                              text_field(release, "token_expires_at"), make_qr,
                              static_cast<bool>(context_.open_pairing), parent_widget());
    switch (run_dialog(dialog)) {
        // A refresh asks the service for a fresh authorization instead of rebuilding the code from
        // the release already held.
        case MobileUpdateDialog::RefreshQr:
            request_mobile_app_authorization();
            break;
        case MobileUpdateDialog::ContinueToPairing:
            if (context_.open_pairing) {
                context_.open_pairing();
            }
            break;
        default:
            break;
    }
}

void UpdateFlow::show_update_settings() {
    const us::UpdateSettings stored = us::load_update_settings();
    UpdateSettingsDialog dialog(
        stored.automatically_check_at_startup, context_.config.source_configured(),
        [this](bool automatic) {
            try {
                us::UpdateSettings settings = us::load_update_settings();
                settings.automatically_check_at_startup = automatic;
                us::save_update_settings(settings);
                return true;
            } catch (const Error&) {
                context_.prompts->warning(parent_widget(), "Update Settings",
                                          "Update settings could not be saved.");
                return false;
            }
        },
        parent_widget());
    // The result is ignored, because saving already happened through the callback.
    run_dialog(dialog);
}

}  // namespace qv::updates_ui
