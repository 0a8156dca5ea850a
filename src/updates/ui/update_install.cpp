// The download with its progress dialog, the signer check and the launch of the installer.
#include <QCoreApplication>
#include <QProcess>

#include "common/app_log.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "platform/command_runner.h"
#include "ui/prompts.h"
#include "updates/authenticode.h"
#include "updates/installer_download.h"
#include "updates/system_proxy.h"
#include "updates/ui/update_dialogs.h"
#include "updates/ui/update_flow.h"
#include "updates/ui/update_flow_state.h"
#include "updates/update_bridge.h"
#include "updates/update_text.h"

namespace qv::updates_ui {

namespace {

using nlohmann::json;

// Names the proxy the installer's download went through, if any (never its credentials).
std::string installer_proxy_note(const json& manifest) {
    // The note only decorates the failure message, so any error while reading it yields an empty
    // note.
    try {
        const auto url = manifest.find("installer_url");
        return url != manifest.end() && url->is_string() ? updates::proxy_note_for(url->get<std::string>())
                                                         : std::string();
    } catch (...) {
        return {};
    }
}

// The time limit for the installer transfer.
constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{30};

std::string text_or_empty(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The installer's publisher, checked on the worker before the user is asked anything. The
// signer always comes from the build; a catalog may only name the same one.
void verify_publisher(platform::CommandRunner& runner, const std::filesystem::path& installer,
                      const json& manifest, const std::string& approved_signer) {
    // An empty or missing name leaves the build's signer alone in force. Names are compared in
    // ASCII lower case, so "AB12" and "ab12" match.
    const std::string named = text_or_empty(manifest, "signer_certificate_sha256");
    if (!named.empty() && update_text::ascii_lower(named) != update_text::ascii_lower(approved_signer)) {
        throw UpdateError("Installer publisher does not match the approved signer.");
    }
    // The signature is always checked against the build's signer, even when the catalog named one.
    updates::verify_windows_authenticode(runner, installer, approved_signer);
}

}  // namespace

void UpdateFlow::start_update_download(const json& manifest) {
    // progress_ stays set while the dialog lives, which limits downloads to one at a time.
    if (progress_) {
        context_.prompts->information(parent_widget(), "Download Update",
                                      "An update download is already running.");
        return;
    }
    // Each download gets a fresh flag, so a cancel left over from an earlier download cannot stop
    // this one.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // Kept for the finish and failure handlers, which receive only a path or a reason.
    offers_->download_manifest = manifest;
    auto* dialog = new DownloadProgressDialog(parent_widget());
    progress_ = dialog;
    connect(dialog, &DownloadProgressDialog::cancel_requested, this, [cancel = cancel_] { *cancel = true; });
    dialog->show();

    updates::DownloadOptions options;
    options.https = context_.config.https;
    options.timeout = DOWNLOAD_TIMEOUT;
    // The job owns copies of everything it uses. The shared command runner and cancel flag stay
    // alive for as long as the job needs them.
    run_in_background([emitter = bridge_.emitter(), manifest, temp = context_.temp_directory, options,
                       cancel = cancel_, signer = context_.config.signer_certificate_sha256,
                       commands = context_.commands](const std::atomic<bool>& leaving) mutable {
        options.https.leaving = &leaving;
        std::filesystem::path installer;
        try {
            installer = updates::download_verified_installer(
                manifest, temp,
                [&emitter](std::int64_t downloaded, std::int64_t total) {
                    emitter.download_progress(downloaded, total);
                },
                cancel.get(), options);
        } catch (const UpdateCancelled&) {
            emitter.download_failed("cancelled");
            return;
        } catch (...) {
            emitter.download_failed("failed");
            return;
        }
        try {
            // Built on every run but used only when no shared runner was supplied.
            platform::ProcessCommandRunner own_runner;
            verify_publisher(commands ? *commands : own_runner, installer, manifest, signer);
        } catch (...) {
            // Not verified, never launched: the file goes.
            std::error_code ignored;
            std::filesystem::remove(installer, ignored);
            emitter.download_failed("unverified");
            return;
        }
        emitter.download_finished(path_text::to_qstring(installer));
    });
}

DownloadProgressDialog* UpdateFlow::progress_dialog() const {
    return progress_.data();
}

// The pointer is cleared before the deferred delete, so progress events that arrive later find no
// dialog.
void UpdateFlow::close_progress_dialog() {
    if (progress_) {
        DownloadProgressDialog* dialog = progress_.data();
        progress_ = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

void UpdateFlow::handle_update_download_progress(qint64 downloaded, qint64 total) {
    // Progress reports that arrive after the dialog is closed are dropped.
    if (progress_) {
        progress_->set_progress(downloaded, total);
    }
}

void UpdateFlow::handle_update_download_failed(const QString& reason) {
    close_progress_dialog();
    if (reason == "cancelled") {
        set_status("Update download cancelled.");
        return;
    }
    if (reason == "unverified") {
        context_.prompts->warning(
            parent_widget(), "Update Not Verified",
            "The installer publisher signature did not match the approved Quorvane signer. No "
            "installer was launched.");
        return;
    }
    // Only the generic failure is logged; a cancel or a signer mismatch is not.
    log_warning("Update download failed (download_error).");
    context_.prompts->warning(
        parent_widget(), "Update Not Downloaded",
        QString("The installer could not be downloaded or failed integrity verification. No installer was "
                "launched.") +
            QString::fromStdString(installer_proxy_note(offers_->download_manifest)));
}

void UpdateFlow::handle_update_download_finished(const QString& installer_path) {
    close_progress_dialog();
    const json manifest = offers_->download_manifest;
    if (!context_.prompts->question(
            parent_widget(), "Verified Update Ready",
            "The installer was downloaded and its SHA-256 was verified. Launch it now and "
            "close the application?",
            false)) {
        // Declining leaves the verified installer in the temporary folder and says where it is.
        set_status("Verified update saved to " + installer_path);
        return;
    }
    // The file waited in "Temp" while the question was open: it must still be the file that was
    // verified.
    const std::filesystem::path installer = path_text::from_qstring(installer_path);
    bool launched = false;
    try {
        // The file is hashed again and compared with the manifest's sha256. On a mismatch the file
        // is deleted, launched stays false, and the user is warned.
        if (updates::sha256_file(installer) == text_or_empty(manifest, "sha256")) {
            launched = context_.start_installer ? context_.start_installer(installer_path)
                                                : QProcess::startDetached(installer_path, {});
        } else {
            std::error_code ignored;
            std::filesystem::remove(installer, ignored);
        }
    } catch (const UpdateError&) {
        launched = false;
    }
    if (!launched) {
        context_.prompts->warning(parent_widget(), "Update Installer",
                                  "The verified installer could not be launched.");
        return;
    }
    // The application quits only after the installer has started.
    if (context_.quit) {
        context_.quit();
    } else {
        QCoreApplication::quit();
    }
}

}  // namespace qv::updates_ui
