/*
 * Maps each case id to a guarded window pointer so that opening a case again reuses its window.
 * get_valid and live_case_ids remove entries whose window was deleted or is closing as they reach
 * them. register_workspace refuses a second live window and connects the window's destroyed signal
 * so its entry is dropped. discard removes an entry on request.
 */
#include "workspace/ui/case_workspace_lifecycle.h"

#include <string>

#include "common/errors.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::case_workspace_lifecycle {

CaseWorkspaceRegistry::CaseWorkspaceRegistry(QObject* parent) : QObject(parent) {}

CaseWorkspaceWindow* CaseWorkspaceRegistry::get_valid(long long case_id) {
    auto it = windows_.find(case_id);
    if (it == windows_.end()) {
        return nullptr;
    }
    if (!qt_object_is_valid(it->second) || it->second->is_closing()) {
        windows_.erase(it);
        return nullptr;
    }
    return it->second.data();
}

CaseWorkspaceWindow* CaseWorkspaceRegistry::register_workspace(long long case_id,
                                                               CaseWorkspaceWindow* workspace) {
    // Registering the same window again is allowed and adds no second destroyed connection,
    // because the connect happens only when no live window was found.
    CaseWorkspaceWindow* live = get_valid(case_id);
    if (live != nullptr && live != workspace) {
        throw ConstraintError(std::string(ALREADY_REGISTERED));
    }
    windows_[case_id] = workspace;
    if (live == nullptr && workspace != nullptr) {
        const QObject* identity = workspace;
        // By the time `destroyed` arrives the guarded pointer reads null, so the identity is kept
        // as a plain address; it is compared, never dereferenced.
        connect(workspace, &QObject::destroyed, this, [this, case_id, identity]() {
            auto it = windows_.find(case_id);
            // The entry is dropped only if it is already null or still refers to this window. A
            // newer window registered for the same case keeps its entry.
            if (it != windows_.end() &&
                (it->second.isNull() || static_cast<const QObject*>(it->second.data()) == identity)) {
                windows_.erase(it);
            }
        });
    }
    return workspace;
}

void CaseWorkspaceRegistry::discard(long long case_id, const CaseWorkspaceWindow* workspace) {
    auto it = windows_.find(case_id);
    // A null workspace removes the entry whatever window it holds.
    if (it != windows_.end() && (workspace == nullptr || it->second.data() == workspace)) {
        windows_.erase(it);
    }
}

std::vector<long long> CaseWorkspaceRegistry::live_case_ids() {
    std::vector<long long> ids;
    // Erasing while iterating uses the iterator that erase returns. Ids come out ascending because
    // std::map is ordered.
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (!qt_object_is_valid(it->second) || it->second->is_closing()) {
            it = windows_.erase(it);
        } else {
            ids.push_back(it->first);
            ++it;
        }
    }
    return ids;
}

}  // namespace qv::case_workspace_lifecycle
