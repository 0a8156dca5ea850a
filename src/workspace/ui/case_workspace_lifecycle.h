#pragma once
// The registry of open case workspaces: at most one live window per case. It holds guarded
// pointers only, so a window Qt has deleted, or one that has started closing, is never handed out
// again; its entry goes away on the next look-up or when the window is destroyed.
#include <QObject>
#include <QPointer>
#include <map>
#include <string_view>
#include <vector>

namespace qv::case_workspace_window {
class CaseWorkspaceWindow;
}

namespace qv::case_workspace_lifecycle {

using case_workspace_window::CaseWorkspaceWindow;

inline constexpr std::string_view ALREADY_REGISTERED =
    "A live Case Workspace is already registered for this case.";

// True when a widget is given and its Qt object has not been deleted.
template <class T>
bool qt_object_is_valid(const QPointer<T>& widget) {
    return !widget.isNull();
}

class CaseWorkspaceRegistry : public QObject {
    Q_OBJECT

public:
    explicit CaseWorkspaceRegistry(QObject* parent = nullptr);

    // The case's window while it exists and is not closing; a stale entry is removed.
    CaseWorkspaceWindow* get_valid(long long case_id);
    // Stores the window for the case and forgets it when Qt destroys it. Throws ConstraintError
    // ALREADY_REGISTERED when another live window holds the case.
    CaseWorkspaceWindow* register_workspace(long long case_id, CaseWorkspaceWindow* workspace);
    // Removes the case's entry when `workspace` is null or is the registered window.
    void discard(long long case_id, const CaseWorkspaceWindow* workspace = nullptr);
    // Cases with a live window, ascending.
    std::vector<long long> live_case_ids();

private:
    std::map<long long, QPointer<CaseWorkspaceWindow>> windows_;
};

}  // namespace qv::case_workspace_lifecycle
