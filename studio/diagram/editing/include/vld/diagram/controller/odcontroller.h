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
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "vld/diagram/component.h"
#include "vld/diagram/controller/commands.h"
#include "vld/diagram/controller/mvccontroller.h"
#include "vld/diagram/controller/tracker.h"

class CODViewport;
class CODModel;
class CODCommand;
class CODTextComponent;
class CODConnection;
class CODPortComponent;
class IODFileDialog;
class IODEditControl;
namespace vld::diagram::links {
class CollectedConnections;
}
class CCmdUI;
class CODDropTarget;
class CODDropSource;

// Cursor resources of the controller.
enum : UINT {
    IDC_OD_INSERT_VERTEX = 1011,
    IDC_OD_ROTATE = 1014,
    IDC_OD_MOVE = 1023,
    IDC_OD_MOVE_VERTEX = 1024,
    IDC_OD_DELETE_VERTEX = 1025,
    IDC_OD_MOVING = 1026,
    IDC_OD_PAN_GRAB = 1012,
    IDC_OD_PAN = 1013,
    IDC_OD_ZOOM = 1015,
    IDC_OD_ZOOM_BAND = 1016,
    IDC_OD_PLACE = 1017,
    IDC_OD_TEXT = 1018,
    IDC_OD_PORT = 1019,
    IDC_OD_IMAGE = 1020,
    IDC_OD_ROTATING = 1021,
    IDC_OD_DRAW = 1022,
    IDC_OD_CONNECT = 1029,
};

// Tool and arrange command ids.
enum : UINT {
    ID_OD_ALIGN_BOTTOM = 44500,
    ID_OD_ALIGN_CENTER = 44501,
    ID_OD_ALIGN_LEFT = 44502,
    ID_OD_ALIGN_MIDDLE = 44503,
    ID_OD_ALIGN_RIGHT = 44504,
    ID_OD_ALIGN_TOP = 44505,
    ID_OD_DEBUG = 44510,
    ID_OD_TOOL_CLOSED_CURVE = 44514,
    ID_OD_TOOL_ELLIPSE = 44516,
    ID_OD_TOOL_IMAGE = 44517,
    ID_OD_TOOL_LINE = 44518,
    ID_OD_TOOL_POLYCURVE = 44520,
    ID_OD_TOOL_POLYGON = 44521,
    ID_OD_TOOL_POLYLINE = 44522,
    ID_OD_TOOL_RECTANGLE = 44524,
    ID_OD_TOOL_SELECT = 44525,
    ID_OD_TOOL_TEXT = 44526,
    ID_OD_FLIP_HORIZONTAL = 44529,
    ID_OD_FLIP_VERTICAL = 44530,
    ID_OD_FREE_ROTATE = 44532,
    ID_OD_LINK = 44538,
    ID_OD_NUDGE_DOWN = 44540,
    ID_OD_NUDGE_LEFT = 44541,
    ID_OD_NUDGE_RIGHT = 44542,
    ID_OD_NUDGE_UP = 44543,
    ID_OD_TOOL_PAN = 44545,
    ID_OD_ROTATE_LEFT = 44547,
    ID_OD_ROTATE_RIGHT = 44548,
    ID_OD_TOOL_ZOOM = 44553,
    ID_OD_SPACE_ACROSS = 44566,
    ID_OD_SPACE_DOWN = 44567,
    ID_OD_SAME_WIDTH = 44568,
    ID_OD_SAME_HEIGHT = 44569,
    ID_OD_SAME_SIZE = 44570,
    ID_OD_NEXT_TAB = 44593,
    ID_OD_PREVIOUS_TAB = 44594,
    ID_OD_TOOL_PORT = 44595,
    ID_EDIT_SELECT_ALL = 57642,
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

    // Adds the in-place text editor's end notice to the messages a controller takes.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // A command that arrives while the button holds a press or a drag ends it first.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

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
    // Whether a press or a drag of the left button is under way (a drawing tool's clicks are
    // not: they go on without the button).
    bool InGesture() const;
    // Ends the press or drag under way without its command: the feedback goes, the mouse is
    // let go, and the state returns to its tool. A release the window never saw, a window
    // that lost the mouse and a command that changes the model meanwhile all end it here.
    void CancelGesture();
    // While one lives, the commands made are the gesture's own and do not end it: those made
    // while a mouse message is handled, and a drop, which ends the drag it belongs to.
    class GestureCommands {
    public:
        explicit GestureCommands(CODController& c) : m_depth(c.m_nMouseDepth) { ++m_depth; }
        ~GestureCommands() { --m_depth; }
        GestureCommands(const GestureCommands&) = delete;
        GestureCommands& operator=(const GestureCommands&) = delete;

