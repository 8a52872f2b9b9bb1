#pragma once
// The diagram controller: turns the mouse, the keyboard and the edit commands of one viewport
// into selection changes and undoable commands on its model. One state machine serves every
// drag and tool; drags draw copies of the components over the view and change the model once,
// through a command, when the button is released. Without a viewport the controller only
// copies components through the component-set stream.
//
// The component-set stream: an outer list (components outside the copied set that copied
// symbols are connected to), then an inner list (the copied components); each a 32-bit count,
// then per entry the component as an archive object and the product of its ancestors'
// transforms as a CODTransform object.
#include <memory>
#include <vector>

#include "vld/diagram/component.h"
#include "vld/diagram/controller/mvccontroller.h"
#include "vld/diagram/controller/tracker.h"

class CODViewport;
class CODModel;
class CODCommand;
class CODTextComponent;
class CODConnection;
namespace vld::diagram::links {
class CollectedConnections;
}
class CCmdUI;

// Cursor resources of the controller.
enum : UINT {
    IDC_OD_INSERT_VERTEX = 1011,
    IDC_OD_ROTATE = 1014,
    IDC_OD_MOVE = 1023,
    IDC_OD_MOVE_VERTEX = 1024,
    IDC_OD_DELETE_VERTEX = 1025,
    IDC_OD_MOVING = 1026,
};

// Edit command ids.
enum : UINT {
    ID_EDIT_CLEAR = 57632,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
};

class CODController : public MvcController {
    DECLARE_MESSAGE_MAP()
public:
    // The states of the controller's one state machine; the tools and the derived controllers
    // share the numbers.
    enum State : int {
        Idle = 0, BandPending = 1, BandDrag = 2, RotateTool = 3, RotatePending = 4, RotateDrag = 5,
        MovePending = 6, MoveDrag = 7, ResizePending = 8, ResizeDrag = 9,
        RectTool = 10, RectPending = 11, RectDrag = 12, LineTool = 13, LinePending = 14, LineDragging = 15,
        PolylineTool = 16, PolylinePending = 17, PolylineDrawing = 18,
        PolygonTool = 19, PolygonPending = 20, PolygonDrawing = 21,
        PolycurveTool = 22, PolycurvePending = 23, PolycurveDrawing = 24,
        ClosedCurveTool = 25, ClosedCurvePending = 26, ClosedCurveDrawing = 27,
        EllipseTool = 28, EllipsePending = 29, EllipseDragging = 30,
        TextTool = 31, ImageTool = 32, PortTool = 33, PlacePending = 34,
        SizePendingTool = 35, SizePendingPending = 36, SizePendingDragging = 37,
        VertexPending = 38, VertexDrag = 39, LinkTool = 40, LinkDrawing = 42,
        ZoomTool = 43, ZoomPending = 44, ZoomBand = 45, PanTool = 46, PanPending = 47, PanDragging = 48,
        PortMovePending = 49, PortMoveDrag = 50,
    };

    explicit CODController(CODViewport* owner = nullptr);
    ~CODController() override;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCODController;

    // Plugs into the window and registers the component clipboard format.
    BOOL Create(CWnd* window, CMvcVisualComponent* viewport) override;

    CODViewport* GetOwner() const { return m_pOwner; }
    void SetOwner(CODViewport* owner) { m_pOwner = owner; }
    CODModel* GetODModel() const;

    // ---- selection: each member held by one reference; the last is the primary one ----
    const CODComponentSet& GetSelection() const { return m_selection; }
    BOOL IsSelected(const CODComponent* component) const;
    void Select(CODComponent* component);
    void Deselect(const CODComponentSet& components);
    void ClearSelection();
    CODComponent* GetLastSelected() const;
    // Every occurrence of each given component; answers how many went. Nothing is redrawn.
    int RemoveFromSelection(const CODComponentSet& components);

    BOOL GetVertexEditMode() const { return m_bVertexEdit; }
    void SetVertexEditMode(BOOL on) { m_bVertexEdit = on; }

