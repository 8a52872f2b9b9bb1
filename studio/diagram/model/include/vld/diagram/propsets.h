/*
 * Groups the attributes of a diagram part into sets, where one object is both a reference-counted
 * property and a container of numbered sub-values. Callers use the named getters and setters, or
 * pass a number k to the typed GetValue and SetValue overloads, with subKindOf telling the type
 * behind k. A set is cloned, compared and hashed as one value, while UpdateFrom takes over just
 * the sub-values its bit mask picks. Objects of one set class share a single property map. The
 * line and fill sets also keep a pen or brush inside the object, so references to these depend on
 * the set's lifetime.
 */
#pragma once
// The property sets: line (10), fill (20), font (30), edit permissions (40) and label
// orientation (60). Each is a property holding several sub-values and a container through
// which editors reach them by sub-value number k (property id = set id + k).
#include <memory>
#include <optional>

#include "vld/dc.h"
#include "vld/diagram/oddib.h"
#include "vld/diagram/propcontainer.h"
#include "vld/diagram/property.h"

// The base of the sets: the property and its container face. Reference counting and
// interface lookup of both faces are the property's.
template <class T, class Accessor>
class CODPropertySet : public CODProperty, public CPropertyContainer<IODPropertyContainer, Accessor> {
public:
    using Container = CPropertyContainer<IODPropertyContainer, Accessor>;
    using typename Container::PropertyMap;
    using CODProperty::GetValue;
    using CODProperty::SetValue;
    using Container::GetValue;
    using Container::SetValue;

    // Answers for both faces of the set. A null destination gives FALSE before anything is
    // written, and a container id adds no reference, so a caller that keeps the pointer must call
    // AddRef itself.
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override {
        if (!ppvObj) return FALSE;
        // Both container ids lead to the same face. The cast matters: with two base classes the
        // container part lies at another address than the property, and a void pointer taken from
        // plain this would be used with the wrong layout.
        if (guid == IID_IODPropertyContainer || guid == IID_IPropertyContainer) {
            *ppvObj = static_cast<IODPropertyContainer*>(this);
            return TRUE;
        }
        return CODProperty::QueryGuid(guid, ppvObj);
    }
    // Counts in the property's m_nRefCount, so a reference taken through the container face may be
    // given back through the property face and the other way round.
    ULONG AddRef() override { return CODProperty::AddRef(); }
    ULONG Release() override { return CODProperty::Release(); }
    PropertyMap& GetPropertyMap() const override { return ClassMap(); }
    // One map per set class, since each set passes itself as T. Being a local static it is built
    // on the first call, so code that runs during static initialisation can already use it. The
    // language guards its construction against concurrent first calls, but not later changes to
    // the map.
    static PropertyMap& ClassMap() {
        static PropertyMap map;
        return map;
    }
    // The container's face of this set.
    IODPropertyContainer* GetContainer() { return this; }

protected:
    // Leaves the id at -1; the default constructors of the sets avoid this by delegating to the
    // constructor that takes an id.
    CODPropertySet() = default;
    explicit CODPropertySet(int id) : CODProperty(id) {}
    // The container base is built afresh instead of copied, and the property's copy leaves the
    // count at 0, so a clone starts without the references held on its source.
    CODPropertySet(const CODPropertySet& o) : CODProperty(o), Container() {}
    // Takes over the id and nothing else. The count stays, because the holders of this object
    // still hold it, and a derived set must assign its own sub-values.
    CODPropertySet& operator=(const CODPropertySet& o) {
        CODProperty::operator=(o);
        return *this;
    }
};

// The process's "True"/"False" list for boolean descriptors.
IEnumeration* ODBoolEnumeration();

// Sub-value kinds of the typed container operations.
enum class ODSubKind { None, Int, DWord, Text, Other };

