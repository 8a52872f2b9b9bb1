#pragma once
// The contents of the dialogs' own lists: pen styles, line widths, hatches, font faces, point
// sizes and components. These hold items, their data and the selection; the widgets draw them.
#include <memory>
#include <string>
#include <vector>

#include "vld/cstring.h"
#include "vld/diagram/component.h"
#include "vld/wintypes.h"

// An ordered list of texts with an integer each and at most one selected item.
class CODDataList {
public:
    struct Item {
        CString text;
        int data = 0;
    };
    virtual ~CODDataList() = default;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    const Item& GetItem(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    int AddItem(const CString& text, int data);
    void ResetContent() {
        m_items.clear();
        m_nSel = -1;
    }
    int GetCurSel() const { return m_nSel; }
    // -1 (or any index outside the list) clears the selection.
    void SetCurSel(int index) { m_nSel = index >= 0 && index < GetCount() ? index : -1; }
    int FindData(int data) const;
    // The selected item's data, or the fallback.
    int SelectedData(int fallback) const { return m_nSel >= 0 ? m_items[static_cast<std::size_t>(m_nSel)].data : fallback; }
    // Selects the item carrying the data, or clears the selection when none does.
    void SelectData(int data) { SetCurSel(FindData(data)); }

protected:
    std::vector<Item> m_items;
    int m_nSel = -1;
};

// Pen styles with a sample line in the sample colour.
class CODLineStyleLB : public CODDataList {
public:
    void Fill();
    void SetColor(COLORREF c) { m_crColor = c; }
    COLORREF GetColor() const { return m_crColor; }
    int GetSelectedStyle() const { return SelectedData(0); }
    void SelectStyle(int style) { SelectData(style); }

private:
    COLORREF m_crColor = 0;
};

// Line widths in points, 0 being one pixel.
class CODLineSizeLB : public CODDataList {
public:
    void Fill();
    void SetColor(COLORREF c) { m_crColor = c; }
    COLORREF GetColor() const { return m_crColor; }
    int GetSelectedWidth() const { return SelectedData(1); }
    void SelectWidth(int width) { SelectData(width); }

private:
    COLORREF m_crColor = 0;
};

// Hatch styles, 255 for a solid swatch.
class CODHatchLB : public CODDataList {
public:
    void Fill();
    int GetSelectedHatch() const { return SelectedData(255); }
    void SelectHatch(int hatch) { SelectData(hatch); }
    void SetForeColor(COLORREF c) { m_crFore = c; }
    COLORREF GetForeColor() const { return m_crFore; }
    void SetBackColor(COLORREF c) { m_crBack = c; }
    COLORREF GetBackColor() const { return m_crBack; }
    void SetTransparentBk(BOOL on) { m_bTransparentBk = on; }
    BOOL GetTransparentBk() const { return m_bTransparentBk; }

private:
    COLORREF m_crFore = 0xC00000;
    COLORREF m_crBack = 0xFFFFFF;
    BOOL m_bTransparentBk = FALSE;
};

// Font type bits of the font enumeration.
enum : int { OD_RASTER_FONTTYPE = 1, OD_DEVICE_FONTTYPE = 2, OD_TRUETYPE_FONTTYPE = 4 };

// One font family as the font enumeration reports it.
struct ODFontFamily {
    CString face;
    int type = OD_TRUETYPE_FONTTYPE;
    int weight = 400;
    BOOL italic = FALSE;
    int height = 0;  // raster fonts: the cell height in pixels
};

// Where the Font page finds the fonts of the screen.
class IODFontCatalog {
public:
    virtual ~IODFontCatalog() = default;
    virtual std::vector<ODFontFamily> GetFamilies() const = 0;
};

// Font faces in alphabetical order, one entry per face name.
class CODFontListBox {
public:
    // -1 when the face is listed already; otherwise the new item's index.
    int AddFont(const ODFontFamily& family, int type);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    const ODFontFamily& GetItem(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    CString GetText(int index) const { return GetItem(index).face; }
    int FindFace(const CString& face) const;
    void ResetContent() {
        m_items.clear();
        m_nSel = -1;
    }
    int GetCurSel() const { return m_nSel; }
    void SetCurSel(int index) { m_nSel = index >= 0 && index < GetCount() ? index : -1; }
    // The list's own window text (what a closed list shows).
    void SetWindowText(const CString& text) { m_strText = text; }
    // Index -1: the selected item, else the item matching the window text, else the first;
    // null on an empty list.
    const ODFontFamily* GetItemRecord(int index) const;

private:
    std::vector<ODFontFamily> m_items;
    int m_nSel = -1;
    CString m_strText;
};

// Point sizes in numeric order, each with its height for the screen.
class CODSizeListBox : public CODDataList {
public:
    // Height 0 computes the screen height of the points. -1 for a height already listed.
    int AddSize(int points, int height = 0);
    int AddSizeFromPixels(int pixels);
    // Index -1: the selection, else the item whose text is the window text, else the typed
    // text as points, else the first item's height; 0 on an empty list with nothing typed.
    int GetHeight(int index) const;
    void SetWindowText(const CString& text) { m_strText = text; }
    const CString& GetWindowText() const { return m_strText; }
    int FindText(const CString& text) const;
    // Minus the points times the screen's vertical pixels per inch over 72, rounded.
    static int PointsToHeight(int points);
    // The typed text as whole points: decimal, rounded; 0 when not a positive number.
    static int ParsePoints(const CString& text);

private:
    CString m_strText;
};

// Components, each shown with the icon of its kind and "name (type)".
class CODComponentLB {
public:
    virtual ~CODComponentLB() = default;
    void AddComponent(CODComponent* component) { m_items.push_back({component, false}); }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CODComponent* GetComponent(int index) const { return m_items.at(static_cast<std::size_t>(index)).component; }
    void ResetContent() { m_items.clear(); }
    void SetSel(int index, bool on);
    bool GetSel(int index) const { return m_items.at(static_cast<std::size_t>(index)).selected; }
    int GetSelCount() const;
    // Appends the selected components; with remove, drops their items, last first.
    int GetSelectedComponents(CODComponentSet& out, BOOL remove);
    // The bitmap id of the component's kind (the most derived kind first), 0 for none.
    virtual UINT GetIconId(const CODComponent* component) const;
    static CString ItemText(const CODComponent* component);

private:
    struct Entry {
        CODComponent* component;
        bool selected;
    };
    std::vector<Entry> m_items;
};

// Bitmap ids of the component kinds, the label picture and the TrueType glyph.
enum : UINT {
    OD_BMP_LABELPOS = 22001,
    OD_BMP_CLOSEDCURVE = 22002,
    OD_BMP_CURVE = 22003,
    OD_BMP_ELLIPSE = 22004,
    OD_BMP_IMAGE = 22005,
    OD_BMP_LINE = 22006,
    OD_BMP_LINK = 22007,
    OD_BMP_POLYGON = 22008,
    OD_BMP_PORT = 22009,
    OD_BMP_RECT = 22010,
    OD_BMP_SYMBOL = 22011,
    OD_BMP_TEXT = 22012,
    OD_BMP_TRUETYPE = 22014,
};
