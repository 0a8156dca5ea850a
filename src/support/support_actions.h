#pragma once
// The small support actions of the Help menu: opening the application's folders and the
// support web page.
#include <QString>
#include <filesystem>

class QWidget;

namespace qv::platform {
class Desktop;
}
namespace qv::ui {
class Prompts;
}

namespace qv::support {

// Opens `folder` in the file manager (creating it when missing); warns "Open Folder" on failure.
bool open_local_folder(platform::Desktop& desktop, ui::Prompts& prompts, QWidget* parent,
                       const std::filesystem::path& folder);

// Opens the support page in the default browser; when the desktop refuses, tells the user the
// address to visit.
bool open_support_page(platform::Desktop& desktop, ui::Prompts& prompts, QWidget* parent);

}  // namespace qv::support
