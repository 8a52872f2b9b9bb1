// The controller's command set: enabling rules and check marks, the view switches, zoom,
// grouping and order, the dialogs (shown through the command host and written back here),
// picture export, the context menu and the colours of the in-place editor.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "insert_rule.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/dialogs/compsheet.h"
#include "vld/diagram/dialogs/griddlg.h"
#include "vld/diagram/dialogs/measuresheet.h"
#include "vld/diagram/dialogs/pagedata.h"
#include "vld/diagram/link.h"
#include "vld/diagram/model.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/resource.h"
#include "vld/diagram/text.h"
#include "vld/clipboard.h"
#include "vld/msgbox.h"
#include "vld/wndsurface.h"

namespace {

// ---- the menu resources ----

constexpr ODMenuItem kSeparator{nullptr, 0, {}};

// The menus refer to each other's arrays, so a submenu has to be defined above the menu that opens
// it. An entry that opens a submenu carries the id 0.
constexpr ODMenuItem kZoomItems[] = {
    {"&50%", ID_OD_ZOOM_50, {}},   {"&75%", ID_OD_ZOOM_75, {}},          {"&100%", ID_OD_ZOOM_100, {}},
    {"&200%", ID_OD_ZOOM_200, {}}, {"Zoom to &Fit", ID_OD_ZOOM_FIT, {}},
};
constexpr ODMenuItem kViewportItems[] = {
    {"Cu&t", ID_EDIT_CUT, {}},
    {"&Copy", ID_EDIT_COPY, {}},
    {"&Paste", ID_EDIT_PASTE, {}},
    kSeparator,
    {"Page &Bounds", ID_OD_PAGE_BOUNDS, {}},
    kSeparator,
    {"&Grid", ID_OD_GRID, {}},
    {"S&nap to Grid", ID_OD_SNAP_TO_GRID, {}},
    {"&Angle Snap", ID_OD_ANGLE_SNAP, {}},
    {"Gri&d Properties...", ID_OD_GRID_PROPERTIES, {}},
    kSeparator,
    {"&Zoom", 0, kZoomItems},
    {"De&fault Properties...", ID_OD_DEFAULT_PROPERTIES, {}},
};
constexpr ODMenuItem kOrderItems[] = {
    {"&Bring to Front", ID_OD_BRING_TO_FRONT, {}},
    {"&Send to Back", ID_OD_SEND_TO_BACK, {}},
    {"Bring &Forward", ID_OD_BRING_FORWARD, {}},
    {"Send Bac&kward", ID_OD_SEND_BACKWARD, {}},
};
constexpr ODMenuItem kGroupingItems[] = {
    {"&Group", ID_OD_GROUP, {}},
    {"&Ungroup", ID_OD_UNGROUP, {}},
};
constexpr ODMenuItem kComponentItems[] = {
    {"Cu&t", ID_EDIT_CUT, {}},
    {"&Copy", ID_EDIT_COPY, {}},
    {"&Paste", ID_EDIT_PASTE, {}},
    kSeparator,
    {"&Order", 0, kOrderItems},
    {"&Grouping", 0, kGroupingItems},
    {"Propertie&s...", ID_OD_PROPERTIES, {}},
};
// The order matters: CreateContextMenu takes entry 0 when nothing is selected and entry 1
// otherwise.
constexpr ODMenuItem kContextMenu[] = {
    {"&Viewport", 0, kViewportItems},
    {"&Component", 0, kComponentItems},
};

constexpr ODMenuItem kEditItems[] = {
    {"&Undo", ID_EDIT_UNDO, {}},
    {"&Redo", ID_EDIT_REDO, {}},
    kSeparator,
    {"Cu&t", ID_EDIT_CUT, {}},
    {"&Copy", ID_EDIT_COPY, {}},
    {"&Paste", ID_EDIT_PASTE, {}},
    {"&Delete", ID_EDIT_CLEAR, {}},
    kSeparator,
    {"Propertie&s...", ID_OD_PROPERTIES, {}},
    {"De&fault Properties...", ID_OD_DEFAULT_PROPERTIES, {}},
    {"C&omponents...", ID_OD_COMPONENTS, {}},
    kSeparator,
    {"Export As...", ID_OD_EXPORT, {}},
    {"Page Setup...", ID_FILE_PAGE_SETUP, {}},
};
constexpr ODMenuItem kViewItems[] = {
    {"Page &Bounds", ID_OD_PAGE_BOUNDS, {}},
    {"&Grid", ID_OD_GRID, {}},
    {"S&nap to Grid", ID_OD_SNAP_TO_GRID, {}},
    {"&Angle Snap", ID_OD_ANGLE_SNAP, {}},
    {"Gri&d Properties...", ID_OD_GRID_PROPERTIES, {}},
    {"Measurements and Size...", ID_OD_MEASUREMENTS, {}},
    kSeparator,
    {"&Zoom Normal", ID_OD_ZOOM_NORMAL, {}},
    {"Zoom C&ustom...", ID_OD_ZOOM_CUSTOM, {}},
    {"Zoom to &Fit", ID_OD_ZOOM_FIT, {}},
    {"Zoom to Selection", ID_OD_ZOOM_SELECTION, {}},
    {"&50%", ID_OD_ZOOM_50, {}},
    {"&75%", ID_OD_ZOOM_75, {}},
    {"&100%", ID_OD_ZOOM_100, {}},
    {"&200%", ID_OD_ZOOM_200, {}},
};
constexpr ODMenuItem kToolItems[] = {
    {"&Select", ID_OD_TOOL_SELECT, {}},
    {"&Free Rotate", ID_OD_FREE_ROTATE, {}},
    {"Edit &Vertices", ID_OD_EDIT_VERTICES, {}},
    {"Zoom", ID_OD_TOOL_ZOOM, {}},
    {"Pan", ID_OD_TOOL_PAN, {}},
    kSeparator,
    {"&Rectangle", ID_OD_TOOL_RECTANGLE, {}},
    {"&Ellipse", ID_OD_TOOL_ELLIPSE, {}},
    {"&Line", ID_OD_TOOL_LINE, {}},
    {"Pol&yline", ID_OD_TOOL_POLYLINE, {}},
    {"Poly&gon", ID_OD_TOOL_POLYGON, {}},
    {"Poly&curve", ID_OD_TOOL_POLYCURVE, {}},
    {"Cl&osed Curve", ID_OD_TOOL_CLOSED_CURVE, {}},
    {"&Text", ID_OD_TOOL_TEXT, {}},
    {"&Image", ID_OD_TOOL_IMAGE, {}},
    {"&Port", ID_OD_TOOL_PORT, {}},
    {"Link", ID_OD_LINK, {}},
};
constexpr ODMenuItem kAlignItems[] = {
    {"Align &Top", ID_OD_ALIGN_TOP, {}},   {"Align &Middle", ID_OD_ALIGN_MIDDLE, {}},
    {"Align &Bottom", ID_OD_ALIGN_BOTTOM, {}}, {"Align &Left", ID_OD_ALIGN_LEFT, {}},
    {"Align &Center", ID_OD_ALIGN_CENTER, {}}, {"Align &Right", ID_OD_ALIGN_RIGHT, {}},
};
constexpr ODMenuItem kNudgeItems[] = {
    {"Nudge &Up", ID_OD_NUDGE_UP, {}},
    {"Nudge &Down", ID_OD_NUDGE_DOWN, {}},
    {"Nudge &Left", ID_OD_NUDGE_LEFT, {}},
    {"Nudge &Right", ID_OD_NUDGE_RIGHT, {}},
};
constexpr ODMenuItem kArrangeItems[] = {
    {"&Group", ID_OD_GROUP, {}},
    {"&Ungroup", ID_OD_UNGROUP, {}},
    kSeparator,
    {"&Bring to Front", ID_OD_BRING_TO_FRONT, {}},
    {"&Send to Back", ID_OD_SEND_TO_BACK, {}},
    {"Bring &Forward", ID_OD_BRING_FORWARD, {}},
    {"Send Bac&kward", ID_OD_SEND_BACKWARD, {}},
    kSeparator,
    {"Rotate &Left", ID_OD_ROTATE_LEFT, {}},
    {"Rotate &Right", ID_OD_ROTATE_RIGHT, {}},
    {"Flip &Horizontal", ID_OD_FLIP_HORIZONTAL, {}},
    {"Flip &Vertical", ID_OD_FLIP_VERTICAL, {}},
    kSeparator,
    {"&Align", 0, kAlignItems},
    {"&Nudge", 0, kNudgeItems},
};
constexpr ODMenuItem kEditorMenu[] = {
    {"&Edit", 0, kEditItems},
    {"&View", 0, kViewItems},
    {"&Tools", 0, kToolItems},
    {"&Arrange", 0, kArrangeItems},
};

// Tool commands: the state they arm and the states their check mark covers.
struct ToolCheck {
    UINT id;
    // Both ends are inclusive and compared with m_nState as numbers, so the order of the state
    // enumerators counts. A state added between RectTool and RectDrag would also check the
    // Rectangle command.
    int first, last;
};
constexpr ToolCheck kToolChecks[] = {
    {ID_OD_TOOL_SELECT, CODController::Idle, CODController::BandDrag},
    {ID_OD_TOOL_RECTANGLE, CODController::RectTool, CODController::RectDrag},
    {ID_OD_TOOL_POLYCURVE, CODController::PolycurveTool, CODController::PolycurveDrawing},
    {ID_OD_TOOL_CLOSED_CURVE, CODController::ClosedCurveTool, CODController::ClosedCurveDrawing},
    {ID_OD_TOOL_ELLIPSE, CODController::EllipseTool, CODController::EllipseDragging},
    {ID_OD_TOOL_LINE, CODController::LineTool, CODController::LineDragging},
    {ID_OD_TOOL_POLYLINE, CODController::PolylineTool, CODController::PolylineDrawing},
    {ID_OD_TOOL_POLYGON, CODController::PolygonTool, CODController::PolygonDrawing},
    {ID_OD_TOOL_TEXT, CODController::TextTool, CODController::TextTool},
    {ID_OD_TOOL_IMAGE, CODController::ImageTool, CODController::ImageTool},
    {ID_OD_TOOL_PORT, CODController::PortTool, CODController::PortTool},
    {ID_OD_TOOL_ZOOM, CODController::ZoomTool, CODController::ZoomBand},
    {ID_OD_TOOL_PAN, CODController::PanTool, CODController::PanDragging},
};

// Flag numbers for modelAllows and componentAllows, which runModeAllows asks outside design mode.
enum : int { kCanMove = 3, kCanRotate = 4, kCanEditProps = 7 };

// The result serves as percentage and as test in one: 0 means that the id is no fixed zoom level.
int zoomOf(UINT id) {
    switch (id) {
        case ID_OD_ZOOM_50: return 50;
        case ID_OD_ZOOM_75: return 75;
        case ID_OD_ZOOM_100: return 100;
        case ID_OD_ZOOM_200: return 200;
        default: return 0;
    }
}

// Here 0 is a real answer, bring to front, so other ids give -1 and callers test for >= 0. The
// number goes to CreateOrderCommand unchanged.
int orderOf(UINT id) {
    switch (id) {
        case ID_OD_BRING_TO_FRONT: return 0;
        case ID_OD_SEND_TO_BACK: return 1;
        case ID_OD_BRING_FORWARD: return 2;
        case ID_OD_SEND_BACKWARD: return 3;
        default: return -1;
    }
}

// The 1-based index of the filter ("description|patterns|...||", patterns separated by ';')
// whose patterns hold the name's extension, letters matched regardless of case; 0 for none.
int filterNaming(std::string_view filter, std::string_view name) {
    // A name with no dot, or with nothing after its last dot, has no extension to look for.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return 0;
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return out;
    };
    // The dot stays on, so "picture.EMF" gives ".emf", which is what "*.emf" becomes once its star
    // is cut off.
    const std::string wanted = lower(name.substr(dot));
    std::vector<std::string_view> parts;
    // Empty parts are kept, because an empty description marks the end of the list.
    // "A|*.a|B|*.b||" splits into "A", "*.a", "B", "*.b" and two empty parts.
    for (std::size_t start = 0; start <= filter.size();) {
        const std::size_t bar = filter.find('|', start);
        parts.push_back(
            filter.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    // Descriptions sit at even positions and their patterns at the odd ones after them. Integer
    // division turns k = 1 into index 1 and k = 3 into index 2.
    for (std::size_t k = 1; k < parts.size(); k += 2) {
        if (parts[k - 1].empty()) break;
        std::string_view patterns = parts[k];
        for (std::size_t start = 0; start <= patterns.size();) {
            const std::size_t semi = patterns.find(';', start);
            const std::string_view one = patterns.substr(
                start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
            // The comparison is literal after the star. A lone "*" is passed over, and "*.*"
            // leaves ".*", so a catch-all entry doesn't claim a name such as "a.png".
            if (one.size() > 1 && one[0] == '*' && lower(one.substr(1)) == wanted)
                return static_cast<int>(k / 2 + 1);
            if (semi == std::string_view::npos) break;
            start = semi + 1;
        }
    }
    return 0;
}

// A string that can't be found becomes an empty view, for which filterNaming returns 0.
std::string_view filterText(UINT id) {
    const char* text = vld::diagram::DialogString(id);
    return text ? std::string_view(text) : std::string_view();
}

bool hasExtension(const CString& path) {
    const std::string s = path.GetString();
    // The dot must come after the last slash: "my.dir/picture" has no extension, although the path
    // holds a dot.
    const std::size_t slash = s.find_last_of('/');
    const std::size_t dot = s.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           dot + 1 < s.size();
}

}  // namespace

// The spans point into constant arrays, so a caller may keep them for as long as the program runs.
// An unknown id gives an empty span.
std::span<const ODMenuItem> ODLoadMenu(UINT resourceId) {
    if (resourceId == IDR_OD_MENU) return kEditorMenu;
    if (resourceId == IDR_OD_CONTEXT_MENU) return kContextMenu;
    return {};
}

// ================================ enabling ================================

bool CODController::isReadOnly() const {
    // A missing model counts as read-only, which spares the callers a null test of their own.
    const CODModel* m = GetODModel();
    return !m || m->GetEditReadOnly();
}

// In design mode a non-empty selection is enough, and neither the flag nor the minimum count is
// looked at. Elsewhere the count, a writable model and the model's own flag must all hold, and
// then one component that allows the action enables the command for the whole selection.
bool CODController::runModeAllows(int flag, std::size_t least) const {
    if (inDesignMode()) return !m_selection.IsEmpty();
    if (static_cast<std::size_t>(m_selection.GetSize()) < least || isReadOnly() || !modelAllows(flag)) return false;
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i)
        if (componentAllows(m_selection[i], flag)) return true;
    return false;
}

bool CODController::canUngroup() const {
    if (!inDesignMode() || isReadOnly()) return false;
    // Groups are recognised by their type name, which comes from the string resources. One with no
    // children left has nothing to release and doesn't count.
    const CString group(vld::diagram::LoadResourceString(IDS_OD_GROUP));
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i) {
        const CODComponent* c = m_selection[i];
        if (c->GetType() == group && c->GetChildCount() > 0) return true;
    }
    return false;
}

