/*
 * Keeps the state behind a set of property pages for a diagram component and moves it between data
 * records and page controls. OnInitDialog calls a page's initControls, which copies the record
 * into members; handlers then update those members and name the altered property to change(), and
 * readControls writes the members into an output record. On pages that consult same(), a property
 * for which it is false starts as a mixed check box or an empty list selection. Several handlers
 * return before touching anything while their control is disabled, so the enable flags must be
 * kept current. The position and size page only formats values here.
 */
#include "vld/diagram/dialogs/comppages.h"
#include "int_field.h"

using vld::diagram::DialogString;
using vld::diagram::fields::IntText;
using vld::diagram::fields::ParseInt;

namespace {

// Turns a property into a three-state check value. The value counts only when same is true: (TRUE,
// TRUE) gives on, (TRUE, FALSE) gives clear, and (FALSE, TRUE) gives mixed.
int check(BOOL same, BOOL value) { return same ? (value ? OD_CHECK_ON : OD_CHECK_CLEAR) : OD_CHECK_MIXED; }

// Returns the fallback whenever ParseInt fails, whatever it may have left in v, so a bad field
// never yields a half-parsed number.
int parseIntOr(const CString& text, int fallback) {
    int v = fallback;
    return ParseInt(text, v) ? v : fallback;
}

}  // namespace

// ---- common ----

void CODCompPropPage::OnInitDialog() {
    // The modified flag is cleared before initControls, not after it. A page may call change()
    // while loading, as the Edit page does, and a later reset would wipe out a flag set that way.
    m_bOpen = TRUE;
    m_bModified = FALSE;
    initControls();
    m_bPageEnabled = recordEnabled();
}

// Stores the flag before notifying, so a callback that looks at the page finds the new state.
// Clearing the flag is silent, and an unset callback is skipped.
void CODCompPropPage::SetModified(BOOL on) {
    m_bModified = on;
    if (on && onModified) onModified();
}

// ---- General ----

void CODGeneralCompPP::initControls() {
    // Without a record the members keep the values they already had.
    if (!m_pData) return;
    m_strName = m_pData->name;
    m_strType = m_pData->type;
    m_bNameEnabled = same(CODGeneralCompPPData::Name);
    m_bTypeEnabled = same(CODGeneralCompPPData::Type);
    // Only the check box can show disagreement; the colour on the next line is loaded as it stands
    // in the record.
    m_nTransparent = check(same(CODGeneralCompPPData::Transparent), m_pData->transparent);
    m_crTransparent = m_pData->transparentColor;
    m_bImageGroup = m_pData->image;
}

void CODGeneralCompPP::SetName(const CString& name) {
    m_strName = name;
    change(CODGeneralCompPPData::Name);
}

void CODGeneralCompPP::ClickTransparent(bool on) {
    m_nTransparent = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    change(CODGeneralCompPPData::Transparent);
}

void CODGeneralCompPP::OnColorChanged(UINT id, COLORREF color) {
    // Notifications for another id leave both the colour and the change marks untouched.
    if (id != 1065) return;
    m_crTransparent = color;
    change(CODGeneralCompPPData::Color);
}

// A mixed transparent box is written as FALSE, just like a cleared one. The type is passed through
// too, though none of the handlers above sets it.
void CODGeneralCompPP::readControls(CODGeneralCompPPData& out) const {
    out.name = m_strName;
    out.transparent = m_nTransparent == OD_CHECK_ON;
    out.transparentColor = m_crTransparent;
    out.type = m_strType;
}

// ---- Edit ----

const std::array<const char*, 9> CODEditCompPP::kLabels = {
    "Allow Property Change", "Read Only",      "Allow Move",           "Allow Rotation",   "Allow Scaling",
    "Allow Selection",       "Allow Stretch", "Allow Vertex Editing", "Allow Containment"};