    // ---- class tests, by run-time class ----
    static BOOL IsKindOfName(const CODComponent* component, const char* className);
    static BOOL IsLabel(const CODComponent* c) { return IsKindOfName(c, "CODLabelComponent"); }
    static BOOL IsWndComponent(const CODComponent* c) { return IsKindOfName(c, "CODWndComponent"); }
    static BOOL IsPointComponent(const CODComponent* c) { return IsKindOfName(c, "CODPointComponent"); }
    static BOOL IsSymbol(const CODComponent* c) { return IsKindOfName(c, "CODSymbolComponent"); }
    static BOOL IsImage(const CODComponent* c) { return IsKindOfName(c, "CODImageComponent"); }
    // Lines, links and open curves show their vertices as handles.
    static BOOL IsVertexShape(const CODComponent* c);

    // ---- state ----
    int GetState() const { return m_nState; }
    void SetState(int state) { m_nState = state; }
    CODComponent* GetHitComponent() const { return m_pHitComponent; }
    int GetHandleIndex() const { return m_nHandleIndex; }
    CPoint GetPressPointDevice() const { return m_pressPointDevice; }
    CPoint GetPressPointLogical() const { return m_pressPointLogical; }
    CSize GetDragOffset() const { return m_dragOffset; }
    const CODComponentSet& GetMovingSet() const { return m_movingSet; }
    CODComponentSetTracker& GetSetTracker() { return m_setTracker; }
    UINT GetClipboardFormat() const { return m_clipboardFormat; }
    BOOL m_bUseDefaultProperties = 1;
    BOOL m_bAcceptClipboardText = 1;
    BOOL m_bExchangePictures = 1;

    // ---- conversions through a context of the viewport prepared with zoom ----
    void DeviceToLogical(POINT* points, int count);
    void LogicalToDevice(POINT* points, int count);
    void DeviceToLogical(std::vector<POINT>& points) { DeviceToLogical(points.data(), static_cast<int>(points.size())); }
    void LogicalToDevice(std::vector<POINT>& points) { LogicalToDevice(points.data(), static_cast<int>(points.size())); }

    // ---- cursor, auto-scroll, ports ----
    void SetCursorById(UINT resourceId);
    void SetCursorByName(const char* systemName);
    // The cursor shown over the viewport: a resource id, a system name, or nothing.
    UINT GetCursorId() const { return m_cursorId; }
    const char* GetCursorName() const { return m_cursorName; }
    void SetAutoScroll(int margin, int step, int interval, int timerId);
    void SetPortTolerance(int value) { m_nPortTolerance = value; }
    int GetPortTolerance() const { return m_nPortTolerance; }
    BOOL IsInAutoScrollZone(POINT devicePoint);
    BOOL StartAutoScrollTimer();
    void StopAutoScrollTimer();
    BOOL IsAutoScrollTimerRunning() const { return m_bTimerRunning; }

    // ---- rubber feedback, drawn on the window with an inverting pen ----
    void DrawBandFeedback(POINT devicePoint);
    void DrawEllipseFeedback(POINT devicePoint);
    void DrawLineFeedback(POINT devicePoint);
    void DrawPolylineFeedback(POINT devicePoint);
    void DrawPolygonFeedback(POINT devicePoint);

    // ---- the component-set stream ----
    void SerializeComponentSet(CArchive& ar, const CODComponentSet& components);
    // Appends the inner list to components and the outer list to outer, one reference each.
    // A storing archive raises the archive exception writeOnly; a damaged stream raises the
    // reader's exceptions and adds nothing.
    void ReadComponentLists(CArchive& ar, CODComponentSet& components, CODComponentSet& outer);

    // ---- gathering for the drags ----
    void CollectMovable(const CODComponentSet& source, CODComponentSet& target);
    void CollectRotatable(const CODComponentSet& source, CODComponentSet& target);
    void CollectScalable(const CODComponentSet& source, CODComponentSet& target);

