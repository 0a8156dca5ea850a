/*
 * Parses an add-in manifest into a flat element list and checks it against fixed structural rules,
 * filling a ManifestReport. inspect_manifest reads at most one byte past the size limit and
 * refuses any file mentioning a document type or entity declaration. For UTF-16 input it repeats
 * that check after decoding. It then parses with limits on element count and depth.
 * inspect_document records root facts and finds the VersionOverrides branches. Only with exactly
 * one 1.1 branch does inspect_branch check commands, pinning, permission and IDs. Each failed rule
 * appends its issue in check order, and any caught exception resets the report to the single
 * unparsable issue.
 */
#include "outlook/outlook_manifest_inspection.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace qv::outlook_addin_diagnostics {

namespace fs = std::filesystem;

namespace {

// xsi:type is looked up by this namespace URI, so it is found under whatever prefix the file binds
// to it.
const QString XSI_NAMESPACE = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// One element of the parsed document. Elements are kept flat, in document order, so that the
// descendants of element i are exactly the indices [i + 1, end): no walk over the document
// recurses, however deep a hostile file nests.
// The attributes the rules read; no other attribute is kept.
constexpr const char* KEPT_ATTRIBUTES[] = {"id", "DefaultValue", "DefaultMinVersion", "resid"};

// A real manifest has a few hundred elements a dozen levels deep; a file far beyond that is not
// one, and is refused before it can cost time or memory.
constexpr std::size_t MAX_ELEMENTS = 5000;
// The element opened while 64 are already open is refused.
constexpr std::size_t MAX_DEPTH = 64;

struct Element {
    QString ns;
    QString name;
    // The value of xsi:type, empty when absent. Branches, extension points and actions are told
    // apart by it.
    QString xsi_type;
    // Copies of the kept attributes' values: the reader's own attribute list points into its
    // buffers and would keep them all alive for as long as the element lives.
    std::vector<std::pair<const char*, QString>> attributes;
    // Joined from every character chunk seen while this element is innermost, including
    // whitespace, which is why readers trim it.
    QString text;  // the element's own character data
    // Index of the enclosing element, or -1 for the root.
    int parent = -1;
    // One past the last descendant, set when the element closes. named_within scans [index, end).
    std::size_t end = 0;
    // Direct children in document order. first_child searches only these.
    std::vector<std::size_t> children;

    // Names are compared by content, so any equal spelling matches, not only the KEPT_ATTRIBUTES
    // pointers.
    const QString* find(const char* local_name) const {
        for (const auto& [key, value] : attributes) {
            if (std::string_view(key) == local_name) {
                return &value;
            }
        }
        return nullptr;
    }
    // A missing attribute gives an empty QString. has_attribute tells this apart from a present
    // but empty value.
    QString attribute(const char* local_name) const {
        const QString* value = find(local_name);
        return value != nullptr ? *value : QString();
    }
    bool has_attribute(const char* local_name) const { return find(local_name) != nullptr; }
};

using Document = std::vector<Element>;

// Reads at most MAX_MANIFEST_BYTES + 1 bytes, so a larger file is detected without reading it
// whole. Such a file yields exactly that many bytes, which read_manifest rejects.
std::optional<QByteArray> read_limited(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(MAX_MANIFEST_BYTES + 1), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets failbit and eofbit, which is the normal case here. Only badbit counts as a
    // read failure.
    if (in.bad()) {
        return std::nullopt;
    }
    // gcount shrinks the zero-filled buffer to the bytes actually read.
    bytes.resize(static_cast<qsizetype>(in.gcount()));
    return bytes;
}

bool mentions_declaration(const QByteArray& bytes) {
    // Uppercasing also catches "<!doctype" and "<!Entity". Any occurrence refuses the file, even
    // one inside a comment or text.
    const QByteArray upper = bytes.toUpper();
    return upper.contains("<!DOCTYPE") || upper.contains("<!ENTITY");
}

bool mentions_declaration(const QString& text) {
    // Re-encoded as UTF-8 so the same byte search serves decoded UTF-16 text.
    return mentions_declaration(text.toUtf8());
}

// UTF-16 by its byte-order mark or by the zero byte beside the first "<"; a byte search for
// "<!DOCTYPE" cannot see such a document's declarations, so it is decoded before the search.
std::optional<QStringDecoder::Encoding> utf16_encoding(const QByteArray& bytes) {
    // Fewer than two bytes can hold neither a byte-order mark nor the zero-byte pattern, so such
    // input takes the byte path.
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    // FF FE is the little-endian mark; '<' followed by a zero byte is an unmarked little-endian
    // start.
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0)) {
        return QStringDecoder::Utf16LE;
    }
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<')) {
        return QStringDecoder::Utf16BE;
    }
    return std::nullopt;
}

