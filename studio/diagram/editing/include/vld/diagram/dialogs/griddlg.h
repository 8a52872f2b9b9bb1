#pragma once
// The "Grid Properties" dialog without its window: the three switches, both spacings in one
// unit with the unit's name beside them, the grid colour, and the smallest and largest spacing
// it takes. The Grid Properties command reads it from a viewport and writes it back.
#include "vld/diagram/controller/ruler.h"
#include "vld/diagram/mvc/odviewport.h"

class CODGridDlg {
public:
    static constexpr UINT kTemplateId = 22026;
    static constexpr UINT kVisibleId = 1085, kSnapId = 1118, kAngleSnapId = 1003;
    static constexpr UINT kHorizontalId = 1083, kVerticalId = 1084, kColorId = 1082;
    static constexpr UINT kHorizontalUnitId = 1138, kVerticalUnitId = 1139;

    // Flags and spacings 0, unit inches, limits 0.01 inch and 12 inches.
    CODGridDlg();

    // Stores the unit; both limits keep their length in it.
    void SetUnits(WORD unit);
    WORD GetUnits() const { return m_nUnits; }
    // A limit, converted into the dialog's unit.
    void SetMinSpacing(const CODMeasure& measure);
    void SetMaxSpacing(const CODMeasure& measure);
    const CODMeasure& GetMinSpacing() const { return m_minSpacing; }
    const CODMeasure& GetMaxSpacing() const { return m_maxSpacing; }
    // The text beside both spacing fields: the unit's name.
    const char* GetUnitLabel() const;
    // A spacing as its field shows it ("%g", six digits).
    static CString SpacingText(float spacing);
    // Takes the typed spacings: FALSE, with the message to show and the dialog open, for one
    // that is no number or lies outside the limits. A field still showing its spacing's text
    // keeps that spacing exactly.
    BOOL Validate(const CString& horizontal, const CString& vertical, CString& message);

    // The command's exchange: the ruler's unit, the viewport's switches, spacings, colour and
    // limits; back on OK, then the view is redrawn.
    void LoadFrom(CODViewport& viewport);
    void StoreTo(CODViewport& viewport) const;

    BOOL m_bGridVisible = 0;
    BOOL m_bSnapToGrid = 0;
    BOOL m_bAngleSnap = 0;
    float m_fHorzSpacing = 0.0f;
    float m_fVertSpacing = 0.0f;
    COLORREF m_gridColor = 0;

private:
    WORD m_nUnits = OD_INCHES;
    CODMeasure m_minSpacing{OD_INCHES, 0.01f};
    CODMeasure m_maxSpacing{OD_INCHES, 12.0f};
};
