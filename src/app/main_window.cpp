#include "app/main_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "common/app_paths.h"
#include "common/constants.h"

namespace qv::app {

namespace {
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
}  // namespace

MainWindow::MainWindow(AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
    setObjectName("quorvaneMainWindow");
    setWindowTitle(qs(APP_NAME) + " - " + qs(APP_VERSION));
    const QString icon = QString::fromStdString(app_paths::brand_icon_path().string());
    if (QFileInfo::exists(icon)) {
        setWindowIcon(QIcon(icon));
    }
    setMinimumSize(900, 560);
    resize(1280, 800);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* title = new QLabel(qs(APP_NAME), central);
    title->setObjectName("quorvaneAppTitle");
    auto* slogan = new QLabel(qs(APP_SLOGAN), central);
    slogan->setObjectName("quorvaneSlogan");
    auto* version = new QLabel(qs(APP_VERSION), central);
    version->setObjectName("quorvaneVersion");
    header->addWidget(title);
    header->addWidget(slogan);
    header->addStretch(1);
    header->addWidget(version);
    layout->addLayout(header);
    layout->addStretch(1);
    setCentralWidget(central);

    operation_status_ = new QLabel("Ready", this);
    operation_status_->setObjectName("operationStatus");
    operation_status_->setAccessibleName("Application status");
    receiver_status_ = new QLabel("Mobile receiver: stopped", this);
    receiver_status_->setObjectName("receiverStatus");
    receiver_status_->setAccessibleName("Mobile receiver status");
    statusBar()->addWidget(operation_status_, 1);
    statusBar()->addPermanentWidget(receiver_status_);
    auto* version_status = new QLabel(qs(APP_VERSION), this);
    version_status->setAccessibleName("Application version");
    statusBar()->addPermanentWidget(version_status);
}

void MainWindow::set_status(const QString& text) { operation_status_->setText(text); }

}  // namespace qv::app
