/*
 * Gathers Outlook and Office facts for a diagnostics record from the registry, the user's local
 * application data folder and the process list, and turns each fact into report text.
 * outlook_environment reads the Click-to-Run values once. From the version it derives both whether
 * classic Outlook counts as installed and whether the build can pin. It then checks the new
 * Outlook package folder, runs tasklist and assembles the ordered record. When data is missing,
 * the helpers fall back to "unknown", false or an empty list.
 */
#include "outlook/outlook_environment.h"

#include <QString>
#include <QSysInfo>
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include <nlohmann/json.hpp>

#include "platform/command_runner.h"
#include "platform/registry_reader.h"
#include "platform/system_programs.h"

namespace qv::outlook_addin_diagnostics {

namespace fs = std::filesystem;

namespace {

// Identifier and name pairs that friendly_update_channel matches as substrings. The identifiers
// are lowercase because the searched value is lowercased first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> CHANNELS = {{
    {"7ffbc6bf-bc32-4f92-8982-f9dd17fd3114", "Current Channel"},
    {"492350f6-3a01-4f97-b9c0-c7c6ddf67d60", "Current Channel (Preview)"},
    {"55336b82-a18d-4dd6-b5f6-9e5095c314a6", "Monthly Enterprise Channel"},
    {"7d7f6f40-245f-48ac-bf75-3b9cd3e13e10", "Semi-Annual Enterprise Channel"},
    {"b8f9b850-328d-4355-9145-c59439a0c4cf", "Semi-Annual Enterprise Channel (Preview)"},
}};

// Each char passes through unsigned char because std::tolower on a negative char value is
// undefined.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An empty piece fails the check, so a version like "16..7668.2000" is not parsed.
bool all_digits(std::string_view piece) {
    return !piece.empty() &&
           std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares two runs of ASCII digits as numbers of any size.
int compare_decimal(std::string_view a, std::string_view b) {
    // Leading zeros are dropped so that only length, then character order, decides: "007668"
    // becomes "7668", and an all-zero run becomes empty, so "0" equals "000".
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    // More significant digits means a larger number: "17928" against "7668" gives 1 without
    // comparing characters.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // At equal length, the character order of digits is the same as numeric order.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The separator is added only once something has been written: {"A", "B"} with " and " gives "A
// and B", and no items give an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) {
            out += separator;
        }
        out += item;
    }
    return out;
}

// The new client counts as installed when its package folder exists under local application data.
// An empty path means the folder is unknown, which gives false.
bool new_outlook_installed(const fs::path& local_app_data) {
    if (local_app_data.empty()) {
        return false;
    }
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    return fs::is_directory(local_app_data / "Packages" / NEW_OUTLOOK_PACKAGE, ec);
}

}  // namespace

ClickToRun read_click_to_run(platform::RegistryReader& registry) {
    ClickToRun info;
    // A single registry call reads all four values. If nothing comes back, every field keeps its
    // "unknown" default.
    const auto values =
        registry.read_values(platform::RegistryHive::LocalMachine, CLICK_TO_RUN_KEY,
                             {"VersionToReport", "Platform", "UpdateChannel", "ProductReleaseIds"});
    if (!values) {
        return info;
    }
    // Only names present in the result overwrite a field. A value missing from the key leaves its
    // field at "unknown".
    const auto read = [&values](const char* name, std::string& target) {
        if (const auto it = values->find(name); it != values->end()) {
            target = it->second;
        }
    };
    read("VersionToReport", info.version);
    read("Platform", info.platform);
    read("UpdateChannel", info.channel);
    read("ProductReleaseIds", info.products);
    return info;
}

std::string friendly_update_channel(std::string_view channel) {
    const std::string value = lower(channel);
    for (const auto& [identifier, name] : CHANNELS) {
        if (value.find(identifier) != std::string::npos) {
            return std::string(name);
        }
    }
    // Only the exact text "unknown" passes through unchanged. Any other value that matches no
    // identifier is reported as some other channel.
    return channel == "unknown" ? "unknown" : "Other Office update channel";
}

