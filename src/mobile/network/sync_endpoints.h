#pragma once
// The addresses the phone is told about and the desktop tests itself with. Every call reads the
// settings file and the adapters afresh, so a changed network shows at once.
#include <filesystem>
#include <optional>
#include <string>

#include "mobile/network/adapter.h"

namespace qv::mobile_network {

inline constexpr const char* NO_ADAPTER_ADDRESS = "127.0.0.1";

// The selected adapter's address for the saved preference, or "127.0.0.1" when none is selected
// (no eligible adapter, or several and no matching preference). The source's OsError propagates.
std::string get_local_network_ip(const std::filesystem::path& settings_file, AdapterSource& adapters);
// The selected adapter itself, by the same rule; nullopt when none is selected.
std::optional<Adapter> get_selected_adapter(const std::filesystem::path& settings_file, AdapterSource& adapters);

// "http://<that address>:5057/mobile-sync": the endpoint a pairing code advertises.
std::string get_mobile_sync_endpoint_url(const std::filesystem::path& settings_file, AdapterSource& adapters);

// The loopback bridge's sync URL, shown as the desktop's local test endpoint.
std::string get_local_mobile_sync_test_url();

}  // namespace qv::mobile_network