// Loads nine boxes, all enabled at first, then applies the rules that link them. The Scale rule
// runs before the ReadOnly rule, so a locked record ends with Stretch disabled whatever Scale
// says.
void CODEditCompPP::initControls() {
    m_enabled.fill(TRUE);
    for (int i = 0; i < 9; ++i) m_checks[i] = m_pData ? check(same(i), m_pData->values[i]) : OD_CHECK_CLEAR;
    if (!m_pData) return;
    using D = CODEditCompPPData;
    // Scaling that is off for certain has to disable Stretch from the start. A mixed Scale box
    // does not trigger this, since same() is false for it.
    if (same(D::Scale) && !m_pData->values[D::Scale]) {
        change(D::Scale);
        onScaling();
    }
    if (same(D::ReadOnly) && m_pData->values[D::ReadOnly]) {
        change(D::ReadOnly);
        onReadOnly();
    }
}

// Ignores indexes outside 0 to 8 and disabled boxes. The check is stored before the linked rules
// run because onReadOnly and onScaling read m_checks, not the argument.
void CODEditCompPP::Click(int index, bool on) {
    if (index < 0 || index >= 9 || !m_enabled[index]) return;
    m_checks[index] = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    change(index);
    if (index == CODEditCompPPData::ReadOnly) onReadOnly();
    if (index == CODEditCompPPData::Scale) onScaling();
}

// Locks or unlocks the other boxes to match ReadOnly. ReadOnly itself stays enabled so that the
// lock can be undone, and Select is left out of the lock. A mixed ReadOnly box counts as unlocked.
void CODEditCompPP::onReadOnly() {
    using D = CODEditCompPPData;
    const BOOL locked = m_checks[D::ReadOnly] == OD_CHECK_ON;
    for (int i = 0; i < 9; ++i)
        if (i != D::ReadOnly && i != D::Select) m_enabled[i] = !locked;
    // Unlocked, the stretch box still follows scaling.
    if (!locked && m_checks[D::Scale] == OD_CHECK_CLEAR) m_enabled[D::Stretch] = FALSE;
}

// Makes Stretch depend on Scale. A mixed Scale box is treated like a checked one, so Stretch is
// then available unless ReadOnly is on.
void CODEditCompPP::onScaling() {
    using D = CODEditCompPPData;
    if (m_checks[D::Scale] == OD_CHECK_CLEAR) {
        m_enabled[D::Stretch] = FALSE;
        // The Stretch check itself is left as it was, but readControls will write it as FALSE, so
        // the property has to be marked as changed here.
        if (m_checks[D::Stretch] != OD_CHECK_CLEAR) change(D::Stretch);
    } else {
        m_enabled[D::Stretch] = m_checks[D::ReadOnly] != OD_CHECK_ON;
    }
}

void CODEditCompPP::readControls(CODEditCompPPData& out) const {
    using D = CODEditCompPPData;
    for (int i = 0; i < 9; ++i) out.values[i] = m_checks[i] == OD_CHECK_ON;
    // Overrides the value from the loop: with Scale clear and Stretch still checked, the record
    // gets Stretch FALSE.
    if (m_checks[D::Scale] == OD_CHECK_CLEAR) out.values[D::Stretch] = FALSE;
}

// ---- Text ----

void CODTextCompPP::initControls() {
    if (m_pData) {
        m_strText = m_pData->text;
        m_bMultiline = m_pData->multiline;
        m_bWordBreak = m_pData->wordBreak;
        // Only 1 and 2 are kept for horz, and only 4 and 8 for vert; other codes become 0. A
        // record with horz 3 therefore loads as 0.
        m_nHorz = m_pData->horz == 1 || m_pData->horz == 2 ? m_pData->horz : 0;
        m_nVert = m_pData->vert == 4 || m_pData->vert == 8 ? m_pData->vert : 0;
    }
    // Runs with or without a record, so the word break box follows the multiline box from the
    // start.
    m_bWordBreakEnabled = m_bMultiline;
}

void CODTextCompPP::SetText(const CString& text) {
    m_strText = text;
    change(CODTextCompPPData::Text);
}

// Word break follows multiline in both directions: turning multiline on also turns word break on,
// and turning it off clears and disables it.
void CODTextCompPP::ClickMultiline(bool on) {
    m_bMultiline = on;
    change(CODTextCompPPData::Multiline);
    // Compared before the assignment below, which would otherwise make the two values equal and
    // hide the change.
    const BOOL altered = m_bWordBreak != static_cast<BOOL>(on);
    m_bWordBreak = on;
    change(CODTextCompPPData::WordBreak, altered);
    m_bWordBreakEnabled = on;
}

