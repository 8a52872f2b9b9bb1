/*
 * Fills and searches the lists behind the style, font, size and component pickers. Plain lists
 * pair a text with an integer that callers look up; the font and size lists stay sorted and free
 * of duplicates as entries arrive, moving the selection along with its entry. Where no index is
 * given, the font and size lists fall back from the selection to the typed text and then to the
 * first entry. The component list carries a selection flag on each entry and can hand the selected
 * components over as a set.
 */
#include <cmath>
#include <cstdlib>
#include <limits>

#include "vld/diagram/controller/ruler.h"
#include "vld/diagram/dialogs/pagedata.h"
#include "vld/diagram/dialogs/stylelists.h"
#include "vld/diagram/image.h"
#include "vld/diagram/line.h"
#include "vld/diagram/link.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"

using vld::diagram::DialogString;

// ---- plain lists ----

int CODDataList::AddItem(const CString& text, int data) {
    m_items.push_back({text, data});
    return GetCount() - 1;
}

// Returns the first match in list order, or -1, so an item sharing its data with an earlier one is
// not found this way.
int CODDataList::FindData(int data) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_items[static_cast<std::size_t>(i)].data == data) return i;
    return -1;
}

void CODLineStyleLB::Fill() {
    ResetContent();
    static constexpr std::pair<UINT, int> kItems[] = {{22097, 0}, {22093, 1}, {22096, 2}, {22094, 3}, {22095, 4}};
    for (const auto& [id, style] : kItems) AddItem(DialogString(id), style);
}

void CODLineSizeLB::Fill() {
    ResetContent();
    // Width 0 has a text of its own; the widths 1 to 8 below share one format string that receives
    // the number.
    AddItem(DialogString(22135), 0);
    for (int w = 1; w <= 8; ++w) {
        CString text;
        text.Format(DialogString(22136), w);
        AddItem(text, w);
    }
}

void CODHatchLB::Fill() {
    ResetContent();
    static constexpr std::pair<UINT, int> kItems[] = {{22087, 255}, {22082, 3}, {22083, 4}, {22084, 5},
                                                      {22085, 2},   {22086, 0}, {22088, 1}};
    for (const auto& [id, hatch] : kItems) AddItem(DialogString(id), hatch);
}

// ---- font faces ----

int CODFontListBox::FindFace(const CString& face) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_items[static_cast<std::size_t>(i)].face.CompareNoCase(face.GetString()) == 0) return i;
    return -1;
}

int CODFontListBox::AddFont(const ODFontFamily& family, int type) {
    // Whole names only: a short face beside its longer variants is a face of its own.
    if (family.face.IsEmpty() || FindFace(family.face) >= 0) return -1;
    // Finds the first face that does not sort before the new one, which keeps the list in caseless
    // alphabetical order.
    std::size_t at = 0;
    while (at < m_items.size() && m_items[at].face.CompareNoCase(family.face.GetString()) < 0) ++at;
    ODFontFamily item = family;
    item.type = type;
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
    // An entry inserted at or before the selected one pushes it down by one. With no selection,
    // m_nSel is -1 and stays so.
    if (m_nSel >= static_cast<int>(at)) ++m_nSel;
    return static_cast<int>(at);
}

// A negative index means the current choice. The pointer refers into m_items, so it must not be
// held across a change to the list.
const ODFontFamily* CODFontListBox::GetItemRecord(int index) const {
    if (m_items.empty()) return nullptr;
    if (index < 0) {
        index = m_nSel;
        if (index < 0) index = FindFace(m_strText);
        if (index < 0) index = 0;
    }
    return index < GetCount() ? &m_items[static_cast<std::size_t>(index)] : nullptr;
}

// ---- point sizes ----

int CODSizeListBox::PointsToHeight(int points) {
    const long long v = static_cast<long long>(points) * CODRuler::ScreenDpiY();
    // Rounded half away from zero, as the system's multiply-and-divide does.
    const long long q = (v >= 0 ? v + 36 : v - 36) / 72;
    return -static_cast<int>(q);
}

// Returns 0 for whatever is not a usable size. "10.5" rounds to 11, while "12pt" and "0.4" give 0.
int CODSizeListBox::ParsePoints(const CString& text) {
    const char* s = text.GetString();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || !std::isfinite(v)) return 0;
    const double r = std::round(v);
    if (r < 1.0) return 0;
    if (r > 1e6) return 0;  // no font is that large: refused like any other bad entry
    return static_cast<int>(r);
}