bool CODController::canEditVertices() {
    // Exactly one component must be selected, so the last selected is also the only one that
    // vertex editing could concern.
    return inDesignMode() && m_selection.GetSize() == 1 && CanSelectComponent(GetLastSelected());
}

void CODController::OnEditPasteUpdate(CCmdUI* ui) {
    // Paste needs design mode, a writable model and something the clipboard offers.
    bool offered = false;
    if (IClipboard* clip = AfxGetClipboard()) {
        // The id is registered on first need and kept; zero stands for not registered yet.
        if (!m_clipboardFormat)
            m_clipboardFormat = clip->RegisterFormat(vld::diagram::LoadResourceString(IDS_OD_CLIPFORMAT));
        // The private format counts whenever it is on the clipboard, while text and metafiles
        // count only if the controller has been set to accept them.
        offered = clip->IsFormatAvailable(m_clipboardFormat) ||
                  (m_bAcceptClipboardText && clip->IsFormatAvailable(CF_TEXT)) ||
                  (m_bExchangePictures && clip->IsFormatAvailable(CF_ENHMETAFILE));
    }
    ui->Enable(vld::diagram::AcceptsInserts(GetODModel()) && offered);
}

// The id is tried against the tool table, the fixed zoom levels, the order commands and the
// reserved range before the switch. The first group that knows it sets the state and returns, so
// an id placed in the tool table never reaches a case below.
void CODController::OnUpdateCommand(CCmdUI* ui) {
    const UINT id = ui->m_nID;
    const bool design = inDesignMode();
    const bool writable = design && !isReadOnly();
    const std::size_t selected = static_cast<std::size_t>(m_selection.GetSize());
    for (const ToolCheck& t : kToolChecks) {
        if (t.id != id) continue;
        const bool zoomOrPan = id == ID_OD_TOOL_ZOOM || id == ID_OD_TOOL_PAN;
        // Selecting, zooming and panning arm a tool that works on a read-only drawing too, so
        // design mode suffices for them. The other tools add to the drawing and need it writable.
        ui->Enable(zoomOrPan || id == ID_OD_TOOL_SELECT ? design : writable);
        ui->SetCheck(m_nState >= t.first && m_nState <= t.last ? 1 : 0);
        return;
    }
    if (const int p = zoomOf(id)) {
        ui->Enable(design);
        // Without a viewport the view counts as 100%. Both axes must match the level, so a view at
        // 100 by 50 checks none of them.
        const CSize zoom = m_pOwner ? m_pOwner->GetMagnification() : CSize(100, 100);
        ui->SetCheck(zoom.cx == p && zoom.cy == p ? 1 : 0);
        return;
    }
    if (orderOf(id) >= 0) {
        ui->Enable(writable && selected > 0);
        return;
    }
    if (id >= ID_OD_RESERVED_FIRST && id <= ID_OD_RESERVED_LAST) {
        ui->Enable(TRUE);
        return;
    }
    switch (id) {
        case ID_OD_PAGE_BOUNDS:
            ui->Enable(design);
            ui->SetCheck(m_pOwner && m_pOwner->m_bPageBoundsVisible ? 1 : 0);
            break;
        case ID_OD_GRID:
            ui->Enable(design);
            ui->SetCheck(m_pOwner && m_pOwner->m_bGridVisible ? 1 : 0);
            break;
        case ID_OD_SNAP_TO_GRID:
            ui->Enable(writable);
            ui->SetCheck(m_pOwner && m_pOwner->m_bSnapToGrid ? 1 : 0);
            break;
        case ID_OD_ANGLE_SNAP:
            ui->Enable(writable);
            ui->SetCheck(m_pOwner && m_pOwner->m_bAngleSnap ? 1 : 0);
            break;
        case ID_OD_PROPERTIES: ui->Enable(runModeAllows(kCanEditProps, 1)); break;
        case ID_OD_GROUP: ui->Enable(writable && selected >= 2); break;
        case ID_OD_UNGROUP: ui->Enable(canUngroup()); break;
        case ID_OD_FREE_ROTATE:
            ui->Enable(writable);
            // This range, too, depends on the order of the state enumerators: every state from
            // RotateTool to RotateDrag shows the command as checked.
            ui->SetCheck(m_nState >= RotateTool && m_nState <= RotateDrag ? 1 : 0);
            break;
        case ID_OD_LINK:
            ui->Enable(writable);
            ui->SetCheck(m_nState == LinkTool || m_nState == LinkDrawing ? 1 : 0);
            break;
        case ID_OD_ROTATE_LEFT:
        case ID_OD_ROTATE_RIGHT:
        case ID_OD_FLIP_HORIZONTAL:
        case ID_OD_FLIP_VERTICAL: ui->Enable(runModeAllows(kCanRotate, 1)); break;
        case ID_OD_NUDGE_UP:
        case ID_OD_NUDGE_DOWN:
        case ID_OD_NUDGE_LEFT:
        case ID_OD_NUDGE_RIGHT: ui->Enable(runModeAllows(kCanMove, 1)); break;
        case ID_OD_ALIGN_TOP:
        case ID_OD_ALIGN_MIDDLE:
        case ID_OD_ALIGN_BOTTOM:
        case ID_OD_ALIGN_LEFT:
        case ID_OD_ALIGN_CENTER:
        case ID_OD_ALIGN_RIGHT:
        case ID_OD_SPACE_ACROSS:
        case ID_OD_SPACE_DOWN:
        case ID_OD_SAME_WIDTH:
        case ID_OD_SAME_HEIGHT:
        // Outside design mode these need two components, as a single one has no other to be
        // aligned with or sized to.
        case ID_OD_SAME_SIZE: ui->Enable(runModeAllows(kCanMove, 2)); break;
        case ID_OD_EDIT_VERTICES:
            ui->Enable(canEditVertices());
            ui->SetCheck(m_bVertexEdit ? 1 : 0);
            break;
        case ID_OD_ZOOM_NORMAL: {
            const CSize zoom = m_pOwner ? m_pOwner->GetMagnification() : CSize(100, 100);
            // Disabled only where it would change nothing: at 100 by 50 it stays enabled, because
            // zoomTo(100) still resets the second axis.
            ui->Enable(design && !(zoom.cx == 100 && zoom.cy == 100));
            break;
        }
        case ID_OD_ZOOM_CUSTOM: ui->Enable(design); break;
        // An empty drawing has no extent to fit the view to.
        case ID_OD_ZOOM_FIT: ui->Enable(design && GetODModel() && GetODModel()->GetChildCount() > 0); break;
        case ID_OD_ZOOM_SELECTION: ui->Enable(writable && selected > 0); break;
        // An id without a rule here is enabled, so a new command that depends on the mode or the
        // selection needs a case of its own.
        default: ui->Enable(TRUE); break;  // the dialogs, the export, the tab order
    }
}

