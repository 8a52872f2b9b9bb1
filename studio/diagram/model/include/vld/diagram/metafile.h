#pragma once
// Metafile components: an enhanced metafile shown in a box and stored with its bytes inside
// the record. The picture is played into the box's axis-aligned bounds.
#include <memory>

#include "vld/diagram/odruler.h"
#include "vld/diagram/pointcomp.h"
#include "vld/emf.h"

class CODMetafileComponent : public CODPointComponent {
    DECLARE_SERIAL(CODMetafileComponent)
public:
    CODMetafileComponent() = default;
    CODMetafileComponent(const CODMetafileComponent& src);
    CODMetafileComponent& operator=(const CODMetafileComponent&) = delete;
    CODComponent* Clone() const override { return new CODMetafileComponent(*this); }

    BOOL Create(POINT p, POINT q);
    // Only with exactly four vertices: (p.x, p.y), (q.x, p.y), (q.x, q.y), (p.x, q.y).
    BOOL SetFrameRect(POINT p, POINT q);
    // Takes the metafile when there is one and the component holds none; otherwise FALSE
    // and the caller keeps it.
    BOOL AttachMetafile(std::unique_ptr<CEnhMetafile>& metafile);
    // The held metafile is dropped first; TRUE when the file is a metafile.
    BOOL LoadMetafile(const char* fileName);
    const CEnhMetafile* GetMetafile() const { return m_pMetafile.get(); }
    // The metafile's frame in the ruler's logical units, truncated.
    BOOL GetFrameLogical(const IODRuler* ruler, RECT& out) const;

    void OnDraw(CDC* dc) override;
    int MoveVertexBy(int index, int dx, int dy) override { return moveBoxCorner(index, dx, dy); }
    // The point record first, then schema 1, the metafile's size and its bytes (0: none).
    void Serialize(CArchive& ar) override;

private:
    std::unique_ptr<CEnhMetafile> m_pMetafile;
};
