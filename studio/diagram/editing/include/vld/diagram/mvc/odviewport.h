#pragma once
// The view of one diagram model in a window: logical units mapped to pixels with a zoom,
// painting of canvas, grid, page bounds, components and handles, hit tests for the
// controller, invalidation from the model's notices, grid snapping and measures.
#include <memory>
#include <optional>
#include <vector>

#include "vld/diagram/controlhost.h"
#include "vld/diagram/model.h"
#include "vld/diagram/text.h"
#include "vld/diagram/mvc/mvcview.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/controller/ruler.h"
#include "vld/printinfo.h"
#include "vld/diagram/controller/tracker.h"

// A window host that can hold the in-place text editor offers edit controls as children of
// its window through this face.
class IODEditControlFactory {
public:
    virtual ~IODEditControlFactory() = default;
    // Null when no control can be made.
    virtual std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) = 0;
};

// A window host that can draw into pictures offers raster surfaces through this face.
class IODRasterSurface {
public:
    virtual ~IODRasterSurface() = default;
    // The surface's drawing context (device units are its pixels, 96 per inch).
    virtual CDC* GetDC() = 0;
    // What was drawn so far.
    virtual CPicture GetPicture() = 0;
};
class IODRasterFactory {
public:
    virtual ~IODRasterFactory() = default;
    // A white surface of the size; null when none can be made.
    virtual std::unique_ptr<IODRasterSurface> CreateRaster(int width, int height) = 0;
};

class CODPortComponent;
class CMetaFileDC;
class CEnhMetafile;
class CDib;

class CODViewport : public MvcViewport, public IODTextEditHost {
public:
    // Notices of this type and above come from outside the diagram's commands.
    static constexpr UINT kForeignNoticeTypes = 1024;

    CODViewport();
    ~CODViewport() override;

    CODModel* GetODModel() const { return dynamic_cast<CODModel*>(m_pModel); }
    CODController* GetODController() const { return dynamic_cast<CODController*>(m_pController); }
    CODRuler* GetRuler() const { return m_pRuler; }

    // ---- replaced ----
    void Draw(CDC* dc) override;
    void PrepareDC(CDC* dc) override { PrepareDC(dc, TRUE); }
    void OnInitialUpdate() override;
    BOOL CreateController() override;
    CEventFactory* GetEventFactory() override;
    int GetYDirection() const override { return m_nYDirection; }
    CPoint GetVirtualOrigin() override;
    CSize GetVirtualSize() override;
    void SetVirtualOrigin(int x, int y) override;
    void SetVirtualSize(SIZE size) override { SetVirtualSize(size.cx, size.cy); }
    void SetVirtualSize(int cx, int cy) override;
    void OnUpdate(ISubject* subject, IMessage* hint) override;
    // Applied only inside [minZoom, maxZoom]; answers the logical size.
    CSize SetMagnification(int px, int py) override;

