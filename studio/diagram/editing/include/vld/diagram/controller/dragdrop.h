#pragma once
// Drag and drop of components between diagram windows: the drop source of a drag the
// controller starts, and the drop target every controller registers for its viewport's
// window. The drag data: the press point (two 32-bit integers), then the component-set stream
// of the dragged set, under the component clipboard format; with pictures exchanged, also an
// enhanced metafile of the set.
#include "vld/diagram/controller/tracker.h"
#include "vld/dragdrop.h"

class CODController;
class CODModel;
class CODViewport;

// Drag cursors.
enum : UINT { IDC_OD_COPYING = 1027 };

class CODDropSource : public COleDropSource {
public:
    explicit CODDropSource(CODController* controller) : m_pController(controller) {}
    // The controller's moving cursor for a move, its copying cursor for a copy.
    SCODE GiveFeedback(DROPEFFECT effect) override;

private:
    CODController* m_pController;
};

class CODDropTarget : public COleDropTarget {
public:
    CODDropTarget() = default;
    ~CODDropTarget() override;
    CODDropTarget(const CODDropTarget&) = delete;
    CODDropTarget& operator=(const CODDropTarget&) = delete;

    DROPEFFECT OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) override;
    // Catches the framework's exceptions: FALSE, and the model unchanged.
    BOOL OnDrop(CWnd* window, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* window) override;
    // The window system does not scroll the window: the controller's timer calls ScrollStep.
    DROPEFFECT OnDragScroll(CWnd*, DWORD, CPoint) override { return DROPEFFECT_NONE; }

    // The viewport's model is running a drag of its own.
    virtual BOOL IsDragFromThisModel();
    // The model's components with the ids of the dropped copies, in their order.
    virtual void GetModelComponents(CODComponentSet& components);
    // Scrolls towards the edge the pointer is near and moves the copies with the view.
    virtual void ScrollStep();
    // Registers for the window of the viewport's controller.
    virtual BOOL Register(CODViewport* viewport);
    // Releases the copies and empties the feedback.
    void Reset();

    CODViewport* GetViewport() const { return m_pViewport; }
    const CODComponentSet& GetDroppedCopies() const { return m_droppedCopies; }
    CPoint GetDragOrigin() const { return m_dragOrigin; }
    CSize GetDropOffset() const { return m_dropOffset; }
    BOOL IsFeedbackShown() const { return m_bFeedbackShown; }

protected:
    CODController* controller() const;
    CODModel* model() const;
    // The data offers what the controller takes: the component format, text when it accepts
    // text, a metafile when it exchanges pictures.
    bool accepts(COleDataObject* data) const;
    // Reads the copies from the drag data; FALSE (nothing kept) when there are none or the
    // data is damaged.
    bool readCopies(COleDataObject* data);
    // The dropped copies as new components of this model: labels whose owner stayed behind
    // forget it, and no copy keeps a connection to the copies outside the set.
    void detachFromOuter();

    CODViewport* m_pViewport = nullptr;
    CODComponentSet m_droppedCopies;
    CODComponentSet m_outerCopies;
    CODComponentSetTracker m_dropTracker;
    CPoint m_dragOrigin;
    CRect m_dropBounds;
    BOOL m_bFeedbackShown = TRUE;
    CPoint m_lastPoint;
    DWORD m_lastKeyState = 0;
    CSize m_dropOffset;
};
