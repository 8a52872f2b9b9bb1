#pragma once
// A scripted drag and drop for headless tests: the targets registered per window, and the drag
// loop replaced by a script that plays the user's part (enter, moves, drop or leave) on the
// targets and answers the effect. Installing it turns drag and drop on for the process.
#include <functional>
#include <map>
#include <vector>

#include "vld/dragdrop.h"

namespace vld::testing {

class FakeDragDrop : public IDragDrop {
public:
    using Script = std::function<DROPEFFECT(const COleDataSource& data, COleDropSource* source)>;

    DROPEFFECT DoDragDrop(const COleDataSource& data, DROPEFFECT allowed, COleDropSource* source) override {
        ++drags;
        lastData = data;
        lastAllowed = allowed;
        return script ? script(data, source) : DROPEFFECT_NONE;
    }
    BOOL RegisterTarget(CWnd* window, COleDropTarget* target) override {
        if (!window || !target) return FALSE;
        targets[window] = target;
        return TRUE;
    }
    void RevokeTarget(COleDropTarget* target) override {
        for (auto it = targets.begin(); it != targets.end();)
            it = it->second == target ? targets.erase(it) : std::next(it);
    }
    COleDropTarget* TargetOf(CWnd* window) const {
        auto it = targets.find(window);
        return it == targets.end() ? nullptr : it->second;
    }

    // The user's part over one window: enters at the first point, moves over the others with
    // the key state, then drops (answering the effect the drop took, none when it was refused)
    // or leaves.
    DROPEFFECT Drag(CWnd* window, COleDataObject& data, const std::vector<CPoint>& path, DWORD keyState, bool drop,
                    COleDropSource* source = nullptr) {
        COleDropTarget* target = TargetOf(window);
        if (!target || path.empty()) return DROPEFFECT_NONE;
        DROPEFFECT effect = target->OnDragEnter(window, &data, keyState, path.front());
        for (std::size_t i = 1; i < path.size(); ++i) effect = target->OnDragOver(window, &data, keyState, path[i]);
        if (source) feedback.push_back(source->GiveFeedback(effect));
        if (!drop || effect == DROPEFFECT_NONE) {
            target->OnDragLeave(window);
            return DROPEFFECT_NONE;
        }
        return target->OnDrop(window, &data, effect, path.back()) ? effect : DROPEFFECT_NONE;
    }

    Script script;
    int drags = 0;
    COleDataSource lastData;
    DROPEFFECT lastAllowed = 0;
    std::vector<SCODE> feedback;
    std::map<CWnd*, COleDropTarget*> targets;
};

// Installs a scripted drag and drop, with drag and drop on, for the life of the scope.
class ScopedFakeDragDrop {
public:
    ScopedFakeDragDrop() : m_previous(AfxGetDragDrop()), m_wasOn(AfxOleIsEnabled()) {
        AfxSetDragDrop(&dragDrop);
        AfxOleSetEnabled(TRUE);
    }
    ~ScopedFakeDragDrop() {
        AfxSetDragDrop(m_previous);
        AfxOleSetEnabled(m_wasOn);
    }
    ScopedFakeDragDrop(const ScopedFakeDragDrop&) = delete;
    ScopedFakeDragDrop& operator=(const ScopedFakeDragDrop&) = delete;
    FakeDragDrop dragDrop;

private:
    IDragDrop* m_previous;
    BOOL m_wasOn;
};

}  // namespace vld::testing
