/*
 * Implements the receiver's diagnostics record. Each method holds the one mutex for its whole
 * change or copy, so readers never see a partial update.
 */
#include "mobile/mobile_diagnostics.h"

#include <QDateTime>
#include <chrono>

#include "common/clock.h"

namespace qv::mobile_receiver {

void ReceiverDiagnostics::update_mobile_receiver_diagnostics(std::string_view failed_stage,
                                                             std::string_view result,
                                                             std::string_view authentication,
                                                             std::string_view current_stage) {
    std::lock_guard lock(mutex_);
    // An empty argument leaves its field unchanged, so this method can never blank a field.
    if (!failed_stage.empty()) {
        record_.last_failed_stage = failed_stage;
    }
    if (!result.empty()) {
        record_.last_request_result = result;
    }
    if (!authentication.empty()) {
        record_.last_authentication_result = authentication;
    }
    if (!current_stage.empty()) {
        record_.current_stage = current_stage;
    }
}

void ReceiverDiagnostics::note_mobile_request() {
    // The time is read and formatted before locking, which keeps the clock call outside the
    // critical section.
    const std::string now = local_time_text();
    std::lock_guard lock(mutex_);
    ++record_.requests_received;
    record_.last_request_time = now;
}

void ReceiverDiagnostics::note_successful_sync() {
    const std::string now = local_time_text();
    std::lock_guard lock(mutex_);
    record_.last_successful_sync = now;
    // A success clears the failed stage left by earlier failures.
    record_.last_failed_stage = "None";
    record_.current_stage = "HTTP_RESPONSE_GENERATION";
    record_.last_request_result = "SYNC_SUCCEEDED";
}

ReceiverDiagnosticsRecord ReceiverDiagnostics::snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::string ReceiverDiagnostics::local_time_text() const {
    // Milliseconds since the epoch are converted to local time and printed to the second, so the
    // sub-second part is dropped.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString();
}

}  // namespace qv::mobile_receiver
