#pragma once
// The operating-system services behind the certificate steps, replaceable for tests: the command
// runners for whoami, icacls and certutil, and the trusted root store.
#include <string>
#include <vector>

namespace qv::platform {
class CommandRunner;
}

namespace qv::outlook_certificate {

enum class HostSystem { Windows, Other };

#ifdef _WIN32
inline constexpr HostSystem BUILD_HOST_SYSTEM = HostSystem::Windows;
#else
inline constexpr HostSystem BUILD_HOST_SYSTEM = HostSystem::Other;
#endif

// The trusted root certificates: on Windows the system store "ROOT" over all its locations.
class RootStore {
public:
    virtual ~RootStore() = default;
    // The DER encodings of the store's X.509 entries. Throws OsError when it cannot be read.
    virtual std::vector<std::string> x509_certificates() = 0;
};

// The operating-system services the certificate steps use. Null members take the real ones:
// a hidden-window runner, a runner that opens its own console window, and the Windows store.
struct SystemServices {
    HostSystem system = BUILD_HOST_SYSTEM;
    platform::CommandRunner* commands = nullptr;  // whoami, icacls: no window, output captured
    platform::CommandRunner* console = nullptr;   // certutil: own visible console window
    RootStore* root_store = nullptr;
};

}  // namespace qv::outlook_certificate
