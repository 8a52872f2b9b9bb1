/*
 * Lets the user drag a macro body's ports up and down inside their columns and, on OK, writes the
 * new order into the body's port groups. The canvas fills itself on its first show: it splits the
 * body into pieces, centres them, then hands them to the controller, which keeps for a column its
 * pieces and the slots they started in. Each drag step reorders the pieces and moves them onto
 * those slots. The body's records keep their order until accept sorts them by their pieces' y, so
 * the body has to be set before the canvas is shown.
 */
#include "vld/macros/qt/adjportdlg.h"

#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <climits>

#include "vld/diagram/pointcomp.h"
#include "vld/diagram/property.h"
#include "vld/macros/qt/adjport.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/support.h"
#include "vld/qt_dc.h"

namespace {

using vld::macros::AdjPortLimit;

// The fallback comes back both when the component lacks the property and when reading it fails.
int IntOf(CODComponent* c, int id, int fallback) {
    int v = fallback;
    if (!c->FindPropertyById(id) || !c->GetValue(id, v)) return fallback;
    return v;
}

// The outline points (child 0 of the face) that bound each side's pieces: lower, upper.
constexpr int kSideLimitPoints[4][2] = {{13, 12}, {11, 10}, {2, 3}, {4, 7}};

constexpr COLORREF kCanvasColour = 0xE0E0E0;

}  // namespace

// ================================ controller ================================

CKTAdjPortCtrl::CKTAdjPortCtrl(CODViewport* owner) : CODController(owner) {}

CKTAdjPortCtrl::~CKTAdjPortCtrl() = default;

// The piece's origin at this moment becomes a slot, so pieces are added only after the drawing is
// centred. Both lists grow together, which lets Reorder pair piece i with slot i. A piece whose
// group is no column index is left out.
void CKTAdjPortCtrl::AddPiece(CODComponent* piece) {
    const int code = IntOf(piece, CDiagramSymbol::kPieceGroup, -1);
    if (code < 0 || code >= static_cast<int>(m_columns.size())) return;
    Column& column = m_columns[static_cast<std::size_t>(code)];
    column.pieces.push_back(piece);
    column.positions.push_back(piece->GetOrigin());
}

void CKTAdjPortCtrl::StartMove(UINT flags, int x, int y) {
    m_start = CPoint(x, y);
    CODController::StartMove(flags, x, y);
    // The pieces move themselves while they are dragged: no outline follows the mouse.
    if (m_pOwner && GetState() == MoveDrag) m_pOwner->TrackerEnd(&GetSetTracker());
}

// Finds the piece being dragged and the logical point it is held at. A null result means there is
// nothing to reorder: no movable component, a piece without limits, or a group outside the
// columns. The group check here is what lets Reorder index m_columns unchecked.
CODComponent* CKTAdjPortCtrl::HeldPiece(int y, int inset, POINT& logical) {
    CODComponentSet movable;
    CollectMovable(GetSelection(), movable);
    if (movable.IsEmpty() || !movable[0]) return nullptr;
    CODComponent* piece = movable[0];
    if (!piece->FindPropertyById(CDiagramSymbol::kPieceLower) || !piece->FindPropertyById(CDiagramSymbol::kPieceUpper))
        return nullptr;
    const int code = IntOf(piece, CDiagramSymbol::kPieceGroup, -1);
    if (code < 0 || code >= static_cast<int>(m_columns.size())) return nullptr;
    // A piece keeps its column: the start's x stands for the mouse's.
    logical = POINT{m_start.x, y};
    // The limits are logical y values, so the mouse point is converted before it is compared with
    // them.
    DeviceToLogical(&logical, 1);
    logical.y = AdjPortLimit(logical.y, IntOf(piece, CDiagramSymbol::kPieceLower, logical.y),
                             IntOf(piece, CDiagramSymbol::kPieceUpper, logical.y), inset);
    return piece;
}

// Changes the order in the column, then moves the pieces onto the slots. With slots at 100, 120
// and 140, an order of A, B, C that becomes B, C, A moves B and C by -20 and A by 40. The slots
// themselves stay as they are.
void CKTAdjPortCtrl::Reorder(CODComponent* piece, int y) {
    Column& column = m_columns[static_cast<std::size_t>(IntOf(piece, CDiagramSymbol::kPieceGroup, 0))];
    const auto at = std::find(column.pieces.begin(), column.pieces.end(), piece);
    const std::size_t from = at == column.pieces.end() ? 0 : static_cast<std::size_t>(at - column.pieces.begin());
    std::vector<int> slotY;
    for (const CPoint& s : column.positions) slotY.push_back(s.y);
    vld::macros::AdjPortMove(column.pieces, from, vld::macros::AdjPortSlotIndex(slotY, y));
    for (std::size_t i = 0; i < column.pieces.size() && i < column.positions.size(); ++i) {
        CODComponent* c = column.pieces[i];
        const int dy = column.positions[i].y - c->GetOrigin().y;
        if (dy == 0) continue;
        CODComponentSet one;
        one.Add(c);
        CreateMoveCommand(one, 0, dy);
    }
}

