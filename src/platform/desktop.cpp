/*
 * Hands paths and addresses to QDesktopServices and returns whether it opened them.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

#include "common/path_text.h"

namespace qv::platform {

bool QtDesktop::open_path(const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path_text::to_qstring(path)));
}

bool QtDesktop::open_url(const std::string& url) {
    // StrictMode makes a malformed address an invalid QUrl instead of correcting it.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace qv::platform