    // ---- message handlers ----
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnSetCursor(HWND window, UINT hitCode, UINT message);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnTimer(UINT_PTR id);

    // ---- edit commands ----
    void OnEditUndo();
    void OnEditRedo();
    void OnEditCut();
    void OnEditCopy();
    void OnEditClear();
    void OnUpdateEditUndo(CCmdUI* ui);
    void OnUpdateEditRedo(CCmdUI* ui);
    void OnUpdateEditCut(CCmdUI* ui);
    void OnUpdateEditCopy(CCmdUI* ui);
    void OnUpdateEditClear(CCmdUI* ui);

    // ==== virtual operations, in slot order ====
    // 1. constraints and placement
    virtual void ConstrainToDiagonal(POINT& point);
    virtual void ConstrainPair(const POINT& first, POINT& second);
    virtual void SnapComponentToGrid(CODComponent* component, int handle);
    virtual void KeepInsideCanvas(CODComponent* component);
    virtual void ApplyViewportDefaults(CODComponent* component);
    virtual void FinishClick(UINT flags, int x, int y);
    virtual void OnPreparePropertySheet() {}
    virtual BOOL CreateContextMenu() { return FALSE; }
    virtual void OnPrepareContextMenu() {}

    // 2. hover, press, selection updates, moving, exchange
    virtual void UpdateHoverCursor(UINT flags, int x, int y);
    virtual BOOL CursorForVertex(UINT flags, int x, int y);
    virtual BOOL CursorForEdge(UINT flags, int x, int y);
    virtual BOOL CursorForComponent(UINT flags, int x, int y);
    virtual void ButtonDown(UINT flags, int x, int y, int button);
    virtual BOOL ButtonDownOnVertex(UINT flags, int x, int y, int button);
    virtual BOOL ButtonDownOnEdge(UINT flags, int x, int y, int button);
    virtual BOOL ButtonDownOnComponent(UINT flags, int x, int y, int button);
    virtual void DoubleClickComponent(UINT flags, int x, int y, int button);
    virtual void DrawSelectionHandles(const CODComponentSet& components);
    virtual void OnModelUpdate(CODCommand* command);
    virtual void OnCommandDone(CODCommand* command);
    virtual void StartMove(UINT flags, int x, int y);
    virtual void DragMove(UINT flags, int x, int y);
    virtual void FinishMove(UINT flags, int x, int y);
    virtual BOOL IsOleEnabled();
    virtual void CopySelectionToClipboard(const CODComponentSet* components);
    virtual void ReadClipboardComponents(CODComponentSet* components);
    virtual void StartDragDrop() {}
    virtual BOOL CreateDropTarget() { return FALSE; }
    virtual BOOL CreateDropSource() { return FALSE; }

    // 3. rotate, resize, vertex and port steps, class tests, text editing
    virtual void StartRotate(UINT, int, int) {}
    virtual void DragRotate(UINT, int, int) {}
    virtual void FinishRotate(UINT flags, int x, int y) { FinishClick(flags, x, y); }
    virtual void StartResize(UINT, int, int) {}
    virtual void DragResize(UINT, int, int) {}
    virtual void FinishResize(UINT flags, int x, int y) { FinishClick(flags, x, y); }
    virtual BOOL GetEditModeValue() { return m_bVertexEdit; }
    virtual BOOL CanSelectComponent(const CODComponent* component);
    virtual BOOL IsConnectionClass(const CODComponent* component);
    virtual BOOL CanEditComponent(const CODComponent* component);
    virtual void StartVertexMove(UINT, int, int) {}
    virtual void DragVertexMove(UINT, int, int) {}
    virtual void FinishVertexMove(UINT flags, int x, int y) { FinishClick(flags, x, y); }
    virtual void StartPortMove(UINT, int, int) {}
    virtual void DragPortMove(UINT, int, int) {}
    virtual void FinishPortMove(UINT flags, int x, int y) { FinishClick(flags, x, y); }
    virtual void FinishPortClick(UINT flags, int x, int y) { FinishClick(flags, x, y); }
    virtual void BeginTextEdit(UINT, int, int) {}
    // Ends an in-place edit; the base has none open.
    virtual void EndTextEdit(UINT, int, int) {}
    virtual void RefreshTextEdit() {}

