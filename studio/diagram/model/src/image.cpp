/*
 * Keeps the pictures of image components and draws them. A component holds a counted entry, which
 * owns the bitmap and remembers the file or resource it came from; the cache lets components with
 * the same source share one entry. For transparent drawing the component builds a sprite on
 * demand, and the sprite points into the entry's bitmap, so it has to go before the entry does and
 * whenever the key colour changes. Loading and reading both follow one path: fill a new entry,
 * hold a reference, pass it through the cache, then let setEntry take the component's own
 * reference.
 */
#include "vld/diagram/image.h"

#include <algorithm>

#include "vld/diagram/global.h"
#include "vld/diagram/icon.h"
#include "vld/diagram/resource.h"

IMPLEMENT_SERIAL(CODDib, CDib, 1)
IMPLEMENT_SERIAL(CODImageEntry, CObject, 1)
IMPLEMENT_SERIAL(CODSprite, CObject, 1)
IMPLEMENT_SERIAL(CODImageComponent, CODPointComponent, VERSIONABLE_SCHEMA | 3)

// ================================== bitmap ==================================

BOOL CODDib::LoadIconFile(const char* path, COLORREF background) {
    // The reason for a failure is dropped here; callers learn only that no picture was made. The
    // file's first image is the one drawn.
    int error = 0;
    const auto record = ReadIconFile(path, error);
    return record && RenderIconImageIntoDib(*this, *record, 0, background);
}

// =================================== entry ===================================

ULONG CODImageEntry::Release() {
    // An entry whose count was never raised is deleted by its first Release as well, and the
    // result is held at 0 because the return type is unsigned.
    const LONG n = --m_nRefCount;
    if (n <= 0) delete this;
    return static_cast<ULONG>(n < 0 ? 0 : n);
}

// Draws the icon again over another background, from the resource if there is an id, else from the
// file. An entry with neither has no source and gives FALSE.
BOOL CODImageEntry::ReloadIcon(COLORREF background) {
    if (m_nResourceId != 0) return m_dib.LoadIconResource(m_nResourceId, background);
    if (!m_strFileName.IsEmpty()) return m_dib.LoadIconFile(m_strFileName.GetString(), background);
    return FALSE;
}

void CODImageEntry::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The order is id, name, bitmap. writeEntry writes the same three by hand for a missing
        // picture, so a change here must be made there too.
        ar << static_cast<DWORD>(m_nResourceId) << m_strFileName;
    } else {
        DWORD id;
        ar >> id >> m_strFileName;
        m_nResourceId = id;
    }
    m_dib.Serialize(ar);
}

// =================================== cache ===================================

CODImageCache& CODImageCache::Instance() {
    static CODImageCache cache;
    return cache;
}

// Entries match by pointer, by nonzero resource id or by nonempty file name; blank sources never
// match each other. On a match the cached entry is returned and the one passed in stays the
// caller's to release. The result carries no extra reference for the caller.
CODImageEntry* CODImageCache::FindOrAdd(CODImageEntry* entry) {
    if (!entry) return nullptr;
    for (CODImageEntry* e : m_entries) {
        if (e == entry) return e;
        if (e->GetResourceId() != 0 && e->GetResourceId() == entry->GetResourceId()) return e;
        if (!e->GetFileName().IsEmpty() && e->GetFileName() == entry->GetFileName()) return e;
    }
    // This reference is the cache's own. The caller must already hold one: the Purge below drops
    // entries with a count of 1, and the new entry would be deleted before it is returned.
    entry->AddRef();
    m_entries.push_back(entry);
    Purge();
    return entry;
}

// A count of 1 means that only the cache still holds the entry. The releases wait until the list
// has been rebuilt, so no entry is destroyed while the list is being changed.
void CODImageCache::Purge() {
    std::vector<CODImageEntry*> unused;
    std::erase_if(m_entries, [&](CODImageEntry* e) {
        if (e->GetRefCount() > 1) return false;
        unused.push_back(e);
        return true;
    });
    for (CODImageEntry* e : unused) e->Release();
}

void CODImageCache::RemoveAll() {
    std::vector<CODImageEntry*> all;
    // The list is emptied before anything is released. Entries that components still hold live on
    // outside the cache.
    all.swap(m_entries);
    for (CODImageEntry* e : all) e->Release();
}

// =================================== sprite ===================================

