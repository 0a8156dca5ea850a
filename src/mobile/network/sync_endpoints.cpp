/*
 * Derives the advertised and test URLs from a fresh read of the settings file and the adapter
 * source. get_selected_adapter is the one place where the saved preference meets the adapter list,
 * and the address and URL functions build on it.
 */
#include "mobile/network/sync_endpoints.h"

#include "common/constants.h"
#include "mobile/network/mobile_network.h"
#include "mobile/network/network_settings.h"

namespace qv::mobile_network {

namespace {
constexpr const char* SYNC_PATH = "/mobile-sync";
}

std::optional<Adapter> get_selected_adapter(const std::filesystem::path& settings_file, AdapterSource& adapters) {
    const NetworkSettings settings = load_network_settings(settings_file);
    return select_mobile_adapter(list_mobile_adapters(adapters), settings.preferred_ip);
}

std::string get_local_network_ip(const std::filesystem::path& settings_file, AdapterSource& adapters) {
    const auto selected = get_selected_adapter(settings_file, adapters);
    return selected ? selected->ip : NO_ADAPTER_ADDRESS;
}

std::string get_mobile_sync_endpoint_url(const std::filesystem::path& settings_file,
                                         AdapterSource& adapters) {
    return "http://" + get_local_network_ip(settings_file, adapters) + ":" +
           std::to_string(MOBILE_SYNC_PORT) + SYNC_PATH;
}

std::string get_local_mobile_sync_test_url() {
    return std::string(BRIDGE_URL) + SYNC_PATH;
}

}  // namespace qv::mobile_network
