/*
 * Checks the runtime report a task pane posts, judges from a stored report whether pinning can
 * work, and turns that judgement into advice for the user, with a mutex-guarded store holding the
 * last accepted report in between. sanitize_runtime_report runs its checks in a fixed order (field
 * set, flags, categories, free texts) and returns the payload untouched, so the first failed rule
 * decides the error text. classify_pinning reads a record leniently: a missing or mistyped key
 * falls back to a default instead of throwing, so a record of any shape yields one of the eight
 * classifications. pinning_next_action maps each classification to one sentence of advice.
 */
#include "bridge/runtime_report.h"

#include <algorithm>
#include <utility>

#include "common/errors.h"

namespace qv::bridge {

namespace {

using nlohmann::json;

// Keys whose values must be JSON booleans; each is also in RUNTIME_REPORT_FIELDS, so the field-set
// check has already made sure they are present.
constexpr std::array<std::string_view, 5> FLAG_FIELDS = {
    "office_ready", "item_changed_registered", "mailbox_1_5", "desktop_build_match", "pinning_declared"};

struct CategoryField {
    std::string_view key;
    std::initializer_list<std::string_view> allowed;
};

// A category value must match one listed string exactly, case included, so "Office365" is refused
// for account_type.
const std::array<CategoryField, 5> CATEGORY_FIELDS = {{
    {"account_type", {"office365", "enterprise", "outlookCom", "gmail", "unknown"}},
    {"surface", {"Message Read", "Appointment Read", "No item selected", "Other"}},
    {"current_mode", {"read", "compose", "unknown"}},
    {"command_surface", {"MessageReadCommandSurface", "unknown"}},
    {"pin_visibility", {"visible", "not_visible", "not_reported"}},
}};

struct TextField {
    std::string_view key;
    std::size_t max_characters;
};

// Limits count code points, not bytes, so a host name of 80 accented letters (160 bytes in UTF-8)
// still passes.
constexpr std::array<TextField, 4> TEXT_FIELDS = {{
    {"host_name", 80},
    {"host_version", 64},
    {"manifest_version", 32},
    {"taskpane_build", 64},
}};

// The message is the key joined to the reason, for example "host_name is invalid.", which is why
// every reason starts with a space.
[[noreturn]] void refuse(std::string_view key, std::string_view reason) {
    throw ValidationError(std::string(key) + std::string(reason));
}

// Code points of UTF-8 text (the JSON reader has already refused malformed UTF-8).
std::size_t character_count(std::string_view text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per code
    // point: "é" is 0xC3 0xA9, only 0xC3 is counted, so the result is 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Only C0 controls and DEL are caught; bytes from 0x80 upward belong to multi-byte UTF-8
        // characters and pass.
        return byte < 0x20 || byte == 0x7F;
    });
}

bool has_exactly_the_fields(const json& payload) {
    // JSON object keys are unique, so an equal size plus the presence of every expected key rules
    // out both extra and missing keys; an array, or a report with a fifteenth key, fails here.
    if (!payload.is_object() || payload.size() != RUNTIME_REPORT_FIELDS.size()) {
        return false;
    }
    return std::all_of(RUNTIME_REPORT_FIELDS.begin(), RUNTIME_REPORT_FIELDS.end(),
                       [&payload](std::string_view key) { return payload.contains(key); });
}

// The text under `key`, or `fallback` when it is missing or not text.
std::string text_of(const json& record, std::string_view key, std::string_view fallback) {
    // classify_pinning must cope with records of any shape, so a value of the wrong type is
    // treated like a missing one.
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        return std::string(fallback);
    }
    return found->get<std::string>();
}