std::optional<bool> build_supports_pinning(std::string_view version) {
    // Splits on every dot and keeps empty pieces: "16.0.7668.2000" gives four pieces, "16.0" gives
    // two and "unknown" gives one.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = version.find('.', start);
        pieces.push_back(
            version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // Fewer than four pieces, a non-digit or empty piece, or a major version other than 16 all
    // give nullopt. Leading zeros in the major version are allowed.
    if (pieces.size() < 4 || !std::all_of(pieces.begin(), pieces.end(), all_digits) ||
        compare_decimal(pieces[0], "16") != 0) {
        return std::nullopt;
    }
    // Only the third and fourth pieces decide, and the second is ignored. "16.0.7669.1" gives true
    // at the build, "16.0.7668.1999" gives false and "16.0.7668.2000" gives true.
    const int build = compare_decimal(pieces[2], "7668");
    if (build != 0) {
        return build > 0;
    }
    return compare_decimal(pieces[3], "2000") >= 0;
}

OutlookProcesses running_outlook_processes(platform::CommandRunner& commands) {
    OutlookProcesses processes;
    // The command prints CSV without a header line, so each image name appears as a quoted field.
    const auto result = commands.run(platform::system_program_path(TASKLIST_PROGRAM), {"/FO", "CSV", "/NH"},
                                     std::chrono::milliseconds(TASKLIST_TIMEOUT_MS));
    // A list that ended in failure says nothing about what runs.
    if (!result.started || result.timed_out || result.exit_code != 0) {
        return processes;
    }
    // The quotes are part of the search, so only a whole field "olk.exe" or "outlook.exe" matches,
    // not a longer name ending in it.
    const std::string output = lower(result.output);
    // listed is set only after a clean run. Both flags false with listed true means neither client
    // was found.
    processes.listed = true;
    processes.new_outlook = output.find("\"olk.exe\"") != std::string::npos;
    processes.classic = output.find("\"outlook.exe\"") != std::string::npos;
    return processes;
}

std::string windows_version_text() {
#ifdef _WIN32
    return "Windows " + QSysInfo::productVersion().toStdString() + " (build " +
           QSysInfo::kernelVersion().toStdString() + ")";
#else
    // Outside Windows, the uname fields are used, and a failing uname gives "unknown".
    utsname name{};
    if (uname(&name) != 0) {
        return "unknown";
    }
    return std::string(name.sysname) + " " + name.release + " (build " + name.version + ")";
#endif
}

nlohmann::ordered_json outlook_environment(const EnvironmentSources& sources) {
    // registry and commands are dereferenced without checks, so both must be set.
    const ClickToRun office = read_click_to_run(*sources.registry);
    // Any readable VersionToReport counts as classic Outlook installed.
    const bool classic_installed = office.version != "unknown";
    const bool new_installed = new_outlook_installed(sources.local_app_data);
    const std::optional<bool> build_pins = build_supports_pinning(office.version);

    std::vector<std::string> installed;
    if (classic_installed) {
        installed.emplace_back(CLASSIC_OUTLOOK);
    }
    if (new_installed) {
        installed.emplace_back(NEW_OUTLOOK);
    }
    // The build test can report unsupported only when the version parsed. "16.0.7500.100" without
    // the new client gives unsupported, the same with the new client gives supported, and "16.0"
    // stays "unknown".
    std::string capability = "unknown";
    if (new_installed || build_pins == true) {
        capability = CAPABILITY_SUPPORTED;
    } else if (classic_installed && build_pins == false) {
        capability = CAPABILITY_UNSUPPORTED;
    }
    // If tasklist fails, both running flags stay false, so the record reads as no running client.
    const OutlookProcesses processes = running_outlook_processes(*sources.commands);
    std::vector<std::string> running;
    if (processes.new_outlook) {
        running.emplace_back(NEW_OUTLOOK);
    }
    if (processes.classic) {
        running.emplace_back(CLASSIC_OUTLOOK);
    }

    return {
        {"client_category",
         installed.empty() ? "Outlook installation not detected" : join(installed, " and ")},
        {"desktop_version", office.version},
        {"office_bitness", office.platform},
        {"update_channel", friendly_update_channel(office.channel)},
        {"microsoft_365_product",
         lower(office.products).find("o365") != std::string::npos ? "yes" : "unknown"},
        {"windows_version", sources.windows_version},
        {"pinning_capability", capability},
        {"active_client", running.empty() ? "No running Outlook client detected" : join(running, " and ")},
        {"mailbox_account_type", "not detectable without inspecting mailbox identity; not collected"},
        {"mailbox_requirement_1_5", "reported only inside the active Outlook task pane"},
        {"current_surface", "reported only inside the active Outlook task pane"}};
}

}  // namespace qv::outlook_addin_diagnostics