void CODTextCompPP::ClickWordBreak(bool on) {
    if (!m_bWordBreakEnabled) return;
    m_bWordBreak = on;
    change(CODTextCompPPData::WordBreak);
}

// Stores the code unfiltered, as SelectVert does; readControls does the filtering. SelectVert(5),
// for example, is held as 5 but written out as 0.
void CODTextCompPP::SelectHorz(int code) {
    m_nHorz = code;
    change(CODTextCompPPData::Horz);
}

void CODTextCompPP::SelectVert(int code) {
    m_nVert = code;
    change(CODTextCompPPData::Vert);
}

void CODTextCompPP::readControls(CODTextCompPPData& out) const {
    out.text = m_strText;
    out.multiline = m_bMultiline;
    out.wordBreak = m_bWordBreak;
    out.horz = m_nHorz == 1 || m_nHorz == 2 ? m_nHorz : 0;
    out.vert = m_nVert == 4 || m_nVert == 8 ? m_nVert : 0;
}

// ---- Labels ----

const std::array<const char*, 9> CODLabelCompPP::kAnchorLabels = {
    "Top-Left", "Top-Center", "Top-Right", "Center-Right", "Bottom-Right", "Bottom-Center", "Bottom-Left", "Center-Left",
    "Center"};

void CODLabelCompPP::initControls() {
    if (!m_pData) return;
    m_bEnable = m_pData->enable;
    // Anchors outside 0 to 8 fall back to 8, the position of "Center" in kAnchorLabels.
    m_nAnchor = m_pData->anchor >= 0 && m_pData->anchor <= 8 ? m_pData->anchor : 8;
    m_strX = IntText(m_pData->offsetX);
    m_strY = IntText(m_pData->offsetY);
    m_strPercent = IntText(m_pData->percentAlong);
    m_strDistance = IntText(m_pData->distance);
    m_bLineMode = m_pData->lineMode;
}

void CODLabelCompPP::ClickEnable(bool on) {
    m_bEnable = on;
    change(CODLabelCompPPData::Enable);
}

void CODLabelCompPP::SelectAnchor(int anchor) {
    if (!RadiosEnabled()) return;
    m_nAnchor = anchor >= 0 && anchor <= 8 ? anchor : 8;
    change(CODLabelCompPPData::Anchor);
}

// Keeps the raw text, even if it is not a number yet, so that half-typed input is not disturbed.
// The same goes for the other three number fields; OnKillActive does the checking.
void CODLabelCompPP::SetOffsetX(const CString& text) {
    m_strX = text;
    change(CODLabelCompPPData::OffsetX);
}
void CODLabelCompPP::SetOffsetY(const CString& text) {
    m_strY = text;
    change(CODLabelCompPPData::OffsetY);
}
void CODLabelCompPP::SetPercentAlong(const CString& text) {
    m_strPercent = text;
    change(CODLabelCompPPData::PercentAlong);
}
void CODLabelCompPP::SetDistance(const CString& text) {
    m_strDistance = text;
    change(CODLabelCompPPData::Distance);
}

// Validates the four number fields and stops at the first failure, with its reason in message.
// Both offsets must be integers from -999 to 999, so 999 passes and 1000 gives the range message.
// On success message is left alone.
BOOL CODLabelCompPP::OnKillActive(CString& message) {
    int v = 0;
    for (const CString* field : {&m_strX, &m_strY}) {
        if (!ParseInt(*field, v)) {
            message = "Please enter an integer.";
            return FALSE;
        }
        if (v < -999 || v > 999) {
            message = "Please enter an integer between -999 and 999.";
            return FALSE;
        }
    }
    // Percentage and distance only have to parse; no range is applied to them here.
    for (const CString* field : {&m_strPercent, &m_strDistance})
        if (!ParseInt(*field, v)) {
            message = "Please enter an integer.";
            return FALSE;
        }
    return TRUE;
}

