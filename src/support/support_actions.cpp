/*
 * Help-menu actions that hand a folder or the support address to the desktop. When that fails,
 * they show a warning through the prompts and return false rather than throwing.
 */
#include "support/support_actions.h"

#include <QUrl>
#include <system_error>

#include "common/constants.h"
#include "platform/desktop.h"
#include "ui/prompts.h"

namespace qv::support {

bool open_local_folder(platform::Desktop& desktop, ui::Prompts& prompts, QWidget* parent,
                       const std::filesystem::path& folder) {
    std::error_code ec;
    // Errors from creating the folder are ignored; the is_directory check decides whether opening
    // is attempted.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec) || !desktop.open_path(folder)) {
        prompts.warning(parent, "Open Folder", "The folder could not be opened.");
        return false;
    }
    return true;
}

bool open_support_page(platform::Desktop& desktop, ui::Prompts& prompts, QWidget* parent) {
    const std::string address(SUPPORT_URL);
    if (desktop.open_url(address)) {
        return true;
    }
    const QUrl url(QString::fromStdString(address));
    // RemoveScheme leaves "//host/path", and mid(2) strips the two slashes so the user sees
    // "host/path".
    const QString without_scheme = url.toString(QUrl::RemoveScheme).mid(2);  // drop the leading "//"
    prompts.warning(parent, "Contact Support",
                    "The support page could not be opened. Visit " + without_scheme + " in your browser.");
    return false;
}

}  // namespace qv::support
