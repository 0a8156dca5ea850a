#pragma once
// The dialogs of the update flow: "Update Available", the download progress, the update settings
// and the companion app's install dialog. They show and collect; the flow decides what happens.
// Release notes and every text from the catalog are shown as plain text.
#include <QDialog>
#include <QPixmap>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QCheckBox;

namespace qv::updates_ui {

class UpdateAvailableDialog : public QDialog {
    Q_OBJECT

public:
    enum Outcome { RemindLater = QDialog::Rejected, InstallNow = 2, SkipVersion = 3 };

    struct Content {
        QString current_version;
        QString new_version;
        QString published;
        QString release_notes;
        bool below_minimum = false;  // the running version is older than the oldest supported
    };

    // `skip_version` saves the skipped version and returns false when it could not (the dialog
    // then stays open).
    UpdateAvailableDialog(const Content& content, std::function<bool()> skip_version,
                          QWidget* parent = nullptr);

    QLabel* summary() const { return summary_; }
    QPlainTextEdit* notes() const { return notes_; }
    QPushButton* install_button() const { return install_; }
    QPushButton* remind_button() const { return remind_; }
    QPushButton* skip_button() const { return skip_; }

private:
    QLabel* summary_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* remind_ = nullptr;
    QPushButton* skip_ = nullptr;
};

// Window-modal progress of the download. Unlike QProgressDialog it never runs the event loop from
// inside a progress update, so results arriving meanwhile are handled one at a time.
class DownloadProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit DownloadProgressDialog(QWidget* parent = nullptr);

    // Percent of a declared total; a busy indicator when the total is unknown (0).
    void set_progress(qint64 downloaded, qint64 total);
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancel_button() const { return cancel_; }

Q_SIGNALS:
    void cancel_requested();

protected:
    void reject() override;

private:
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class UpdateSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // `save` stores the check box's value; false when it could not (the dialog stays open).
    UpdateSettingsDialog(bool automatically_check, bool source_configured, std::function<bool(bool)> save,
                         QWidget* parent = nullptr);

    QCheckBox* automatic_check() const { return automatic_; }
    QLabel* service_label() const { return service_; }
    QPushButton* save_button() const { return save_button_; }

protected:
    void accept() override;

private:
    std::function<bool(bool)> save_;
    QCheckBox* automatic_ = nullptr;
    QLabel* service_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

class MobileUpdateDialog : public QDialog {
    Q_OBJECT

public:
    enum Outcome { Closed = QDialog::Rejected, RefreshQr = 2, ContinueToPairing = 3 };

    // `make_qr` returns the install code image, or an empty pixmap when it could not be made
    // (it has told the user why). Without `pairing_available` the pairing step is not offered.
    MobileUpdateDialog(const QString& version, const QString& release_notes, const QString& expires_at,
                       std::function<QPixmap()> make_qr, bool pairing_available, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QPlainTextEdit* notes() const { return notes_; }
    QLabel* qr() const { return qr_; }
    QPushButton* download_button() const { return download_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* pair_button() const { return pair_; }
    QPushButton* close_button() const { return close_; }

private:
    void show_qr();

    QString expires_at_;
    std::function<QPixmap()> make_qr_;
    bool pairing_available_ = false;
    QLabel* message_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* qr_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* pair_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace qv::updates_ui