// ================================ commands ================================

void CODController::zoomTo(int percent) {
    if (!m_pOwner) return;
    m_pOwner->SetMagnification(percent, percent);
    // The refresh has to follow the new magnification, and the repaint comes last. The two
    // commands that fit the view to components keep the same order.
    RefreshTextEdit();
    m_pOwner->InvalidateSelf(TRUE, FALSE);
}

// Zoom levels and order commands are taken out first through the same lookups as in
// OnUpdateCommand; the switch handles the rest. Each case tests for itself whether the viewport,
// model or selection it needs is there.
void CODController::OnCommand(UINT id) {
    if (const int p = zoomOf(id)) return zoomTo(p);
    // Tested by sign, not by truth: bring to front is 0 and would otherwise be passed over.
    if (const int order = orderOf(id); order >= 0) {
        if (!m_selection.IsEmpty()) CreateOrderCommand(m_selection, order);
        return;
    }
    switch (id) {
        case ID_OD_PAGE_BOUNDS:
        case ID_OD_GRID:
            if (!m_pOwner) return;
            if (id == ID_OD_GRID) m_pOwner->m_bGridVisible = !m_pOwner->m_bGridVisible;
            else m_pOwner->m_bPageBoundsVisible = !m_pOwner->m_bPageBoundsVisible;
            m_pOwner->InvalidateSelf(TRUE, FALSE);
            return;
        case ID_OD_SNAP_TO_GRID:
            if (m_pOwner) m_pOwner->m_bSnapToGrid = !m_pOwner->m_bSnapToGrid;
            return;
        case ID_OD_ANGLE_SNAP:
            if (m_pOwner) m_pOwner->m_bAngleSnap = !m_pOwner->m_bAngleSnap;
            return;
        case ID_OD_GROUP:
            if (!m_selection.IsEmpty()) CreateGroupCommand(m_selection);
            return;
        case ID_OD_UNGROUP:
            if (!m_selection.IsEmpty()) CreateUngroupCommand(m_selection);
            return;
        case ID_OD_EDIT_VERTICES:
            m_bVertexEdit = !m_bVertexEdit;
            if (m_pOwner) m_pOwner->InvalidateComponents(m_selection);
            return;
        case ID_OD_ZOOM_NORMAL: return zoomTo(100);
        case ID_OD_ZOOM_FIT:
            if (m_pOwner && GetODModel()) {
                // The fit covers the model's direct children, whatever is selected.
                m_pOwner->ZoomToComponents(GetODModel()->GetChildren());
                RefreshTextEdit();
                m_pOwner->InvalidateSelf(TRUE, FALSE);
            }
            return;
        case ID_OD_ZOOM_SELECTION:
            if (m_pOwner && !m_selection.IsEmpty()) {
                m_pOwner->ZoomToComponents(m_selection);
                RefreshTextEdit();
                m_pOwner->InvalidateSelf(TRUE, FALSE);
            }
            return;
        case ID_OD_ZOOM_CUSTOM: return openZoom();
        case ID_OD_PROPERTIES: return openPropertySheet();
        case ID_OD_DEFAULT_PROPERTIES: return openDefaultProperties();
        case ID_OD_MEASUREMENTS: return openMeasurements();
        case ID_OD_GRID_PROPERTIES: return openGrid();
        case ID_OD_COMPONENTS: return openComponents();
        case ID_FILE_PAGE_SETUP: return OnPageSetup();
        case ID_OD_LINK: return OnLink();
        case ID_OD_EXPORT: return OnExport();
        default: return;  // the reserved ids and the debugging key do nothing
    }
}