// The outline of a part. Sub-value k has the id set id + k: with the default id 10, the width is k
// = 3 and so property 13. The bit for k in UpdateFrom's mask is k - 1, so width is 1 << 2 = 0x4.
class CODLineProperties : public CODPropertySet<CODLineProperties, CPropertyAccessor<CODLineProperties>> {
    DECLARE_SERIAL(CODLineProperties)
public:
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    CODLineProperties() : CODLineProperties(OD_PROP_LINE) {}
    explicit CODLineProperties(int id);
    CODLineProperties(const CODLineProperties& o);
    CODLineProperties& operator=(const CODLineProperties& o);

    // Accepts the set's own id as well as its sub-values: 10 to 14 by default, with 15 refused.
    // The range moves with the id after SetId.
    BOOL HasId(int id) const override { return id >= m_nId && id <= m_nId + 4; }
    CODProperty* Clone() const override { return new CODLineProperties(*this); }
    // Whatever is mixed in here must also count in IsEqual; otherwise two equal sets would hash
    // differently and the property pool could miss the match.
    std::size_t HashCode() const override;
    // 0x1 colour, 0x2 transparent, 0x4 both widths, 0x8 style.
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    // Access by number reports through a BOOL, unlike the one-argument forms, which raise an
    // exception for a type not held. Declaring these overloads would hide the inherited forms, so
    // the using-declarations above must stay.
    BOOL GetValue(int k, float& out) override;
    BOOL GetValue(int k, DWORD& out) override;
    BOOL GetValue(int k, long& out) override;
    BOOL GetValue(int k, int& out) override;
    BOOL GetValue(int k, CString& out) override;
    BOOL SetValue(int k, float v) override;
    BOOL SetValue(int k, DWORD v) override;
    BOOL SetValue(int k, long v) override;
    BOOL SetValue(int k, int v) override;
    BOOL SetValue(int k, LPCTSTR v) override;
    // The type of sub-value k; None outside the set.
    ODSubKind subKindOf(int k) const;

    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF c);
    BOOL GetTransparent() const { return m_bTransparent; }
    void SetTransparent(BOOL on);
    int GetWidth() const { return m_nPointWidth; }
    int GetLogicalWidth() const { return m_nLogWidth; }
    // Points (>= 0) with both widths set; the logical width converted with the context.
    void SetWidth(int points, const CDC* dc = nullptr);
    void SetLogicalWidth(int logical, const CDC* dc = nullptr);
    int GetStyle() const { return m_nStyle; }
    void SetStyle(int style);  // 0 to 4

    // The pen lives inside the set, so a reference obtained earlier from GetPen is dead after this
    // call.
    void ClearCachedPen() { m_cachedPen.reset(); }
    // Returns a pen owned by the caller; being const, it leaves the cached pen alone.
    CPen CreatePen(const CDC* dc = nullptr) const;
    // Gives a reference into this object, not a pen of the caller's own. It must not outlive the
    // set or a reset of the cached pen; use CreatePen where the pen has to last longer.
    const CPen& GetPen(const CDC* dc = nullptr);

    void Serialize(CArchive& ar) override;
    static void RegisterProperties();

private:
    void setLogicalWidthValue(int w);  // the container's setter: no device context
    int getInt(int k) const;
    void setInt(int k, int v);
    DWORD getDWord(int k) const;
    void setDWord(int k, DWORD v);
    CString getText(int k) const;
    void setText(int k, LPCTSTR v);

    // A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0 is black.
    COLORREF m_crColor = 0;
    BOOL m_bTransparent = FALSE;
    // The same width in points and in logical units. Mask bit 0x4 copies the two together, so that
    // an update cannot take one and leave the other behind.
    int m_nPointWidth = 1;
    int m_nLogWidth = 1;
    int m_nStyle = PS_SOLID;
    // Empty while no pen is cached. It is derived from the fields above, so a pen left here after
    // one of them changes would draw the old look.
    std::optional<CPen> m_cachedPen;
};

