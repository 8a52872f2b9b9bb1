#pragma once
// The drawing's dialogs without their windows: the measurements sheet (units and canvas size,
// drawing scale, coordinate mapping), which converts with the values on its own pages while it
// is open; the custom zoom dialog; and the components dialog. The openers' read and write-back
// between a viewport and these dialogs are the functions at the end.
#include <array>
#include <functional>
#include <memory>

#include "vld/diagram/controller/ruler.h"
#include "vld/diagram/dialogs/pagedata.h"
#include "vld/diagram/dialogs/stylelists.h"
#include "vld/numtext.h"
#include "vld/diagram/mvc/odviewport.h"

class CODMeasurePropSheet;

class CODMeasurePropPage {
public:
    explicit CODMeasurePropPage(CODMeasurePropSheet* ruler = nullptr) : m_pRuler(ruler) {}
    virtual ~CODMeasurePropPage() = default;
    virtual const char* GetCaption() const = 0;
    virtual UINT GetTemplateId() const = 0;
    // Checks and takes the typed fields; FALSE with the message to show, the page stays.
    virtual BOOL OnKillActive(CString& /*message*/) { return TRUE; }
    virtual void OnInitDialog() {}

protected:
    CODMeasurePropSheet* m_pRuler;
};

class CODCanvasSizePage : public CODMeasurePropPage {
public:
    using CODMeasurePropPage::CODMeasurePropPage;
    const char* GetCaption() const override { return "Size and Units"; }
    UINT GetTemplateId() const override { return 22040; }
    void Reset();
    void OnInitDialog() override { showValues(); }
    BOOL OnKillActive(CString& message) override;
    // The unit list: converts what was shown into the new unit; typed text is replaced.
    void SelectUnit(WORD unit);
    // Values given in code are shown at once.
    void SetValues(WORD unit, float width, float height);

    WORD m_nUnit = OD_INCHES;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    CString m_strWidth;
    CString m_strHeight;

private:
    void showValues();
    vld::text::ShownNumber m_shownWidth, m_shownHeight;  // what the fields were filled with
};

class CODDrawingScalePage : public CODMeasurePropPage {
public:
    using CODMeasurePropPage::CODMeasurePropPage;
    const char* GetCaption() const override { return "Drawing Scale"; }
    UINT GetTemplateId() const override { return 22042; }
    void OnInitDialog() override;
    // Both values must be positive numbers.
    BOOL OnKillActive(CString& message) override;
    void SetScale(const CODMeasure& drawing, const CODMeasure& represented);

    float m_fDrawing = 1.0f;
    WORD m_nDrawingUnit = OD_INCHES;
    float m_fRepresents = 1.0f;
    WORD m_nRepresentsUnit = OD_INCHES;
    CString m_strDrawing{"1"};
    CString m_strRepresents{"1"};

private:
    vld::text::ShownNumber m_shownDrawing{1.0, "1"}, m_shownRepresents{1.0, "1"};
};

class CODCoordinateMappingPage : public CODMeasurePropPage {
public:
    using CODMeasurePropPage::CODMeasurePropPage;
    const char* GetCaption() const override { return "Coordinate Mapping"; }
    UINT GetTemplateId() const override { return 22041; }
    struct Mode {
        const char* name;
        int value;
    };
    static const std::array<Mode, 8> kModes;

    void Reset();
    void OnInitDialog() override;
    BOOL OnKillActive(CString& message) override;
    void SelectModeIndex(int index);
    int GetModeIndex() const;
    // Typing into an extent field (0 physical x, 1 physical y, 2 logical x, 3 logical y);
    // the unit texts follow when the field loses the focus.
    void SetExtentText(int field, const CString& text);
    void OnExtentKillFocus();
    void SetExtents(CSize physical, CSize logical);

    int m_nMapMode = MM_ANISOTROPIC;
    CSize m_physical{1000, 1000};
    CSize m_logical{1000, 1000};
    BOOL m_bYUp = FALSE;
    std::array<CString, 4> m_strExtents;
    BOOL m_bExtentsEnabled = TRUE;
    CString m_strUnitX;
    CString m_strUnitY;

private:
    void readFields();
    void showExtents();
    void recompute();
};

class CODMeasurePropSheet : public IODRuler {
public:
    // Page mask bits; 0 means all three.
    enum : UINT { CanvasPage = 1, ScalePage = 2, MappingPage = 4 };
    explicit CODMeasurePropSheet(const CString& caption = CString(vld::diagram::DialogString(22128)), UINT pageMask = 0);
    virtual ~CODMeasurePropSheet() = default;
    CODMeasurePropSheet(const CODMeasurePropSheet&) = delete;
    CODMeasurePropSheet& operator=(const CODMeasurePropSheet&) = delete;

    const CString& GetCaption() const { return m_strCaption; }
    // The pages in their order.
    std::vector<CODMeasurePropPage*> GetPages() const;
    // OK: every page's fields pass their check.
    BOOL OnOK(CString* message = nullptr);