void CKTAdjPortCtrl::DragMove(UINT, int, int y) {
    POINT p;
    if (CODComponent* piece = HeldPiece(y, 0, p)) Reorder(piece, p.y);
}

void CKTAdjPortCtrl::FinishMove(UINT flags, int x, int y) {
    // The base ends the drag with the held point (its offset stays nil: the pieces moved
    // themselves), then the drop takes its slot.
    POINT p;
    CODComponent* piece = HeldPiece(y, vld::macros::kAdjPortDropInset, p);
    // The base takes device units while Reorder takes logical ones, so p is kept unconverted.
    // Without a held piece the base gets the mouse point as it came.
    POINT device = piece ? p : POINT{x, y};
    if (piece) LogicalToDevice(&device, 1);
    CODController::FinishMove(flags, device.x, device.y);
    if (piece) Reorder(piece, p.y);
}

// ================================ viewport ================================

BOOL CKTAdjPortViewport::CreateController() {
    // The viewport deletes the controller it made before.
    SetController(new CKTAdjPortCtrl(this), TRUE);
    return TRUE;
}

// ================================ canvas ================================

CKTAdjPortWnd::CKTAdjPortWnd(QWidget* parent) : vld::qt::QtWindowHost(parent) {
    m_model->SetControlsDisabled(TRUE);  // the mouse edits
    m_window.SetViewport(&m_viewport);
    SetWindow(&m_window);
    m_viewport.SetModel(m_model.get());
    m_viewport.AttachWindow(&m_window, nullptr);
}

CKTAdjPortWnd::~CKTAdjPortWnd() {
    // The widget's own teardown must not reach the window object, which goes first.
    SetWindow(nullptr);
}

void CKTAdjPortWnd::showEvent(QShowEvent* event) {
    vld::qt::QtWindowHost::showEvent(event);
    // Spontaneous show events come from the window system, such as a window restored from its
    // icon; they need no filling.
    if (!event->spontaneous()) OnShowWindow();
}

CODComponent* CKTAdjPortWnd::PieceOf(const CDiagramPortStruct* record) const {
    const auto it = m_pieces.find(record);
    return it == m_pieces.end() ? nullptr : it->second;
}

