#pragma once
// The receiver's diagnostics record: one per process, never persisted, shared by the request
// threads of every listener and the UI thread, each access under the record's own lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace qv {
class Clock;
}

namespace qv::mobile_receiver {

struct ReceiverDiagnosticsRecord {
    std::string state = "Off";  // "Off", "Starting", "Ready"
    std::string bound_interface;
    std::string advertised_endpoint;
    std::int64_t requests_received = 0;
    std::string last_request_time = "Never";
    std::string last_request_result = "None";
    std::string last_authentication_result = "None";
    std::string last_successful_sync = "Never";
    std::string current_stage = "None";
    std::string last_failed_stage = "None";
};

class ReceiverDiagnostics {
public:
    // `clock` gives the local times recorded; it must outlive the record.
    explicit ReceiverDiagnostics(const Clock& clock) : clock_(clock) {}
    ReceiverDiagnostics(const ReceiverDiagnostics&) = delete;
    ReceiverDiagnostics& operator=(const ReceiverDiagnostics&) = delete;

    // Sets each field whose argument is not empty.
    void update_mobile_receiver_diagnostics(std::string_view failed_stage, std::string_view result,
                                            std::string_view authentication, std::string_view current_stage);
    // Counts a request to one of the phone routes and records its local time.
    void note_mobile_request();
    // A successful sync: its time, no failed stage, the final stage and result.
    void note_successful_sync();
    // Runs `change` on the record under the lock.
    template <typename Change>
    void change(Change&& change_record) {
        std::lock_guard lock(mutex_);
        change_record(record_);
    }
    // A copy taken under the lock.
    ReceiverDiagnosticsRecord snapshot() const;

    // The clock's now as local time, ISO 8601 to the second without offset.
    std::string local_time_text() const;

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    ReceiverDiagnosticsRecord record_;
};

}  // namespace qv::mobile_receiver