CODSprite::CODSprite(const CODDib* picture, COLORREF transparent) : m_pPicture(picture), m_crTransparent(transparent) {
    // The sprite keeps a pointer to the picture, not a copy, so the picture must outlive it.
    BuildMasks();
}

BOOL CODSprite::BuildMasks() {
    if (!m_pPicture || m_pPicture->IsEmpty()) return FALSE;
    const CPicture& pic = m_pPicture->GetPicture();
    CPicture mask{pic.width, pic.height, {}}, masked{pic.width, pic.height, {}};
    mask.pixels.reserve(pic.pixels.size());
    masked.pixels.reserve(pic.pixels.size());
    // The top byte is left out of the comparison, so only red, green and blue decide whether a
    // pixel is transparent.
    const COLORREF key = m_crTransparent & 0xFFFFFF;
    for (COLORREF c : pic.pixels) {
        const bool out = (c & 0xFFFFFF) == key;
        mask.pixels.push_back(out ? 0xFFFFFF : 0);
        masked.pixels.push_back(out ? 0 : c);
    }
    m_mask.SetPicture(mask);
    m_masked.SetPicture(masked);
    return TRUE;
}

void CODSprite::Draw(CDC* dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh) const {
    if (!dc || !m_pPicture || m_pPicture->IsEmpty()) return;
    const CPicture& pic = m_pPicture->GetPicture();
    const CRect dest(x, y, x + width, y + height);
    if (sx == 0 && sy == 0 && sw == pic.width && sh == pic.height) {
        dc->DrawTransparentPicture(dest, pic, m_crTransparent);
        return;
    }
    // Comparing with the difference avoids overflow in sx + sw. In a picture 16 wide, a part 8
    // wide may start at 0 to 8; a part reaching outside draws nothing.
    if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx > pic.width - sw || sy > pic.height - sh) return;
    CPicture part{sw, sh, {}};
    part.pixels.reserve(std::size_t(sw) * std::size_t(sh));
    for (int row = 0; row < sh; ++row) {
        // Rows lie one after another: with width 16, sy 2, row 1 and sx 3, the copy starts at
        // pixel 51.
        const auto from = pic.pixels.begin() + std::ptrdiff_t(sy + row) * pic.width + sx;
        part.pixels.insert(part.pixels.end(), from, from + sw);
    }
    dc->DrawTransparentPicture(dest, part, m_crTransparent);
}

void CODSprite::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The key colour is all that is stored; the picture belongs to the entry and is saved
        // there.
        ar << static_cast<DWORD>(m_crTransparent);
    } else {
        DWORD c;
        ar >> c;
        m_crTransparent = c;
    }
}

// ================================== component ==================================

namespace {

// A counted entry released when an exception leaves the reader.
struct EntryRef {
    CODImageEntry* p;
    // Runs on ordinary returns too. By then setEntry has taken its own reference, or the entry
    // turned out to be a duplicate and is deleted here.
    ~EntryRef() {
        if (p) p->Release();
    }
};

void writeEntry(CArchive& ar, const CODImageEntry* entry) {
    if (entry) {
        // Serialize is not const because it also reads; while storing it only writes the entry's
        // members.
        const_cast<CODImageEntry*>(entry)->Serialize(ar);
        return;
    }
    // No picture: an entry without id or name and with a picture-less bitmap.
    ar << static_cast<DWORD>(0) << CString();
    CDib().Serialize(ar);
}

}  // namespace

CODImageComponent::CODImageComponent() {
    RegisterProperties();
    if (IsMadeForRead()) return;  // the record brings every property
    SetProperty(CODBoolProperty(OD_PROP_TRANSPARENT_BITMAP, FALSE));
    SetProperty(CODDWordProperty(OD_PROP_TRANSPARENCY_COLOR, 0xFF00FF));
}

CODImageComponent::CODImageComponent(const CODImageComponent& src) : CODPointComponent(src) {
    // The copy shares the entry and its bitmap. The sprite is not copied; the first transparent
    // draw makes a new one.
    setEntry(src.m_pEntry);
    m_bIcon = src.m_bIcon;
}

CODImageComponent::~CODImageComponent() {
    // The sprite points into the entry's bitmap, so it goes first.
    m_pSprite.reset();
    setEntry(nullptr);
}

void CODImageComponent::CopyFrom(const CODImageComponent& src) {
    if (&src == this) return;
    CODPointComponent::CopyFrom(src);
    setEntry(src.m_pEntry);
    m_bIcon = src.m_bIcon;
}