// Parses the document, refusing document type declarations and entity references outright.
std::optional<Document> parse(QXmlStreamReader& xml) {
    Document document;
    std::vector<std::size_t> open;
    // The parse returns on the first DTD or entity reference token, so neither is ever expanded
    // into the document.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return std::nullopt;
            case QXmlStreamReader::StartElement: {
                // Checked before appending: the 5001st element, or one that would sit 65 deep,
                // ends the parse with nullopt.
                if (document.size() >= MAX_ELEMENTS || open.size() >= MAX_DEPTH) {
                    return std::nullopt;
                }
                Element element;
                element.ns = xml.namespaceUri().toString();
                element.name = xml.name().toString();
                const QXmlStreamAttributes attributes = xml.attributes();
                for (const char* kept : KEPT_ATTRIBUTES) {
                    const QString name = QString::fromLatin1(kept);
                    // Looked up with an empty namespace URI, so only unprefixed attributes are
                    // kept.
                    if (attributes.hasAttribute(QString(), name)) {
                        element.attributes.emplace_back(kept, attributes.value(QString(), name).toString());
                    }
                }
                element.xsi_type = attributes.value(XSI_NAMESPACE, QStringLiteral("type")).toString();
                // The index the element is about to take. It is added to its parent's children
                // before push_back.
                const std::size_t index = document.size();
                if (!open.empty()) {
                    element.parent = static_cast<int>(open.back());
                    document[open.back()].children.push_back(index);
                }
                document.push_back(std::move(element));
                open.push_back(index);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!open.empty()) {
                    // At this point document.size() is one past every element opened so far, and
                    // so one past every descendant of the closing element.
                    document[open.back()].end = document.size();
                    open.pop_back();
                }
                break;
            case QXmlStreamReader::Characters:
                if (!open.empty()) {
                    // Only the innermost open element receives the text, so a parent's text never
                    // includes its children's text.
                    document[open.back()].text += xml.text();
                }
                break;
            default:
                break;
        }
    }
    // The error flag covers malformed XML and input that ends with elements still open, so every
    // returned element has its end set. An empty document has no root and is refused.
    if (xml.hasError() || document.empty()) {
        return std::nullopt;
    }
    return document;
}

std::optional<Document> read_manifest(const fs::path& path) {
    const auto bytes = read_limited(path);
    // A result of MAX + 1 bytes means the file is too large: 524288 bytes pass and 524289 fail.
    if (!bytes || static_cast<std::size_t>(bytes->size()) > MAX_MANIFEST_BYTES) {
        return std::nullopt;
    }
    // Checked on the raw bytes before any parsing, which covers UTF-8 and other byte-oriented
    // encodings.
    if (mentions_declaration(*bytes)) {
        return std::nullopt;
    }
    if (const auto encoding = utf16_encoding(*bytes)) {
        QStringDecoder decoder(*encoding);
        QString text = decoder.decode(*bytes);
        // UTF-16 hides the ASCII pattern from the byte search, so the check is repeated on the
        // decoded text. A decoding error also refuses the file.
        if (decoder.hasError() || mentions_declaration(text)) {
            return std::nullopt;
        }
        // The byte-order mark decodes to U+FEFF at the start and is dropped before the string is
        // parsed.
        if (text.startsWith(QChar(0xFEFF))) {
            text.remove(0, 1);
        }
        QXmlStreamReader xml(text);
        return parse(xml);
    }
    // Other input goes to the reader as bytes, and the reader determines the encoding.
    QXmlStreamReader xml(*bytes);
    return parse(xml);
}

// Empty or whitespace-only text reads as "unknown".
std::string text_or_unknown(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? "unknown" : trimmed.toStdString();
}

// Only absence gives "unknown". A present but empty attribute gives an empty string, unlike
// text_or_unknown.
std::string attribute_or_unknown(const Element& element, const char* name) {
    return element.has_attribute(name) ? element.attribute(name).toStdString() : "unknown";
}

// Compares the local name only. Namespaces are checked separately where the rules need them.
bool is(const Element& element, const char* name) {
    return element.name == QLatin1String(name);
}

// The first direct child with this local name, or null.
const Element* first_child(const Document& document, const Element& element, const char* name) {
    for (const std::size_t child : element.children) {
        if (is(document[child], name)) {
            return &document[child];
        }
    }
    return nullptr;
}

// The element and all its descendants with this local name, in document order.
std::vector<std::size_t> named_within(const Document& document, std::size_t root, const char* name) {
    std::vector<std::size_t> found;
    // Starts at root itself, so the root is included when its name matches. Relies on the end
    // value set by parse.
    for (std::size_t i = root; i < document[root].end; ++i) {
        if (is(document[i], name)) {
            found.push_back(i);
        }
    }
    return found;
}