    // ---- the in-place text editor's host ----
    using MvcViewport::LPtoDP;
    // A child control of the viewport's window, when its host offers edit controls.
    std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) override;
    int GetZoomPercentY() const override { return GetMagnification().cy; }
    // Logical to device units of the window, with the zoom.
    void LPtoDP(POINT* points, int count) const override;
    // WM_NOTIFY to the viewport's window.
    void Notify(UINT controlId, UINT code) override;

    // ---- child windows of window components ----
    // The host of the viewport's window when it can hold child controls, else null.
    IControlHost* GetControlHost() const;
    // Only window components have windows: 0 for any other component, else its answer.
    virtual BOOL CreateComponentWindow(CODComponent* component);
    virtual BOOL DestroyComponentWindow(CODComponent* component);
    virtual BOOL CreateControlWindows(CODComponent* component);
    virtual BOOL DestroyControlWindows(CODComponent* component);

    virtual BOOL SizeToModel();
    virtual CRect GetRulerExtents();
    virtual CSize GetAspectFactors() const;
    virtual CODMeasure GetMinGridMeasure() const;
    virtual CODMeasure GetMaxGridMeasure() const;
    virtual CSize GetMinGridDeviceSize();
    virtual CSize GetMaxGridDeviceSize();
    // The four corners of GetHitRect: top-left, top-right, bottom-right, bottom-left.
    virtual void GetHitQuad(int x, int y, POINT quad[4]) const;
    virtual CRect GetHitRect(int x, int y) const;
    virtual void DrawSelectionHandles(CDC* dc, const CODComponentSet& selection, BOOL focus, const CRect& clip);
    virtual void InvalidateComponentSet(const CODComponentSet& components);
    virtual void PrepareDC(CDC* dc, BOOL applyZoom);
    virtual void UpdateForDC(CDC* dc);
    virtual void PaintRect(CDC* dc, const CRect& rect);
    // Without a set every component of the model; with one its non-window members, then
    // every window component of the model on top.
    virtual void DrawComponents(CDC* dc, const CODComponentSet* components);
    virtual void DrawGrid(CDC* dc, const CRect& rect);
    virtual void DrawOriginAxes(CDC* dc);
    virtual void DrawModelBackground(CDC* dc, const CRect& rect);
    virtual void DrawPageBounds(CDC* dc, const CRect& rect);
    virtual void DrawBackground(CDC* dc, const CRect& rect);
    virtual COLORREF GetOutsideCanvasColor() const { return 0x808080; }
    virtual void DrawAllToDC(CDC* dc);
    // The area the view was given, its wrappers' margins (scroll bars) included: what
    // SetOrigin and SetSize take back, where GetBounds answers the area inside the margins.
    CRect GetOuterBounds() const;
    virtual CRect ClampRectToCanvas(const CRect& rect);
    // Logical point; null unless the model is in design mode (property 360 set).
    virtual CODComponent* HitTestComponent(int x, int y);
    virtual CODComponent* HitTestHandle(POINT point, int& index);
    virtual CODComponent* HitTestEdge(int x, int y, int& index);
    // The printable page in logical units from the model's page settings; kept when the
    // settings leave no positive page.
    virtual void ComputePageSize();
    virtual void RecalcForWindowDC();

    // ---- printing: a set-up, then PreparePrintDC and PrintPage per page, then EndPrinting ----
    // True when no component lies on the page.
    virtual BOOL IsPageEmpty(int page);
    // Each set-up saves the view's extents, sets the print mapping, computes the page and
    // offers the pages up to the last one that is not empty.
    virtual BOOL PreparePrintDC(CDC* dc, CPrintInfo* info);
    virtual BOOL PrintFitAndScale(CPrintInfo* info, int percent, int pagesWide, int pagesTall, const CRect& printRect);
    virtual BOOL PrintFitToPages(CPrintInfo* info, int pagesWide, int pagesTall);
    virtual BOOL PrintRectAtScale(CPrintInfo* info, int percent, const CRect& printRect);
    virtual BOOL PrintAtScale(CPrintInfo* info, int percent);
    virtual BOOL PrintAsIs(CPrintInfo* info);
    virtual void PrintPage(CDC* dc, CPrintInfo* info);
    // Restores the view's mapping and has every view of the model repaint.
    virtual void EndPrinting(CDC* dc, CPrintInfo* info);
    void SetYDirection(int direction) { m_nYDirection = direction < 0 ? -1 : 1; }
    BOOL GetUsePrintRect() const { return m_bUsePrintRect; }
    void SetUsePrintRect(BOOL on) { m_bUsePrintRect = on; }
    BOOL GetLimitPagesWide() const { return m_bLimitPagesWide; }
    void SetLimitPagesWide(BOOL on) { m_bLimitPagesWide = on; }
    BOOL GetKeepAspect() const { return m_bKeepAspect; }
    void SetKeepAspect(BOOL on) { m_bKeepAspect = on; }
    // The paper of the printer being painted on and the margins chosen for it, in hundredths of
    // a millimetre as the paper lies.
    struct PrintPaper {
        CSize size;
        CRect margins;
    };
    // While set, the printer's paper and margins take the place of the page settings' in the page
    // layout, and a paper with no room inside its margins has no pages; cleared, the page size
    // is the one from before.
    void SetPrintPaper(std::optional<PrintPaper> paper);

    // ---- pictures ----
    // A metafile context, still recording, with the components and what each drags along
    // drawn into it; the caller closes it. Null when nothing was gathered.
    virtual std::unique_ptr<CMetaFileDC> CreateMetafileOfComponents(const CODComponentSet& components);
    // The whole model as an enhanced metafile file, replacing the file only once it is whole;
    // FALSE when it cannot be made or written, with the reason in why.
    virtual BOOL WriteMetafile(const char* path, std::string_view description, std::string* why = nullptr);
    // The whole model in device pixels of the zoom, drawn on a raster surface of the window
    // host; FALSE when the host has none or the picture would be empty or too large.
    virtual BOOL RenderToDib(CDib& dib, CDC* dc);
    // The whole model as WriteMetafile records it.
    std::unique_ptr<CEnhMetafile> RecordMetafile(std::string_view description);
    // The raster face of the window's host, else the program's, or null.
    IODRasterFactory* GetRasterFactory() const;
    // The raster surfaces of a program whose windows offer none; not owned, null for none.
    static void SetDefaultRasterFactory(IODRasterFactory* factory);

    // ---- drag feedback: each step draws on a context of the window prepared with zoom and
    // clipped to the view's device bounds ----
    virtual BOOL TrackerBegin(CODComponentSetTracker* tracker, int dx, int dy);
    virtual void TrackerRotate(CODComponentSetTracker* tracker, int angle);
    virtual void TrackerScale(CODComponentSetTracker* tracker, float sx, float sy, int handle);
    virtual int TrackerDragPoint(CODComponentSetTracker* tracker, int index, int x, int y);
    virtual void TrackerDraw(CODComponentSetTracker* tracker);
    // Draws the list once more, which erases the feedback, and empties it.
    virtual void TrackerEnd(CODComponentSetTracker* tracker);

    // ---- non-virtual ----
    // The port of a top-level symbol at the logical point, tolerance in device pixels, the
    // topmost symbol first; outside design mode only symbols that may be selected are asked.
    CODPortComponent* FindPortAt(int x, int y, int tolerance);
    // Unchanged unless both grid spacings are positive and finite.
    CPoint SnapToGrid(int x, int y);
    // Nothing for a view without size; the magnification stays within [minZoom, maxZoom].
    void ZoomToRect(const CRect& rect);
    void ZoomInAt(int x, int y);
    void ZoomOutAt(int x, int y);
    void ZoomToComponents(const CODComponentSet& components);
    void CenterOnComponents(const CODComponentSet& components);
    void InvalidateComponents(const CODComponentSet& components);
    void InvalidateComponentsNow(const CODComponentSet& components);
    // ---- pages (numbered from 1, row by row) ----
    int GetPageCount();
    // Empty for page 0 and while a page dimension is not positive.
    CRect GetPageRect(int page);
    // The page settings' margins in logical units.
    CRect GetPrintMargins();
    void GetPagesNeeded(float& across, float& down);
    // Converts from a fixed mapping mode into the viewport's logical units through twips;
    // FALSE, values unchanged, from the viewport's own mode or a scaled one.
    BOOL ConvertToLogical(int fromMode, LONG& x, LONG& y);

    int PointsToLogical(int points, int axis);
    int LogicalToPoints(int units, int axis);
    float PixelsToInches(int pixels, int axis);
    int InchesToPixels(float inches, int axis);
    CRect GetPaintRect();
    void ApplyDefaultProperties(const CODComponentSet& components);
    void SetDefaultProperties(const std::vector<CODProperty*>& properties);
    const std::vector<SmartPtr<CODProperty>>& GetDefaultProperties() const { return m_defaultProperties; }
    // The margin kept around a component when it is invalidated, in logical units.
    int ComponentMargin(const CODComponent* component, BOOL atLeastOne);

    // ---- settings (public as the tools and dialogs read and write them) ----
    BOOL m_bAngleSnap = 1;
    BOOL m_bSnapToGrid = 1;
    BOOL m_bGridVisible = 1;
    CODMeasure m_gridSpacingX;
    CODMeasure m_gridSpacingY;
    COLORREF m_gridColor = 0;
    int m_nBandSelectMode = 0;
    BOOL m_bPageBoundsVisible = 0;
    int m_nHitToleranceLogical = 0;
    int m_nHitToleranceX = 3;
    int m_nHitToleranceY = 3;
    int m_nMinZoom = 5;
    int m_nMaxZoom = 1500;
    int m_nZoomStep = 25;
    int m_nPrintExtent = 100000;
    CSize m_savedDeviceExtent;
    CSize m_savedLogicalExtent;
    CRect m_printRect;
    std::optional<PrintPaper> m_printPaper;
    CSize m_pageSizeBeforePrint;
    int m_nPagesWide = 1;
    int m_nPagesTall = 1;
    CPoint m_lastPressPoint;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;

