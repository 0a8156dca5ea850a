// The Windows tools behind the certificate steps: system programs started by full path, certutil
// in a console window of its own, whoami for the user's security identifier, icacls for the key,
// and the "ROOT" certificate store. Tests substitute all of them through SystemServices.
#include "outlook/outlook_certificate.h"

// wincrypt.h defines names that clash with OpenSSL's; OpenSSL undoes them when it comes second.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <wincrypt.h>

#include <QProcess>
#include <QStringList>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif
#endif

#include <cctype>
#include <string_view>
#include <system_error>

#include "outlook/outlook_certificate_internal.h"

namespace qv::outlook_certificate {

namespace {

using namespace detail;

// System tools are started from the system directory, never found through the search path or
// the working directory.
std::string system_program(const char* name) {
#ifdef _WIN32
    wchar_t directory[MAX_PATH];
    const UINT size = GetSystemDirectoryW(directory, MAX_PATH);
    if (size > 0 && size < MAX_PATH) {
        return to_utf8(fs::path(std::wstring(directory, size)) / (std::string(name) + ".exe"));
    }
#endif
    return name;
}

#ifdef _WIN32
// Runs a program in a console window of its own, so the user sees it; its output is not captured.
class ConsoleCommandRunner final : public platform::CommandRunner {
public:
    platform::CommandResult run(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) override {
        platform::CommandResult result;
        QStringList args;
        for (const auto& argument : arguments) {
            args << QString::fromStdString(argument);
        }
        QProcess process;
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) {
            a->flags |= CREATE_NEW_CONSOLE;
            a->startupInfo->dwFlags &= ~STARTF_USESTDHANDLES;
        });
        process.start(QString::fromStdString(program), args);
        if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
            return result;
        }
        result.started = true;
        if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
            result.timed_out = true;
            process.kill();
            process.waitForFinished(1000);
            return result;
        }
        if (process.exitStatus() == QProcess::NormalExit) {
            result.exit_code = process.exitCode();
        }
        return result;
    }
};

// The system store "ROOT" as one collection over every system-store location.
class WindowsRootStore final : public RootStore {
public:
    std::vector<std::string> x509_certificates() override {
        HCERTSTORE collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
        if (collection == nullptr) {
            throw OsError("The trusted certificate store could not be read.");
        }
        const DWORD locations[] = {
            CERT_SYSTEM_STORE_LOCAL_MACHINE,
            CERT_SYSTEM_STORE_LOCAL_MACHINE_ENTERPRISE,
            CERT_SYSTEM_STORE_LOCAL_MACHINE_GROUP_POLICY,
            CERT_SYSTEM_STORE_CURRENT_USER,
            CERT_SYSTEM_STORE_CURRENT_USER_GROUP_POLICY,
            CERT_SYSTEM_STORE_SERVICES,
            CERT_SYSTEM_STORE_USERS,
        };
        int added = 0;
        for (const DWORD location : locations) {
            HCERTSTORE store =
                CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_STORE_READONLY_FLAG | location, L"ROOT");
            if (store != nullptr) {
                if (CertAddStoreToCollection(collection, store, CERT_PHYSICAL_STORE_ADD_ENABLE_FLAG, 0)) {
                    ++added;
                }
                CertCloseStore(store, 0);
            }
        }
        if (added == 0) {
            CertCloseStore(collection, 0);
            throw OsError("The trusted certificate store could not be read.");
        }
        std::vector<std::string> encodings;
        PCCERT_CONTEXT context = nullptr;
        while ((context = CertEnumCertificatesInStore(collection, context)) != nullptr) {
            if ((context->dwCertEncodingType & X509_ASN_ENCODING) != 0) {
                encodings.emplace_back(reinterpret_cast<const char*>(context->pbCertEncoded),
                                       context->cbCertEncoded);
            }
        }
        CertCloseStore(collection, 0);
        return encodings;
    }
};
#endif


std::string trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

// "S-" followed by dash-separated decimal numbers; anything else is refused, since the value
// becomes part of the permission granted on the key.
bool is_security_identifier(const std::string& text) {
    if (text.size() < 4 || text.compare(0, 2, "S-") != 0 || text.back() == '-') {
        return false;
    }
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && text[i - 1] != '-'))) {
            return false;
        }
    }
    return true;
}

// The current user's security identifier from `whoami /user /fo csv /nh`.
std::string current_user_sid(const SystemServices& services) {
    const auto result = run_checked(services, "whoami", {"/user", "/fo", "csv", "/nh"});
    const std::string line = trim(result.output, " \t\r\n");
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        fields.push_back(trim(std::string_view(line).substr(start, comma - start), " \t\r\n\""));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (fields.size() < 2 || !is_security_identifier(fields[1])) {
        fail(KEY_NOT_PROTECTED);
    }
    return fields[1];
}

}  // namespace

namespace detail {

// Runs a hidden certificate command and insists on a clean exit within the time-out.
platform::CommandResult run_checked(const SystemServices& services, const char* program,
                                    const std::vector<std::string>& arguments) {
    platform::ProcessCommandRunner fallback;
    platform::CommandRunner& runner = services.commands != nullptr ? *services.commands : fallback;
    platform::CommandResult result = runner.run(system_program(program), arguments, COMMAND_TIMEOUT);
    if (!result.started || result.timed_out || result.exit_code != 0) {
        fail(OPERATION_FAILED);
    }
    return result;
}

platform::CommandResult run_in_console(const SystemServices& services,
                                       const std::vector<std::string>& arguments) {
#ifdef _WIN32
    ConsoleCommandRunner fallback;
#else
    platform::ProcessCommandRunner fallback;
#endif
    platform::CommandRunner& runner = services.console != nullptr ? *services.console : fallback;
    return runner.run(system_program("certutil"), arguments, TRUST_COMMAND_TIMEOUT);
}
bool store_contains(const SystemServices& services, const std::string& sha256) {
#ifdef _WIN32
    WindowsRootStore system_store;
    RootStore* store = services.root_store != nullptr ? services.root_store : &system_store;
#else
    RootStore* store = services.root_store;
#endif
    if (store == nullptr) {
        return false;
    }
    try {
        for (const auto& der : store->x509_certificates()) {
            if (digest_hex(der, EVP_sha256()) == sha256) {
                return true;
            }
        }
    } catch (const OsError&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
    return false;
}

}  // namespace detail

// ---- the key's permissions ----------------------------------------------------------------

void restrict_private_key_acl(const fs::path& key_path, const SystemServices& services) {
    if (services.system != HostSystem::Windows) {
        std::error_code ec;
        fs::permissions(key_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        ec);
        if (ec) {
            fail(KEY_NOT_PROTECTED);
        }
        return;
    }
    const std::string sid = current_user_sid(services);
    run_checked(services, "icacls",
                {to_utf8(key_path), "/inheritance:r", "/grant:r", "*" + sid + ":(F)",
                 std::string("*") + LOCAL_SYSTEM_SID + ":(F)"});
}

}  // namespace qv::outlook_certificate