// The interior of a part. The six numbered sub-values have ids 21 to 26 by default, and bit k - 1
// of the mask belongs to sub-value k. The pattern image has mask bit 0x40 but no property id, so
// it is reached through GetPattern and SetPattern.
class CODFillProperties : public CODPropertySet<CODFillProperties, CPropertyAccessor<CODFillProperties>> {
    DECLARE_SERIAL(CODFillProperties)
public:
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    CODFillProperties() : CODFillProperties(OD_PROP_FILL) {}
    explicit CODFillProperties(int id);
    CODFillProperties(const CODFillProperties& o);
    CODFillProperties& operator=(const CODFillProperties& o);

    // By default 20 to 26, the set's own id included.
    BOOL HasId(int id) const override { return id >= m_nId && id <= m_nId + 6; }
    CODProperty* Clone() const override { return new CODFillProperties(*this); }
    std::size_t HashCode() const override;
    // 0x1 colour, 0x2 transparent, 0x4 brush style, 0x8 hatch, 0x10 background mode,
    // 0x20 background colour, 0x40 pattern image.
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    BOOL GetValue(int k, float& out) override;
    BOOL GetValue(int k, DWORD& out) override;
    BOOL GetValue(int k, long& out) override;
    BOOL GetValue(int k, int& out) override;
    BOOL GetValue(int k, CString& out) override;
    BOOL SetValue(int k, float v) override;
    BOOL SetValue(int k, DWORD v) override;
    BOOL SetValue(int k, long v) override;
    BOOL SetValue(int k, int v) override;
    BOOL SetValue(int k, LPCTSTR v) override;
    // The type of sub-value k; None outside the set.
    ODSubKind subKindOf(int k) const;

    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF c);
    BOOL GetTransparent() const { return m_bTransparent; }
    void SetTransparent(BOOL on);
    int GetBrushStyle() const { return m_nBrushStyle; }
    void SetBrushStyle(int style);  // 0 solid, 1 hollow, 2 hatched, 3 pattern
    int GetHatchStyle() const { return m_nHatchStyle; }
    void SetHatchStyle(int hatch);  // 0 to 5
    int GetBkMode() const { return m_nBkMode; }
    void SetBkMode(int mode);  // 1 transparent, 2 opaque
    COLORREF GetBkColor() const { return m_crBkColor; }
    void SetBkColor(COLORREF c);
    // The pattern bitmap, shared with whoever gave it; compared by identity.
    const std::shared_ptr<const CODDib>& GetPattern() const { return m_pattern; }
    // Takes the pointer by value, so a caller may move its share in. The bitmap is const because
    // other sets may hold it too: to alter a pattern, give a new bitmap. Two bitmaps with the same
    // pixels but separate objects count as different patterns.
    void SetPattern(std::shared_ptr<const CODDib> pattern);

    // Ends the life of the brush that GetBrush handed out by reference.
    void ClearCachedBrush() { m_cachedBrush.reset(); }
    CBrush CreateBrush(const CDC* dc = nullptr) const;
    // The reference points into this set and holds until the cached brush is reset or the set is
    // destroyed; CreateBrush gives one the caller owns.
    const CBrush& GetBrush(const CDC* dc = nullptr);

    void Serialize(CArchive& ar) override;
    static void RegisterProperties();

private:
    int getInt(int k) const;
    void setInt(int k, int v);
    DWORD getDWord(int k) const;
    void setDWord(int k, DWORD v);
    CString getText(int k) const;
    void setText(int k, LPCTSTR v);

    COLORREF m_crColor = 0xFFFFFF;
    BOOL m_bTransparent = FALSE;
    int m_nBrushStyle = 0;
    int m_nHatchStyle = HS_BDIAGONAL;
    int m_nBkMode = TRANSPARENT;
    COLORREF m_crBkColor = 0xFFFFFF;
    std::shared_ptr<const CODDib> m_pattern;
    // Like the line's pen, a by-product of the fields above and not a sub-value: it has no number
    // and no mask bit.
    std::optional<CBrush> m_cachedBrush;
};