protected:
    static bool isPrinting(const CDC* dc);
    // The handle points of a component in the form DrawSelectionHandles shows.
    void handlePoints(const CODComponent* component, std::vector<POINT>& out) const;
    bool usesVertexHandles(const CODComponent* component) const;
    // Grid spacings in logical units; false unless both are positive and finite.
    bool gridSpacing(float& gx, float& gy) const;
    // A size through a context prepared without zoom, magnitudes.
    CSize logicalToDeviceUnzoomed(CSize size);
    // The common end of the print set-ups.
    BOOL beginPrint(CPrintInfo* info);
    void savePrintExtents();
    void setPrintMapping(float fx, float fy);
    // The fit factors of fit-to-pages printing; a factor that is 0 or not finite is 1.
    void fitFactors(int pagesWide, int pagesTall, float& fx, float& fy);
    int clampPrintPercent(int percent) const;

    // The model's window components, found again after a notice or a change of the model's
    // child count, so a small repaint does not walk a large model.
    const std::vector<SmartPtr<CODComponent>>& windowComponents();

    std::vector<SmartPtr<CODProperty>> m_defaultProperties;
    std::vector<SmartPtr<CODComponent>> m_wndComponents;
    const CODModel* m_pWndModel = nullptr;
    int m_nWndChildCount = -1;
    CODRuler* m_pRuler;
    int m_nYDirection = 1;
    BOOL m_bUsePrintRect = 0;
    BOOL m_bLimitPagesWide = 0;
    BOOL m_bKeepAspect = 1;
};
