/*
 * The bridge and every emitter it hands out share one Channel, whose mutex guards a raw pointer to
 * the bridge. The constructor sets that pointer and the destructor clears it under the lock. Each
 * emitter method goes through send, which emits only while the pointer is set. Because the lock is
 * held for the whole emission, destroying the bridge waits for an emission already running, and
 * any later one is dropped.
 */
#include "updates/update_bridge.h"

namespace qv::updates {

UpdateBridge::UpdateBridge(QObject* parent)
    : QObject(parent), channel_(std::make_shared<UpdateBridgeEmitter::Channel>()) {
    // The pointer is set before emitter() can hand the channel out, so no emitter ever sees a
    // half-built bridge.
    channel_->bridge = this;
}

UpdateBridge::~UpdateBridge() {
    // Waits for a worker that is emitting right now; later emissions find no bridge.
    std::lock_guard lock(channel_->mutex);
    channel_->bridge = nullptr;
}

template <typename Emit>
void UpdateBridgeEmitter::send(Emit emit) const {
    // A moved-from emitter holds a null shared_ptr and sends nothing.
    if (!channel_) {
        return;
    }
    std::lock_guard lock(channel_->mutex);
    if (channel_->bridge != nullptr) {
        // The signal is emitted while the lock is still held; releasing it first would let the
        // destructor finish in between and leave the reference dangling.
        emit(*channel_->bridge);
    }
}

void UpdateBridgeEmitter::check_finished(const QByteArray& result_json, bool manual) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.check_finished(result_json, manual); });
}

void UpdateBridgeEmitter::check_failed(const QString& message, bool manual) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.check_failed(message, manual); });
}

void UpdateBridgeEmitter::download_progress(qint64 downloaded, qint64 total) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.download_progress(downloaded, total); });
}

void UpdateBridgeEmitter::download_finished(const QString& installer_path) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.download_finished(installer_path); });
}

void UpdateBridgeEmitter::download_failed(const QString& reason) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.download_failed(reason); });
}

void UpdateBridgeEmitter::mobile_authorization_ready(const QByteArray& catalog_json) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.mobile_authorization_ready(catalog_json); });
}

void UpdateBridgeEmitter::mobile_authorization_failed(const QString& message) const {
    send([&](UpdateBridge& bridge) { Q_EMIT bridge.mobile_authorization_failed(message); });
}

}  // namespace qv::updates