// Fills the canvas once. Without a body or controller it returns before m_filled is set, so a
// later show can still do the filling.
void CKTAdjPortWnd::OnShowWindow() {
    CKTAdjPortCtrl* controller = m_viewport.GetAdjPortController();
    if (m_filled || !m_body || !controller) return;
    m_filled = true;

    // The viewport shows the client area; the canvas is as large.
    const CSize client(std::max(width(), 1), std::max(height(), 1));
    m_model->SetCanvasSize(client);
    m_model->SetCanvasColor(kCanvasColour);
    m_viewport.OnInitialUpdate();
    m_viewport.m_gridSpacingX = CODMeasure(m_viewport.GetRuler()->GetUnits(), 0.0625f);
    m_viewport.m_gridSpacingY = CODMeasure(m_viewport.GetRuler()->GetUnits(), 0.0625f);

    CQtMeasureDC dc;
    if (!m_symbol->AttachBigSymbol(m_body, &dc, 12.0f, 12.0f, "")) return;
    // Copied before the centring move, so these points still lack its offset; dy is added where
    // they are used.
    std::vector<POINT> outline;
    if (auto* polygon = dynamic_cast<CODPointComponent*>(m_symbol->GetChild(CDiagramSymbol::kOutline)))
        polygon->GetVertexArray(outline);
    m_symbol->ExtractPortGroups(m_components, m_pieces, *m_body);

    CODComponentSet all;
    for (const SmartPtr<CODComponent>& c : m_components) all.Add(c.get());
    controller->CreateInsertCommandForSet(all, TRUE);
    controller->ClearSelection();
    // Only the components' edit sets are set: the controller asks the model's set as well,
    // and a model that forbade moving would hold every piece still.
    for (const SmartPtr<CODComponent>& c : m_components) {
        c->SetValue(OD_PROP_EDIT_CANSELECT, 1);
        c->SetValue(OD_PROP_EDIT_CANMOVE, 1);
        // Switches off the whole range of edit ids between these two, so it depends on their being
        // consecutive numbers.
        for (int id = OD_PROP_EDIT_CANROTATE; id <= OD_PROP_EDIT_CANEDITVERTICES; ++id) c->SetValue(id, 0);
    }

    // Centred in the client area.
    CRect bounds = m_components.front()->GetBounds();
    for (const SmartPtr<CODComponent>& c : m_components) bounds.UnionRect(bounds, c->GetBounds());
    const int dx = client.cx / 2 - bounds.CenterPoint().x, dy = client.cy / 2 - bounds.CenterPoint().y;
    if (dx || dy) controller->CreateMoveCommand(all, dx, dy);
    // Comes after the insert and the centring, so that set-up is not left behind as steps to undo.
    m_model->GetTransactionModel()->Reset();

    for (std::size_t i = 1; i < m_components.size(); ++i) {
        CODComponent* piece = m_components[i].get();
        const int side = std::clamp(IntOf(piece, CDiagramSymbol::kPieceSide, 0), 0, 3);
        const auto [lower, upper] = kSideLimitPoints[side];
        // The highest index in kSideLimitPoints is 13, so a shorter outline sets no limits.
        if (outline.size() > 13) {
            SetIntProperty(piece, CDiagramSymbol::kPieceLower, outline[static_cast<std::size_t>(lower)].y + dy);
            SetIntProperty(piece, CDiagramSymbol::kPieceUpper, outline[static_cast<std::size_t>(upper)].y + dy);
        }
        if (!IntOf(piece, CDiagramSymbol::kPieceMovable, 0)) {
            piece->SetValue(OD_PROP_EDIT_CANSELECT, 0);
            piece->SetValue(OD_PROP_EDIT_CANMOVE, 0);
        }
        // A piece that may not be dragged is added too: it holds a slot and can shift when another
        // piece is dragged past it.
        controller->AddPiece(piece);
    }
    m_viewport.InvalidateSelf(TRUE, FALSE);
}

// Turns the pieces' heights on the canvas into the order of the records. Before the canvas is
// filled there are no pieces to read, so the body is left alone.
void CKTAdjPortWnd::ReorderBody() {
    if (!m_body || !m_filled) return;
    auto yOf = [this](const CDiagramPortStruct* record) {
        const CODComponent* piece = PieceOf(record);
        return piece ? piece->GetOrigin().y : INT_MAX;
    };
    for (int group : {2, 1, 4, 3}) {
        CBigSymbol::PortGroup& records = m_body->Group(group);
        std::vector<const CDiagramPortStruct*> order;
        for (const auto& r : records) order.push_back(r.get());
        const std::vector<const CDiagramPortStruct*> sorted = vld::macros::AdjPortSortGroup(order, yOf);
        // The sorted list only borrows the records while they move here one by one. It has to name
        // each of them, since one left out would go when records is replaced.
        CBigSymbol::PortGroup reordered;
        for (const CDiagramPortStruct* s : sorted)
            for (auto& r : records)
                if (r.get() == s) reordered.push_back(std::move(r));
        records = std::move(reordered);
    }
}

// ================================ dialog ================================

CAdjPortDlg::CAdjPortDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Macro Port Layout"));
    const vld::macros::DialogUnits u = vld::macros::ApplicationDialogUnits();
    setFixedSize(u.Map(0, 0, 494, 383).size());
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(u.Map(413, 357, 74, 19));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setGeometry(u.Map(342, 357, 63, 19));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CAdjPortDlg::~CAdjPortDlg() = default;

// The canvas is made at the first show and not in the constructor, which does not receive the
// body.
void CAdjPortDlg::showEvent(QShowEvent* event) {
    if (!canvas) OnInitDialog();
    QDialog::showEvent(event);
}

void CAdjPortDlg::OnInitDialog() {
    if (canvas) return;
    canvas = new CKTAdjPortWnd(this);
    canvas->setObjectName(QString::number(kCanvasId));
    canvas->SetBody(body);
    const QRect client = rect();
    // Body and geometry come before show(): the canvas reads both when its show event fills it.
    canvas->setGeometry(client.adjusted(15, 15, -15, -45));
    canvas->show();
}

// Only OK reaches the body; after Cancel the moved pieces have changed nothing in it.
void CAdjPortDlg::accept() {
    if (canvas) canvas->ReorderBody();
    QDialog::accept();
}
