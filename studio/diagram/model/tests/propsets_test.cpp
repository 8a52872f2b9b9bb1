/*
 * Checks the property sets for line, fill, font, edit and orientation, both through their own
 * members and through the container interface, which addresses sub-values by number starting at 1.
 * The container reaches a value by typed accessor, variant or text, and the tests pin where these
 * routes differ in range checks, types and ways to fail. Other tests follow sizes between points
 * and logical units and the pens, brushes and fonts built from them. The record tests save sets
 * and load them back, and build records by hand to reach older schemas and damaged data.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_support.h"
#include "vld/diagram/propsets.h"
#include "vld/measuring_dc.h"

namespace {

// Owns one BSTR and frees it at the end of the scope. Calls that hand out a new string write
// straight into b, which starts as null so that there is nothing to lose.
struct Bstr {
    BSTR b = nullptr;
    Bstr() = default;
    explicit Bstr(const char* s) : b(vld::com::BstrFromAnsi(s)) {}
    ~Bstr() { SysFreeString(b); }
    std::string str() const { return vld::com::AnsiFromBstr(b); }
};

// The number of unread bytes goes to the caller, who decides whether it matters. It is not written
// if the read throws.
SmartPtr<CODProperty> loadPropSet(const std::vector<BYTE>& bytes, std::size_t* left = nullptr) {
    CArchive ar{std::span<const BYTE>(bytes)};
    SmartPtr<CODProperty> p(static_cast<CODProperty*>(ar.ReadObject(RUNTIME_CLASS(CODProperty))));
    if (left) *left = ar.BytesLeft();
    return p;
}

// The string returned by the container belongs to the caller; the local wrapper frees it once it
// has been copied.
std::string text(IPropertyContainer& c, int k) {
    Bstr out;
    EXPECT_TRUE(c.GetPropertyText(k, out.b));
    return out.str();
}

TEST(PropertySets, Defaults) {
    CODLineProperties line;
    EXPECT_EQ(line.GetId(), 10);
    EXPECT_EQ(line.GetColor(), 0u);
    EXPECT_EQ(line.GetWidth(), 1);
    EXPECT_EQ(line.GetLogicalWidth(), 1);
    CODFillProperties fill;
    EXPECT_EQ(fill.GetColor(), 0xFFFFFFu);
    EXPECT_EQ(fill.GetHatchStyle(), 3);
    EXPECT_EQ(fill.GetBkMode(), 1);
    CODFontProperties font;
    EXPECT_EQ(font.GetFaceName(), "Times New Roman");
    EXPECT_EQ(font.GetPointSize(), 10);
    // 10 points at 96 DPI are 10 * 96 / 72 = 13.3 units, kept as 13.
    EXPECT_EQ(font.GetHeight(), 13);
    EXPECT_EQ(font.GetWeight(), 400);
    CODEditProperties edit;
    // Listed by sub-value from 1 to 9, hence the k - 1 below. Only flags 1 and 8 start as off.
    const BOOL flags[] = {0, 1, 1, 1, 1, 1, 1, 0, 1};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(edit.GetFlag(k), flags[k - 1]) << k;
    CODOrientationProperties orient;
    EXPECT_EQ(orient.GetControlPoint(), 8);
}

TEST(PropertyContainer, DescriptorsAndTexts) {
    CODEditProperties edit;
    IODPropertyContainer& c = *edit.GetContainer();
    EXPECT_EQ(c.GetPropertyCount(), 9);
    // Positions run from 0 to 8 while sub-value ids run from 1 to 9, so position 7 below holds id
    // 8. A position outside the range gives null.
    EXPECT_EQ(c.GetPropertyInfoAt(9), nullptr);
    EXPECT_EQ(c.GetPropertyInfoAt(-1), nullptr);
    IProperty* d = c.GetPropertyInfoAt(7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetId(), 8);
    EXPECT_EQ(d->GetType(), VT_BOOL);
    EXPECT_EQ(d->GetFlags(), OD_PROPFLAG_LIST);
    EXPECT_EQ(d->GetTag(), -1);
    Bstr name;
    // GetName hands over a string that the caller must free, so it is stored directly in the
    // owning wrapper.
    name.b = d->GetName();
    EXPECT_EQ(name.str(), "CanContain");
    EXPECT_EQ(text(c, 8), "False");
    EXPECT_EQ(text(c, 2), "True");
    edit.SetFlag(2, 5);  // any non-zero flag reads as on
    EXPECT_EQ(text(c, 2), "True");

    CODFillProperties fill;
    EXPECT_EQ(text(*fill.GetContainer(), 1), "0x00FFFFFF");
    CODLineProperties line;
    IODPropertyContainer& lc = *line.GetContainer();
    EXPECT_EQ(text(lc, 1), "0x00000000");
    EXPECT_EQ(text(lc, 3), "1");
    Bstr untouched;
    EXPECT_FALSE(lc.GetPropertyText(9, untouched.b));

    // Lookup by name is case-sensitive: "linecolor" finds nothing, "LineColor" finds sub-value 1.
    Bstr lower("linecolor"), exact("LineColor");
    EXPECT_EQ(lc.FindPropertyInfo(lower.b), nullptr);
    IProperty* found = lc.FindPropertyInfo(exact.b);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetId(), 1);
    EXPECT_EQ(lc.GetPropertyInfo(4)->GetType(), VT_INT);
    // Starts as a non-null dummy to prove that the failed call writes null; it must not be
    // dereferenced.
    IODPropertyContainer* sub = reinterpret_cast<IODPropertyContainer*>(1);
    EXPECT_FALSE(lc.GetSubContainer(1, &sub));
    EXPECT_EQ(sub, nullptr);
    EXPECT_FALSE(lc.Reserved(0));

    // The container face shares the set's count and lookup.
    void* face = nullptr;
    ASSERT_TRUE(line.QueryGuid(IID_IPropertyContainer, &face));
    EXPECT_EQ(face, static_cast<IODPropertyContainer*>(&line));
    ASSERT_TRUE(line.QueryGuid(IID_IODPropertyContainer, &face));
    // The container has no count of its own. An AddRef through it shows up on the set, and the
    // final Release through it ends the set, so heap must not be touched afterwards.
    auto* heap = new CODLineProperties;
    IODPropertyContainer* hc = heap->GetContainer();
    EXPECT_EQ(hc->AddRef(), 1u);
    EXPECT_EQ(heap->GetRefCount(), 1);
    EXPECT_EQ(hc->Release(), 0u);

    IEnumeration* bools = d->GetEnumeration();
    ASSERT_NE(bools, nullptr);
    EXPECT_EQ(bools->GetCount(), 2);
    // The enumeration comes with a reference for the caller, which has to be given back.
    bools->Release();
}

TEST(PropertyContainer, SettingValuesAndTexts) {
    CODLineProperties line;
    IODPropertyContainer& c = *line.GetContainer();
    struct Case {
        const char* what;
        int k;
        const char* text;
        BOOL result;
        int width;
    } cases[] = {
        {"digits into an int descriptor", 3, "3", TRUE, 3},
        {"letters into an int descriptor", 3, "abc", FALSE, 3},
        {"number too big for the value", 3, "99999999999", FALSE, 3},
        {"text for a colour", 1, "0x00FF00", FALSE, 3},
        {"text for a list value", 4, "2", FALSE, 3},
        {"unknown sub-value", 7, "2", FALSE, 3},
    };
    // The order of the cases matters: the first stores width 3, and the refused ones after it must
    // leave that 3 in place. A number too large is refused here, not clamped to INT_MAX.
    for (const Case& cs : cases) {
        Bstr t(cs.text);
        EXPECT_EQ(c.SetPropertyText(cs.k, t.b), cs.result) << cs.what;
        EXPECT_EQ(line.GetLogicalWidth(), cs.width) << cs.what;
    }
    EXPECT_EQ(line.GetColor(), 0u);
    EXPECT_EQ(line.GetStyle(), 0);

    // Integers of any width are taken when they fit.
    EXPECT_TRUE(c.SetPropertyValue(3, COleVariant(static_cast<LONG>(7), VT_INT)));
    EXPECT_EQ(line.GetLogicalWidth(), 7);
    VARIANT i2;
    VariantInit(&i2);
    i2.vt = VT_I2;
    i2.iVal = 2;
    // Style is a list value: the text "2" was refused above, but the number 2 is accepted, here as
    // a 16-bit integer.
    EXPECT_TRUE(c.SetPropertyValue(4, i2));
    EXPECT_EQ(line.GetStyle(), 2);
    VARIANT ui4;
    VariantInit(&ui4);
    ui4.vt = VT_UI4;
    ui4.ulVal = 0x00FF8040u;
    EXPECT_TRUE(c.SetPropertyValue(1, ui4));
    EXPECT_EQ(line.GetColor(), 0x00FF8040u);
    VARIANT i8;
    VariantInit(&i8);
    i8.vt = VT_I8;
    // 2 to the power 40 does not fit an int, so the call returns FALSE rather than storing the low
    // 32 bits.
    i8.llVal = 1LL << 40;
    EXPECT_FALSE(c.SetPropertyValue(3, i8));
    EXPECT_FALSE(c.SetPropertyValue(3, COleVariant("5")));  // text goes through SetPropertyText
    EXPECT_FALSE(c.SetPropertyValue(9, ui4));
    EXPECT_EQ(line.GetLogicalWidth(), 7);

    COleVariant colour;
    ASSERT_TRUE(c.GetPropertyValue(1, colour));
    EXPECT_EQ(colour.vt, VT_I4);  // the common accessors read unsigned values as VT_I4
    EXPECT_EQ(colour.lVal, 0x00FF8040);

    CODFontProperties font;
    IODPropertyContainer& fc = *font.GetContainer();
    COleVariant face;
    ASSERT_TRUE(fc.GetPropertyValue(1, face));
    ASSERT_EQ(face.vt, VT_BSTR);
    EXPECT_EQ(vld::com::AnsiFromBstr(face.bstrVal), "Times New Roman");
    Bstr arial("Arial"), size("12");
    EXPECT_TRUE(fc.SetPropertyText(1, arial.b));
    EXPECT_EQ(font.GetFaceName(), "Arial");
    EXPECT_TRUE(fc.SetPropertyText(2, size.b));
    EXPECT_EQ(font.GetPointSize(), 12);
    // Setting the size by text also updates the height: 12 * 96 / 72 = 16.
    EXPECT_EQ(font.GetHeight(), 16);
    COleVariant fontColour;
    ASSERT_TRUE(fc.GetPropertyValue(3, fontColour));
    // The font hands out its colour as VT_UI4 where the line set gave VT_I4, so callers must look
    // at vt before picking a union member.
    EXPECT_EQ(fontColour.vt, VT_UI4);

    CODOrientationProperties orient;
    COleVariant cp;
    ASSERT_TRUE(orient.GetContainer()->GetPropertyValue(1, cp));
    EXPECT_EQ(cp.vt, VT_I4);
    EXPECT_EQ(cp.lVal, 8);
}

// Two kinds of failure must stay distinct. A known sub-value asked for in the wrong type raises an
// exception, while an unknown sub-value number returns FALSE.
TEST(PropertyContainer, TypedOperationsBySubValue) {
    CODLineProperties line;
    IODPropertyContainer& c = *line.GetContainer();
    int v = 0;
    DWORD dw = 1;
    CString s;
    EXPECT_TRUE(c.GetValue(3, v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(c.GetValue(1, dw));
    EXPECT_EQ(dw, 0u);
    EXPECT_THROW(c.GetValue(1, v), CODPropertyConversionException);
    EXPECT_THROW(c.GetValue(2, s), CODPropertyConversionException);
    long l;
    EXPECT_THROW(c.GetValue(2, l), CODPropertyConversionException);
    EXPECT_FALSE(c.GetValue(0, v));
    EXPECT_FALSE(c.GetValue(5, v));
    EXPECT_FALSE(c.SetValue(5, 1.0f));

    // The typed setter stores without the member operation's range rule.
    line.SetStyle(5);
    EXPECT_EQ(line.GetStyle(), 0);
    EXPECT_TRUE(c.SetValue(4, 5));
    EXPECT_EQ(line.GetStyle(), 5);

    CODFontProperties font;
    IODPropertyContainer& fc = *font.GetContainer();
    EXPECT_TRUE(fc.SetValue(1, "Courier"));
    EXPECT_TRUE(fc.GetValue(1, s));
    EXPECT_EQ(s, "Courier");
    // TRUE means that the sub-value exists and takes an int, not that the value changed: the size
    // stays 10.
    EXPECT_TRUE(fc.SetValue(2, 1));  // through SetPointSize: ignored
    EXPECT_EQ(font.GetPointSize(), 10);

    CODOrientationProperties orient;
    IODPropertyContainer& oc = *orient.GetContainer();
    // The control point is refused as int by the typed getter, although the variant route reads
    // the same sub-value as VT_I4.
    EXPECT_THROW(oc.GetValue(1, v), CODPropertyConversionException);
    EXPECT_TRUE(oc.SetValue(2, -4));
    EXPECT_EQ(orient.GetHorzSpacing(), -4);
    EXPECT_FALSE(oc.GetValue(4, v));

    CODEditProperties edit;
    IODPropertyContainer& ec = *edit.GetContainer();
    // Flags keep the number they are given, so 5 reads back as 5 while CanSelect just sees it as
    // on.
    EXPECT_TRUE(ec.SetValue(2, 5));
    EXPECT_TRUE(ec.GetValue(2, v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(edit.CanSelect());
    EXPECT_THROW(ec.GetValue(2, dw), CODPropertyConversionException);
    EXPECT_FALSE(ec.SetValue(10, 1));
}

// A container whose second descriptor names a text the table lacks.
class CBrokenSet : public CODPropertySet<CBrokenSet, CPropertyAccessor<CBrokenSet>> {
public:
    // The map belongs to the class, not to the object. While registration has not succeeded,
    // another construction tries it again.
    CBrokenSet() : CODPropertySet(900) { RegisterProperties(); }
    static bool RegisterProperties() {
        PropertyMap& map = ClassMap();
        if (map.IsRegistered()) return true;
        using A = CPropertyAccessor<CBrokenSet>;
        // The && stops at the first failure. The first entry is valid and gets in, and the second
        // asks for text ids 1 and 2, which makes its Register fail.
        const bool ok = map.Register(1, IDS_OD_LINECOLOR, IDS_OD_LINECOLOR_DESC, A(OD_ACC_INT, &CBrokenSet::get, &CBrokenSet::set),
                                     VT_I4, OD_PROPFLAG_TEXT, nullptr) &&
                        map.Register(2, 1u, 2u, A(OD_ACC_INT, &CBrokenSet::get, &CBrokenSet::set), VT_I4,
                                     OD_PROPFLAG_TEXT, nullptr);
        // The map is marked only when both entries are in. On failure the first one is removed
        // too, so that no half-filled map is left behind.
        if (ok) map.SetRegistered(true);
        else map.RemoveAll();
        return ok;
    }
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    // These overrides would hide the base overloads of the same names, which the using lines above
    // bring back. Returning FALSE is enough, since the test looks only at registration.
    BOOL GetValue(int, float&) override { return FALSE; }
    BOOL GetValue(int, DWORD&) override { return FALSE; }
    BOOL GetValue(int, long&) override { return FALSE; }
    BOOL GetValue(int, int&) override { return FALSE; }
    BOOL GetValue(int, CString&) override { return FALSE; }
    BOOL SetValue(int, float) override { return FALSE; }
    BOOL SetValue(int, DWORD) override { return FALSE; }
    BOOL SetValue(int, long) override { return FALSE; }
    BOOL SetValue(int, int) override { return FALSE; }
    BOOL SetValue(int, LPCTSTR) override { return FALSE; }

private:
    int get() const { return m_v; }
    void set(int v) { m_v = v; }
    int m_v = 0;
};

TEST(PropertyContainer, RegistrationReplacesAndEmptiesOnFailure) {
    CBrokenSet broken;
    EXPECT_EQ(broken.GetPropertyCount(), 0);
    EXPECT_FALSE(CBrokenSet::ClassMap().IsRegistered());

    CPropertyMap<CPropertyAccessor<CBrokenSet>> map;
    ASSERT_TRUE(map.Register(1, "First", "one", {}, VT_I4, OD_PROPFLAG_TEXT, nullptr));
    // Registering an id again replaces its entry instead of adding one, so the count stays 1 and
    // the name becomes "Second".
    ASSERT_TRUE(map.Register(1, "Second", "two", {}, VT_BSTR, OD_PROPFLAG_TEXT, nullptr));
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.Find(1)->descriptor->Name(), "Second");
    CPropertyMap<CPropertyAccessor<CBrokenSet>> derived;
    // The copy has its own list but shares the descriptor objects: adding id 2 to it leaves the
    // source at 1 entry, and both return the same descriptor for id 1.
    derived.CopyFrom(map);
    derived.Register(2, "Third", "three", {}, VT_I4, OD_PROPFLAG_TEXT, nullptr);
    EXPECT_EQ(derived.GetCount(), 2);
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(derived.Find(1)->descriptor.get(), map.Find(1)->descriptor.get());
}

TEST(LineSet, PensAndWidths) {
    CODLineProperties line;
    line.SetLogicalWidth(4);
    EXPECT_EQ(line.GetWidth(), 3);  // 4 units at 96 DPI are 3 points
    // A negative logical width is ignored by the member setter and the earlier 4 stays. In the
    // other direction, 6 points give 6 * 96 / 72 = 8 units.
    line.SetLogicalWidth(-2);
    EXPECT_EQ(line.GetLogicalWidth(), 4);
    line.SetWidth(6);
    EXPECT_EQ(line.GetLogicalWidth(), 8);

    CODLineProperties thin;
    IODPropertyContainer& c = *thin.GetContainer();
    c.SetValue(3, -1);
    // Width in points 0: the pen is 1 wide.
    thin.SetWidth(0);
    // The container's setter accepts -1, which the member setter refuses, and so forces CreatePen
    // to fall back on the width in points. It has to come after SetWidth, which recalculates the
    // logical width.
    c.SetValue(3, -1);
    EXPECT_EQ(thin.CreatePen().m_width, 1);
    thin.SetWidth(3);
    c.SetValue(3, -1);
    EXPECT_EQ(thin.CreatePen().m_width, 4);  // from the points, converted

    CODLineProperties dashed;
    dashed.SetStyle(PS_DASH);
    dashed.SetColor(RGB(1, 2, 3));
    const CPen& pen = dashed.GetPen();
    EXPECT_EQ(pen, CPen(PS_DASH, 1, RGB(1, 2, 3)));
    // Transparency wins over the chosen style: the pen becomes PS_NULL although the style was set
    // to PS_DASH.
    dashed.SetTransparent(TRUE);
    EXPECT_EQ(dashed.GetPen().m_style, PS_NULL);
}

TEST(FillSet, Brushes) {
    CODFillProperties fill;
    EXPECT_EQ(fill.CreateBrush(), CBrush(0xFFFFFF));
    // Brush style 2 uses the hatch style, still at its default of 3. As with pens, transparency
    // wins over the style, which takes effect again once it is switched off.
    fill.SetBrushStyle(2);
    EXPECT_EQ(fill.GetBrush().m_style, BS_HATCHED);
    EXPECT_EQ(fill.GetBrush().m_hatch, 3);
    fill.SetTransparent(TRUE);
    EXPECT_EQ(fill.GetBrush().m_style, BS_NULL);
    fill.SetTransparent(FALSE);
    fill.SetBrushStyle(3);  // pattern without a picture: solid
    EXPECT_EQ(fill.CreateBrush().m_style, BS_SOLID);
    auto picture = std::make_shared<CODDib>();
    fill.SetPattern(picture);  // an empty bitmap: solid
    EXPECT_EQ(fill.CreateBrush().m_style, BS_SOLID);
    // The set and the test hold the same bitmap object; once it has a picture, the pattern brush
    // replaces the solid fallback.
    picture->SetPicture(CPicture{2, 2, {0, 1, 2, 3}});
    fill.SetPattern(picture);
    EXPECT_EQ(fill.CreateBrush().m_style, BS_PATTERN);
    EXPECT_EQ(*fill.CreateBrush().m_pattern, picture->GetPicture());
    fill.SetPattern(nullptr);  // ignored
    EXPECT_EQ(fill.GetPattern(), picture);

    // Each of these is just past its range and is ignored, so brush style 3, hatch 3 and
    // background mode 1 remain.
    fill.SetBrushStyle(4);
    fill.SetHatchStyle(6);
    fill.SetBkMode(3);
    EXPECT_EQ(fill.GetBrushStyle(), 3);
    EXPECT_EQ(fill.GetHatchStyle(), 3);
    EXPECT_EQ(fill.GetBkMode(), 1);

    // The pattern is compared by identity.
    CODFillProperties a, b;
    a.SetPattern(picture);
    // A copy with the same pixels is still another object, so the sets differ. UpdateFrom with the
    // pattern's bit 0x40 passes on the pointer itself, after which they are equal.
    b.SetPattern(std::make_shared<CODDib>(*picture));
    EXPECT_FALSE(a.IsEqual(&b));
    b.UpdateFrom(&a, 0x40);
    EXPECT_TRUE(a.IsEqual(&b));
}

TEST(FontSet, SizesAndFonts) {
    CODFontProperties font;
    font.SetPointSize(1);
    EXPECT_EQ(font.GetPointSize(), 10);
    EXPECT_EQ(font.GetHeight(), 13);
    // 2 is the smallest size accepted, as 1 was ignored above. 2 * 96 / 72 = 2.67 gives height 2,
    // so the conversion cuts off the fraction and does not round.
    font.SetPointSize(2);
    EXPECT_EQ(font.GetHeight(), 2);
    font.SetHeight(20);
    // Values outside the usual range: italic 0x101 must arrive as 1 in the one-byte LOGFONT field,
    // and weight 1001 is refused, leaving 400.
    font.SetItalic(0x101);
    font.SetWeight(1001);
    EXPECT_EQ(font.GetWeight(), 400);
    const LOGFONT lf = font.CreateFont().GetLogFont();
    // In a LOGFONT a negative height means character height without internal leading, so the
    // stored 20 is passed as -20.
    EXPECT_EQ(lf.lfHeight, -20);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);

    // The set and its record keep all 40 characters; only the created font is cut to 31, because
    // the LOGFONT face field has 32 places including the terminator. A null name is ignored.
    const std::string longName(40, 'F');
    font.SetFaceName(longName.c_str());
    font.SetFaceName(nullptr);
    EXPECT_EQ(font.GetFaceName(), longName.c_str());
    EXPECT_EQ(font.CreateFont().FaceName(), std::string(31, 'F'));
    const SmartPtr<CODProperty> back = loadPropSet(store(&font));
    EXPECT_TRUE(back->IsEqual(&font));
    EXPECT_EQ(static_cast<CODFontProperties*>(back.get())->GetFaceName(), longName.c_str());

    CMeasuringDC dc;
    dc.SetMapMode(MM_ANISOTROPIC);
    // Two logical units map to one device pixel, so 12 points, which are 16 pixels at 96 DPI, need
    // a height of 32 logical units.
    dc.SetWindowExt(2, 2);
    dc.SetViewportExt(1, 1);
    font.SetPointSize(12, &dc);
    EXPECT_EQ(font.GetHeight(), 32);
}

TEST(EditAndOrientationSets, PermissionsAndUpdates) {
    CODEditProperties edit;
    // Read-only is combined with the other flags when a permission is asked for. The stored move
    // flag is not changed, so it still reads 1.
    edit.SetReadOnly(TRUE);
    EXPECT_FALSE(edit.CanMove());
    int v;
    edit.GetContainer()->GetValue(3, v);
    EXPECT_EQ(v, 1);

    CODEditProperties all;
    for (int k = 1; k <= 9; ++k) all.SetFlag(k, 7);
    CODEditProperties target;
    // Bit n - 1 of the mask selects sub-value n: 0x81 has bits 0 and 7 set and copies flags 1 and
    // 8 only. The others must keep their defaults.
    target.UpdateFrom(&all, 0x81);
    for (int k = 1; k <= 9; ++k) {
        const BOOL expected = (k == 1 || k == 8) ? 7 : CODEditProperties().GetFlag(k);
        EXPECT_EQ(target.GetFlag(k), expected) << k;
    }

    CODOrientationProperties o;
    o.SetControlPoint(3);
    // Control points run from 0 to 8, so 9 and -1 are ignored and 3 stays.
    o.SetControlPoint(9);
    o.SetControlPoint(-1);
    EXPECT_EQ(o.GetControlPoint(), 3);
    CODOrientationProperties spaced;
    spaced.SetHorzSpacing(5);
    spaced.SetVertSpacing(6);
    // The bit 0x2 brings over both spacings, although the vertical one is a sub-value of its own.
    // The control point, without its bit, stays at 3.
    o.UpdateFrom(&spaced, 0x2);
    EXPECT_EQ(o.GetControlPoint(), 3);
    EXPECT_EQ(o.GetHorzSpacing(), 5);
    EXPECT_EQ(o.GetVertSpacing(), 6);

    CODLineProperties from, to;
    from.SetWidth(5);
    from.SetColor(0x123456);
    // The bit 0x4 stands for the logical width, sub-value 3, and the width in points comes along
    // so that the two stay in step. The colour is not selected and stays 0.
    to.UpdateFrom(&from, 0x4);
    EXPECT_EQ(to.GetWidth(), 5);
    EXPECT_EQ(to.GetLogicalWidth(), from.GetLogicalWidth());
    EXPECT_EQ(to.GetColor(), 0u);
}

TEST(SetRecords, EverySetRoundTrips) {
    // The list owns the sets. The raw pointers are used only for filling them in and stay valid as
    // long as the list does, which the use of fill after the loop relies on.
    std::vector<SmartPtr<CODProperty>> sets;
    auto* line = new CODLineProperties;
    line->SetColor(0xABCDEF);
    line->SetWidth(4);
    line->SetStyle(3);
    sets.emplace_back(line);
    auto* fill = new CODFillProperties(20);
    fill->SetBrushStyle(2);
    fill->SetBkMode(2);
    fill->SetBkColor(0x010203);
    sets.emplace_back(fill);
    auto* font = new CODFontProperties;
    font->SetFaceName("Arial");
    font->SetUnderline(TRUE);
    sets.emplace_back(font);
    auto* edit = new CODEditProperties(50);
    edit->SetCanContain(TRUE);
    sets.emplace_back(edit);
    auto* orient = new CODOrientationProperties;
    orient->SetControlPoint(2);
    orient->SetHorzSpacing(-9);
    sets.emplace_back(orient);
    for (const auto& p : sets) {
        // Starts at 99 so that a 0 afterwards shows that the loader really wrote it.
        std::size_t left = 99;
        const SmartPtr<CODProperty> back = loadPropSet(store(p.get()), &left);
        ASSERT_NE(back.get(), nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_TRUE(back->IsEqual(p.get())) << p->GetRuntimeClass()->m_lpszClassName;
    }

    // A fill record ends with the null-object tag for its pattern.
    const std::vector<BYTE> bytes = store(fill);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    std::vector<BYTE> withPattern = bytes;
    // The two-byte tag changes from 0 to 1, so it no longer means "no object", and the load must
    // raise.
    withPattern[withPattern.size() - 2] = 0x01;
    EXPECT_THROW(loadPropSet(withPattern), CArchiveException);
    std::vector<BYTE> cut = bytes;
    // Three bytes take away the two-byte tag and the last byte of the field before it, so the data
    // ends in the middle of a value.
    cut.resize(cut.size() - 3);
    EXPECT_THROW(loadPropSet(cut), CArchiveException);
}

// A class description with the given schema, then the record's DWORDs.
std::vector<BYTE> record(const char* cls, WORD schema, std::initializer_list<DWORD> fields) {
    // The layout is tag 0xFFFF, schema, name length and name, with numbers low byte first. The
    // high byte of the length is fixed at 0, so class names must be shorter than 256 characters.
    std::vector<BYTE> b = {0xFF, 0xFF, static_cast<BYTE>(schema), static_cast<BYTE>(schema >> 8),
                           static_cast<BYTE>(std::strlen(cls)), 0};
    b.insert(b.end(), cls, cls + std::strlen(cls));
    // Written low byte first whatever the machine's own order: 0xFF becomes FF 00 00 00.
    for (DWORD f : fields)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(f >> (8 * i)));
    return b;
}

TEST(SetRecords, OlderSchemas) {
    // Schema-1 line record: no logical width; the style follows the points width.
    std::size_t left = 0;
    // After the leading 1 and the id 10 comes the set's own schema number 1, then the colour 0xFF.
    // The width of 3 points gives the missing logical width, 3 * 96 / 72 = 4.
    SmartPtr<CODProperty> p = loadPropSet(record("CODLineProperties", 1, {1, 10, 1, 0xFF, 0, 3, 2}), &left);
    auto* line = dynamic_cast<CODLineProperties*>(p.get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(line->GetWidth(), 3);
    EXPECT_EQ(line->GetLogicalWidth(), 4);
    EXPECT_EQ(line->GetStyle(), 2);
    EXPECT_EQ(line->GetColor(), 0xFFu);

    // A font record cut before its face name.
    EXPECT_THROW(loadPropSet(record("CODFontProperties", 1, {1, 30})), CArchiveException);
    // Schema-1 font record: the height comes from the size.
    std::vector<BYTE> font = record("CODFontProperties", 1, {1, 30, 1});
    // A short string is stored as one length byte followed by its characters, with no terminator.
    font.push_back(5);
    for (char ch : std::string("Arial")) font.push_back(static_cast<BYTE>(ch));
    // Schema 1 has six DWORDs after the name, starting with the size 12 and with the weight 700 in
    // third place. The height is not among them and is worked out as 12 * 96 / 72 = 16.
    for (DWORD f : {12u, 0u, 700u, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i) font.push_back(static_cast<BYTE>(f >> (8 * i)));
    p = loadPropSet(font, &left);
    auto* fp = dynamic_cast<CODFontProperties*>(p.get());
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(fp->GetHeight(), 16);
    EXPECT_EQ(fp->GetWeight(), 700);
    // A stored height of 0: the font takes its height from the size.
    std::vector<BYTE> zero = record("CODFontProperties", 2, {1, 30, 2});
    zero.push_back(5);
    for (char ch : std::string("Arial")) zero.push_back(static_cast<BYTE>(ch));
    // Schema 2 has seven DWORDs, the extra one being the height, which moves the weight 400 to
    // fourth place.
    for (DWORD f : {12u, 0u, 0u, 400u, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i) zero.push_back(static_cast<BYTE>(f >> (8 * i)));
    p = loadPropSet(zero, &left);
    fp = dynamic_cast<CODFontProperties*>(p.get());
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(left, 0u);
    // Loading keeps the stored 0 as it is. The replacement, 16 from 12 points, appears only in the
    // created font.
    EXPECT_EQ(fp->GetHeight(), 0);
    EXPECT_EQ(fp->CreateFont().GetLogFont().lfHeight, -16);
}

TEST(SetRecords, OldOrientationSpacings) {
    struct Case {
        // This schema is the one inside the record, third DWORD, not the class schema, which is 2
        // for every case. The spacings are stored as 5 and 7 each time, so h and v show what
        // loading made of them.
        DWORD schema, point;
        int h, v;
    } cases[] = {{1, 0, -5, -7}, {1, 1, 0, -7}, {1, 3, 5, 0}, {1, 4, 5, 7}, {1, 7, -5, 0}, {1, 8, 0, 0},
                 {0, 6, -5, 7},  {1, 12, 5, 7}, {2, 0, 5, 7}};
    // For schemas below 2 the control point sets the signs. Points 0, 6 and 7 negate the
    // horizontal spacing and points 1 and 8 clear it; points 0 and 1 negate the vertical one and
    // points 3, 7 and 8 clear it. An unknown point such as 12, or schema 2, leaves both unchanged.
    for (const Case& c : cases) {
        const SmartPtr<CODProperty> p =
            loadPropSet(record("CODOrientationProperties", 2, {1, 60, c.schema, c.point, 5, 7}));
        auto* o = dynamic_cast<CODOrientationProperties*>(p.get());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->GetHorzSpacing(), c.h) << c.schema << "/" << c.point;
        EXPECT_EQ(o->GetVertSpacing(), c.v) << c.schema << "/" << c.point;
    }
    // The most negative spacing has no positive twin: it stays as it is.
    const SmartPtr<CODProperty> p =
        loadPropSet(record("CODOrientationProperties", 2, {1, 60, 1, 0, 0x80000000u, 0x80000000u}));
    auto* o = dynamic_cast<CODOrientationProperties*>(p.get());
    ASSERT_NE(o, nullptr);
    // Point 0 would negate both spacings, but the negative of INT_MIN does not fit an int.
    EXPECT_EQ(o->GetHorzSpacing(), INT_MIN);
    EXPECT_EQ(o->GetVertSpacing(), INT_MIN);
}

}  // namespace