void CODImageComponent::RegisterProperties() {
    // Component classes share one descriptor map: the image adds its entries to it once.
    static bool done = false;
    if (done) return;
    PropertyMap& map = ClassMap();
    // The flag is set only if both registrations succeed; otherwise the next component built tries
    // again.
    done = map.Register(OD_PROP_TRANSPARENT_BITMAP, "TransparentBitmap",
                        "Returns/sets a value which determines if a transparency is enabled for a component.", {},
                        VT_BOOL, OD_PROPFLAG_LIST, ODBoolEnumeration()) &&
           map.Register(OD_PROP_TRANSPARENCY_COLOR, "TransparencyColor",
                        "Returns/sets a value which determines the transparency color of the image component.", {},
                        VT_I4, OD_PROPFLAG_COLOR, nullptr);
}

// The new entry is counted before the old one is released, and the sprite is dropped while its
// bitmap still exists. Setting the same entry again returns early and keeps the sprite, which is
// why callers that change the colour reset it themselves.
void CODImageComponent::setEntry(CODImageEntry* entry) {
    if (entry == m_pEntry) return;
    if (entry) entry->AddRef();
    CODImageEntry* old = m_pEntry;
    m_pEntry = entry;
    m_pSprite.reset();
    if (old) old->Release();
}

void CODImageComponent::setEditSet() {
    CODEditProperties edit;
    edit.SetCanRotate(FALSE);
    SetProperty(edit);
}

BOOL CODImageComponent::Create(const char* fileName, BOOL transparent, COLORREF color) {
    if (!LoadImageFile(fileName, transparent, color)) return FALSE;
    if (!FinishCreate(IDS_OD_IMAGE)) return FALSE;
    setEditSet();
    return TRUE;
}

// Tries the file as a bitmap, then as an icon drawn over the key colour. If both fail, the
// component keeps its picture, flag and properties, since nothing is assigned before that point.
BOOL CODImageComponent::LoadImageFile(const char* fileName, BOOL transparent, COLORREF color) {
    if (!fileName) return FALSE;
    auto* entry = new CODImageEntry;
    EntryRef hold{entry};
    // Held before the cache sees the entry, as FindOrAdd requires.
    entry->AddRef();
    entry->SetFileName(CString(fileName));
    entry->SetResourceId(0);
    int icon = 0;
    if (!entry->GetDib().LoadImage(fileName)) {
        entry->SetFileName(CString(fileName));
        if (!entry->GetDib().LoadIconFile(fileName, color)) return FALSE;
        icon = 1;
    }
    // A bitmap replaces an icon: the flag follows the picture now held.
    m_bIcon = icon;
    setEntry(CODImageCache::Instance().FindOrAdd(entry));
    SetProperty(CODBoolProperty(OD_PROP_TRANSPARENT_BITMAP, transparent));
    SetProperty(CODDWordProperty(OD_PROP_TRANSPARENCY_COLOR, color));
    m_pSprite.reset();
    FitBoxToImage();
    return TRUE;
}

void CODImageComponent::SetTransparent(BOOL on) {
    SetProperty(CODBoolProperty(OD_PROP_TRANSPARENT_BITMAP, on));
    m_pSprite.reset();
}

BOOL CODImageComponent::GetTransparent() const {
    const CODProperty* p = FindPropertyById(OD_PROP_TRANSPARENT_BITMAP);
    int v = 0;
    if (p) p->GetValue(v);
    return v != 0;
}

void CODImageComponent::SetTransparentColor(COLORREF color) {
    // An icon's background is painted into its pixels, so it must be drawn again over the new
    // colour for those pixels to match the key. A plain bitmap needs no reload.
    if (m_bIcon && m_pEntry) m_pEntry->ReloadIcon(color);
    SetProperty(CODDWordProperty(OD_PROP_TRANSPARENCY_COLOR, color));
    m_pSprite.reset();
}

COLORREF CODImageComponent::GetTransparentColor() const {
    const CODProperty* p = FindPropertyById(OD_PROP_TRANSPARENCY_COLOR);
    DWORD v = 0xFF00FF;
    if (p) p->GetValue(v);
    return v;
}

