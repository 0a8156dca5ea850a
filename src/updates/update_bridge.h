#pragma once
// The signal object that carries update results from worker threads to the user-interface
// thread. It lives on the user-interface thread; workers hold an UpdateBridgeEmitter, which
// stops delivering the moment the bridge is destroyed, so a worker finishing at exit never
// touches a deleted object. Every argument is a plain Qt type (JSON travels as its UTF-8 text),
// so queued delivery never drops a signal for want of a registered type.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

namespace qv::updates {

class UpdateBridge;

// A copyable handle for worker threads.
class UpdateBridgeEmitter {
public:
    void check_finished(const QByteArray& result_json, bool manual) const;
    void check_failed(const QString& message, bool manual) const;
    void download_progress(qint64 downloaded, qint64 total) const;
    void download_finished(const QString& installer_path) const;
    void download_failed(const QString& reason) const;
    void mobile_authorization_ready(const QByteArray& catalog_json) const;
    void mobile_authorization_failed(const QString& message) const;

private:
    friend class UpdateBridge;
    struct Channel {
        std::mutex mutex;
        UpdateBridge* bridge = nullptr;  // null once the bridge is gone
    };
    explicit UpdateBridgeEmitter(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    template <typename Emit>
    void send(Emit emit) const;

    std::shared_ptr<Channel> channel_;
};

class UpdateBridge : public QObject {
    Q_OBJECT

public:
    explicit UpdateBridge(QObject* parent = nullptr);
    ~UpdateBridge() override;

    UpdateBridgeEmitter emitter() const { return UpdateBridgeEmitter(channel_); }

Q_SIGNALS:
    // The validated catalog (with "schema_version") or plain manifest, as JSON text.
    void check_finished(const QByteArray& result_json, bool manual);
    void check_failed(const QString& message, bool manual);
    void download_progress(qint64 downloaded, qint64 total);
    void download_finished(const QString& installer_path);
    void download_failed(const QString& reason);  // "cancelled" or "failed"
    void mobile_authorization_ready(const QByteArray& catalog_json);
    void mobile_authorization_failed(const QString& message);

private:
    std::shared_ptr<UpdateBridgeEmitter::Channel> channel_;
};

}  // namespace qv::updates