    // 4. the drawing tools (press, first move, move, release or double-click, abort)
    virtual void LineButtonDown(UINT, int, int) {}
    virtual void LineStartDrag(UINT, int, int) {}
    virtual void LineDrag(UINT, int, int) {}
    virtual void LineFinish(UINT, int, int) {}
    virtual void LineAbort(UINT, int, int) {}
    virtual void PolylineButtonDown(UINT, int, int) {}
    virtual void PolylineStartDrag(UINT, int, int) {}
    virtual void PolylineAddVertex(UINT, int, int) {}
    virtual void PolylineDrag(UINT, int, int) {}
    virtual void PolylineFinish(UINT, int, int) {}
    virtual void PolylineAbort(UINT, int, int) {}
    virtual void PolygonButtonDown(UINT, int, int) {}
    virtual void PolygonStartDrag(UINT, int, int) {}
    virtual void PolygonAddVertex(UINT, int, int) {}
    virtual void PolygonDrag(UINT, int, int) {}
    virtual void PolygonFinish(UINT, int, int) {}
    virtual void PolygonAbort(UINT, int, int) {}
    virtual void PolycurveButtonDown(UINT, int, int) {}
    virtual void PolycurveStartDrag(UINT, int, int) {}
    virtual void PolycurveAddVertex(UINT, int, int) {}
    virtual void PolycurveDrag(UINT, int, int) {}
    virtual void PolycurveFinish(UINT, int, int) {}
    virtual void PolycurveAbort(UINT, int, int) {}
    virtual void ClosedCurveButtonDown(UINT, int, int) {}
    virtual void ClosedCurveStartDrag(UINT, int, int) {}
    virtual void ClosedCurveAddVertex(UINT, int, int) {}
    virtual void ClosedCurveDrag(UINT, int, int) {}
    virtual void ClosedCurveFinish(UINT, int, int) {}
    virtual void ClosedCurveAbort(UINT, int, int) {}
    virtual void RectangleButtonDown(UINT, int, int) {}
    virtual void RectangleStartDrag(UINT, int, int) {}
    virtual void RectangleDrag(UINT, int, int) {}
    virtual void RectangleFinish(UINT, int, int) {}
    virtual void RectangleAbort(UINT, int, int) {}
    virtual void EllipseButtonDown(UINT, int, int) {}
    virtual void EllipseStartDrag(UINT, int, int) {}
    virtual void EllipseDrag(UINT, int, int) {}
    virtual void EllipseFinish(UINT, int, int) {}
    virtual CODComponent* CreateEllipseComponent(const RECT&) { return nullptr; }
    virtual void EllipseAbort(UINT, int, int) {}
    virtual void ImagePlace(UINT, int, int) {}
    virtual void ImageToolExit(UINT, int, int) {}
    virtual void TextPlace(UINT, int, int) {}
    virtual void TextToolExit(UINT, int, int) {}
    virtual void PortPlace(UINT, int, int) {}
    virtual void PortToolExit(UINT, int, int) {}
    virtual void BeginPlacePending(CODComponent*) {}
    virtual void BeginSizePending(CODComponent*) {}
    virtual void SizePendingButtonDown(UINT, int, int) {}
    virtual void SizePendingStartDrag(UINT, int, int) {}
    virtual void SizePendingDrag(UINT, int, int) {}
    virtual void SizePendingFinish(UINT, int, int) {}
    virtual void PlacePendingComponent(UINT, int, int) {}
    virtual void SizePendingAbort(UINT, int, int) {}

