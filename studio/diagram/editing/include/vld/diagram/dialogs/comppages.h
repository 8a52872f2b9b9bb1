#pragma once
// The pages of the component property sheet without their windows: each keeps the state of
// its controls (values, enabling, mixed marks), applies the page's rules when the user acts,
// remembers which values the user changed and reads them back into its record. A widget shows
// this state and forwards every user action to it.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vld/diagram/dialogs/pagedata.h"
#include "vld/diagram/dialogs/stylelists.h"

// A check box: 0 clear, 1 checked, 2 indeterminate (shown while the value is mixed; a click
// makes it a two-state box again).
enum : int { OD_CHECK_CLEAR = 0, OD_CHECK_ON = 1, OD_CHECK_MIXED = 2 };

class CODCompPropPage {
public:
    virtual ~CODCompPropPage() = default;
    virtual const char* GetCaption() const = 0;
    virtual UINT GetTemplateId() const = 0;

    // The page's window opens: the controls take the record's values (the defaults without a
    // record), then the whole page is enabled by the record's enabled word.
    void OnInitDialog();
    // The window closes: what the user last saw is kept for a later read back.
    virtual void OnDestroy() = 0;
    // Checks the fields before the page is left or applied; FALSE with the message to show.
    virtual BOOL OnKillActive(CString& /*message*/) { return TRUE; }
    virtual void ClearChanges() = 0;

    BOOL IsWindowOpen() const { return m_bOpen; }
    BOOL IsPageEnabled() const { return m_bPageEnabled; }
    BOOL IsModified() const { return m_bModified; }
    void SetModified(BOOL on = TRUE);
    // Told of every user change (the sheet enables its Apply button).
    std::function<void()> onModified;

protected:
    virtual void initControls() = 0;
    virtual BOOL recordEnabled() const = 0;

    BOOL m_bOpen = FALSE;
    BOOL m_bPageEnabled = TRUE;
    BOOL m_bModified = FALSE;
};

// The common record handling: a page over one record type with one change flag per value.
template <class Data>
class CODCompPropPageT : public CODCompPropPage {
public:
    void SetData(Data* data) { m_pData = data; }
    Data* GetData() const { return m_pData; }
    const std::optional<Data>& GetSavedData() const { return m_saved; }

    // The saved record when the window is gone; nothing changed (enabled 0) when the window
    // never opened; otherwise the enabled word tells whether any value changed, and with
    // changes the values and change flags are written.
    void ReadBack(Data& out) {
        if (m_saved) {
            out = *m_saved;
            return;
        }
        const bool any = m_bOpen && m_changes.Any();
        out.enabled = any ? TRUE : FALSE;
        if (!any) return;
        readControls(out);
        out.flags = m_changes.flags;
    }
    void ClearChanges() override { m_changes.SetAll(FALSE); }
    void OnDestroy() override {
        if (!m_bOpen) return;
        Data saved = m_pData ? *m_pData : Data();
        ReadBack(saved);
        m_saved = saved;
        m_bOpen = FALSE;
    }
    BOOL Changed(int index) const { return m_changes.flags[static_cast<std::size_t>(index)]; }

protected:
    BOOL recordEnabled() const override { return m_pData ? m_pData->enabled : TRUE; }
    // Whether the record shows the value as the same everywhere (no record: yes).
    bool same(int index) const { return !m_pData || m_pData->flags[static_cast<std::size_t>(index)]; }
    void change(int index, BOOL on = TRUE) {
        m_changes.flags[static_cast<std::size_t>(index)] = on;
        SetModified();
    }
    virtual void readControls(Data& out) const = 0;

    Data* m_pData = nullptr;
    Data m_changes;  // only its flags are used
    std::optional<Data> m_saved;
};

class CODGeneralCompPP : public CODCompPropPageT<CODGeneralCompPPData> {
public:
    const char* GetCaption() const override { return "General"; }
    UINT GetTemplateId() const override { return 22021; }

    void SetName(const CString& name);
    void ClickTransparent(bool on);
    // The colour button's notice: control id 1065 and the new colour.
    void OnColorChanged(UINT id, COLORREF color);