    // ---- what the opener sets before and reads after ----
    int GetMapMode() const { return m_mapping ? m_mapping->m_nMapMode : MM_TEXT; }
    void SetMapMode(int mode);
    CSize GetPhysicalExtents() const { return m_mapping ? m_mapping->m_physical : CSize(); }
    CSize GetLogicalExtents() const { return m_mapping ? m_mapping->m_logical : CSize(); }
    void SetExtents(CSize physical, CSize logical);
    BOOL GetYUp() const { return m_mapping ? m_mapping->m_bYUp : FALSE; }
    void SetYUp(BOOL on) {
        if (m_mapping) m_mapping->m_bYUp = on;
    }
    void GetDrawingScale(CODMeasure& drawing, CODMeasure& represented) const;
    // In logical units, converted with the sheet's own values; truncated on the way out. A
    // canvas page left as it was shown gives back the size it was set with, whatever the scale
    // became: a new drawing scale alone does not resize the drawing.
    void SetCanvasSize(CSize logical);
    CSize GetCanvasSize() const;

    // ---- the sheet as a ruler ----
    virtual void SetUnits(WORD unit);
    virtual WORD GetUnits() const { return m_canvas ? m_canvas->m_nUnit : static_cast<WORD>(OD_INCHES); }
    // Refused (FALSE) unless both lengths are positive and finite.
    virtual BOOL SetScale(const CODMeasure& drawing, const CODMeasure& represented);
    virtual float GetScaleFactor() const;
    virtual BOOL ConvertToLogical(const CODMeasure& measure, float& logical, int axis) const;
    BOOL ConvertToLogical(WORD unit, float value, float& logical, int axis) const override {
        return ConvertToLogical(CODMeasure(unit, value), logical, axis);
    }
    virtual BOOL ConvertFromLogical(float logical, CODMeasure& measure, int axis) const;
    virtual void GetComponentSize(const CODComponent* component, CODMeasure& width, CODMeasure& height) const;
    virtual void GetComponentPoint(const CODComponent* component, CODMeasure& x, CODMeasure& y, int handle) const;
    // One logical unit along each axis (without the scale).
    BOOL GetLogicalUnitSize(CODMeasure& x, CODMeasure& y) const;

    std::unique_ptr<CODCanvasSizePage> m_canvas;
    std::unique_ptr<CODDrawingScalePage> m_scale;
    std::unique_ptr<CODCoordinateMappingPage> m_mapping;

private:
    CString m_strCaption;
    // The canvas as SetCanvasSize gave it, and as its page showed it.
    CSize m_canvasSet;
    WORD m_nCanvasSetUnit = OD_INCHES;
    float m_fCanvasSetWidth = 0.0f, m_fCanvasSetHeight = 0.0f;
    bool m_bCanvasSet = false;
};

class CODZoomDlg {
public:
    static constexpr UINT kTemplateId = 22038;
    static constexpr std::array<const char*, 4> kChoices = {"50", "75", "100", "200"};
    // Puts the magnification into the edit field.
    void OnInitDialog();
    // Reads the field: an integer within the range; FALSE with the message otherwise.
    BOOL OnOK(CString* message = nullptr);

    int m_nMagnification = 100;
    int m_nMin = 2;
    int m_nMax = 400;
    CString m_strText;
};

class CODComponentDlg {
public:
    static constexpr UINT kTemplateId = 22017;
    struct Layout {
        CRect ok, goTo, properties, del, list;
    };
    // The controls for a client size, with the dialog base units.
    static Layout ComputeLayout(int width, int height, int bx, int by);
    // Holds the dragged edge (1 left, 2 right, 3 top, 6 bottom; the corners combine them, as
    // the window's sizing codes do) at the least size of 30 bx by 10 by.
    static void LimitSize(RECT& rect, int edge, int bx, int by);

    void SetModel(CODModel* model);
    void SetViewport(CODViewport* viewport);
    void SetComponents(const CODComponentSet& components);
    void OnInitDialog();
    void OnGoTo();
    void OnProperties();
    void OnDelete();

    // Opens the property sheet on the chosen components (the program gives it).
    std::function<void(const CODComponentSet&)> openProperties;

    CODComponentLB m_list;
    BOOL m_bGoToEnabled = FALSE;
    BOOL m_bPropertiesEnabled = FALSE;
    BOOL m_bDeleteEnabled = FALSE;
    BOOL m_bInitialised = FALSE;

private:
    void enable();
    CODModel* m_pModel = nullptr;
    CODViewport* m_pViewport = nullptr;
    CODComponentSet m_components;
};

// ---- the openers' side ----

// Fills the sheet from the view: units, mapping, drawing scale, then the model's size.
void ODReadMeasureSheet(CODMeasurePropSheet& sheet, CODViewport& view);
// After OK: units, mapping, scale and y direction to the view, the canvas size to the model.
void ODWriteMeasureSheet(const CODMeasurePropSheet& sheet, CODViewport& view);
void ODReadZoom(CODZoomDlg& dialog, const CODViewport& view);
void ODWriteZoom(const CODZoomDlg& dialog, CODViewport& view);