    private:
        int& m_depth;
    };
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

    // ---- pictures on the clipboard ----
    // The components drawn by the viewport as enhanced metafile bytes; empty without a
    // viewport or a picture.
    std::vector<BYTE> PictureOfComponents(const CODComponentSet& components);
    // A metafile component (one reference) showing the metafile in the bytes, its frame sized
    // through the viewport's ruler; null when the bytes are no metafile.
    CODComponent* MetafileComponentFrom(std::span<const BYTE> bytes);
    // What a paste or a drop takes when the components' own stream is missing or cannot be
    // read: the text when this controller takes text, else the picture when it exchanges
    // pictures, as one component with one reference. get hands the bytes of a format the data
    // offers. Null when neither is offered and readable.
    CODComponent* ComponentOfTextOrPicture(const std::function<bool(UINT, std::vector<BYTE>&)>& get);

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
    void OnEditPaste();

    // ---- tool commands: each arms its tool ----
    void OnToolSelect();
    void OnToolLine();
    void OnToolPolyline();
    void OnToolPolygon();
    void OnToolRectangle();
    void OnToolPolycurve();
    void OnToolClosedCurve();
    void OnToolEllipse();
    void OnToolText();
    void OnToolImage();
    void OnToolPort();
    void OnToolZoom();
    void OnToolPan();
    void OnFreeRotate();
    // The image tool asks for its file through this port; without one it stays unarmed.
    void SetFileDialog(IODFileDialog* dialog) { m_pFileDialog = dialog; }
    IODFileDialog* GetFileDialog() const { return m_pFileDialog; }
    CODComponent* GetPendingComponent() const { return m_pPendingComponent; }
    CODTextComponent* GetEditedText() const { return m_pEditedText; }
    // The change notice of the in-place editor: the text measures itself again.
    void OnTextEditChange();

    // ---- arrange commands: one command for the eligible part of the selection ----
    void OnNudgeUp();
    void OnNudgeDown();
    void OnNudgeLeft();
    void OnNudgeRight();
    void OnRotateLeft();
    void OnRotateRight();
    void OnFlipHorizontal();
    void OnFlipVertical();
    void OnAlignTop();
    void OnAlignMiddle();
    void OnAlignBottom();
    void OnAlignLeft();
    void OnAlignCenter();
    void OnAlignRight();
    void OnSpaceAcross();
    void OnSpaceDown();
    void OnSameWidth();
    void OnSameHeight();
    void OnSameSize();
    void OnNextTab();
    void OnPreviousTab();

    // ==== virtual operations, in slot order ====
    // 1. constraints and placement
    virtual void ConstrainToDiagonal(POINT& point);
    virtual void ConstrainPair(const POINT& first, POINT& second);
    virtual void SnapComponentToGrid(CODComponent* component, int handle);
    virtual void KeepInsideCanvas(CODComponent* component);
    virtual void ApplyViewportDefaults(CODComponent* component);
    virtual void FinishClick(UINT flags, int x, int y);
    virtual void OnPreparePropertySheet(CODCompPropSheet&) {}
    // Picks the context menu for the selection: submenu 0 of menu 22050 with nothing selected,
    // else submenu 1; FALSE when there is none.
    virtual BOOL CreateContextMenu();
    virtual void OnPrepareContextMenu(std::span<const ODMenuItem>, CODComponent*) {}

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
    // Drags the movable part of the selection through the window system's drag and drop.
    virtual void StartDragDrop();
    // The drop target, registered for the viewport's window.
    virtual BOOL CreateDropTarget();
    // The source of one drag.
    virtual BOOL CreateDropSource();