// The text look of a part. It caches no font, which is why its copy operations can be defaulted
// and several setters are plain assignments. The colour is kept here because a GDI font carries
// none, so code that draws text has to apply it separately.
class CODFontProperties : public CODPropertySet<CODFontProperties, CODPropertyAccessor<CODFontProperties>> {
    DECLARE_SERIAL(CODFontProperties)
public:
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    CODFontProperties() : CODFontProperties(OD_PROP_FONT) {}
    explicit CODFontProperties(int id);
    // Still runs the base's copy constructor, so the clone gets the id and the values but a count
    // of 0.
    CODFontProperties(const CODFontProperties& o) = default;
    CODFontProperties& operator=(const CODFontProperties& o) = default;

    // By default 30 to 38. Height came in as k = 8 but has no mask bit of its own: it shares 0x2
    // with the point size, k = 2, while k = 1 to 7 use bit k - 1.
    BOOL HasId(int id) const override { return id >= m_nId && id <= m_nId + 8; }
    CODProperty* Clone() const override { return new CODFontProperties(*this); }
    std::size_t HashCode() const override;
    // 0x1 face name, 0x2 size and height, 0x4 colour, 0x8 weight, 0x10 italic,
    // 0x20 underline, 0x40 strike-out.
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    BOOL GetValue(int k, float& out) override;
    BOOL GetValue(int k, DWORD& out) override;
    BOOL GetValue(int k, long& out) override;
    BOOL GetValue(int k, int& out) override;
    BOOL GetValue(int k, CString& out) override;
    BOOL SetValue(int k, float v) override;
    BOOL SetValue(int k, DWORD v) override;
    BOOL SetValue(int k, long v) override;
    BOOL SetValue(int k, int v) override;
    BOOL SetValue(int k, LPCTSTR v) override;
    // The type of sub-value k; None outside the set.
    ODSubKind subKindOf(int k) const;

    // The whole name is kept and stored; fonts made from the set take its first 31 bytes.
    CString GetFaceName() const { return m_strFaceName; }
    // The 31-byte limit on fonts comes from LOGFONT, whose face name field has 32 places including
    // the closing zero.
    void SetFaceName(LPCTSTR name);
    int GetPointSize() const { return m_nPointSize; }
    void SetPointSize(int points, const CDC* dc = nullptr);  // 2 and above
    int GetHeight() const { return m_nHeight; }
    void SetHeight(int height, const CDC* dc = nullptr);
    COLORREF GetColor() const { return m_crColor; }
    // No cached object depends on the colour, so there is nothing to reset here.
    void SetColor(COLORREF c) { m_crColor = c; }
    int GetWeight() const { return m_nWeight; }
    void SetWeight(int weight);  // 0 to 1000
    BOOL GetItalic() const { return m_bItalic; }
    void SetItalic(BOOL on) { m_bItalic = on; }
    BOOL GetUnderline() const { return m_bUnderline; }
    void SetUnderline(BOOL on) { m_bUnderline = on; }
    BOOL GetStrikeOut() const { return m_bStrikeOut; }
    void SetStrikeOut(BOOL on) { m_bStrikeOut = on; }

    // Each call returns a font by value, owned by the caller. Being virtual, it lets a derived set
    // make its fonts differently.
    virtual CFont CreateFont(const CDC* dc = nullptr) const;

    void Serialize(CArchive& ar) override;
    static void RegisterProperties();

private:
    // A pointer to SetPointSize would keep both parameters in its type, as default arguments are
    // not part of it. These one-argument forms fit a container setter and pass no device context.
    void setPointSizeValue(int points) { SetPointSize(points, nullptr); }
    void setHeightValue(int height) { SetHeight(height, nullptr); }
    int getInt(int k) const;
    void setInt(int k, int v);
    DWORD getDWord(int k) const;
    void setDWord(int k, DWORD v);
    CString getText(int k) const;
    void setText(int k, LPCTSTR v);