void CODLabelCompPP::readControls(CODLabelCompPPData& out) const {
    out.enable = m_bEnable;
    out.anchor = m_nAnchor;
    // Text that does not parse leaves the number already in out, so the caller should pass a
    // filled record. With offsetX 12 in out and unreadable text in the field, 12 stays.
    out.offsetX = parseIntOr(m_strX, out.offsetX);
    out.offsetY = parseIntOr(m_strY, out.offsetY);
    out.percentAlong = parseIntOr(m_strPercent, out.percentAlong);
    out.distance = parseIntOr(m_strDistance, out.distance);
}

// ---- Line ----

void CODLineCompPP::initControls() {
    // The lists are filled first because FindData below looks up the style and width among their
    // entries.
    m_styles.Fill();
    m_widths.Fill();
    using D = CODLineCompPPData;
    // Defaults for a page without a record: style 0 and width 1, which leaves the width list
    // enabled and the style list disabled.
    int style = 0, width = 1;
    bool sameStyle = true, sameWidth = true;
    if (m_pData) {
        m_crColor = m_pData->color;
        style = m_pData->style;
        width = m_pData->width;
        sameStyle = same(D::Style);
        sameWidth = same(D::Width);
        m_nTransparent = check(same(D::Transparent), m_pData->transparent);
    }
    // A line is either styled or wide.
    if (style != 0) {
        // A nonzero style wins over any width in the record: style 2 with width 3 is shown as
        // width 0 with the width list disabled.
        width = 0;
        m_bWidthEnabled = FALSE;
        m_bStyleEnabled = TRUE;
    } else {
        m_bWidthEnabled = TRUE;
        // Style 0 with width 0 leaves both lists enabled, so either can be chosen next; width 3
        // would disable the style list.
        m_bStyleEnabled = width == 0;
    }
    m_styles.SetColor(m_crColor);
    m_widths.SetColor(m_crColor);
    m_styles.SetCurSel(sameStyle ? m_styles.FindData(style) : -1);
    m_widths.SetCurSel(sameWidth ? m_widths.FindData(width) : -1);
    // These baselines let the select handlers tell a real change from picking the same entry
    // again. They are read back after SetCurSel, so they hold what the lists actually selected.
    m_nStyleRead = m_styles.GetCurSel();
    m_nWidthRead = m_widths.GetCurSel();
    m_bColorEnabled = m_nTransparent != OD_CHECK_ON;
}

void CODLineCompPP::OnColorChanged(UINT id, COLORREF color) {
    if (id != 1069) return;
    m_crColor = color;
    m_styles.SetColor(color);
    m_widths.SetColor(color);
    change(CODLineCompPPData::Color);
}

void CODLineCompPP::ClickTransparent(bool on) {
    m_nTransparent = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    m_bColorEnabled = !on;
    change(CODLineCompPPData::Transparent);
}

// Selects a style and enables the width list only for style 0. A nonzero width still selected is
// marked as changed as well, since readControls writes width 0 along with a style.
// SelectWidthIndex is the mirror image.
void CODLineCompPP::SelectStyleIndex(int index) {
    if (!m_bStyleEnabled) return;
    m_styles.SetCurSel(index);
    const int style = m_styles.GetSelectedStyle();
    if (m_styles.GetCurSel() != m_nStyleRead) change(CODLineCompPPData::Style);
    m_nStyleRead = m_styles.GetCurSel();
    m_bWidthEnabled = style == 0;
    if (m_widths.GetSelectedWidth() != 0) change(CODLineCompPPData::Width);
}

void CODLineCompPP::SelectWidthIndex(int index) {
    if (!m_bWidthEnabled) return;
    m_widths.SetCurSel(index);
    const int width = m_widths.GetSelectedWidth();
    if (m_widths.GetCurSel() != m_nWidthRead) change(CODLineCompPPData::Width);
    m_nWidthRead = m_widths.GetCurSel();
    m_bStyleEnabled = width == 0;
    if (m_styles.GetSelectedStyle() != 0) change(CODLineCompPPData::Style);
}

