#pragma once
// Image components: a picture (a bitmap file, or an icon rendered onto a background colour)
// shown in a box. The picture lives in a counted entry that image components share through
// the process-wide image cache, so a file placed many times is held once; each component's
// record still carries the whole picture. A picture can be drawn with one colour left out.
#include <memory>
#include <vector>

#include "vld/diagram/oddib.h"
#include "vld/diagram/pointcomp.h"

class CODImageEntry : public CObject, public IRefCount {
    DECLARE_SERIAL(CODImageEntry)
public:
    CODImageEntry() = default;
    CODImageEntry(const CODImageEntry&) = delete;
    CODImageEntry& operator=(const CODImageEntry&) = delete;

    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefCount); }
    ULONG Release() override;
    LONG GetRefCount() const { return m_nRefCount; }

    CODDib& GetDib() { return m_dib; }
    const CODDib& GetDib() const { return m_dib; }
    UINT GetResourceId() const { return m_nResourceId; }
    void SetResourceId(UINT id) { m_nResourceId = id; }
    const CString& GetFileName() const { return m_strFileName; }
    void SetFileName(const CString& name) { m_strFileName = name; }
    // Renders the icon again onto another colour: from the resource when there is an id,
    // else from the file; FALSE without either.
    BOOL ReloadIcon(COLORREF background);

    // The nested record: resource id, file name, the bitmap as a BMP file image.
    void Serialize(CArchive& ar) override;

private:
    ~CODImageEntry() override = default;
    CODDib m_dib;
    UINT m_nResourceId = 0;
    CString m_strFileName;
    LONG m_nRefCount = 0;
};

// The shared entries. Not locked: images are used on the user-interface thread only.
class CODImageCache {
public:
    CODImageCache() = default;
    CODImageCache(const CODImageCache&) = delete;
    CODImageCache& operator=(const CODImageCache&) = delete;
    ~CODImageCache() { RemoveAll(); }

    static CODImageCache& Instance();

    // The cached entry with the same non-zero resource id or the same non-empty file name
    // (case-sensitive), else the new entry, which the cache then holds. No reference is
    // added to the answer for the caller.
    CODImageEntry* FindOrAdd(CODImageEntry* entry);
    // Drops every entry nothing but the cache holds.
    void Purge();
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<CODImageEntry*> m_entries;
};

// The two masks of transparent drawing: the mask is white where the picture has the
// transparent colour and black elsewhere, the masked picture is the picture with those
// pixels black. Drawing leaves the transparent colour out, as the mask pair does on an
// opaque background.
class CODSprite : public CObject {
    DECLARE_SERIAL(CODSprite)
public:
    CODSprite() = default;
    CODSprite(const CODDib* picture, COLORREF transparent);

    BOOL BuildMasks();
    const CDib& GetMask() const { return m_mask; }
    const CDib& GetMaskedPicture() const { return m_masked; }
    COLORREF GetTransparentColor() const { return m_crTransparent; }
    void Draw(CDC* dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh) const;
    void Serialize(CArchive& ar) override;

private:
    const CODDib* m_pPicture = nullptr;
    COLORREF m_crTransparent = 0xFF00FF;
    CDib m_mask;
    CDib m_masked;
};

class CODImageComponent : public CODPointComponent {
    DECLARE_SERIAL(CODImageComponent)
public:
    CODImageComponent();
    CODImageComponent(const CODImageComponent& src);
    CODImageComponent& operator=(const CODImageComponent&) = delete;
    ~CODImageComponent() override;
    CODComponent* Clone() const override { return new CODImageComponent(*this); }
    void CopyFrom(const CODImageComponent& src);

    BOOL Create(const char* fileName, BOOL transparent = FALSE, COLORREF color = 0xFF00FF);
    BOOL LoadImageFile(const char* fileName, BOOL transparent, COLORREF color);
    void SetTransparent(BOOL on);
    BOOL GetTransparent() const;
    void SetTransparentColor(COLORREF color);
    COLORREF GetTransparentColor() const;
    void FitBoxToImage();
    static void FlushImageCache();

    // Null until a picture is loaded.
    CODImageEntry* GetEntry() const { return m_pEntry; }
    const CODSprite* GetSprite() const { return m_pSprite.get(); }
    BOOL IsIcon() const { return m_bIcon; }

    void ChangeProperties(const std::vector<const CODProperty*>& properties) override;
    void OnDraw(CDC* dc) override;
    int MoveVertexBy(int index, int dx, int dy) override { return moveBoxCorner(index, dx, dy); }
    void Serialize(CArchive& ar) override;

    static void RegisterProperties();

private:
    void setEntry(CODImageEntry* entry);
    void setEditSet();

    CODImageEntry* m_pEntry = nullptr;
    std::unique_ptr<CODSprite> m_pSprite;
    int m_bIcon = 0;
};