    CString m_strFaceName{"Times New Roman"};
    int m_nPointSize = 10;
    int m_nHeight = 0;
    COLORREF m_crColor = 0;
    int m_nWeight = FW_NORMAL;
    BOOL m_bItalic = FALSE;
    BOOL m_bUnderline = FALSE;
    BOOL m_bStrikeOut = FALSE;
};

// Nine flags held in one array, where sub-value k is m_flags[k - 1]: property 47 is k = 7 and so
// m_flags[6]. Flag 1 works against the others, since read-only withholds what they permit without
// changing them.
class CODEditProperties : public CODPropertySet<CODEditProperties, CPropertyAccessor<CODEditProperties>> {
    DECLARE_SERIAL(CODEditProperties)
public:
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    static constexpr int kCount = 9;
    CODEditProperties() : CODEditProperties(OD_PROP_EDIT) {}
    explicit CODEditProperties(int id);
    CODEditProperties(const CODEditProperties& o) = default;
    CODEditProperties& operator=(const CODEditProperties& o) = default;

    // By default 40 to 49. The range ends right below OD_PROP_MODEL_EDIT, which is 50, so raising
    // kCount to 10 would make the default set claim that id as well.
    BOOL HasId(int id) const override { return id >= m_nId && id <= m_nId + kCount; }
    CODProperty* Clone() const override { return new CODEditProperties(*this); }
    std::size_t HashCode() const override;
    // Bit k - 1 copies flag k.
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    BOOL GetValue(int k, float& out) override;
    BOOL GetValue(int k, DWORD& out) override;
    BOOL GetValue(int k, long& out) override;
    BOOL GetValue(int k, int& out) override;
    BOOL GetValue(int k, CString& out) override;
    BOOL SetValue(int k, float v) override;
    BOOL SetValue(int k, DWORD v) override;
    BOOL SetValue(int k, long v) override;
    BOOL SetValue(int k, int v) override;
    BOOL SetValue(int k, LPCTSTR v) override;
    // The type of sub-value k; None outside the set.
    ODSubKind subKindOf(int k) const;

    // The stored flags, k = 1 to 9.
    BOOL GetFlag(int k) const { return k >= 1 && k <= kCount ? m_flags[k - 1] : FALSE; }
    // A number outside 1 to 9 is ignored without a report, and GetFlag gives FALSE for it. The
    // check keeps k = 0 from writing to m_flags[-1].
    void SetFlag(int k, BOOL value) {
        if (k >= 1 && k <= kCount) m_flags[k - 1] = value;
    }
    BOOL IsReadOnly() const { return m_flags[0]; }
    void SetReadOnly(BOOL on) { m_flags[0] = on; }
    // Granted: the flag is on and EditReadOnly is off.
    BOOL CanSelect() const { return granted(2); }
    // With the default flags this is TRUE. After SetReadOnly(TRUE) it is FALSE although GetFlag(3)
    // still gives 1, and turning read-only off brings the permission back.
    BOOL CanMove() const { return granted(3); }
    BOOL CanRotate() const { return granted(4); }
    BOOL CanScale() const { return granted(5); }
    BOOL CanStretch() const { return granted(6); }
    BOOL CanEditProps() const { return granted(7); }
    BOOL CanContain() const { return granted(8); }
    BOOL CanEditVertices() const { return granted(9); }
    // The setters store the raw flag at index k - 1, so CanSelect's granted(2) reads what is
    // written to m_flags[1]. A permission set while read-only is on is remembered but takes effect
    // once read-only goes off.
    void SetCanSelect(BOOL on) { m_flags[1] = on; }
    void SetCanMove(BOOL on) { m_flags[2] = on; }
    void SetCanRotate(BOOL on) { m_flags[3] = on; }
    void SetCanScale(BOOL on) { m_flags[4] = on; }
    void SetCanStretch(BOOL on) { m_flags[5] = on; }
    void SetCanEditProps(BOOL on) { m_flags[6] = on; }
    void SetCanContain(BOOL on) { m_flags[7] = on; }
    void SetCanEditVertices(BOOL on) { m_flags[8] = on; }

