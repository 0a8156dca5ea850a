/*
 * Builds the update flow's four dialogs from Qt widgets, handing every catalog text to plain-text
 * labels or read-only views so no markup is interpreted. The dialogs report decisions instead of
 * acting on them: the update dialog ends with InstallNow, SkipVersion or a rejection, the progress
 * dialog emits cancel_requested, and the mobile dialog ends with RefreshQr, ContinueToPairing or a
 * rejection. Caller-supplied callbacks save settings, record a skipped version and make the
 * install code, and their results decide whether a dialog may close or change.
 */
#include "updates/ui/update_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::updates_ui {

namespace {

// Plain-text format keeps catalog strings from being read as rich text; word wrap lets long lines
// fit the dialog's width.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPlainTextEdit* notes_view(const QString& notes, const QString& name, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setPlainText(notes);
    ui_accessibility::set_accessible(view, name);
    return view;
}

}  // namespace

UpdateAvailableDialog::UpdateAvailableDialog(const Content& content, std::function<bool()> skip_version,
                                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Update Available");
    setMinimumSize(560, 420);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));

    QString summary = "Current version: " + content.current_version +
                      "\nNew version: " + content.new_version + "\nPublished: " + content.published;
    if (content.below_minimum) {
        summary += "\nThis version is below the minimum supported release. Updating is strongly recommended.";
    }
    summary_ = plain_label(summary, this);
    layout->addWidget(summary_);
    layout->addWidget(plain_label("Release Notes:", this));
    notes_ = notes_view(content.release_notes, "Release notes", this);
    // Stretch factor 1 gives the notes all spare height when the dialog grows.
    layout->addWidget(notes_, 1);

    auto* buttons = new QHBoxLayout();
    install_ = ui_theme::mark_primary_action(new QPushButton("Install Now", this));
    remind_ = new QPushButton("Remind Me Later", this);
    skip_ = new QPushButton("Skip This Version", this);
    buttons->addStretch(1);
    buttons->addWidget(install_);
    buttons->addWidget(remind_);
    buttons->addWidget(skip_);
    layout->addLayout(buttons);
    // As the default button, Install Now is what Enter picks.
    install_->setDefault(true);

    // Custom result codes start at 2 so they cannot collide with Rejected (0) or Accepted (1);
    // Remind Me Later is the plain rejection, which Escape and the window's close button also
    // give.
    connect(install_, &QPushButton::clicked, this, [this] { done(InstallNow); });
    connect(remind_, &QPushButton::clicked, this, &QDialog::reject);
    // The callback is moved into the lambda. With no callback, or when saving fails, the click
    // does nothing and the dialog stays open.
    connect(skip_, &QPushButton::clicked, this, [this, skip = std::move(skip_version)] {
        if (skip && skip()) {
            done(SkipVersion);
        }
    });
}

DownloadProgressDialog::DownloadProgressDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Download Update");
    // Only the parent window is blocked, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    layout->addWidget(plain_label("Downloading and verifying update...", this));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    ui_accessibility::set_accessible(bar_, "Download progress");
    layout->addWidget(bar_);
    auto* row = new QHBoxLayout();
    cancel_ = new QPushButton("Cancel", this);
    row->addStretch(1);
    row->addWidget(cancel_);
    layout->addLayout(row);
    // The button and Escape both reach the overridden reject, so neither closes the dialog by
    // itself.
    connect(cancel_, &QPushButton::clicked, this, &DownloadProgressDialog::reject);
}

void DownloadProgressDialog::set_progress(qint64 downloaded, qint64 total) {
    // With total 2,000,000,000 and downloaded 500,000,000 the bar shows 25; values past the total
    // are clamped to 100, and a zero or negative total shows the busy indicator.
    if (total > 0) {
        // 64-bit: a gigabyte times 100 does not fit in 32 bits.
        const qint64 percent = std::clamp<qint64>(downloaded * 100 / total, 0, 100);
        // The range is set again because an earlier call may have switched to the busy (0, 0)
        // range.
        bar_->setRange(0, 100);
        bar_->setValue(static_cast<int>(percent));
    } else {
        bar_->setRange(0, 0);
    }
}

void DownloadProgressDialog::reject() {
    // The dialog stays until the download has stopped; the flow closes it then.
    cancel_->setEnabled(false);
    Q_EMIT cancel_requested();
}

