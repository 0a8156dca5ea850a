#pragma once
// The LAN listener of the phone receiver: started and stopped by the user (and stopped before a
// restore and at shutdown), bound to the one LAN address the adapter selection gives, never to
// every interface. Start, stop and the display update run on the UI thread only; request
// threads read the running flag through the bridge server.
#include <functional>
#include <optional>
#include <string>

#include "common/constants.h"

namespace qv::bridge {
class BridgeServer;
}

namespace qv::mobile_receiver {

class ReceiverDiagnostics;

// The LAN address to bind: the selected adapter's IPv4 address; nullopt or "127.0.0.1" when
// there is no eligible adapter or the choice is ambiguous. May throw when the adapters cannot
// be listed.
using LocalAddressProvider = std::function<std::optional<std::string>()>;

// The adapter the selection picks now: its name and IPv4 address; nullopt when none is eligible
// or the choice is ambiguous. May throw when the adapters cannot be listed.
struct SelectedAdapter {
    std::string name;
    std::string address;
};
using SelectedAdapterProvider = std::function<std::optional<SelectedAdapter>()>;

// The diagnostics marker of a listener stopped because its address left the selected adapter.
inline constexpr const char* ADDRESS_LOST = "ADDRESS_LOST";

// Whether `address` may carry the LAN listener: a strict dotted quad (no leading zeros, no
// short or octal forms) that is not loopback, 0.0.0.0/8, multicast, 240.0.0.0/4 or broadcast.
bool is_bindable_lan_address(const std::string& address);

// "http://<address>:<port>/mobile-sync".
std::string mobile_sync_endpoint_for(const std::string& address, int port);

class MobileReceiver {
public:
    // `server` and `diagnostics` must outlive the receiver. `on_display_change` is called after
    // every start and stop (the status-bar label and the dashboard).
    MobileReceiver(bridge::BridgeServer& server, ReceiverDiagnostics& diagnostics,
                   LocalAddressProvider local_address, int port = MOBILE_SYNC_PORT);
    MobileReceiver(const MobileReceiver&) = delete;
    MobileReceiver& operator=(const MobileReceiver&) = delete;

    // True when this call started the listener; false when it already ran or there is no
    // eligible adapter (recorded as "NO_ELIGIBLE_ADAPTER" / "START_FAILED"). A failure to list
    // adapters or to bind propagates; the listener is then not running.
    bool start_mobile_sync_lan_receiver();
    // True when this call stopped the listener.
    bool stop_mobile_sync_lan_receiver();

    bool running() const;
    // The bound address while running, else empty.
    const std::string& bound_ip() const { return bound_ip_; }
    // The bound port while running (the configured one unless it was 0), else 0.
    int bound_port() const;

    void set_display_update(std::function<void()> update) { display_update_ = std::move(update); }

    // How the listener's address is watched while it runs (see stop_if_address_lost()). The
    // adapter the selection picks is recorded at each start.
    void set_adapter_watch(SelectedAdapterProvider watch) { watch_ = std::move(watch); }
    // While running: when the selected adapter no longer carries the bound address (it has none,
    // another one, or the address now sits on another adapter), stops the listener, records
    // ADDRESS_LOST as the last failed stage and result, keeps the address as lost_address() and
    // returns true. Adapters that cannot be listed right now change nothing.
    bool stop_if_address_lost();
    // The same with the selection already listed, away from the user-interface thread, while the
    // listener was in its start number `listed_during_start`; a listing from before a restart
    // changes nothing.
    bool stop_if_address_lost(const std::optional<SelectedAdapter>& selected, unsigned listed_during_start);
    // The watch set above, to be run on another thread; empty when none is set.
    const SelectedAdapterProvider& adapter_watch() const { return watch_; }
    // How many times the listener has started.
    unsigned start_count() const { return starts_; }
    // The address the listener lost, until the next start; else empty.
    const std::string& lost_address() const { return lost_address_; }
    void update_mobile_receiver_display() const;

private:
    bridge::BridgeServer& server_;
    ReceiverDiagnostics& diagnostics_;
    LocalAddressProvider local_address_;
    int port_;
    std::string bound_ip_;
    std::string bound_adapter_;  // as the watch saw it at start; empty when unknown
    std::string lost_address_;
    std::function<void()> display_update_;
    SelectedAdapterProvider watch_;
    unsigned starts_ = 0;
};

}  // namespace qv::mobile_receiver