void CODController::OnLink() {
    auto* link = new CODLinkComponent;
    // This reference belongs to the function alone and is given up on both ways out, so the link
    // lives on only if BeginLinkTool takes a reference of its own.
    link->AddRef();
    link->CreateFromPoints({POINT{0, 0}, POINT{0, 0}}, nullptr, nullptr);
    try {
        BeginLinkTool(link);
    } catch (...) {
        // The exception still reaches the caller; the release before it keeps the link from being
        // leaked.
        link->Release();
        throw;
    }
    link->Release();
}

// ================================ dialogs ================================

void CODController::openPropertySheet() {
    if (!m_pCommandHost || !m_pOwner) return;
    const CODModel* m = GetODModel();
    // The title tells the user whether the properties can be edited. With no model it is the
    // read-only one.
    CODCompPropSheet sheet(m_selection, m_pOwner,
                           m && m->GetCanEditProps() ? IDS_OD_COMPPROPS : IDS_OD_COMPPROPS_READONLY);
    // This must run before the sheet is shown, so that whatever the hook changes in it is there
    // when the user sees it.
    OnPreparePropertySheet(sheet);
    m_pCommandHost->RunPropertySheet(sheet, ownerWindow());
    // The view is redrawn however the sheet was closed, as its answer isn't looked at.
    m_pOwner->InvalidateSelf(FALSE, TRUE);
}