UpdateSettingsDialog::UpdateSettingsDialog(bool automatically_check, bool source_configured,
                                           std::function<bool(bool)> save, QWidget* parent)
    : QDialog(parent), save_(std::move(save)) {
    setWindowTitle("Update Settings");
    resize(460, 180);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    automatic_ = new QCheckBox("Automatically check for updates at startup", this);
    automatic_->setChecked(automatically_check);
    layout->addWidget(automatic_);
    service_ = plain_label(
        source_configured ? "Update service: configured" : "Update service: not configured for this build",
        this);
    layout->addWidget(service_);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_button_ = buttons->button(QDialogButtonBox::Save);
    ui_theme::set_dialog_default(buttons);
    layout->addWidget(buttons);
    // Save goes through the overridden accept, which closes only when the save callback reports
    // success.
    connect(buttons, &QDialogButtonBox::accepted, this, &UpdateSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void UpdateSettingsDialog::accept() {
    // Without a save callback the dialog cannot be accepted; Cancel still closes it.
    if (save_ && save_(automatic_->isChecked())) {
        QDialog::accept();
    }
}

MobileUpdateDialog::MobileUpdateDialog(const QString& version, const QString& release_notes,
                                       const QString& expires_at, std::function<QPixmap()> make_qr,
                                       bool pairing_available, QWidget* parent)
    : QDialog(parent),
      expires_at_(expires_at),
      make_qr_(std::move(make_qr)),
      pairing_available_(pairing_available) {
    setWindowTitle("Install or Update Mobile Capture");
    setMinimumSize(520, 620);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    message_ =
        plain_label("Quorvane Mobile Capture " + version +
                        " is approved for installation.\nChoose Download Mobile App, then scan the "
                        "short-lived, single-use QR with the phone. The phone will verify the APK and ask "
                        "before opening Android installation.",
                    this);
    layout->addWidget(message_);
    notes_ = notes_view(release_notes, "Mobile Capture release notes", this);
    layout->addWidget(notes_, 1);
    qr_ = new QLabel(this);
    qr_->setAlignment(Qt::AlignCenter);
    // The code, Refresh and the pairing step stay hidden until Download Mobile App has produced a
    // code.
    qr_->setVisible(false);
    ui_accessibility::set_accessible(qr_, "Mobile Capture install QR code");
    layout->addWidget(qr_);

    download_ = ui_theme::mark_primary_action(new QPushButton("Download Mobile App", this));
    refresh_ = new QPushButton("Refresh QR", this);
    pair_ = new QPushButton("Continue to Pair Phone", this);
    close_ = new QPushButton("Close", this);
    refresh_->setVisible(false);
    pair_->setVisible(false);
    // The buttons are stacked vertically in this order rather than placed in a row.
    for (QPushButton* button : {download_, refresh_, pair_, close_}) {
        layout->addWidget(button);
    }
    connect(download_, &QPushButton::clicked, this, &MobileUpdateDialog::show_qr);
    // Refresh ends the dialog with RefreshQr instead of remaking the code here; what follows is
    // the caller's choice.
    connect(refresh_, &QPushButton::clicked, this, [this] { done(RefreshQr); });
    connect(pair_, &QPushButton::clicked, this, [this] { done(ContinueToPairing); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void MobileUpdateDialog::show_qr() {
    // Without a maker, or when it returns an empty pixmap, nothing changes and Download stays
    // enabled for another try.
    const QPixmap code = make_qr_ ? make_qr_() : QPixmap();
    if (code.isNull()) {
        return;
    }
    // The centre is taken before anything grows, so the later resize can be centred on the old
    // position.
    const QPoint centre = geometry().center();
    qr_->setPixmap(code);
    // The code is never squeezed: a cut-off module row makes it unreadable. The notes give way.
    qr_->setMinimumSize(code.size());
    // The notes are capped at about four lines: four line spacings, both frame edges and a small
    // margin.
    notes_->setMaximumHeight(notes_->fontMetrics().lineSpacing() * 4 + 2 * notes_->frameWidth() + 12);
    qr_->setVisible(true);
    // After the first code, another can be asked for only through Refresh.
    download_->setEnabled(false);
    refresh_->setVisible(true);
    pair_->setVisible(true);
    // The pairing dialog belongs to mobile capture; without it in the build the step is shown
    // but cannot be taken.
    pair_->setEnabled(pairing_available_);
    message_->setText(
        "Scan this QR with Quorvane Companion. It expires at " + expires_at_ +
        ". It can authorize only this exact APK and is consumed by the first download. It contains "
        "no password, pairing secret, other credential or legal data.");
    // Grown around the same centre, kept on the screen.
    resize(size().expandedTo(sizeHint()));
    QRect frame = geometry();
    frame.moveCenter(centre);
    // The top is clamped so the bottom stays within the available area and the top never rises
    // above it; a window taller than the area keeps its top at the area's top.
    if (const QScreen* shown_on = screen()) {
        const QRect available = shown_on->availableGeometry();
        frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height())));
    }
    move(frame.topLeft());
}

}  // namespace qv::updates_ui