    CString m_strName;
    CString m_strType;
    BOOL m_bNameEnabled = TRUE;
    BOOL m_bTypeEnabled = TRUE;
    int m_nTransparent = OD_CHECK_CLEAR;
    COLORREF m_crTransparent = 0xFFFFFF;
    // The "Bitmap Properties" group is shown (under the Type field) for images only.
    BOOL m_bImageGroup = FALSE;

protected:
    void initControls() override;
    void readControls(CODGeneralCompPPData& out) const override;
};

class CODEditCompPP : public CODCompPropPageT<CODEditCompPPData> {
public:
    const char* GetCaption() const override { return "Edit"; }
    UINT GetTemplateId() const override { return 22018; }
    // The check box of each record entry.
    static constexpr std::array<UINT, 9> kControlIds = {1034, 1035, 1033, 1036, 1037, 1038, 1039, 1040, 1030};
    static const std::array<const char*, 9> kLabels;

    // index: the record entry (CODEditCompPPData::CanEditProps ...).
    void Click(int index, bool on);

    std::array<int, 9> m_checks{};
    std::array<BOOL, 9> m_enabled{};

protected:
    void initControls() override;
    void readControls(CODEditCompPPData& out) const override;

private:
    void onReadOnly();
    void onScaling();
};

class CODTextCompPP : public CODCompPropPageT<CODTextCompPPData> {
public:
    const char* GetCaption() const override { return "Text"; }
    UINT GetTemplateId() const override { return 22044; }

    void SetText(const CString& text);
    void ClickMultiline(bool on);
    void ClickWordBreak(bool on);
    void SelectHorz(int code);  // 0, 1, 2
    void SelectVert(int code);  // 0, 4, 8

    CString m_strText;
    BOOL m_bMultiline = FALSE;
    BOOL m_bWordBreak = FALSE;
    BOOL m_bWordBreakEnabled = FALSE;
    int m_nHorz = 0;
    int m_nVert = 4;

protected:
    void initControls() override;
    void readControls(CODTextCompPPData& out) const override;
};

class CODLabelCompPP : public CODCompPropPageT<CODLabelCompPPData> {
public:
    const char* GetCaption() const override { return "Labels"; }
    UINT GetTemplateId() const override { return 22022; }
    // Radio buttons by anchor code 0-8 and their texts.
    static constexpr std::array<UINT, 9> kAnchorIds = {1097, 1096, 1098, 1093, 1090, 1088, 1089, 1092, 1091};
    static const std::array<const char*, 9> kAnchorLabels;

    void ClickEnable(bool on);
    void SelectAnchor(int anchor);
    // The four fields are texts until they are checked.
    void SetOffsetX(const CString& text);
    void SetOffsetY(const CString& text);
    void SetPercentAlong(const CString& text);
    void SetDistance(const CString& text);
    BOOL OnKillActive(CString& message) override;

    BOOL m_bEnable = TRUE;
    int m_nAnchor = 8;
    CString m_strX{"0"}, m_strY{"0"}, m_strPercent{"50"}, m_strDistance{"0"};
    BOOL m_bLineMode = FALSE;
    // Derived enabling of the radio buttons, the two line fields and the offsets.
    BOOL RadiosEnabled() const { return m_bEnable && !m_bLineMode; }
    BOOL LineFieldsEnabled() const { return m_bEnable && m_bLineMode; }
    BOOL OffsetsEnabled() const { return m_bEnable; }

protected:
    void initControls() override;
    void readControls(CODLabelCompPPData& out) const override;
};

class CODLineCompPP : public CODCompPropPageT<CODLineCompPPData> {
public:
    const char* GetCaption() const override { return "Line"; }
    UINT GetTemplateId() const override { return 22023; }

    void OnColorChanged(UINT id, COLORREF color);
    void ClickTransparent(bool on);
    // By item index; -1 for none.
    void SelectStyleIndex(int index);
    void SelectWidthIndex(int index);
    void SelectStyle(int style) { SelectStyleIndex(m_styles.FindData(style)); }
    void SelectWidth(int width) { SelectWidthIndex(m_widths.FindData(width)); }