    // 5. capture and drag feedback
    virtual void CaptureMouse();
    virtual void ReleaseMouse();
    // Loads copies of the set, read back through the component-set stream, into the tracker.
    virtual void CloneIntoTracker(const CODComponentSet& components);
    virtual void EraseToolFeedback();
    virtual void DrawToolFeedback();
    // Clears the tracker and releases every copy.
    virtual void ClearToolFeedback();

    // 6. link, zoom, pan and band tools
    virtual void BeginLinkTool() {}
    virtual void LinkButtonDown(UINT, int, int) {}
    virtual void LinkAddPoint(UINT, int, int) {}
    virtual void LinkTrack(UINT, int, int) {}
    virtual void LinkFinish(UINT, int, int) {}
    virtual void LinkAbort(UINT, int, int) {}
    virtual void ZoomAtPoint(UINT, int, int) {}
    virtual void ZoomOutAtPoint(UINT, int, int) {}
    virtual void ZoomButtonDown(UINT, int, int) {}
    virtual void ZoomStartBand(UINT, int, int) {}
    virtual void ZoomDragBand(UINT, int, int) {}
    virtual void ZoomToBand(UINT, int, int) {}
    virtual void PanButtonDown(UINT, int, int) {}
    virtual void PanDrag(UINT, int, int) {}
    virtual void PanFinish(UINT, int, int) {}
    virtual void StartRubberBand(UINT flags, int x, int y);
    virtual void DragRubberBand(UINT flags, int x, int y);
    virtual void FinishRubberBand(UINT flags, int x, int y);

    // 7. auto-scroll steps, grouping, tab order
    // The scroll offset towards the edge the device point is near; TRUE only when scrolling by
    // it changes what is visible.
    virtual BOOL HitTestAutoScroll(POINT devicePoint, CSize& offset);
    virtual void AutoScrollStep();
    // A plain component holding one reference for the caller.
    virtual CODComponent* CreateGroupContainer(const CODComponentSet& components);
    virtual void SelectNextInTabOrder() {}
    virtual void SelectPreviousInTabOrder() {}

    // 8. picture export
    virtual BOOL AskFileName(CString&) { return FALSE; }
    virtual BOOL ExportBitmap(const CString&) { return FALSE; }
    virtual BOOL ExportPicture(const CString&) { return FALSE; }