    // 3. rotate, resize, vertex and port steps, class tests, text editing
    virtual void StartRotate(UINT flags, int x, int y);
    virtual void DragRotate(UINT flags, int x, int y);
    virtual void FinishRotate(UINT flags, int x, int y);
    virtual void StartResize(UINT flags, int x, int y);
    virtual void DragResize(UINT flags, int x, int y);
    virtual void FinishResize(UINT flags, int x, int y);
    virtual BOOL GetEditModeValue() { return m_bVertexEdit; }
    virtual BOOL CanSelectComponent(const CODComponent* component);
    virtual BOOL IsConnectionClass(const CODComponent* component);
    virtual BOOL CanEditComponent(const CODComponent* component);
    virtual void StartVertexMove(UINT flags, int x, int y);
    virtual void DragVertexMove(UINT flags, int x, int y);
    virtual void FinishVertexMove(UINT flags, int x, int y);
    virtual void StartPortMove(UINT flags, int x, int y);
    virtual void DragPortMove(UINT flags, int x, int y);
    virtual void FinishPortMove(UINT flags, int x, int y);
    virtual void FinishPortClick(UINT flags, int x, int y);
    virtual void BeginTextEdit(UINT flags, int x, int y);
    // Ends an in-place edit and logs the new text as one command.
    virtual void EndTextEdit(UINT flags, int x, int y);
    virtual void RefreshTextEdit();

    // 4. the drawing tools (press, first move, move, release or double-click, abort)
    virtual void LineButtonDown(UINT flags, int x, int y);
    virtual void LineStartDrag(UINT flags, int x, int y);
    virtual void LineDrag(UINT flags, int x, int y);
    virtual void LineFinish(UINT flags, int x, int y);
    virtual void LineAbort(UINT flags, int x, int y);
    virtual void PolylineButtonDown(UINT flags, int x, int y);
    virtual void PolylineStartDrag(UINT flags, int x, int y);
    virtual void PolylineAddVertex(UINT flags, int x, int y);
    virtual void PolylineDrag(UINT flags, int x, int y);
    virtual void PolylineFinish(UINT flags, int x, int y);
    virtual void PolylineAbort(UINT flags, int x, int y);
    virtual void PolygonButtonDown(UINT flags, int x, int y);
    virtual void PolygonStartDrag(UINT flags, int x, int y);
    virtual void PolygonAddVertex(UINT flags, int x, int y);
    virtual void PolygonDrag(UINT flags, int x, int y);
    virtual void PolygonFinish(UINT flags, int x, int y);
    virtual void PolygonAbort(UINT flags, int x, int y);
    virtual void PolycurveButtonDown(UINT flags, int x, int y);
    virtual void PolycurveStartDrag(UINT flags, int x, int y);
    virtual void PolycurveAddVertex(UINT flags, int x, int y);
    virtual void PolycurveDrag(UINT flags, int x, int y);
    virtual void PolycurveFinish(UINT flags, int x, int y);
    virtual void PolycurveAbort(UINT flags, int x, int y);
    virtual void ClosedCurveButtonDown(UINT flags, int x, int y);
    virtual void ClosedCurveStartDrag(UINT flags, int x, int y);
    virtual void ClosedCurveAddVertex(UINT flags, int x, int y);
    virtual void ClosedCurveDrag(UINT flags, int x, int y);
    virtual void ClosedCurveFinish(UINT flags, int x, int y);
    virtual void ClosedCurveAbort(UINT flags, int x, int y);
    virtual void RectangleButtonDown(UINT flags, int x, int y);
    virtual void RectangleStartDrag(UINT flags, int x, int y);
    virtual void RectangleDrag(UINT flags, int x, int y);
    virtual void RectangleFinish(UINT flags, int x, int y);
    virtual void RectangleAbort(UINT flags, int x, int y);
    virtual void EllipseButtonDown(UINT flags, int x, int y);
    virtual void EllipseStartDrag(UINT flags, int x, int y);
    virtual void EllipseDrag(UINT flags, int x, int y);
    virtual void EllipseFinish(UINT flags, int x, int y);
    // A new ellipse with one reference for the caller, or null.
    virtual CODComponent* CreateEllipseComponent(const RECT& rect);
    virtual void EllipseAbort(UINT flags, int x, int y);
    virtual void ImagePlace(UINT flags, int x, int y);
    virtual void ImageToolExit(UINT flags, int x, int y);
    virtual void TextPlace(UINT flags, int x, int y);
    virtual void TextToolExit(UINT flags, int x, int y);
    virtual void PortPlace(UINT flags, int x, int y);
    virtual void PortToolExit(UINT flags, int x, int y);
    virtual void BeginPlacePending(CODComponent* component);
    virtual void BeginSizePending(CODComponent* component);
    virtual void SizePendingButtonDown(UINT flags, int x, int y);
    virtual void SizePendingStartDrag(UINT flags, int x, int y);
    virtual void SizePendingDrag(UINT flags, int x, int y);
    virtual void SizePendingFinish(UINT flags, int x, int y);
    virtual void PlacePendingComponent(UINT flags, int x, int y);
    virtual void SizePendingAbort(UINT flags, int x, int y);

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
    // Arms the link tool with the link, holding one reference; a link without ports raises the
    // invalid-argument error.
    virtual void BeginLinkTool(CODComponent* link);
    virtual void LinkButtonDown(UINT flags, int x, int y);
    virtual void LinkAddPoint(UINT flags, int x, int y);
    virtual void LinkTrack(UINT flags, int x, int y);
    virtual void LinkFinish(UINT flags, int x, int y);
    virtual void LinkAbort(UINT flags, int x, int y);
    virtual void ZoomAtPoint(UINT flags, int x, int y);
    virtual void ZoomOutAtPoint(UINT flags, int x, int y);
    virtual void ZoomButtonDown(UINT flags, int x, int y);
    virtual void ZoomStartBand(UINT flags, int x, int y);
    virtual void ZoomDragBand(UINT flags, int x, int y);
    virtual void ZoomToBand(UINT flags, int x, int y);
    virtual void PanButtonDown(UINT flags, int x, int y);
    virtual void PanDrag(UINT flags, int x, int y);
    virtual void PanFinish(UINT flags, int x, int y);
    virtual void StartRubberBand(UINT flags, int x, int y);
    virtual void DragRubberBand(UINT flags, int x, int y);
    virtual void FinishRubberBand(UINT flags, int x, int y);