void CODController::openDefaultProperties() {
    if (!m_pCommandHost || !m_pOwner) return;
    const CODModel* m = GetODModel();
    CODDefPropSheet sheet(m_pOwner, m && m->GetCanEditProps() ? IDS_OD_DEFPROPS : IDS_OD_DEFPROPS_READONLY);
    m_pCommandHost->RunPropertySheet(sheet, ownerWindow());
}

void CODController::openMeasurements() {
    if (!m_pCommandHost || !m_pOwner) return;
    CODMeasurePropSheet sheet;
    // The sheet works on values read from the viewport, and they are written back only after an
    // OK, so a cancel leaves the viewport as it was. The grid and zoom dialogs follow the same
    // pattern.
    ODReadMeasureSheet(sheet, *m_pOwner);
    if (m_pCommandHost->RunMeasureSheet(sheet, ownerWindow())) ODWriteMeasureSheet(sheet, *m_pOwner);
}

void CODController::openGrid() {
    if (!m_pCommandHost || !m_pOwner) return;
    CODGridDlg dialog;
    dialog.LoadFrom(*m_pOwner);
    if (!m_pCommandHost->RunGridDialog(dialog, ownerWindow())) return;
    dialog.StoreTo(*m_pOwner);
    m_pOwner->InvalidateSelf(TRUE, FALSE);
}