std::vector<std::size_t> extension_points(const Document& document, std::size_t branch, const char* type) {
    std::vector<std::size_t> found;
    for (const std::size_t i : named_within(document, branch, "ExtensionPoint")) {
        if (document[i].xsi_type == QLatin1String(type)) {
            found.push_back(i);
        }
    }
    return found;
}

// Rules 6 to 9 over the one 1.1 branch.
void inspect_branch(const Document& document, std::size_t branch, ManifestReport& report) {
    // Only the first Sets element in the branch is read. If it lacks DefaultMinVersion, the
    // requirement reads "unknown".
    if (const auto sets = named_within(document, branch, "Sets"); !sets.empty()) {
        report.mailbox_requirement = attribute_or_unknown(document[sets.front()], "DefaultMinVersion");
    }
    // Every Url with id Taskpane.Url is visited, so the last one in document order sets
    // taskpane_resource.
    for (const std::size_t i : named_within(document, branch, "Url")) {
        const Element& url = document[i];
        if (url.has_attribute("id") && url.attribute("id") == QLatin1String("Taskpane.Url")) {
            report.taskpane_resource = attribute_or_unknown(url, "DefaultValue");
        }
    }

    const auto message_read = extension_points(document, branch, "MessageReadCommandSurface");
    report.message_read_command_count = static_cast<int>(message_read.size());
    // The control id comes from the first Message Read point only, and only when it holds exactly
    // one Control. Otherwise it stays "unknown".
    if (!message_read.empty()) {
        const auto controls = named_within(document, message_read.front(), "Control");
        if (controls.size() == 1) {
            report.message_read_control_id = attribute_or_unknown(document[controls.front()], "id");
        }
    }
    // Counts ShowTaskpane actions across all Message Read points. A qualifying action has a direct
    // SourceLocation with resid Taskpane.Url and a direct SupportsPinning in the 1.1 namespace
    // whose trimmed text is "true" in any case.
    int pinnable = 0;
    for (const std::size_t point : message_read) {
        for (const std::size_t i : named_within(document, point, "Action")) {
            const Element& action = document[i];
            if (action.xsi_type != QLatin1String("ShowTaskpane")) {
                continue;
            }
            // Set once any ShowTaskpane action exists, whether or not that action qualifies as
            // pinnable.
            report.message_read_action = "ShowTaskpane";
            const Element* source = first_child(document, action, "SourceLocation");
            const Element* pinning = first_child(document, action, "SupportsPinning");
            if (source != nullptr && source->attribute("resid") == QLatin1String("Taskpane.Url") &&
                pinning != nullptr && pinning->ns == QLatin1String(VERSION_OVERRIDES_1_1_NAMESPACE) &&
                pinning->text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                ++pinnable;
            }
        }
    }
    // One Message Read point with two qualifying actions gives false, and so do two points sharing
    // a single qualifying action.
    report.pinning_declared = pinnable == 1 && message_read.size() == 1;

    report.appointment_attendee_command_count =
        static_cast<int>(extension_points(document, branch, "AppointmentAttendeeCommandSurface").size());
    report.appointment_organizer_command_count =
        static_cast<int>(extension_points(document, branch, "AppointmentOrganizerCommandSurface").size());
    // Every Control in the branch is counted, across all extension points. A Control without an id
    // is skipped.
    std::map<std::string, int> ids;
    for (const std::size_t i : named_within(document, branch, "Control")) {
        if (document[i].has_attribute("id")) {
            ++ids[document[i].attribute("id").toStdString()];
        }
    }
    for (const auto& [id, count] : ids) {
        if (count > 1) {
            report.duplicate_command_ids.push_back(id);  // the map keeps them sorted
        }
    }

    // The issue checks run after all counts are set. The permission check reads report.permission,
    // which inspect_document fills before calling here.
    if (report.message_read_command_count != 1) {
        report.issues.emplace_back(ISSUE_MESSAGE_READ_COUNT);
    }
    if (!report.pinning_declared) {
        report.issues.emplace_back(ISSUE_NOT_PINNABLE);
    }
    if (report.permission != "ReadItem") {
        report.issues.emplace_back(ISSUE_PERMISSION);
    }
    // Each appointment surface must appear exactly once. Zero or two of either gives the single
    // issue.
    if (report.appointment_attendee_command_count != 1 || report.appointment_organizer_command_count != 1) {
        report.issues.emplace_back(ISSUE_APPOINTMENT_COMMANDS);
    }
    if (!report.duplicate_command_ids.empty()) {
        report.issues.emplace_back(ISSUE_DUPLICATE_IDS);
    }
}