// Resizes the box to the picture's size around the old centre: a box from 100 to 200 with a
// picture 40 wide gets left = 100 + (100 - 40) / 2 = 130. Without an earlier box it starts at 0,
// 0; without an entry its size is zero.
void CODImageComponent::FitBoxToImage() {
    const LONG w = m_pEntry ? m_pEntry->GetDib().GetWidth() : 0;
    const LONG h = m_pEntry ? m_pEntry->GetDib().GetHeight() : 0;
    LONG left = 0, top = 0;
    if (GetVertexCount() >= 4) {
        const LONG oldW = m_vertices[2].x - m_vertices[0].x;
        const LONG oldH = m_vertices[2].y - m_vertices[0].y;
        left = m_vertices[0].x + (oldW - w) / 2;
        top = m_vertices[0].y + (oldH - h) / 2;
    }
    SetVertexCount(4);
    m_vertices[0] = {left, top};
    m_vertices[1] = {left + w, top};
    m_vertices[2] = {left + w, top + h};
    m_vertices[3] = {left, top + h};
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
}

void CODImageComponent::FlushImageCache() { CODImageCache::Instance().Purge(); }

void CODImageComponent::ChangeProperties(const std::vector<const CODProperty*>& properties) {
    CODPointComponent::ChangeProperties(properties);
    // Applied after the base class, so that edit properties in the incoming list cannot turn
    // rotation back on.
    setEditSet();
}

void CODImageComponent::OnDraw(CDC* dc) {
    if (m_drawPoints.size() < 4) return;
    const bool picture = m_pEntry && !m_pEntry->GetDib().IsEmpty();
    if (IsTracking() || !picture) {
        // Without a picture only the outline shows.
        const int saved = dc->SaveDC();
        if (!picture) dc->SelectStockObject(HOLLOW_BRUSH);
        dc->Polygon(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
        dc->RestoreDC(saved);
        return;
    }
    const int x = m_drawPoints[0].x;
    const int width = m_drawPoints[2].x - x;
    int top = m_drawPoints[0].y, bottom = m_drawPoints[2].y;
    // On a flipped axis the corners trade places: 10 and 50 become top 50 and bottom 10, and the
    // height is -40.
    if (CODGlobal::IsYAxisFlipped(*dc)) std::swap(top, bottom);
    const int height = bottom - top;
    const CODDib& dib = m_pEntry->GetDib();
    if (GetTransparent()) {
        // Built at the first transparent draw and reused until the picture or the key colour
        // changes.
        if (!m_pSprite) m_pSprite = std::make_unique<CODSprite>(&dib, GetTransparentColor());
        m_pSprite->Draw(dc, x, top, width, height, 0, 0, dib.GetWidth(), dib.GetHeight());
    } else {
        dc->DrawSharedPicture(CRect(x, top, x + width, top + height), dib.SharedPicture());
    }
}

void CODImageComponent::Serialize(CArchive& ar) {
    CODImageCache& cache = CODImageCache::Instance();
    cache.Purge();
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(3);
        writeEntry(ar, m_pEntry);
        ar << static_cast<DWORD>(m_bIcon);
        CODPointComponent::Serialize(ar);
        return;
    }
    DWORD schema;
    ar >> schema;
    // A newer layout cannot be interpreted, so reading stops before any member is changed.
    if (schema > 3) AfxThrowArchiveException(CArchiveException::badSchema);
    auto* read = new CODImageEntry;
    EntryRef hold{read};
    read->AddRef();
    read->Serialize(ar);
    DWORD transparent = 0, icon = 0, color = 0xFF00FF;
    // Schema 3 stores only the icon flag here, as transparency travels with the properties. Schema
    // 2 has all three values, and older records have no icon flag, which then stays 0.
    if (schema == 3) {
        ar >> icon;
    } else if (schema == 2) {
        ar >> transparent >> icon >> color;
    } else {
        ar >> transparent >> color;
    }
    CODPointComponent::Serialize(ar);
    // Set after the base class has read its properties, so the values from the old record are the
    // ones that remain.
    if (schema < 3) {
        SetProperty(CODBoolProperty(OD_PROP_TRANSPARENT_BITMAP, transparent != 0));
        SetProperty(CODDWordProperty(OD_PROP_TRANSPARENCY_COLOR, color));
    }
    m_bIcon = static_cast<int>(icon);
    // A stored picture-less image reads back without an entry.
    setEntry(read->GetDib().IsEmpty() ? nullptr : cache.FindOrAdd(read));
    // Needed even after setEntry, which keeps the sprite when the entry is unchanged although the
    // colour may differ.
    m_pSprite.reset();
}