void CODController::openZoom() {
    if (!m_pCommandHost || !m_pOwner) return;
    CODZoomDlg dialog;
    ODReadZoom(dialog, *m_pOwner);
    // One percentage goes to both axes, so an OK on a view at 100 by 50 also evens out its scale.
    if (m_pCommandHost->RunZoomDialog(dialog, ownerWindow())) zoomTo(dialog.m_nMagnification);
}

void CODController::openComponents() {
    if (!m_pCommandHost || !m_pOwner || !GetODModel()) return;
    CODComponentDlg dialog;
    dialog.SetModel(GetODModel());
    dialog.SetViewport(m_pOwner);
    dialog.SetComponents(GetODModel()->GetChildren());
    IODCommandHost* host = m_pCommandHost;
    CODViewport* view = m_pOwner;
    const HWND owner = ownerWindow();
    // The callback holds copies of the three pointers rather than the controller. It asks the view
    // for its model on each call, so the title follows the editing right of that moment.
    dialog.openProperties = [host, view, owner](const CODComponentSet& components) {
        const CODModel* m = view->GetODModel();
        CODCompPropSheet sheet(components, view,
                               m && m->GetCanEditProps() ? IDS_OD_COMPPROPS : IDS_OD_COMPPROPS_READONLY);
        host->RunPropertySheet(sheet, owner);
        // Repaints at once, while the component dialog is still open, so that edits made from
        // within it show behind it.
        view->InvalidateSelf(FALSE, TRUE);
    };
    m_pCommandHost->RunComponentDialog(dialog, owner);
}

