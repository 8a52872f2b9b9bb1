#pragma once
// The canvas of one sheet: the diagram viewport with an off-screen buffer and scroll bars. Its
// controller comes from a factory, so the studio's editor can give every sheet its own.
#include <functional>
#include <memory>

#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/mvc/wrappers.h"

class CCircuitCompiler;
class CKTViewport;
class CObject;

// What the circuit view asks of a sheet's controller beyond the diagram editor's own
// operations; the studio's editor controller implements it. A controller without it places a
// symbol with an undoable insert and has no macro body to insert.
class IKTSheetController {
public:
    // Inserts a macro body's components into the canvas.
    virtual void InsertMacroBody(CObject* body) = 0;
    // Places a new symbol on the sheet; false when it was not placed.
    virtual bool PlaceSymbol(CODComponent* symbol) = 0;

protected:
    ~IKTSheetController() = default;
};

namespace vld::shell {

// Makes the controller of a sheet's canvas; null when none can be made.
using KTControllerFactory = std::function<std::unique_ptr<CODController>(CKTViewport& viewport)>;
// Sets the factory every canvas created from now on uses; an empty one puts back the default,
// the diagram editor's own controller. Answers the factory it replaced.
KTControllerFactory SetKTControllerFactory(KTControllerFactory factory);
// The diagram editor's controller for the canvas.
std::unique_ptr<CODController> MakeDefaultController(CKTViewport& viewport);

}  // namespace vld::shell

class CKTViewport : public MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>> {
    using Base = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;

public:
    // Sheets zoom in and out by 5 percent.
    static constexpr int kZoomStep = 5;

    CKTViewport();
    ~CKTViewport() override;
    CKTViewport(const CKTViewport&) = delete;
    CKTViewport& operator=(const CKTViewport&) = delete;

    // Asked, after a change of zoom, to lay the window out again for the new magnification;
    // the window does so once its current message is done, as a posted WM_SIZE would.
    using LayoutRequest = std::function<void()>;
    void SetLayoutRequest(LayoutRequest request) { m_layoutRequest = std::move(request); }

    // Frees the controller it owns, makes one through the factory, gives it the sheet's model
    // and owns it.
    BOOL CreateController() override;
    // The window is laid out again and repainted for the new magnification.
    CSize SetZoomFactors(float fx, float fy) override;

    // Tells whether the window is on the screen. While it is not, a refresh of the buffer only
    // marks it for drawing: a new window is sized several times while it is laid out, and its
    // buffer is drawn once, when it is painted.
    using ShownTest = std::function<bool()>;
    void SetShownTest(ShownTest test) { m_shownTest = std::move(test); }
    void RefreshBuffer() override;
    void PaintFromBuffer(CDC* dc, const CRect& rect) override;

    // The sheets of a circuit share one window: only the current one shows its scroll bars.
    // Hidden, they stay hidden whatever changes the sheet's canvas or size.
    void ShowSheetScrollBars(bool show);
    bool SheetScrollBarsShown() const { return m_barsShown; }
    BOOL UpdateScrollBarVisibility() override;

private:
    LayoutRequest m_layoutRequest;
    ShownTest m_shownTest;
    int m_painting = 0;
    bool m_barsShown = true;
};