int CODSizeListBox::FindText(const CString& text) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_items[static_cast<std::size_t>(i)].text == text) return i;
    return -1;
}

int CODSizeListBox::AddSize(int points, int height) {
    if (height == 0) height = PointsToHeight(points);
    // Duplicates are judged by height, not by text, so two entries may show the same number of
    // points.
    if (FindData(height) >= 0) return -1;
    // Sorts by magnitude, since heights come with either sign. The wider type lets even the lowest
    // int be negated.
    auto key = [](int h) { return h < 0 ? -static_cast<long long>(h) : h; };
    std::size_t at = 0;
    while (at < m_items.size() && key(m_items[at].data) <= key(height)) ++at;
    CString text;
    text.Format("%d", points);
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, height});
    if (m_nSel >= static_cast<int>(at)) ++m_nSel;
    return static_cast<int>(at);
}

// Keeps the pixel height as given and derives only the label: at 96 dpi, 16 pixels give (1152 +
// 48) / 96 = 12 points.
int CODSizeListBox::AddSizeFromPixels(int pixels) {
    const long long v = static_cast<long long>(pixels) * 72;
    const int dpi = CODRuler::ScreenDpiY();
    return AddSize(static_cast<int>((v + dpi / 2) / dpi), pixels);
}

// An explicit index past the end gives 0. A negative one tries the selection, a listed text, a
// typed size and finally the first entry.
int CODSizeListBox::GetHeight(int index) const {
    if (index >= 0) return index < GetCount() ? m_items[static_cast<std::size_t>(index)].data : 0;
    if (m_nSel >= 0) return m_items[static_cast<std::size_t>(m_nSel)].data;
    const int found = FindText(m_strText);
    if (found >= 0) return m_items[static_cast<std::size_t>(found)].data;
    if (const int points = ParsePoints(m_strText); points > 0) return PointsToHeight(points);
    return m_items.empty() ? 0 : m_items.front().data;
}

// ---- components ----

void CODComponentLB::SetSel(int index, bool on) {
    if (index >= 0 && index < GetCount()) m_items[static_cast<std::size_t>(index)].selected = on;
}

int CODComponentLB::GetSelCount() const {
    int n = 0;
    for (const Entry& e : m_items) n += e.selected ? 1 : 0;
    return n;
}

// Counts the non-null components handed to the set. With remove set, the selected entries leave
// the list, but the components themselves are not destroyed.
int CODComponentLB::GetSelectedComponents(CODComponentSet& out, BOOL remove) {
    int added = 0;
    for (const Entry& e : m_items)
        if (e.selected && e.component) {
            out.Add(e.component);
            ++added;
        }
    // Runs from the back so that an erase does not shift entries still to be visited.
    if (remove)
        for (std::size_t i = m_items.size(); i-- > 0;)
            if (m_items[i].selected) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    return added;
}

UINT CODComponentLB::GetIconId(const CODComponent* c) const {
    if (!c) return 0;
    // A link is a symbol and a closed curve a curve: the more derived kind is asked first.
    if (dynamic_cast<const CODLinkComponent*>(c)) return OD_BMP_LINK;
    if (dynamic_cast<const CODSymbolComponent*>(c)) return OD_BMP_SYMBOL;
    if (dynamic_cast<const CODRectComponent*>(c)) return OD_BMP_RECT;
    if (dynamic_cast<const CODEllipseComponent*>(c)) return OD_BMP_ELLIPSE;
    if (dynamic_cast<const CODImageComponent*>(c)) return OD_BMP_IMAGE;
    if (dynamic_cast<const CODTextComponent*>(c)) return OD_BMP_TEXT;
    if (dynamic_cast<const CODPolygonComponent*>(c)) return OD_BMP_POLYGON;
    if (dynamic_cast<const CODLineComponent*>(c)) return OD_BMP_LINE;
    if (dynamic_cast<const CODClosedCurveComponent*>(c)) return OD_BMP_CLOSEDCURVE;
    if (dynamic_cast<const CODCurveComponent*>(c)) return OD_BMP_CURVE;
    if (dynamic_cast<const CODPortComponent*>(c)) return OD_BMP_PORT;
    return 0;
}

CString CODComponentLB::ItemText(const CODComponent* c) {
    CString text;
    if (c) text.Format("%s (%s)", c->GetName().GetString(), c->GetType().GetString());
    return text;
}