void inspect_document(const Document& document, ManifestReport& report) {
    const Element& root = document.front();
    // Reaching here means parse succeeded, so valid_xml is true even if every later rule fails.
    report.valid_xml = true;
    report.root_namespace = root.ns.toStdString();
    // Id, Version and Permissions are searched only among the root's direct children, and the
    // first of each name wins.
    if (const Element* id = first_child(document, root, "Id")) {
        report.addin_id = text_or_unknown(id->text);
    }
    if (const Element* version = first_child(document, root, "Version")) {
        report.manifest_version = text_or_unknown(version->text);
    }
    if (const Element* permissions = first_child(document, root, "Permissions")) {
        report.permission = text_or_unknown(permissions->text);
    }

    std::vector<std::size_t> branches_1_0;
    // 1.0 branches are sought only directly under the root. Name, namespace and xsi:type must all
    // match.
    for (const std::size_t child : root.children) {
        const Element& element = document[child];
        if (is(element, "VersionOverrides") && element.ns == QLatin1String(VERSION_OVERRIDES_1_0_NAMESPACE) &&
            element.xsi_type == QLatin1String("VersionOverridesV1_0")) {
            branches_1_0.push_back(child);
        }
    }
    std::vector<std::size_t> branches_1_1;
    // 1.1 branches are sought in the whole document, so one placed elsewhere still counts and is
    // then judged by the nesting test.
    for (std::size_t i = 0; i < document.size(); ++i) {
        const Element& element = document[i];
        if (is(element, "VersionOverrides") && element.ns == QLatin1String(VERSION_OVERRIDES_1_1_NAMESPACE) &&
            element.xsi_type == QLatin1String("VersionOverridesV1_1")) {
            branches_1_1.push_back(i);
        }
    }
    report.version_overrides_1_0 = branches_1_0.size() == 1;
    report.version_overrides_1_1 = branches_1_1.size() == 1;
    // Short-circuiting means front() is read only when both lists hold exactly one branch. Nested
    // means the 1.1 branch's parent index is the 1.0 branch.
    report.version_overrides_nested =
        report.version_overrides_1_0 && report.version_overrides_1_1 &&
        document[branches_1_1.front()].parent == static_cast<int>(branches_1_0.front());

    if (root.ns != QLatin1String(OFFICE_APP_NAMESPACE)) {
        report.issues.emplace_back(ISSUE_ROOT_NAMESPACE);
    }
    if (!report.version_overrides_1_0) {
        report.issues.emplace_back(ISSUE_BRANCH_1_0);
    }
    if (!report.version_overrides_1_1) {
        report.issues.emplace_back(ISSUE_BRANCH_1_1);
        // Without exactly one 1.1 branch no branch rules run. For example, two 1.1 branches give
        // the branch issue, plus any root or 1.0 issues, and the rule fields keep their defaults.
        return;
    }
    if (!report.version_overrides_nested) {
        report.issues.emplace_back(ISSUE_NOT_NESTED);
    }
    inspect_branch(document, branches_1_1.front(), report);
}

}  // namespace

nlohmann::ordered_json ManifestReport::to_json() const {
    // ordered_json keeps this insertion order in the output.
    return {{"valid_xml", valid_xml},
            {"manifest_version", manifest_version},
            {"permission", permission},
            {"addin_id", addin_id},
            {"root_namespace", root_namespace},
            {"mailbox_requirement", mailbox_requirement},
            {"version_overrides_1_0", version_overrides_1_0},
            {"version_overrides_1_1", version_overrides_1_1},
            {"version_overrides_nested", version_overrides_nested},
            {"message_read_command_count", message_read_command_count},
            {"message_read_control_id", message_read_control_id},
            {"message_read_action", message_read_action},
            {"pinning_declared", pinning_declared},
            {"taskpane_resource", taskpane_resource},
            {"appointment_attendee_command_count", appointment_attendee_command_count},
            {"appointment_organizer_command_count", appointment_organizer_command_count},
            {"duplicate_command_ids", duplicate_command_ids},
            {"issues", issues}};
}

ManifestReport inspect_manifest(const fs::path& manifest_path) {
    ManifestReport report;
    try {
        // nullopt stands for every refusal: unreadable, too large, a declaration, a decode error,
        // malformed XML or an exceeded limit.
        const auto document = read_manifest(manifest_path);
        if (!document) {
            report.issues.emplace_back(ISSUE_UNPARSABLE);
            return report;
        }
        inspect_document(*document, report);
    } catch (const std::exception&) {
        // Out of memory on a pathological file, or a path the system refuses: unparsable.
        report = ManifestReport{};
        report.issues.emplace_back(ISSUE_UNPARSABLE);
    }
    return report;
}

}  // namespace qv::outlook_addin_diagnostics