    // 7. auto-scroll steps, grouping, tab order
    // The scroll offset towards the edge the device point is near; TRUE only when scrolling by
    // it changes what is visible.
    virtual BOOL HitTestAutoScroll(POINT devicePoint, CSize& offset);
    virtual void AutoScrollStep();
    // A symbol whose centre port takes no connections when the set holds a symbol, else a
    // plain component; one reference for the caller.
    virtual CODComponent* CreateGroupContainer(const CODComponentSet& components);
    // The newly chosen window component, or null.
    virtual CODComponent* SelectNextInTabOrder();
    virtual CODComponent* SelectPreviousInTabOrder();

    // 8. picture export
    // A save-file dialog through the command host; a name chosen without an extension gets
    // ".emf" with filter index 2, else ".bmp". FALSE on cancel or without a host.
    virtual BOOL AskFileName(CString& path, int& filterIndex, UINT titleId, UINT filterId);
    // The whole model as a 24-bit bitmap file, replacing the file only once it is whole; FALSE
    // without a viewport or a picture, or when the file could not be written (the reason in why).
    virtual BOOL ExportBitmap(const CString& path, std::string* why = nullptr);
    // The whole model as an enhanced metafile file, the same way; FALSE without a viewport.
    virtual BOOL ExportPicture(const CString& path, std::string* why = nullptr);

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

    // ---- shared by the tools ----
    // Onto the grid while the viewport snaps to it.
    void snapPoint(POINT& logical);
    // Into the canvas rectangle.
    void clampPoint(POINT& logical);
    POINT toLogical(int x, int y);
    // The common end of a drawing tool: defaults, one insert, the tool's reference released,
    // state 0, arrow cursor. Takes over the component's reference.
    void finishNewComponent(CODComponent* component);
    // Arms a tool state with its cursor.
    void armTool(int state, UINT cursor);
    // Scrolls the viewport (there must be one) and repaints it when it moved.
    void scrollView(int dx, int dy);
    // One grid spacing in logical units, each rounded by adding 0.5.
    CSize gridStep();
    // Centres on the logical point, keeps inside the canvas and snaps the handle to the grid.
    void placeAt(CODComponent* component, POINT logical, int handle);
    void dropPending();
    // The multi-point tools: press, first move, move, add and abort over the tool's states.
    void multiButtonDown(int x, int y, int pending);
    void multiStartDrag(int drawing, bool clamp);
    void multiTrack(UINT flags, int x, int y, bool add);
    void multiAbort(int toolState);
    bool multiFinish(std::size_t minimum);
    void drawCurveFeedback(POINT devicePoint);
    void boxStartDrag(int dragState);
    void boxDrag(UINT flags, int x, int y);
    // Release of the rectangle, ellipse and size-pending drags: the ordered logical rectangle.
    CRect boxFinish(UINT flags, int x, int y, POINT* end = nullptr);
    bool usablePort(CODPortComponent* port);
    CODPortComponent* portAt(POINT logical);
    void giveBackConnection();
    void dropDetached();
    void arrangeMove(int dx, int dy);
    // Ends a gesture before a command changes the model, unless the command is the gesture's
    // own (made while the controller handles a mouse message).
    void endGestureForCommand();
    // Keeps of the set only the components still in the model: the set holds no references,
    // so the others are compared, never read.
    void keepThoseInModel(CODComponentSet& set) const;
    CODComponent* selectInTabOrder(bool next);

