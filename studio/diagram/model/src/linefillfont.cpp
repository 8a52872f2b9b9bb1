/*
 * Holds the line, fill and font settings of a diagram and turns them into pens, brushes and fonts.
 * Each set registers its properties in a class map on construction, and the same numbers select a
 * member in the typed get and set methods. Line and fill build their drawing object on first
 * request and keep it, so code that changes a field must also drop the cached object; the font is
 * built anew on each call. Widths and font heights are held both in points and in logical units,
 * and the ordinary setters update the two together. Equality, hashing and archive records cover
 * the stored values, not the caches.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "loadcontext.h"
#include "setops.h"
#include "vld/diagram/global.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/resource.h"

// These schema numbers match the ones each Serialize writes into its record: 2 for line and font,
// 1 for fill.
IMPLEMENT_SERIAL(CODLineProperties, CODProperty, VERSIONABLE_SCHEMA | 2)
IMPLEMENT_SERIAL(CODFillProperties, CODProperty, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODFontProperties, CODProperty, VERSIONABLE_SCHEMA | 2)

IEnumeration* ODBoolEnumeration() {
    // One shared instance is made on the first call. The static pointer keeps it alive, and
    // callers get a plain pointer without a reference of their own.
    static const SmartPtr<IEnumeration> e(new CBoolEnumeration);
    return e.get();
}

namespace {

// Registration is all or nothing. The calling chains stop at the first failure, which can leave
// some entries behind, and those are cleared before another attempt.
template <class Map>
void finishRegistration(Map& map, bool ok) {
    if (ok) map.SetRegistered(true);
    else map.RemoveAll();  // tried again at the next construction
}

}  // namespace

// ===================================== line =====================================

CODLineProperties::CODLineProperties(int id) : CODPropertySet(id) {
    RegisterProperties();
    // No device is at hand here, so the conversion runs with a null context. SetWidth can redo it
    // for a real one.
    m_nLogWidth = CODGlobal::PointsToLogicalUnits(m_nPointWidth, nullptr, true);
}

// The cached pen is left out of the copy, which builds its own when first asked.
CODLineProperties::CODLineProperties(const CODLineProperties& o)
    : CODPropertySet(o),
      m_crColor(o.m_crColor),
      m_bTransparent(o.m_bTransparent),
      m_nPointWidth(o.m_nPointWidth),
      m_nLogWidth(o.m_nLogWidth),
      m_nStyle(o.m_nStyle) {}

CODLineProperties& CODLineProperties::operator=(const CODLineProperties& o) {
    CODPropertySet::operator=(o);
    m_crColor = o.m_crColor;
    m_bTransparent = o.m_bTransparent;
    m_nPointWidth = o.m_nPointWidth;
    m_nLogWidth = o.m_nLogWidth;
    m_nStyle = o.m_nStyle;
    // The old pen was built from the values just replaced.
    m_cachedPen.reset();
    return *this;
}

void CODLineProperties::RegisterProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    using A = CPropertyAccessor<CODLineProperties>;
    using L = CODLineProperties;
    // Property 3 is the logical width. It goes through setLogicalWidthValue because the accessor
    // takes a setter with one argument, while SetLogicalWidth also wants a device context.
    const bool ok =
        map.Register(1, IDS_OD_LINECOLOR, IDS_OD_LINECOLOR_DESC, A(OD_ACC_ULONG, &L::GetColor, &L::SetColor), VT_UI4,
                     OD_PROPFLAG_COLOR, nullptr) &&
        map.Register(2, IDS_OD_LINETRANSPARENT, IDS_OD_LINETRANSPARENT_DESC,
                     A(OD_ACC_INT, &L::GetTransparent, &L::SetTransparent), VT_I4, OD_PROPFLAG_LIST, nullptr) &&
        map.Register(3, IDS_OD_LINEWIDTH, IDS_OD_LINEWIDTH_DESC,
                     A(OD_ACC_INT, &L::GetLogicalWidth, &L::setLogicalWidthValue), VT_INT, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(4, IDS_OD_LINESTYLE, IDS_OD_LINESTYLE_DESC, A(OD_ACC_INT, &L::GetStyle, &L::SetStyle), VT_INT,
                     OD_PROPFLAG_LIST, nullptr);
    finishRegistration(map, ok);
}

void CODLineProperties::SetColor(COLORREF c) {
    ClearCachedPen();
    m_crColor = c;
}

void CODLineProperties::SetTransparent(BOOL on) {
    ClearCachedPen();
    m_bTransparent = on;
}

void CODLineProperties::SetWidth(int points, const CDC* dc) {
    ClearCachedPen();
    // A negative width leaves both widths as they were; only the cached pen is dropped.
    if (points < 0) return;
    m_nPointWidth = points;
    m_nLogWidth = CODGlobal::PointsToLogicalUnits(points, dc, true);
}

void CODLineProperties::SetLogicalWidth(int logical, const CDC* dc) {
    ClearCachedPen();
    if (logical < 0) return;
    m_nLogWidth = logical;
    // The point width is derived back from the logical one, so the two describe the same thickness
    // for the given context.
    m_nPointWidth = CODGlobal::LogicalUnitsToPoints(logical, dc, true);
}

void CODLineProperties::setLogicalWidthValue(int w) { SetLogicalWidth(w, nullptr); }

void CODLineProperties::SetStyle(int style) {
    ClearCachedPen();
    // The range runs from solid to dash-dot-dot and so excludes PS_NULL. An invisible line is
    // asked for through m_bTransparent, which lets the chosen style survive being hidden.
    if (style >= PS_SOLID && style <= PS_DASHDOTDOT) m_nStyle = style;
}

CPen CODLineProperties::CreatePen(const CDC* dc) const {
    int width = m_nLogWidth;
    // A logical width of -1 means that it is worked out here from the points, for the device in
    // hand. Without a positive point width the pen is 1 wide.
    if (width == -1) width = m_nPointWidth > 0 ? CODGlobal::PointsToLogicalUnits(m_nPointWidth, dc, true) : 1;
    return CPen(m_bTransparent ? PS_NULL : m_nStyle, width, m_crColor);
}

const CPen& CODLineProperties::GetPen(const CDC* dc) {
    // The context counts only when the pen is built; later calls return the same pen until a
    // change clears it. The reference should not be kept across such a change.
    if (!m_cachedPen) m_cachedPen = CreatePen(dc);
    return *m_cachedPen;
}

void CODLineProperties::UpdateFrom(const CODProperty* other, DWORD mask) {
    auto* o = dynamic_cast<const CODLineProperties*>(other);
    if (!o) return;
    // From here on fields are written directly, without the setters, so the cached pen has to go
    // first.
    ClearCachedPen();
    // Bit k - 1 stands for property k. A mask of 0x5 copies the colour and the width and leaves
    // transparency and style alone.
    if (mask & 0x1) m_crColor = o->m_crColor;
    if (mask & 0x2) m_bTransparent = o->m_bTransparent;
    // Both widths travel together, so the pair stays as it was in the source.
    if (mask & 0x4) {
        m_nPointWidth = o->m_nPointWidth;
        m_nLogWidth = o->m_nLogWidth;
    }
    if (mask & 0x8) m_nStyle = o->m_nStyle;
}

BOOL CODLineProperties::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODLineProperties*>(other);
    // The id takes part, so equal settings under different ids are not equal. The cached pen does
    // not, as it follows from the other fields.
    return o && o->m_nId == m_nId && o->m_crColor == m_crColor && o->m_bTransparent == m_bTransparent &&
           o->m_nLogWidth == m_nLogWidth && o->m_nPointWidth == m_nPointWidth && o->m_nStyle == m_nStyle;
}

// Tells the typed operations which pair of get and set methods serves property k. The numbers must
// agree with those in RegisterProperties.
ODSubKind CODLineProperties::subKindOf(int k) const {
    switch (k) {
        case 1: return ODSubKind::DWord;
        case 2:
        case 3:
        case 4: return ODSubKind::Int;
        default: return ODSubKind::None;
    }
}
// Only 2, 3 and 4 are Int properties in subKindOf, so the last branch stands for 4.
int CODLineProperties::getInt(int k) const { return k == 2 ? m_bTransparent : (k == 3 ? m_nLogWidth : m_nStyle); }
void CODLineProperties::setInt(int k, int v) {
    ClearCachedPen();
    if (k == 2) m_bTransparent = v;
    else if (k == 3) m_nLogWidth = v;
    else m_nStyle = v;
}
DWORD CODLineProperties::getDWord(int) const { return m_crColor; }
void CODLineProperties::setDWord(int, DWORD v) {
    ClearCachedPen();
    m_crColor = v;
}
// subKindOf reports no Text property for a line, so there is nothing to return or store.
CString CODLineProperties::getText(int) const { return CString(); }
void CODLineProperties::setText(int, LPCTSTR) {}

OD_SET_TYPED_OPERATIONS(CODLineProperties)

void CODLineProperties::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        // The order is schema, colour, transparency, point width, logical width, style.
        ar << static_cast<DWORD>(2) << m_crColor << m_bTransparent << m_nPointWidth << m_nLogWidth << m_nStyle;
    } else {
        DWORD schema;
        ar >> schema >> m_crColor >> m_bTransparent >> m_nPointWidth;
        // Records of schema 1 hold no logical width, and reading one there would take the style's
        // value instead. It is derived from the points, as in the constructor.
        if (schema >= 2) ar >> m_nLogWidth;
        else m_nLogWidth = CODGlobal::PointsToLogicalUnits(m_nPointWidth, nullptr, true);
        ar >> m_nStyle;
        // The set may have built a pen before it was loaded.
        ClearCachedPen();
    }
}

// ===================================== fill =====================================

CODFillProperties::CODFillProperties(int id) : CODPropertySet(id) { RegisterProperties(); }

// Copies share the pattern picture through the shared pointer, while the cached brush stays behind
// with the source.
CODFillProperties::CODFillProperties(const CODFillProperties& o)
    : CODPropertySet(o),
      m_crColor(o.m_crColor),
      m_bTransparent(o.m_bTransparent),
      m_nBrushStyle(o.m_nBrushStyle),
      m_nHatchStyle(o.m_nHatchStyle),
      m_nBkMode(o.m_nBkMode),
      m_crBkColor(o.m_crBkColor),
      m_pattern(o.m_pattern) {}

CODFillProperties& CODFillProperties::operator=(const CODFillProperties& o) {
    CODPropertySet::operator=(o);
    m_crColor = o.m_crColor;
    m_bTransparent = o.m_bTransparent;
    m_nBrushStyle = o.m_nBrushStyle;
    m_nHatchStyle = o.m_nHatchStyle;
    m_nBkMode = o.m_nBkMode;
    m_crBkColor = o.m_crBkColor;
    m_pattern = o.m_pattern;
    // A brush built before the assignment would still show the old settings.
    m_cachedBrush.reset();
    return *this;
}

void CODFillProperties::RegisterProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    using A = CPropertyAccessor<CODFillProperties>;
    using F = CODFillProperties;
    // The pattern is not registered, so it has no property number; it is set through SetPattern
    // and copied under its own mask bit in UpdateFrom.
    const bool ok =
        map.Register(1, IDS_OD_FILLCOLOR, IDS_OD_FILLCOLOR_DESC, A(OD_ACC_ULONG, &F::GetColor, &F::SetColor), VT_UI4,
                     OD_PROPFLAG_COLOR, nullptr) &&
        map.Register(2, IDS_OD_FILLTRANSPARENT, IDS_OD_FILLTRANSPARENT_DESC,
                     A(OD_ACC_INT, &F::GetTransparent, &F::SetTransparent), VT_I4, OD_PROPFLAG_LIST, nullptr) &&
        map.Register(3, IDS_OD_FILLSTYLE, IDS_OD_FILLSTYLE_DESC, A(OD_ACC_INT, &F::GetBrushStyle, &F::SetBrushStyle),
                     VT_INT, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(4, IDS_OD_FILLHATCH, IDS_OD_FILLHATCH_DESC, A(OD_ACC_INT, &F::GetHatchStyle, &F::SetHatchStyle),
                     VT_INT, OD_PROPFLAG_LIST, nullptr) &&
        map.Register(5, IDS_OD_BKMODE, IDS_OD_BKMODE_DESC, A(OD_ACC_INT, &F::GetBkMode, &F::SetBkMode), VT_INT,
                     OD_PROPFLAG_LIST, nullptr) &&
        map.Register(6, IDS_OD_BKCOLOR, IDS_OD_BKCOLOR_DESC, A(OD_ACC_ULONG, &F::GetBkColor, &F::SetBkColor), VT_UI4,
                     OD_PROPFLAG_COLOR, nullptr);
    finishRegistration(map, ok);
}

void CODFillProperties::SetColor(COLORREF c) {
    ClearCachedBrush();
    m_crColor = c;
}
void CODFillProperties::SetTransparent(BOOL on) {
    ClearCachedBrush();
    m_bTransparent = on;
}
void CODFillProperties::SetBrushStyle(int style) {
    ClearCachedBrush();
    // The four styles are the ones CreateBrush tells apart: 1 draws nothing, 2 is a hatch, 3 a
    // pattern, and 0 a solid colour. Other values are ignored.
    if (style >= 0 && style <= 3) m_nBrushStyle = style;
}
void CODFillProperties::SetHatchStyle(int hatch) {
    ClearCachedBrush();
    // Accepts just the six standard hatches, so CreateBrush gets an index the platform knows.
    if (hatch >= HS_HORIZONTAL && hatch <= HS_DIAGCROSS) m_nHatchStyle = hatch;
}
void CODFillProperties::SetBkMode(int mode) {
    ClearCachedBrush();
    // The platform defines these two background modes; any other value keeps the current one.
    if (mode == TRANSPARENT || mode == OPAQUE) m_nBkMode = mode;
}
void CODFillProperties::SetBkColor(COLORREF c) {
    ClearCachedBrush();
    m_crBkColor = c;
}
void CODFillProperties::SetPattern(std::shared_ptr<const CODDib> pattern) {
    ClearCachedBrush();
    // A null pattern is ignored, so this cannot remove a picture. The set goes back to another
    // look through its brush style.
    if (pattern) m_pattern = std::move(pattern);
}

CBrush CODFillProperties::CreateBrush(const CDC*) const {
    // Transparency wins over the style. The null brush still carries the colour and hatch, so
    // these can be read from it although nothing is painted.
    if (m_bTransparent || m_nBrushStyle == 1) {
        CBrush b = CBrush::Null();
        b.m_color = m_crColor;
        b.m_hatch = m_nHatchStyle;
        return b;
    }
    if (m_nBrushStyle == 2) return CBrush(m_nHatchStyle, m_crColor);
    // A pattern style without a usable picture falls through to the solid colour, so the shape is
    // still filled.
    if (m_nBrushStyle == 3 && m_pattern && !m_pattern->IsEmpty()) return CBrush(m_pattern->SharedPicture());
    return CBrush(m_crColor);
}

const CBrush& CODFillProperties::GetBrush(const CDC* dc) {
    // The brush is built on first use and kept until a change clears it, so the returned reference
    // lasts no longer than that.
    if (!m_cachedBrush) m_cachedBrush = CreateBrush(dc);
    return *m_cachedBrush;
}

void CODFillProperties::UpdateFrom(const CODProperty* other, DWORD mask) {
    auto* o = dynamic_cast<const CODFillProperties*>(other);
    if (!o) return;
    // As with the line, the fields are written without the setters, so the brush is dropped first.
    ClearCachedBrush();
    // Bits 0x1 to 0x20 stand for properties 1 to 6.
    if (mask & 0x1) m_crColor = o->m_crColor;
    if (mask & 0x2) m_bTransparent = o->m_bTransparent;
    if (mask & 0x4) m_nBrushStyle = o->m_nBrushStyle;
    if (mask & 0x8) m_nHatchStyle = o->m_nHatchStyle;
    if (mask & 0x10) m_nBkMode = o->m_nBkMode;
    if (mask & 0x20) m_crBkColor = o->m_crBkColor;
    // The extra bit covers the pattern, and here a null source pattern does clear the one held.
    if (mask & 0x40) m_pattern = o->m_pattern;
}

BOOL CODFillProperties::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODFillProperties*>(other);
    // Patterns are compared by pointer, not by pixels. Two copies of one set are equal, but two
    // sets that each loaded the same picture are not.
    return o && o->m_nId == m_nId && o->m_crColor == m_crColor && o->m_bTransparent == m_bTransparent &&
           o->m_nBrushStyle == m_nBrushStyle && o->m_nHatchStyle == m_nHatchStyle && o->m_nBkMode == m_nBkMode &&
           o->m_crBkColor == m_crBkColor && o->m_pattern == m_pattern;
}

// Colours are 1 and 6, plain numbers 2 to 5. The pattern has no number and cannot be reached this
// way.
ODSubKind CODFillProperties::subKindOf(int k) const {
    switch (k) {
        case 1:
        case 6: return ODSubKind::DWord;
        case 2:
        case 3:
        case 4:
        case 5: return ODSubKind::Int;
        default: return ODSubKind::None;
    }
}
int CODFillProperties::getInt(int k) const {
    switch (k) {
        case 2: return m_bTransparent;
        case 3: return m_nBrushStyle;
        case 4: return m_nHatchStyle;
        // Serves property 5, the only Int number left over.
        default: return m_nBkMode;
    }
}
void CODFillProperties::setInt(int k, int v) {
    // Every branch below changes something the set holds, so the brush is cleared once for all of
    // them.
    ClearCachedBrush();
    switch (k) {
        case 2: m_bTransparent = v; break;
        case 3: m_nBrushStyle = v; break;
        case 4: m_nHatchStyle = v; break;
        default: m_nBkMode = v; break;
    }
}
// The two DWord properties are 1 and 6, so anything but 1 means the background colour.
DWORD CODFillProperties::getDWord(int k) const { return k == 1 ? m_crColor : m_crBkColor; }
void CODFillProperties::setDWord(int k, DWORD v) {
    ClearCachedBrush();
    (k == 1 ? m_crColor : m_crBkColor) = v;
}
// A fill has no Text property either.
CString CODFillProperties::getText(int) const { return CString(); }
void CODFillProperties::setText(int, LPCTSTR) {}

OD_SET_TYPED_OPERATIONS(CODFillProperties)

void CODFillProperties::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << m_crColor << m_bTransparent << m_nBrushStyle << m_nHatchStyle << m_nBkMode
           << m_crBkColor;
        // The pattern ends the record, and the slot is written even when there is none, so the
        // reader can always expect it.
        ar.WriteObject(m_pattern.get());
    } else {
        DWORD schema;
        ar >> schema >> m_crColor >> m_bTransparent >> m_nBrushStyle >> m_nHatchStyle >> m_nBkMode >> m_crBkColor;
        // The pattern is ours or the window toolkit's bitmap, both BMP file images; the set
        // keeps it as its own class.
        CObject* read = ar.ReadObject(RUNTIME_CLASS(CDib));
        // A set read alone has its claim ended with its record.
        vld::diagram::detail::LoadScope scope(nullptr);
        // The claim comes before the set takes ownership, so an object that already has an owner
        // does not get a second one.
        vld::diagram::detail::LoadScope::ClaimExclusive(read);
        if (auto* dib = dynamic_cast<CODDib*>(read)) {
            // A picture of our own class is taken over directly, without a copy.
            m_pattern.reset(dib);
        } else if (read) {
            // Holds the toolkit bitmap while the converted copy is made, so a failure there still
            // frees it.
            std::unique_ptr<CObject> toolkit(read);
            m_pattern = std::make_shared<CODDib>(static_cast<const CDib&>(*read));
            // The original is handed on rather than deleted here, since an archive can refer back
            // to an object it has already read.
            vld::diagram::detail::LoadScope::KeepUntilRead(std::move(toolkit));
        } else {
            // A null in the record means no pattern, so one held from before must go.
            m_pattern.reset();
        }
        ClearCachedBrush();
    }
}

// ===================================== font =====================================

CODFontProperties::CODFontProperties(int id) : CODPropertySet(id) {
    RegisterProperties();
    // The height follows from the default point size, again without a device.
    m_nHeight = CODGlobal::PointsToLogicalUnits(m_nPointSize, nullptr, true);
}

void CODFontProperties::RegisterProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    using A = CODPropertyAccessor<CODFontProperties>;
    using F = CODFontProperties;
    // Size and height are separate properties, 2 and 8, for one quantity. Their setters come as
    // one-argument versions because the accessor passes no device context.
    const bool ok =
        map.Register(1, IDS_OD_FONTFACE, IDS_OD_FONTFACE_DESC, A(OD_ACC_CSTRING, &F::GetFaceName, &F::SetFaceName),
                     VT_BSTR, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(2, IDS_OD_FONTSIZE, IDS_OD_FONTSIZE_DESC,
                     A(OD_ACC_INT, &F::GetPointSize, &F::setPointSizeValue), VT_INT, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(3, IDS_OD_FONTCOLOR, IDS_OD_FONTCOLOR_DESC, A(OD_ACC_ULONG, &F::GetColor, &F::SetColor), VT_UI4,
                     OD_PROPFLAG_COLOR, nullptr) &&
        map.Register(4, IDS_OD_FONTWEIGHT, IDS_OD_FONTWEIGHT_DESC, A(OD_ACC_INT, &F::GetWeight, &F::SetWeight),
                     VT_INT, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(5, IDS_OD_FONTITALIC, IDS_OD_FONTITALIC_DESC, A(OD_ACC_INT, &F::GetItalic, &F::SetItalic), VT_I4,
                     OD_PROPFLAG_LIST, nullptr) &&
        map.Register(6, IDS_OD_FONTUNDERLINE, IDS_OD_FONTUNDERLINE_DESC,
                     A(OD_ACC_INT, &F::GetUnderline, &F::SetUnderline), VT_I4, OD_PROPFLAG_LIST, nullptr) &&
        map.Register(7, IDS_OD_FONTSTRIKEOUT, IDS_OD_FONTSTRIKEOUT_DESC,
                     A(OD_ACC_INT, &F::GetStrikeOut, &F::SetStrikeOut), VT_I4, OD_PROPFLAG_LIST, nullptr) &&
        map.Register(8, IDS_OD_FONTHEIGHT, IDS_OD_FONTHEIGHT_DESC, A(OD_ACC_INT, &F::GetHeight, &F::setHeightValue),
                     VT_INT, OD_PROPFLAG_TEXT, nullptr);
    finishRegistration(map, ok);
}

void CODFontProperties::SetFaceName(LPCTSTR name) {
    // Null leaves the current face in place.
    if (name) m_strFaceName = name;
}

void CODFontProperties::SetPointSize(int points, const CDC* dc) {
    // Sizes below 2 points are ignored, and size and height both keep their values.
    if (points < 2) return;
    m_nPointSize = points;
    m_nHeight = CODGlobal::PointsToLogicalUnits(points, dc, true);
}

void CODFontProperties::SetHeight(int height, const CDC* dc) {
    m_nHeight = height;
    // Any height is accepted. CreateFont goes by the point size when the height is not positive.
    m_nPointSize = CODGlobal::LogicalUnitsToPoints(height, dc, true);
}

void CODFontProperties::SetWeight(int weight) {
    // The range 0 to 1000 is the one LOGFONT defines for weights.
    if (weight >= 0 && weight <= 1000) m_nWeight = weight;
}

CFont CODFontProperties::CreateFont(const CDC* dc) const {
    LOGFONT lf;
    // Clearing the structure gives the fields not set below, such as width and escapement, their
    // default of 0.
    std::memset(&lf, 0, sizeof lf);
    const int h = m_nHeight > 0 ? m_nHeight : CODGlobal::PointsToLogicalUnits(m_nPointSize, dc, true);
    // A negative lfHeight asks for character height rather than cell height, so a height of 16
    // becomes -16. INT_MIN has no positive counterpart in an int, so it is replaced instead of
    // negated.
    lf.lfHeight = h == INT_MIN ? INT_MAX : -h;
    lf.lfWeight = m_nWeight;
    lf.lfItalic = static_cast<BYTE>(m_bItalic & 0xFF);
    lf.lfUnderline = static_cast<BYTE>(m_bUnderline & 0xFF);
    lf.lfStrikeOut = static_cast<BYTE>(m_bStrikeOut & 0xFF);
    lf.lfCharSet = DEFAULT_CHARSET;
    // A face name longer than LF_FACESIZE - 1 characters is cut, which leaves room for the
    // terminator written below.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m_strFaceName.GetLength()), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, m_strFaceName.GetString(), n);
    lf.lfFaceName[n] = '\0';
    return CFont(lf);
}

void CODFontProperties::UpdateFrom(const CODProperty* other, DWORD mask) {
    auto* o = dynamic_cast<const CODFontProperties*>(other);
    if (!o) return;
    if (mask & 0x1) m_strFaceName = o->m_strFaceName;
    // Size and height share one bit, so they cannot drift apart. From 0x4 on the bits again follow
    // property numbers 3 to 7, and property 8 has none of its own.
    if (mask & 0x2) {
        m_nPointSize = o->m_nPointSize;
        m_nHeight = o->m_nHeight;
    }
    if (mask & 0x4) m_crColor = o->m_crColor;
    if (mask & 0x8) m_nWeight = o->m_nWeight;
    if (mask & 0x10) m_bItalic = o->m_bItalic;
    if (mask & 0x20) m_bUnderline = o->m_bUnderline;
    if (mask & 0x40) m_bStrikeOut = o->m_bStrikeOut;
}

BOOL CODFontProperties::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODFontProperties*>(other);
    // Both size and height must match, so fonts of one point size whose heights were worked out
    // for different devices are unequal.
    return o && o->m_nId == m_nId && o->m_strFaceName == m_strFaceName && o->m_nPointSize == m_nPointSize &&
           o->m_crColor == m_crColor && o->m_nHeight == m_nHeight && o->m_nWeight == m_nWeight &&
           o->m_bItalic == m_bItalic && o->m_bUnderline == m_bUnderline && o->m_bStrikeOut == m_bStrikeOut;
}

// The face name is the only Text property among the three sets.
ODSubKind CODFontProperties::subKindOf(int k) const {
    switch (k) {
        case 1: return ODSubKind::Text;
        case 3: return ODSubKind::DWord;
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: return ODSubKind::Int;
        default: return ODSubKind::None;
    }
}
int CODFontProperties::getInt(int k) const {
    switch (k) {
        case 2: return m_nPointSize;
        case 4: return m_nWeight;
        case 5: return m_bItalic;
        case 6: return m_bUnderline;
        case 7: return m_bStrikeOut;
        default: return m_nHeight;
    }
}
void CODFontProperties::setInt(int k, int v) {
    switch (k) {
        // Size and height go through their setters, which work out the other value; the remaining
        // members stand alone and are stored as given.
        case 2: SetPointSize(v, nullptr); break;
        case 4: m_nWeight = v; break;
        case 5: m_bItalic = v; break;
        case 6: m_bUnderline = v; break;
        case 7: m_bStrikeOut = v; break;
        default: SetHeight(v, nullptr); break;
    }
}
DWORD CODFontProperties::getDWord(int) const { return m_crColor; }
// No cache needs clearing here, because the set does not keep a built font.
void CODFontProperties::setDWord(int, DWORD v) { m_crColor = v; }
CString CODFontProperties::getText(int) const { return m_strFaceName; }
void CODFontProperties::setText(int, LPCTSTR v) { m_strFaceName = v; }

OD_SET_TYPED_OPERATIONS(CODFontProperties)

void CODFontProperties::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2) << m_strFaceName << m_nPointSize << m_crColor << m_nHeight << m_nWeight
           << m_bItalic << m_bUnderline << m_bStrikeOut;
    } else {
        DWORD schema;
        ar >> schema >> m_strFaceName >> m_nPointSize >> m_crColor;
        // Schema 1 records go straight from the colour to the weight, so the height is derived
        // from the point size to keep the following reads in step.
        if (schema >= 2) ar >> m_nHeight;
        else m_nHeight = CODGlobal::PointsToLogicalUnits(m_nPointSize, nullptr, true);
        ar >> m_nWeight >> m_bItalic >> m_bUnderline >> m_bStrikeOut;
    }
}

namespace {
// Multiplying before the exclusive or makes the order of values count: mix(1, 2) gives 1000001,
// while mix(2, 1) gives 2000007. Two fields that swap values therefore do not simply cancel out.
std::size_t mix(std::size_t h, std::size_t v) { return h * 1000003u ^ v; }
}  // namespace

std::size_t CODLineProperties::HashCode() const {
    // Covers the same fields as IsEqual, so a field added there belongs here as well. The cached
    // pen stays out, or the hash would change on first drawing.
    std::size_t h = CODProperty::HashCode();
    for (long long v : {static_cast<long long>(m_crColor), static_cast<long long>(m_bTransparent),
                        static_cast<long long>(m_nPointWidth), static_cast<long long>(m_nLogWidth),
                        static_cast<long long>(m_nStyle)})
        h = mix(h, static_cast<std::size_t>(v));
    return h;
}

std::size_t CODFillProperties::HashCode() const {
    std::size_t h = CODProperty::HashCode();
    for (long long v : {static_cast<long long>(m_crColor), static_cast<long long>(m_bTransparent),
                        static_cast<long long>(m_nBrushStyle), static_cast<long long>(m_nHatchStyle),
                        static_cast<long long>(m_nBkMode), static_cast<long long>(m_crBkColor)})
        h = mix(h, static_cast<std::size_t>(v));
    // The pattern is hashed by address, in step with IsEqual. The value therefore holds only
    // within one run and should not be stored.
    return mix(h, std::hash<const void*>()(m_pattern.get()));
}

std::size_t CODFontProperties::HashCode() const {
    // The face name is hashed by content, so fonts with equal names held in separate strings still
    // agree.
    std::size_t h = mix(CODProperty::HashCode(), std::hash<std::string>()(m_strFaceName.str()));
    for (long long v : {static_cast<long long>(m_nPointSize), static_cast<long long>(m_nHeight),
                        static_cast<long long>(m_crColor), static_cast<long long>(m_nWeight),
                        static_cast<long long>(m_bItalic), static_cast<long long>(m_bUnderline),
                        static_cast<long long>(m_bStrikeOut)})
        h = mix(h, static_cast<std::size_t>(v));
    return h;
}
