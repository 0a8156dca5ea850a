/*
 * Validates the LAN address, starts and stops the bridge server's LAN listener, and keeps the
 * diagnostics record and display in step with it. A start records the bound address and increments
 * the start count. When a watch is set, it also notes the adapter carrying that address.
 * stop_if_address_lost compares a later selection against both and stops the listener on a
 * mismatch; the start count lets a selection listed before a restart be ignored.
 */
#include "mobile/mobile_receiver.h"

#include <array>
#include <charconv>
#include <system_error>

#include "bridge/bridge_server.h"
#include "mobile/mobile_diagnostics.h"

namespace qv::mobile_receiver {

namespace {

std::optional<std::array<int, 4>> dotted_quad(const std::string& text) {
    std::array<int, 4> parts{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 4) {
            ++pos;
        }
        const std::size_t length = pos - start;
        if (length == 0 || length > 3 || (length > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        int value = 0;
        std::from_chars(text.data() + start, text.data() + pos, value);
        if (value > 255) {
            return std::nullopt;
        }
        parts[i] = value;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace

bool is_bindable_lan_address(const std::string& address) {
    const auto parts = dotted_quad(address);
    if (!parts) {
        return false;
    }
    const int first = (*parts)[0];
    return first != 0 && first != 127 && first < 224;
}

std::string mobile_sync_endpoint_for(const std::string& address, int port) {
    return "http://" + address + ":" + std::to_string(port) + "/mobile-sync";
}

MobileReceiver::MobileReceiver(bridge::BridgeServer& server, ReceiverDiagnostics& diagnostics,
                               LocalAddressProvider local_address, int port)
    : server_(server), diagnostics_(diagnostics), local_address_(std::move(local_address)), port_(port) {}

bool MobileReceiver::running() const {
    return server_.lan_listener().running();
}

int MobileReceiver::bound_port() const {
    return server_.lan_listener().port();
}

bool MobileReceiver::start_mobile_sync_lan_receiver() {
    if (running()) {
        return false;
    }
    // An unset provider counts as no address. A provider that throws propagates before any
    // diagnostics change.
    const std::optional<std::string> address = local_address_ ? local_address_() : std::nullopt;
    if (!address || !is_bindable_lan_address(*address)) {
        diagnostics_.update_mobile_receiver_diagnostics("NO_ELIGIBLE_ADAPTER", "START_FAILED", "", "");
        return false;
    }

    diagnostics_.change([](ReceiverDiagnosticsRecord& record) { record.state = "Starting"; });
    // Every answer on the LAN port ends in "HTTP_<status>".
    server_.lan_listener().set_answer_observer([&diagnostics = diagnostics_](int status) {
        diagnostics.update_mobile_receiver_diagnostics("", "HTTP_" + std::to_string(status), "", "");
    });
    try {
        server_.lan_listener().start(*address, port_);
    } catch (...) {
        diagnostics_.change([](ReceiverDiagnosticsRecord& record) {
            record.state = "Off";
            record.last_request_result = "START_FAILED";
        });
        throw;
    }
    bound_ip_ = *address;
    ++starts_;
    lost_address_.clear();
    bound_adapter_.clear();
    if (watch_) {
        try {
            if (const auto selected = watch_(); selected && selected->address == *address) {
                bound_adapter_ = selected->name;
            }
        } catch (...) {
            // Unknown for now: only the address is compared.
        }
    }
    server_.set_mobile_sync_lan_started(true);
    // Reading the port back from the listener means a configured port of 0 advertises the port
    // actually bound.
    const std::string endpoint = mobile_sync_endpoint_for(*address, bound_port());
    diagnostics_.change([&](ReceiverDiagnosticsRecord& record) {
        record.state = "Ready";
        record.bound_interface = *address;
        record.advertised_endpoint = endpoint;
        record.last_request_result = "LISTENER_BOUND";
        record.last_failed_stage = "None";
    });
    update_mobile_receiver_display();
    return true;
}

bool MobileReceiver::stop_mobile_sync_lan_receiver() {
    if (!running()) {
        return false;
    }
    // The server's started flag is cleared before the listener stops, so request threads reading
    // it see the receiver as off from then on.
    server_.set_mobile_sync_lan_started(false);
    server_.lan_listener().stop();
    bound_ip_.clear();
    diagnostics_.change([](ReceiverDiagnosticsRecord& record) { record.state = "Off"; });
    update_mobile_receiver_display();
    return true;
}

bool MobileReceiver::stop_if_address_lost() {
    if (!running() || !watch_) {
        return false;
    }
    std::optional<SelectedAdapter> selected;
    try {
        selected = watch_();
    } catch (...) {
        return false;
    }
    return stop_if_address_lost(selected, starts_);
}

bool MobileReceiver::stop_if_address_lost(const std::optional<SelectedAdapter>& selected,
                                          unsigned listed_during_start) {
    if (!running() || listed_during_start != starts_) {
        return false;
    }
    const bool kept = selected && selected->address == bound_ip_ &&
                      (bound_adapter_.empty() || selected->name == bound_adapter_);
    if (kept) {
        return false;
    }
    // Copied first because stopping clears bound_ip_.
    const std::string lost = bound_ip_;
    stop_mobile_sync_lan_receiver();
    lost_address_ = lost;
    diagnostics_.update_mobile_receiver_diagnostics(ADDRESS_LOST, ADDRESS_LOST, "", "");
    update_mobile_receiver_display();
    return true;
}

void MobileReceiver::update_mobile_receiver_display() const {
    if (display_update_) {
        display_update_();
    }
}

}  // namespace qv::mobile_receiver