    CODLineStyleLB m_styles;
    CODLineSizeLB m_widths;
    COLORREF m_crColor = 0;
    int m_nTransparent = OD_CHECK_CLEAR;
    BOOL m_bStyleEnabled = TRUE;
    BOOL m_bWidthEnabled = TRUE;
    BOOL m_bColorEnabled = TRUE;

protected:
    void initControls() override;
    void readControls(CODLineCompPPData& out) const override;

private:
    void interlock();
    // The selections last read from the lists (-1: none).
    int m_nStyleRead = -1;
    int m_nWidthRead = -1;
};

class CODFillCompPP : public CODCompPropPageT<CODFillCompPPData> {
public:
    const char* GetCaption() const override { return "Fill"; }
    UINT GetTemplateId() const override { return 22019; }

    // Button 1043 the foreground, 1041 the background.
    void OnColorChanged(UINT id, COLORREF color);
    void ClickTransparent(bool on);
    void ClickTransparentBk(bool on);
    void SelectHatchIndex(int index);
    void SelectHatch(int hatch) { SelectHatchIndex(m_hatches.FindData(hatch)); }

    CODHatchLB m_hatches;
    COLORREF m_crColor = 0;
    COLORREF m_crBkColor = 0xFFFFFF;
    int m_nTransparent = OD_CHECK_CLEAR;
    int m_nTransparentBk = OD_CHECK_CLEAR;
    // Everything but "Transparent Fill" follows it.
    BOOL m_bOthersEnabled = TRUE;

protected:
    void initControls() override;
    void readControls(CODFillCompPPData& out) const override;

private:
    int m_nHatchRead = -1;
};

class CODFontCompPP : public CODCompPropPageT<CODFontCompPPData> {
public:
    // filter: the font types listed (the component sheet passes TrueType only; 0 lists all).
    explicit CODFontCompPP(const IODFontCatalog* catalog = nullptr, int filter = 0)
        : m_pCatalog(catalog), m_nFilter(filter) {}
    const char* GetCaption() const override { return "Font"; }
    UINT GetTemplateId() const override { return 22020; }
    void SetCatalog(const IODFontCatalog* catalog) { m_pCatalog = catalog; }
    static constexpr int kStandardSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48};

    void SelectFaceIndex(int index);
    void SelectStyleIndex(int index);
    void SelectSizeIndex(int index);
    // Typed into the size box without choosing an item.
    void SetSizeText(const CString& text);
    void ClickUnderline(bool on);
    void ClickStrikeOut(bool on);
    void OnColorChanged(UINT id, COLORREF color);

    // What the sample shows.
    struct Sample {
        CString face;
        int height = 0;  // for the screen, negative: character height
        int weight = 400;
        BOOL italic = FALSE;
        BOOL underline = FALSE;
        BOOL strikeOut = FALSE;
        COLORREF color = 0;
        CString text;
    };
    Sample GetSample() const;
    int SelectedStyleCode() const { return m_styles.SelectedData(OD_FONTSTYLE_REGULAR); }

    CODFontListBox m_faces;
    CODDataList m_styles;
    CODSizeListBox m_sizes;
    CString m_strSize{"10"};
    int m_nStyle = OD_FONTSTYLE_REGULAR;
    int m_nUnderline = OD_CHECK_CLEAR;
    int m_nStrikeOut = OD_CHECK_CLEAR;
    COLORREF m_crColor = 0;
    BOOL m_bListsEnabled = TRUE;

protected:
    void initControls() override;
    void readControls(CODFontCompPPData& out) const override;

private:
    void refill();
    const IODFontCatalog* m_pCatalog;
    int m_nFilter;
    int m_nFaceRead = -1;
    int m_nStyleRead = -1;
    int m_nSizeRead = -1;
};

class CODPosSizeCompPP : public CODCompPropPageT<CODPosSizeCompPPData> {
public:
    const char* GetCaption() const override { return "Position and Size"; }
    UINT GetTemplateId() const override { return 22043; }
    // The value and unit texts of left, top, width and height.
    CString ValueText(int index) const;
    CString UnitText(int index) const;
    void ClearChanges() override {}

protected:
    void initControls() override {}
    void readControls(CODPosSizeCompPPData&) const override {}
    BOOL recordEnabled() const override { return TRUE; }

private:
    const CODMeasure* measure(int index) const;
};