void CODLineCompPP::readControls(CODLineCompPPData& out) const {
    out.color = m_crColor;
    out.transparent = m_nTransparent == OD_CHECK_ON;
    // Style is tested first, but only while its list is enabled. Starting from style 2, picking
    // style 0 and then width 3 marks both properties and disables the style list, so the second
    // branch writes style 0 and width 3. If neither branch applies, out keeps its style and width.
    if (Changed(CODLineCompPPData::Style) && m_bStyleEnabled) {
        out.style = m_styles.GetSelectedStyle();
        out.width = 0;
    } else if (Changed(CODLineCompPPData::Width)) {
        out.style = 0;
        out.width = m_widths.GetSelectedWidth();
    }
}

// ---- Fill ----

void CODFillCompPP::initControls() {
    m_hatches.Fill();
    using D = CODFillCompPPData;
    int hatch = OD_HATCH_SOLID;
    bool sameHatch = true;
    if (m_pData) {
        m_crColor = m_pData->color;
        m_crBkColor = m_pData->bkColor;
        hatch = m_pData->hatch;
        sameHatch = same(D::Hatch);
        m_nTransparent = check(same(D::Transparent), m_pData->transparent);
        m_nTransparentBk = check(same(D::TransparentBk), m_pData->transparentBk);
    }
    m_hatches.SetForeColor(m_crColor);
    m_hatches.SetBackColor(m_crBkColor);
    m_hatches.SetTransparentBk(m_nTransparentBk == OD_CHECK_ON);
    // With differing hatches nothing is selected, which makes the baseline below -1, so the first
    // hatch picked counts as a change.
    m_hatches.SetCurSel(sameHatch ? m_hatches.FindData(hatch) : -1);
    m_nHatchRead = m_hatches.GetCurSel();
    m_bOthersEnabled = m_nTransparent != OD_CHECK_ON;
}

// Each id updates one colour in two places: the member that readControls writes and the hatch
// list, which was given the same colours at load time.
void CODFillCompPP::OnColorChanged(UINT id, COLORREF color) {
    if (id == 1041) {
        m_crBkColor = color;
        m_hatches.SetBackColor(color);
        change(CODFillCompPPData::BkColor);
    } else if (id == 1043) {
        m_crColor = color;
        m_hatches.SetForeColor(color);
        change(CODFillCompPPData::Color);
    }
}

void CODFillCompPP::ClickTransparent(bool on) {
    m_nTransparent = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    m_bOthersEnabled = !on;
    change(CODFillCompPPData::Transparent);
}

// Has no effect while the whole fill is transparent, because m_bOthersEnabled is then off.
void CODFillCompPP::ClickTransparentBk(bool on) {
    if (!m_bOthersEnabled) return;
    m_nTransparentBk = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    m_hatches.SetTransparentBk(on);
    change(CODFillCompPPData::TransparentBk);
}

void CODFillCompPP::SelectHatchIndex(int index) {
    if (!m_bOthersEnabled) return;
    m_hatches.SetCurSel(index);
    if (m_hatches.GetCurSel() != m_nHatchRead) change(CODFillCompPPData::Hatch);
    // Moves the baseline to the new selection, so picking the same hatch twice calls change() only
    // once.
    m_nHatchRead = m_hatches.GetCurSel();
}

void CODFillCompPP::readControls(CODFillCompPPData& out) const {
    out.color = m_crColor;
    out.bkColor = m_crBkColor;
    out.hatch = m_hatches.GetSelectedHatch();
    out.transparent = m_nTransparent == OD_CHECK_ON;
    out.transparentBk = m_nTransparentBk == OD_CHECK_ON;
}

// ---- Font ----

