#pragma once
// "Macro Port Layout": the macro's symbol on a small canvas, each port (its label and type
// marker) a piece that is dragged up and down its own side; on OK the body's four groups take
// the order of their pieces from top to bottom. The rules of the drag and of the final order
// are in adjport.h.
//
//     CAdjPortDlg dialog(parent);
//     dialog.body = &workingCopy;            // only its groups' order changes, only on OK
//     if (dialog.exec() == QDialog::Accepted) take(workingCopy);
#include <QDialog>
#include <array>
#include <vector>

#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/model.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/diagram/mvc/wrappers.h"
#include "vld/macros/bigsymbol.h"
#include "vld/qt_window_host.h"

// The canvas's controller: a drag moves the pressed piece through the slots of its column
// (one column per group code), the other pieces of the column making room; pieces never
// leave their side.
class CKTAdjPortCtrl : public CODController {
public:
    // A group's pieces in their current order (the reverse of the group's order at the start)
    // and the positions they take, one slot (position) per piece.
    struct Column {
        std::vector<CODComponent*> pieces;
        std::vector<CPoint> positions;
    };

    explicit CKTAdjPortCtrl(CODViewport* owner);
    ~CKTAdjPortCtrl() override;

    void StartMove(UINT flags, int x, int y) override;
    void DragMove(UINT flags, int x, int y) override;
    void FinishMove(UINT flags, int x, int y) override;
    // No drag and drop on this canvas.
    BOOL IsOleEnabled() override { return FALSE; }

    // Enters a piece at the end of its group code's column, its origin as the next slot.
    void AddPiece(CODComponent* piece);
    const Column& GetColumn(int code) const { return m_columns[static_cast<std::size_t>(code)]; }

private:
    // The dragged piece (the first of the movable selection) when it is one, with the logical
    // point of the device's y held inside its side's limits, inset by inset.
    CODComponent* HeldPiece(int y, int inset, POINT& logical);
    // The piece takes the slot y reaches, and its column's pieces snap to their slots.
    void Reorder(CODComponent* piece, int y);

    CPoint m_start;
    std::array<Column, 4> m_columns;
};

// The canvas's viewport: buffered, with the port layout controller.
class CKTAdjPortViewport : public MvcBufferedWrapper_T<CODViewport> {
public:
    BOOL CreateController() override;
    CKTAdjPortCtrl* GetAdjPortController() const { return dynamic_cast<CKTAdjPortCtrl*>(GetController()); }
};

// The canvas: the window host of the viewport, holding the symbol, its pieces and the map
// from the body's port records to them.
class CKTAdjPortWnd : public vld::qt::QtWindowHost {
    Q_OBJECT
public:
    explicit CKTAdjPortWnd(QWidget* parent = nullptr);
    ~CKTAdjPortWnd() override;

    // The body whose ports are laid out (not owned); set before the window shows.
    void SetBody(CBigSymbol* body) { m_body = body; }
    // Fills the canvas once: the symbol, a piece per port, everything centred, each piece's
    // limits, and the controller's columns.
    void OnShowWindow();
    // The body's groups sorted by their pieces' vertical positions.
    void ReorderBody();

    CKTAdjPortViewport& Viewport() { return m_viewport; }
    CODModel* Model() const { return m_model.get(); }
    CDiagramSymbol* Symbol() const { return m_symbol.get(); }
    // The piece showing a port record; null before the canvas is filled.
    CODComponent* PieceOf(const CDiagramPortStruct* record) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CViewportWnd m_window;
    SmartPtr<CODModel> m_model{new CODModel};
    SmartPtr<CDiagramSymbol> m_symbol{new CDiagramSymbol};
    // The symbol and the pieces, held as long as the map and the controller point at them.
    std::vector<SmartPtr<CODComponent>> m_components;
    CDiagramSymbol::PortPieceMap m_pieces;
    CBigSymbol* m_body = nullptr;
    bool m_filled = false;
    CKTAdjPortViewport m_viewport;  // goes first: its controller points at the pieces
};

class CAdjPortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCanvasId = 2345;

    explicit CAdjPortDlg(QWidget* parent = nullptr);
    ~CAdjPortDlg() override;

    // Set by the caller before the dialog shows.
    CBigSymbol* body = nullptr;

    // Makes the canvas over the client area, 15 pixels in from the left, top and right and 45
    // from the bottom, once it has the body.
    void OnInitDialog();
    // OK: the body's groups take the canvas's order.
    void accept() override;

    CKTAdjPortWnd* Canvas() const { return canvas; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CKTAdjPortWnd* canvas = nullptr;
};