    // 9. command making: each answers the command when the history took it, else null (the
    // command is then destroyed and nothing changed)
    virtual CODCommand* CreateInsertCommandForSet(const CODComponentSet& components, BOOL insertAll);
    virtual CODCommand* CreateInsertCommand(CODComponent* component, BOOL insertAll);
    // Takes the images out of the set and deletes them beyond undo first when purgeImages is
    // set: only the Delete and Cut commands pass the Shift key on; every other caller deletes
    // undoably.
    virtual CODCommand* CreateDeleteCommand(CODComponentSet& components, BOOL purgeImages = FALSE);
    virtual void DeleteImagesPermanently(CODComponentSet& components);
    virtual CODCommand* CreateGroupCommand(const CODComponentSet& components);
    virtual CODCommand* CreateUngroupCommand(const CODComponentSet& groups);
    // The link commands leave the redraw to the caller. A port argument that is no port counts
    // as none.
    virtual CODCommand* CreateLinkCommand(CODComponent* link, CODComponent* source, CODComponent* target);
    virtual CODCommand* CreateLinkCommandAt(CODComponent* link, const std::vector<POINT>& points,
                                            CODComponent* source, CODComponent* target);
    // The command makes the link. It takes ownership of both decorations (an object that is no
    // endpoint decoration is destroyed unused).
    virtual CODCommand* CreateLinkCommandFull(const std::vector<POINT>& points, CODComponent* source,
                                              CODComponent* target, CObject* startEndpoint, CObject* endEndpoint);
    virtual CODCommand* CreateOrderCommand(const CODComponentSet& components, int order);
    virtual CODCommand* CreateMoveCommand(const CODComponentSet& components, int dx, int dy);
    virtual CODCommand* CreateRotateCommand(const CODComponentSet& components, int angle);
    virtual CODCommand* CreateScaleCommand(const CODComponentSet& components, float sx, float sy, int handle);
    virtual CODCommand* CreateInsertVertexCommand(CODComponent* component, int index, POINT point);
    virtual CODCommand* CreateDeleteVertexCommand(CODComponent* component, int index);
    virtual CODCommand* CreateMoveVertexCommand(CODComponent* component, int index, int dx, int dy);
    virtual CODCommand* CreateMovePortCommand(CODComponent* port, int dx, int dy, CODComponent* target);
    virtual CODCommand* CreateTextCommand(const CODComponentSet& components, const CString& text);
    virtual CODCommand* CreateAlignCommand(const CODComponentSet& components, int mode);
    virtual CODCommand* CreateSpacingCommandH(const CODComponentSet& components);
    virtual CODCommand* CreateSpacingCommandV(const CODComponentSet& components);
    virtual CODCommand* CreateSizeCommandWidth(const CODComponentSet& components, int width);
    virtual CODCommand* CreateSizeCommandHeight(const CODComponentSet& components, int height);
    virtual CODCommand* CreateSizeCommandBoth(const CODComponentSet& components, SIZE size);

protected:
    // Hands the command to the history; destroys it when refused. With update set the
    // selection follows a successful command.
    CODCommand* submit(CODCommand* command, bool update);
    // Design mode: the model's window controls are disabled.
    bool inDesignMode() const;
    // The component's and the model's edit sets both grant the flag (1 to 9).
    bool bothAllow(const CODComponent* component, int flag) const;
    bool componentAllows(const CODComponent* component, int flag) const;
    bool modelAllows(int flag) const;
    void applyCursor();
    bool hasEditWindow() const;
    bool shiftDown() const;
    bool ctrlDown() const;
    // The flags of the current key state, as a mouse message carries them.
    UINT keyFlags() const;
    void clearSet(CODComponentSet& set);
    // Makes the selection exactly these components (each once), holding each.
    void setSelection(const CODComponentSet& components);
    void appendSelection(CODComponent* component);
    // Draws a rubber figure on the window with the inverting pen.
    template <class Figure>
    void drawRubber(POINT devicePoint, Figure figure);
    void writeList(CArchive& ar, const CODComponentSet& list, const vld::diagram::links::CollectedConnections& collected);
    void readList(CArchive& ar, CODComponentSet& into, std::vector<std::unique_ptr<CObject>>& transforms);
    // Applies each read entry's transform (transforms[first + i]) and computes its region.
    void placeRead(const CODComponentSet& list, std::vector<std::unique_ptr<CObject>>& transforms, std::size_t first);

    CODViewport* m_pOwner;
    int m_nState = Idle;
    CODComponentSet m_selection;
    BOOL m_bVertexEdit = FALSE;
    CPoint m_pressPointDevice;
    CPoint m_pressPointLogical;
    CPoint m_lastPointDevice;
    CODComponent* m_pHitComponent = nullptr;
    BOOL m_bPendingSingleSelect = FALSE;
    UINT m_cursorId = 0;
    const char* m_cursorName = nullptr;
    CSize m_dragOffset;
    UINT m_clipboardFormat = 0;
    int m_nHandleIndex = 0;
    int m_nHoverHandleIndex = 0;
    CODTextComponent* m_pEditedText = nullptr;  // one reference
    std::vector<POINT> m_toolPoints;
    CPoint m_lastFeedbackPoint;
    CODComponentSetTracker m_setTracker;
    CODComponentSet m_movingSet;
    // The copies CloneIntoTracker made, one reference each.
    CODComponentSet m_trackerCopies;
    CODComponentSet m_trackerDependentCopies;
    int m_nPortTolerance = 10;
    int m_nAutoScrollMargin = 20;
    int m_nAutoScrollStep = 10;
    int m_nAutoScrollTimerId = 1001;
    int m_nAutoScrollInterval = 100;
    BOOL m_bTimerRunning = FALSE;
    CODComponent* m_pTabComponent = nullptr;
};