void CODFontCompPP::initControls() {
    // Order matters from here on: refill needs the selected face, the size text and the style
    // code, and it makes selections of its own. Mixed properties are therefore cleared after it,
    // and the baselines are taken last.
    m_faces.ResetContent();
    if (m_pCatalog)
        for (const ODFontFamily& f : m_pCatalog->GetFamilies())
            if (!m_nFilter || (f.type & m_nFilter)) m_faces.AddFont(f, f.type);
    // With no face left after filtering, the face, style, size, underline and strikeout handlers
    // all do nothing; the colour can still be changed. A filter of 0 admits every family.
    m_bListsEnabled = m_faces.GetCount() > 0;
    using D = CODFontCompPPData;
    if (m_pData) {
        m_nStrikeOut = check(same(D::StrikeOut), m_pData->strikeOut);
        m_nUnderline = check(same(D::Underline), m_pData->underline);
        m_crColor = m_pData->color;
        m_strSize = IntText(m_pData->size);
        const int face = same(D::Face) ? m_faces.FindFace(m_pData->face) : -1;
        m_faces.SetCurSel(face);
        m_faces.SetWindowText(face >= 0 ? m_faces.GetText(face) : CString());
        const int code = m_pData->style;
        // Accepts the codes for bold italic (33, which is 32 + 1), bold (32) and italic (1);
        // anything else loads as regular.
        m_nStyle = code == 33 || code == 32 || code == 1 ? code : OD_FONTSTYLE_REGULAR;
    } else {
        m_faces.SetCurSel(m_faces.GetCount() > 0 ? 0 : -1);
    }
    m_sizes.SetWindowText(m_strSize);
    refill();
    if (m_pData && !same(D::Style)) m_styles.SetCurSel(-1);
    if (m_pData && !same(D::Size)) m_sizes.SetCurSel(-1);
    m_nFaceRead = m_faces.GetCurSel();
    m_nStyleRead = m_styles.GetCurSel();
    m_nSizeRead = m_sizes.GetCurSel();
}

// Rebuilds the size and style lists for the current face, then reselects from m_strSize and
// m_nStyle. Without a face record both lists stay empty.
void CODFontCompPP::refill() {
    m_sizes.ResetContent();
    m_styles.ResetContent();
    const ODFontFamily* face = m_faces.GetItemRecord(-1);
    if (!face) return;
    bool regular = false, bold = false, italic = false;
    if (m_pCatalog)
        for (const ODFontFamily& f : m_pCatalog->GetFamilies()) {
            // Several catalog entries can share a face name, so the loop gathers styles and sizes
            // from all of them, ignoring case.
            if (f.face.CompareNoCase(face->face.GetString()) != 0) continue;
            const bool b = f.weight >= 700;
            if (!b && !f.italic) regular = true;
            if (b) bold = true;
            if (f.italic) italic = true;
            // Only raster entries that are not TrueType add sizes of their own, taken from their
            // pixel height.
            if (!(f.type & OD_TRUETYPE_FONTTYPE) && (f.type & OD_RASTER_FONTTYPE) && f.height > 0)
                m_sizes.AddSizeFromPixels(f.height);
        }
    if (!(face->type & OD_RASTER_FONTTYPE))
        for (int s : kStandardSizes) m_sizes.AddSize(s);
    // Offers a style if the catalog has it or has a face it can be derived from. A regular face
    // alone gives all four styles; a bold upright face alone gives Bold and Bold Italic.
    if (regular) m_styles.AddItem(DialogString(22107), OD_FONTSTYLE_REGULAR);
    if (regular || bold) m_styles.AddItem(DialogString(22068), OD_FONTSTYLE_BOLD);
    if (regular || italic) m_styles.AddItem(DialogString(22090), OD_FONTSTYLE_ITALIC);
    if (regular || bold || italic) m_styles.AddItem(DialogString(22069), OD_FONTSTYLE_BOLDITALIC);
    m_sizes.SetCurSel(m_sizes.FindText(m_strSize));
    int style = m_styles.FindData(m_nStyle);
    if (style < 0) {
        style = 0;
        m_nStyle = OD_FONTSTYLE_REGULAR;
    }
    m_styles.SetCurSel(style);
}

void CODFontCompPP::SelectFaceIndex(int index) {
    if (!m_bListsEnabled) return;
    m_faces.SetCurSel(index);
    m_faces.SetWindowText(index >= 0 && index < m_faces.GetCount() ? m_faces.GetText(index) : CString());
    if (m_faces.GetCurSel() != m_nFaceRead) change(CODFontCompPPData::Face);
    m_nFaceRead = m_faces.GetCurSel();
    // Must come after the new face is selected. Size text and style code live in members, so they
    // carry over to the new face where its lists contain them.
    refill();
}

void CODFontCompPP::SelectStyleIndex(int index) {
    if (!m_bListsEnabled) return;
    m_styles.SetCurSel(index);
    m_nStyle = m_styles.SelectedData(OD_FONTSTYLE_REGULAR);
    if (m_styles.GetCurSel() != m_nStyleRead) change(CODFontCompPPData::Style);
    m_nStyleRead = m_styles.GetCurSel();
}