    void Serialize(CArchive& ar) override;
    static void RegisterProperties();

private:
    int getInt(int k) const;
    void setInt(int k, int v);
    DWORD getDWord(int k) const;
    void setDWord(int k, DWORD v);
    CString getText(int k) const;
    void setText(int k, LPCTSTR v);
    // Does not check k, so callers must pass 2 to 9. For k = 1 the result would be 0 whatever the
    // flag, as it would ask for read-only both on and off.
    BOOL granted(int k) const { return m_flags[k - 1] && !m_flags[0]; }
    // The flag number is a template argument, giving each flag a getter without parameters whose
    // address can be taken. K counts from 1, like k.
    template <int K>
    int getFlag() const { return m_flags[K - 1]; }
    template <int K>
    void setFlag(int v) { m_flags[K - 1] = v; }
    // Takes the numbers as a compile-time pack because getFlag and setFlag cannot be chosen by a
    // run-time value.
    template <int... K>
    static BOOL registerFlags(std::integer_sequence<int, K...>);

    // In the order of ids 41 to 49, which must be kept. A new set is not read-only and permits
    // everything except k = 8, containing.
    BOOL m_flags[kCount] = {0, 1, 1, 1, 1, 1, 1, 0, 1};
};

// Placement of a label: a control point and two spacings, ids 61 to 63 by default. Mask bits and
// numbers part ways here, since 0x2 copies both k = 2 and k = 3.
class CODOrientationProperties
    : public CODPropertySet<CODOrientationProperties, CPropertyAccessor<CODOrientationProperties>> {
    DECLARE_SERIAL(CODOrientationProperties)
public:
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    CODOrientationProperties() : CODOrientationProperties(OD_PROP_ORIENTATION) {}
    explicit CODOrientationProperties(int id);
    CODOrientationProperties(const CODOrientationProperties& o) = default;
    CODOrientationProperties& operator=(const CODOrientationProperties& o) = default;

    // By default 60 to 63.
    BOOL HasId(int id) const override { return id >= m_nId && id <= m_nId + 3; }
    CODProperty* Clone() const override { return new CODOrientationProperties(*this); }
    std::size_t HashCode() const override;
    // 0x1 control point, 0x2 both spacings.
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    BOOL GetValue(int k, float& out) override;
    BOOL GetValue(int k, DWORD& out) override;
    BOOL GetValue(int k, long& out) override;
    BOOL GetValue(int k, int& out) override;
    BOOL GetValue(int k, CString& out) override;
    BOOL SetValue(int k, float v) override;
    BOOL SetValue(int k, DWORD v) override;
    BOOL SetValue(int k, long v) override;
    BOOL SetValue(int k, int v) override;
    BOOL SetValue(int k, LPCTSTR v) override;
    // The type of sub-value k; None outside the set.
    ODSubKind subKindOf(int k) const;

    // The point is stored as a DWORD; its range of 0 to 8 makes the cast to int lossless.
    int GetControlPoint() const { return static_cast<int>(m_nControlPoint); }
    void SetControlPoint(int point);  // 0 to 8
    int GetHorzSpacing() const { return m_nHorzSpacing; }
    // Stored as given, without a range check, so negative spacings are kept.
    void SetHorzSpacing(int v) { m_nHorzSpacing = v; }
    int GetVertSpacing() const { return m_nVertSpacing; }
    void SetVertSpacing(int v) { m_nVertSpacing = v; }

    void Serialize(CArchive& ar) override;
    static void RegisterProperties();

private:
    int getInt(int k) const;
    void setInt(int k, int v);
    DWORD getDWord(int k) const;
    void setDWord(int k, DWORD v);
    CString getText(int k) const;
    void setText(int k, LPCTSTR v);

    // The default is the highest number SetControlPoint documents.
    DWORD m_nControlPoint = 8;
    int m_nHorzSpacing = 0;
    int m_nVertSpacing = 0;
};