bool is_true(const json& record, std::string_view key) {
    const auto found = record.find(key);
    // A missing key, a non-boolean such as the string "true", and false all count as not true.
    return found != record.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

json sanitize_runtime_report(const json& payload) {
    // Runs first so that the later at() calls can rely on every key being present.
    if (!has_exactly_the_fields(payload)) {
        throw ValidationError(std::string(RUNTIME_FIELDS_INVALID));
    }
    for (std::string_view key : FLAG_FIELDS) {
        if (!payload.at(key).is_boolean()) {
            refuse(key, " must be boolean.");
        }
    }
    for (const auto& field : CATEGORY_FIELDS) {
        const json& value = payload.at(field.key);
        // get_ref is reached only when is_string() held, because && stops at the first false
        // operand.
        const bool allowed =
            value.is_string() && std::find(field.allowed.begin(), field.allowed.end(),
                                           value.get_ref<const std::string&>()) != field.allowed.end();
        if (!allowed) {
            refuse(field.key, " is invalid.");
        }
    }
    for (const auto& field : TEXT_FIELDS) {
        const json& value = payload.at(field.key);
        if (!value.is_string()) {
            refuse(field.key, " is invalid.");
        }
        const auto& text = value.get_ref<const std::string&>();
        const std::size_t length = character_count(text);
        // An empty text is refused as well as an overlong one; with host_version's limit of 64, a
        // 65-character version fails.
        if (length == 0 || length > field.max_characters) {
            refuse(field.key, " is invalid.");
        }
        if (has_control_character(text)) {
            refuse(field.key, " contains invalid characters.");
        }
    }
    // The report comes back exactly as received; nothing is added, such as the "reported" key that
    // classify_pinning looks for.
    return payload;
}

std::string classify_pinning(const json& runtime, std::string_view expected_manifest_version,
                             std::string_view expected_taskpane_build) {
    // The store's initial content has "reported": false and so ends here, as does any non-object.
    if (!runtime.is_object() || !is_true(runtime, "reported")) {
        return std::string(PINNING_CAPABILITY_UNKNOWN);
    }
    const std::string account = text_of(runtime, "account_type", "unknown");
    // The account is checked before the surface, so a Gmail mailbox open on an appointment is
    // reported as an unsupported account.
    if (account == "gmail" || account == "outlookCom") {
        return std::string(PINNING_UNSUPPORTED_ACCOUNT);
    }
    if (text_of(runtime, "surface", "Other") != "Message Read") {
        return std::string(PINNING_UNSUPPORTED_SURFACE);
    }
    if (!is_true(runtime, "mailbox_1_5")) {
        return std::string(PINNING_UNSUPPORTED_CLIENT);
    }
    // A missing version never equals an expected one.
    const auto differs = [&runtime](std::string_view key, std::string_view expected) {
        const auto found = runtime.find(key);
        return found == runtime.end() || !found->is_string() ||
               found->get_ref<const std::string&>() != expected;
    };
    // A mismatch in the loaded manifest version, the task pane build or the desktop build flag is
    // taken as an older installation running, and it is checked before the command checks.
    if (differs("manifest_version", expected_manifest_version) ||
        differs("taskpane_build", expected_taskpane_build) || !is_true(runtime, "desktop_build_match")) {
        return std::string(PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED);
    }
    if (!is_true(runtime, "pinning_declared") ||
        text_of(runtime, "command_surface", "") != "MessageReadCommandSurface") {
        return std::string(PINNING_SUPPORTED_BUT_COMMAND_MISMATCH);
    }
    // Only an explicit "not_visible" stops here; "visible" and "not_reported" go on.
    if (text_of(runtime, "pin_visibility", "") == "not_visible") {
        return std::string(PINNING_SUPPORTED_BUT_UI_NOT_VISIBLE);
    }
    // With every check above passed but account_type "unknown", the result is
    // PINNING_CAPABILITY_UNKNOWN; only office365 and enterprise reach
    // PINNING_SUPPORTED_AND_DECLARED.
    if (account != "office365" && account != "enterprise") {
        return std::string(PINNING_CAPABILITY_UNKNOWN);
    }
    return std::string(PINNING_SUPPORTED_AND_DECLARED);
}

std::string pinning_next_action(std::string_view classification) {
    // The last entry must stay PINNING_CAPABILITY_UNKNOWN, because it also serves as the fallback
    // below.
    static const std::array<std::pair<std::string_view, std::string_view>, 8> ACTIONS = {{
        {PINNING_SUPPORTED_AND_DECLARED,
         "Use the pin icon in the task-pane title bar, then switch between saved emails. If the icon is "
         "absent, choose Pin is not visible in the task pane."},
        {PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED,
         "Remove the old custom add-in, close Outlook completely, reopen it, and sideload the exact manifest "
         "shown by Help > Repair Outlook Add-in Installation."},
        {PINNING_SUPPORTED_BUT_COMMAND_MISMATCH,
         "Open a saved email and launch Capture Time from the Message Read add-in command, not an "
         "appointment, compose window, context menu, or old duplicate entry."},
        {PINNING_SUPPORTED_BUT_UI_NOT_VISIBLE,
         "The active environment reports support and the correct build. Capture a screenshot of the "
         "task-pane title bar and diagnostics, then retest after normal remove/reinstall."},
        {PINNING_UNSUPPORTED_ACCOUNT,
         "Use a supported Microsoft 365 work/school or Exchange mailbox. Outlook.com, Hotmail, Gmail and "
         "other consumer accounts do not offer pinnable task panes."},
        {PINNING_UNSUPPORTED_CLIENT, "Update to a supported Outlook client that reports Mailbox 1.5."},
        {PINNING_UNSUPPORTED_SURFACE,
         "Open a saved email in Message Read. Appointment pinning is unsupported and this add-in does not "
         "declare Message Compose."},
        {PINNING_CAPABILITY_UNKNOWN,
         "Open the current Quorvane task pane on a saved email so runtime diagnostics can report."},
    }};
    const auto found = std::find_if(ACTIONS.begin(), ACTIONS.end(), [classification](const auto& entry) {
        return entry.first == classification;
    });
    // An unrecognised classification string gets the advice of the last entry.
    return std::string(found != ACTIONS.end() ? found->second : ACTIONS.back().second);
}

// Until a report is stored, snapshot() returns this object, which classify_pinning maps to
// PINNING_CAPABILITY_UNKNOWN.
RuntimeReportStore::RuntimeReportStore() : content_({{"reported", false}, {"reported_at", "Never"}}) {}

void RuntimeReportStore::replace(json content) {
    // The same mutex guards snapshot(), so a reader sees either the whole old content or the whole
    // new content.
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

json RuntimeReportStore::snapshot() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller can read it after the lock is released while
    // other threads replace the content.
    return content_;
}

}  // namespace qv::bridge