void CODFontCompPP::SelectSizeIndex(int index) {
    if (!m_bListsEnabled) return;
    m_sizes.SetCurSel(index);
    // If nothing ends up selected, the previous size text stays.
    if (m_sizes.GetCurSel() >= 0) m_strSize = m_sizes.GetItem(m_sizes.GetCurSel()).text;
    m_sizes.SetWindowText(m_strSize);
    if (m_sizes.GetCurSel() != m_nSizeRead) change(CODFontCompPPData::Size);
    m_nSizeRead = m_sizes.GetCurSel();
}

// Accepts a typed size that need not be in the list; the selection simply follows whatever
// FindText returns. Unlike a list pick, this reports a change on every call.
void CODFontCompPP::SetSizeText(const CString& text) {
    if (!m_bListsEnabled) return;
    m_strSize = text;
    m_sizes.SetWindowText(text);
    m_sizes.SetCurSel(m_sizes.FindText(text));
    m_nSizeRead = m_sizes.GetCurSel();
    change(CODFontCompPPData::Size);
}

void CODFontCompPP::ClickUnderline(bool on) {
    if (!m_bListsEnabled) return;
    m_nUnderline = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    change(CODFontCompPPData::Underline);
}

void CODFontCompPP::ClickStrikeOut(bool on) {
    if (!m_bListsEnabled) return;
    m_nStrikeOut = on ? OD_CHECK_ON : OD_CHECK_CLEAR;
    change(CODFontCompPPData::StrikeOut);
}

void CODFontCompPP::OnColorChanged(UINT id, COLORREF color) {
    if (id != 1050) return;
    m_crColor = color;
    change(CODFontCompPPData::Color);
}

CODFontCompPP::Sample CODFontCompPP::GetSample() const {
    Sample s;
    if (const ODFontFamily* f = m_faces.GetItemRecord(-1)) s.face = f->face;
    s.height = m_sizes.GetHeight(-1);
    // The style code is read as bits: 33 is 0x21, so both tests succeed and the sample is italic
    // with weight 700.
    s.italic = (m_nStyle & 1) != 0;
    s.weight = (m_nStyle & 0x20) ? 700 : 400;
    s.underline = m_nUnderline == OD_CHECK_ON;
    s.strikeOut = m_nStrikeOut == OD_CHECK_ON;
    s.color = m_crColor;
    s.text = DialogString(22081);
    return s;
}

void CODFontCompPP::readControls(CODFontCompPPData& out) const {
    // Without a face record the name already in out is kept.
    if (const ODFontFamily* f = m_faces.GetItemRecord(-1)) out.face = f->face;
    // atoi stops at the first character that is not a digit, so "12pt" gives 12, and text with no
    // leading number gives 0.
    out.size = std::atoi(m_strSize.GetString());
    out.style = m_styles.SelectedData(m_nStyle);
    out.strikeOut = m_nStrikeOut == OD_CHECK_ON;
    out.underline = m_nUnderline == OD_CHECK_ON;
    out.color = m_crColor;
}

// ---- Position and Size ----

const CODMeasure* CODPosSizeCompPP::measure(int index) const {
    // Returns a pointer into the page's record, valid only as long as that record is. No record,
    // or an index outside 0 to 3, gives null, which both callers turn into an empty string.
    if (!m_pData) return nullptr;
    switch (index) {
        case 0: return &m_pData->left;
        case 1: return &m_pData->top;
        case 2: return &m_pData->width;
        case 3: return &m_pData->height;
        default: return nullptr;
    }
}

CString CODPosSizeCompPP::ValueText(int index) const {
    CString s;
    // Always three decimals: 2.5 becomes "2.500". The cast makes the argument the double that %.3f
    // expects.
    if (const CODMeasure* m = measure(index)) s.Format("%.3f", static_cast<double>(m->GetValue()));
    return s;
}

CString CODPosSizeCompPP::UnitText(int index) const {
    const CODMeasure* m = measure(index);
    return m ? CString(vld::diagram::UnitName(m->GetUnit())) : CString();
}
