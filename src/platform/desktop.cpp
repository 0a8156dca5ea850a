#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace qv::platform {

bool QtDesktop::open_path(const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

bool QtDesktop::open_url(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace qv::platform