HWND CODController::ownerWindow() const {
    // The walk goes up to the topmost parent, so dialogs belong to the whole frame and not to the
    // drawing's child window. Without a window the result is null.
    HWND owner = m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr;
    while (owner && owner->GetParent()) owner = owner->GetParent();
    return owner;
}

void CODController::OnPageSetup() {
    CODModel* m = GetODModel();
    if (!m_pCommandHost || !m) return;
    PAGESETUPDLG psd{};
    psd.lStructSize = sizeof psd;
    // The flag makes the dialog start from the margins in the record instead of its own defaults.
    psd.Flags = PSD_MARGINS;
    // Whatever the dialog answers, the blocks in the record are freed here.
    struct Blocks {
        PAGESETUPDLG& psd;
        // The destructor also covers a cancelled dialog and an exception. The record is declared
        // before the guard and so outlives it.
        ~Blocks() { FreePageSetupBlocks(psd); }
    } blocks{psd};
    const CODRuler* ruler = m_pOwner ? m_pOwner->GetRuler() : nullptr;
    // Page setup speaks the ruler's unit, or inches where there is no ruler.
    const WORD measure = ruler ? ruler->GetUnits() : WORD(OD_INCHES);
    // The unit is set before the settings are read, so that they arrive in the unit the dialog is
    // to show.
    m->SetPageUnitsForMeasure(measure);
    CODPageSettings settings;
    m->GetPageSettings(settings);
    if (settings.GetUnits() != CODPageSettings::UnitsForMeasure(measure)) {
        // Fetching the printer reset the settings to the printer's own unit.
        m->SetPageUnitsForMeasure(measure);
        // Read through PageSettings this time, because going through GetPageSettings again could
        // fetch the printer and reset the unit once more.
        settings = m->PageSettings();
    }
    // The copy is taken after the unit has been put right. Taken earlier, the change of unit alone
    // would look like an edit by the user.
    const CODPageSettings before = settings;
    settings.CopyTo(psd);
    if (!m_pCommandHost->RunPageSetup(psd, ownerWindow())) return;
    settings.CopyFrom(psd);
    // An OK that changes nothing leaves the drawing unchanged.
    if (!(settings == before)) m->SetPageSettings(settings);
    // This happens on every OK, even when the settings are equal, as the comparison only spares
    // the model. A cancel has already returned.
    settings.SelectPrinter();
}

// ================================ picture export ================================

BOOL CODController::AskFileName(CString& path, int& filterIndex, UINT titleId, UINT filterId) {
    if (!m_pCommandHost) return FALSE;
    CString chosen;
    // Filter indexes count from 1, as in filterNaming, and the first type is the one offered at
    // the start.
    int index = 1;
    if (!m_pCommandHost->AskSaveFile(CString(vld::diagram::DialogString(titleId)),
                                     CString(vld::diagram::DialogString(filterId)), chosen, index,
                                     ownerWindow()) ||
        chosen.IsEmpty())
        return FALSE;
    // With no extension typed, the list decides: "picture" becomes "picture.emf" at index 2 and
    // "picture.bmp" at any other.
    if (!hasExtension(chosen)) chosen += index == 2 ? ".emf" : ".bmp";
    // A typed extension that one of the offered types names picks that type, whichever the list
    // showed: "picture.emf" is a metafile.
    else if (const int named = filterNaming(filterText(filterId), chosen.GetString()); named > 0)
        index = named;
    // The caller's variables are written only here, so a cancelled dialog leaves them untouched.
    path = chosen;
    filterIndex = index;
    return TRUE;
}

