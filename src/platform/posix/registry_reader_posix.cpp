/*
 * Supplies the reader whose every lookup finds no key.
 */
#include "platform/registry_reader.h"

namespace qv::platform {

std::unique_ptr<RegistryReader> create_registry_reader() {
    return std::make_unique<UnavailableRegistryReader>();
}

}  // namespace qv::platform