    CODComponent* m_pPendingComponent = nullptr;  // one reference
    CODPortComponent* m_pLinkEndPort = nullptr;
    CODPortComponent* m_pStartPort = nullptr;
    CODPortComponent* m_pEndPort = nullptr;
    CODConnection* m_pDetachedConnection = nullptr;  // one reference
    IODFileDialog* m_pFileDialog = nullptr;
    CPoint m_rotationCentre;
    int m_nStartAngle = 0;
    int m_nAngleDelta = 0;
    int m_nBaseWidth = 0;
    int m_nBaseHeight = 0;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    int m_nAnchorHandle = 8;
    BOOL m_bKeepAspect = FALSE;

    CODViewport* m_pOwner;
    int m_nState = Idle;
    // How deep the controller is in handling mouse messages.
    int m_nMouseDepth = 0;
    // A drag and drop (its wait for the press to become a drag, then the drag) runs; a gesture
    // ended meanwhile.
    bool m_bInDragDrop = false;
    bool m_bDragDropEnded = false;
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
    std::unique_ptr<CODDropTarget> m_pDropTarget;
    std::unique_ptr<CODDropSource> m_pDropSource;

public:
    // ---- the command set: view switches, zoom, grouping, order, dialogs, export ----
    void SetCommandHost(IODCommandHost* host) { m_pCommandHost = host; }
    IODCommandHost* GetCommandHost() const { return m_pCommandHost; }
    // Every command of the set that has no handler of its own above.
    void OnCommand(UINT id);
    // The enabling rules and check marks of the command set, the edit and tool commands included.
    void OnUpdateCommand(CCmdUI* ui);
    void OnEditPasteUpdate(CCmdUI* ui);
    // The context menu at a screen point; (-1, -1) asks for it at the window's client point (1, 1).
    void OnContextMenu(HWND window, CPoint screen);
    // The menu the last CreateContextMenu picked.
    std::span<const ODMenuItem> GetContextMenu() const { return m_contextMenu; }
    // The brush a child control of the kind is painted with (the in-place editor's own for the
    // edited text), setting its text and background colours on the context; null for none.
    const CBrush* OnCtlColor(CDC* dc, const IODEditControl* control, UINT kind);
    // Arms the link tool with a new link.
    void OnLink();
    void OnExport();
    // Page Setup: the model's page settings, in the unit of the ruler, through the system's
    // page set-up dialog; on OK they go back to the model and become the application's printer.
    void OnPageSetup();

protected:
    bool isReadOnly() const;
    // E6 to E9: in design mode any selection; outside it the model's and one selected
    // component's sets must allow the flag (and E7 needs more than one selected).
    bool runModeAllows(int flag, std::size_t least) const;
    bool canUngroup() const;
    bool canEditVertices();
    void zoomTo(int percent);
    void openPropertySheet();
    void openDefaultProperties();
    void openMeasurements();
    void openGrid();
    void openZoom();
    void openComponents();
    // The top-level window of the view's window: the owner of the dialogs and menus.
    HWND ownerWindow() const;
    // Gives the in-place editor the colours OnCtlColor answers for it.
    void colourEditor();

    IODCommandHost* m_pCommandHost = nullptr;
    std::span<const ODMenuItem> m_contextMenu;
    CBrush m_ctlBrush;

public:
    CODDropTarget* GetDropTarget() const { return m_pDropTarget.get(); }
    // The text component (one reference) a plain-text block makes, at (0, 0); null for none.
    CODComponent* TextComponentFrom(const std::vector<BYTE>& bytes);
};
