#pragma once
// Drag and drop between windows without a toolkit inside: the data a drag carries (one block
// of bytes per clipboard format), the source that chooses the cursor, the targets registered
// for windows, and the drag loop of the window system behind a port. Programs with a toolkit
// install its drag loop; tests install a scripted one.
#include <map>
#include <vector>

#include "vld/clipboard.h"
#include "vld/export.h"
#include "vld/geometry.h"
#include "vld/wintypes.h"

class CWnd;

using DROPEFFECT = DWORD;
constexpr DROPEFFECT DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4,
                     DROPEFFECT_SCROLL = 0x80000000u;
using SCODE = LONG;
constexpr SCODE DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

// What a drag offers: one block of bytes per format.
class VLD_EXPORT COleDataSource {
public:
    void CacheData(UINT format, std::vector<BYTE> bytes) { m_data[format] = std::move(bytes); }
    BOOL IsDataAvailable(UINT format) const { return m_data.count(format) > 0; }
    // FALSE when the format is not offered; out is then left empty.
    BOOL GetData(UINT format, std::vector<BYTE>& out) const;
    std::vector<UINT> Formats() const;
    void Empty() { m_data.clear(); }

private:
    std::map<UINT, std::vector<BYTE>> m_data;
};

// The data of a drag as a target sees it.
using COleDataObject = COleDataSource;

class VLD_EXPORT COleDropSource {
public:
    virtual ~COleDropSource() = default;
    // 0 when the source set the cursor itself, else DRAGDROP_S_USEDEFAULTCURSORS.
    virtual SCODE GiveFeedback(DROPEFFECT effect);
};

// A window's drop target. Points are client pixels of the window; key states carry MK_ flags.
class VLD_EXPORT COleDropTarget {
public:
    virtual ~COleDropTarget();
    virtual DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point);
    virtual BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual void OnDragLeave(CWnd* window);
    virtual DROPEFFECT OnDragScroll(CWnd* window, DWORD keyState, CPoint point);
    // Registers the target for the window with the process's drag and drop; FALSE without one.
    BOOL Register(CWnd* window);
    void Revoke();
    CWnd* GetRegisteredWindow() const { return m_pWindow; }

private:
    CWnd* m_pWindow = nullptr;
};

// The window system's drag and drop.
class IDragDrop {
public:
    virtual ~IDragDrop() = default;
    // Runs a drag of the data until it is dropped or cancelled; answers the effect of the drop
    // (DROPEFFECT_NONE when cancelled or refused). The source chooses the cursors.
    virtual DROPEFFECT DoDragDrop(const COleDataSource& data, DROPEFFECT allowed, COleDropSource* source) = 0;
    // Ends the wait of a DoDragDrop under way for its press to become a drag: that DoDragDrop
    // answers DROPEFFECT_NONE without a drag. Nothing once the drag runs, or with no wait.
    virtual void CancelDragStart() {}
    virtual BOOL RegisterTarget(CWnd* window, COleDropTarget* target) = 0;
    virtual void RevokeTarget(COleDropTarget* target) = 0;
};

// The process's drag and drop, or null when the program installed none.
VLD_EXPORT IDragDrop* AfxGetDragDrop();
VLD_EXPORT void AfxSetDragDrop(IDragDrop* dragDrop);