void IODCommandHost::ShowError(const CString& text, HWND) {
    // The box has an empty title, and the owner window is left unused.
    vld::ui::messageBox(text.GetString(), "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
}

void CODController::OnExport() {
    CString path;
    int filter = 1;
    if (!AskFileName(path, filter, IDS_OD_EXPORT_TITLE, IDS_OD_EXPORT_FILTER)) return;
    // There are two writers, 1 for bitmaps and 2 for metafiles; any other index ends the export
    // here.
    if (filter != 1 && filter != 2) return;
    std::string why;
    // A name whose extension is no type the program writes (".png", ".pdf") would hold a
    // picture of another type than it says: nothing is written, and the user is told why.
    const bool typeNamed = filterNaming(filterText(IDS_OD_EXPORT_FILTER), path.GetString()) > 0;
    if (!typeNamed)
        why = "Pictures are exported as Bitmap Files (.bmp, .dib) or Enhanced Metafiles (.emf): the name must end "
              "in one of these.";
    // The test on the left stops either writer from being called for an unknown extension. The
    // index fits the name by now, since AskFileName has let a known extension override the list; a
    // writer that fails can put its reason into why.
    const BOOL exported = typeNamed && (filter == 2 ? ExportPicture(path, &why) : ExportBitmap(path, &why));
    // A picture not written is told with the reason; the old file is as it was.
    if (!exported && m_pCommandHost)
        m_pCommandHost->ShowError(CString(("The picture could not be exported to " + std::string(path.GetString()) + "\n" +
                                           (why.empty() ? std::string("The picture could not be made.") : why))
                                              .c_str()),
                                  ownerWindow());
}

// ================================ context menu ================================

BOOL CODController::CreateContextMenu() {
    // Cleared first, so that a failure can't leave the menu of an earlier click behind.
    m_contextMenu = {};
    const std::span<const ODMenuItem> menu = ODLoadMenu(IDR_OD_CONTEXT_MENU);
    const std::size_t which = m_selection.IsEmpty() ? 0 : 1;
    if (menu.size() <= which) return FALSE;
    // Only the chosen submenu pops up; the "Viewport" and "Component" entries themselves are never
    // shown.
    m_contextMenu = menu[which].submenu;
    // The hook runs for a single component only, not for a larger selection. The menu is tested
    // for entries afterwards, so if the hook empties it, no menu opens.
    if (m_selection.GetSize() == 1) OnPrepareContextMenu(m_contextMenu, m_selection[0]);
    return m_contextMenu.empty() ? FALSE : TRUE;
}

void CODController::OnContextMenu(HWND window, CPoint screen) {
    if (!inDesignMode()) return;
    HWND owner = window;
    while (owner && owner->GetParent()) owner = owner->GetParent();
    // Windows gives (-1, -1) when the menu is opened from the keyboard. There is no mouse position
    // to use then, so the menu opens just inside the window's top left corner.
    if (screen.x == -1 && screen.y == -1) screen = window ? window->ClientToScreen(POINT{1, 1}) : CPoint(1, 1);
    if (!CreateContextMenu()) return;
    // The members still describe the cursor in use before the menu; they are noted here because
    // the arrow replaces it while the menu is open.
    const UINT previous = m_cursorId;
    const char* previousName = m_cursorName;
    if (m_pWindow) m_pWindow->SetSystemCursor("IDC_ARROW");
    const UINT chosen = m_pCommandHost ? m_pCommandHost->TrackPopupMenu(m_contextMenu, screen, owner, this) : 0;
    if (m_pWindow) {
        // A cursor set by name goes before one set by number; with neither, the arrow stays.
        if (previousName) m_pWindow->SetSystemCursor(previousName);
        else if (previous) m_pWindow->SetCursor(previous);
    }
    // The command is sent after the cursor is back, so a command that sets its own cursor isn't
    // overruled by the restoring above.
    if (chosen) OnCmdMsg(chosen, CN_COMMAND, nullptr, nullptr);
}

// ================================ in-place editor colours ================================

const CBrush* CODController::OnCtlColor(CDC* dc, const IODEditControl* control, UINT kind) {
    // The text being edited may supply its own brush, but only for its own edit control. Without
    // one, the system colours below apply.
    if (kind == CTLCOLOR_EDIT && m_pEditedText && m_pEditedText->GetEditor() &&
        &m_pEditedText->GetEditor()->Control() == control)
        if (const CBrush* brush = m_pEditedText->GetEditorBrush(dc)) return brush;
    // CTLCOLOR_STATIC is the highest of the Windows kinds, so anything above it is unknown. For
    // those and for scroll bars null is returned and the device context is left alone.
    if (kind > CTLCOLOR_STATIC || kind == CTLCOLOR_SCROLLBAR) return nullptr;
    // The cast gives null both without a window and for a host that can't report system colours.
    // Fixed colours then take over: black on white for fields, black on light grey for the rest.
    const auto* system = m_pWindow ? dynamic_cast<const IWindowSurfaceHost*>(m_pWindow->GetSafeHwnd()) : nullptr;
    const bool field = kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX;
    const COLORREF text = system ? system->GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0);
    const COLORREF back = system ? system->GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE)
                                 : (field ? RGB(255, 255, 255) : RGB(240, 240, 240));
    if (dc) {
        dc->SetTextColor(text);
        dc->SetBkColor(back);
    }
    // Kept in a member because the caller gets a pointer to it. The next call that comes this far
    // overwrites it, so the pointer shouldn't be held on to.
    m_ctlBrush = CBrush(back);
    return &m_ctlBrush;
}

void CODController::colourEditor() {
    if (!m_pEditedText || !m_pEditedText->GetEditor()) return;
    IODEditControl& control = m_pEditedText->GetEditor()->Control();
    CDC* dc = m_pWindow ? m_pWindow->GetDC() : nullptr;
    if (!dc) return;
    // The brush carries only the background. The text colour is left in the device context, and
    // GetTextColor reads it back from there, so this call must come first.
    const CBrush* brush = OnCtlColor(dc, &control, CTLCOLOR_EDIT);
    // Only a solid brush stands for one plain colour; with a hatch or pattern the control keeps
    // the colours it has.
    if (brush && brush->m_style == BS_SOLID) control.SetColors(dc->GetTextColor(), brush->m_color);
    m_pWindow->ReleaseDC(dc);
}
