// The viewport's pictures: the model or some of its components recorded as an enhanced
// metafile, and the model drawn into a bitmap.
#include <string>
#include <string_view>

#include "vld/replacingfile.h"

#include "vld/diagram/mvc/odviewport.h"
#include "vld/dib.h"
#include "vld/metafile_dc.h"

namespace {

// Puts the viewport's placement back however a picture ends: the outer area, as the setters
// take it (the inner bounds would lose the scroll bars' margins at each picture).
class KeepPlacement {
public:
    explicit KeepPlacement(CODViewport& v) : m_v(v), m_bounds(v.GetOuterBounds()), m_origin(v.GetLogicalOrigin()) {}
    ~KeepPlacement() {
        m_v.SetOrigin(m_bounds.left, m_bounds.top);
        m_v.SetSize(m_bounds.Width(), m_bounds.Height());
        m_v.SetLogicalOrigin(m_origin.x, m_origin.y);
    }
    KeepPlacement(const KeepPlacement&) = delete;
    KeepPlacement& operator=(const KeepPlacement&) = delete;

private:
    CODViewport& m_v;
    CRect m_bounds;
    CPoint m_origin;
};

void addOnce(CODComponentSet& set, CODComponent* c) {
    if (c && set.Find(c) < 0) set.Add(c);
}

}  // namespace

namespace {
IODRasterFactory* g_defaultRaster = nullptr;
}  // namespace

void CODViewport::SetDefaultRasterFactory(IODRasterFactory* factory) { g_defaultRaster = factory; }

IODRasterFactory* CODViewport::GetRasterFactory() const {
    HWND host = m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr;
    if (auto* own = dynamic_cast<IODRasterFactory*>(host)) return own;
    return g_defaultRaster;
}

std::unique_ptr<CEnhMetafile> CODViewport::RecordMetafile(std::string_view description) {
    CODModel* m = GetODModel();
    if (!m) return nullptr;
    KeepPlacement keep(*this);
    SetOrigin(0, 0);
    SizeToModel();
    CRect frame;
    auto mdc = std::make_unique<CMetaFileDC>();
    {
        // The frame: the model's rectangle on the window's device, in hundredths of a
        // millimetre at the window's resolution.
        MvcViewport::DC window(this, TRUE);
        const CPoint o = m->GetCanvasOrigin();
        const CSize s = m->GetCanvasSize();
        POINT corners[2] = {{o.x, o.y}, {o.x + s.cx, o.y + s.cy}};
        window->LPtoDP(corners, 2);
        CRect device(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
        device.NormalizeRect();
        const long long dpiX = std::max(1, window->GetDeviceCaps(LOGPIXELSX));
        const long long dpiY = std::max(1, window->GetDeviceCaps(LOGPIXELSY));
        frame = CRect(static_cast<LONG>(device.left * 2540LL / dpiX), static_cast<LONG>(device.top * 2540LL / dpiY),
                      static_cast<LONG>(device.right * 2540LL / dpiX), static_cast<LONG>(device.bottom * 2540LL / dpiY));
        if (!mdc->CreateEnhanced(window.get(), &frame, description)) return nullptr;
    }
    PrepareDC(mdc.get(), TRUE);
    DrawAllToDC(mdc.get());
    return mdc->CloseEnhanced();
}

BOOL CODViewport::WriteMetafile(const char* path, std::string_view description, std::string* why) {
    if (!path) return 0;
    std::unique_ptr<CEnhMetafile> emf;
    try {
        emf = RecordMetafile(description);
    } catch (const CException&) {
        if (why) *why = "The picture could not be made.";
        return 0;  // no context to measure with
    }
    if (!emf) {
        if (why) *why = "The picture could not be made.";
        return 0;
    }
    const std::vector<BYTE>& bytes = emf->Bytes();
    return vld::ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why)
               ? 1
               : 0;
}

std::unique_ptr<CMetaFileDC> CODViewport::CreateMetafileOfComponents(const CODComponentSet& components) {
    CODComponentSet gathered;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        CODComponent* c = components[i];
        if (!c) continue;
        addOnce(gathered, c);
        CODComponentSet along;
        c->CollectDependents(along);
        for (INT_PTR k = 0; k < along.GetSize(); ++k) addOnce(gathered, along[k]);
    }
    if (gathered.IsEmpty()) return nullptr;
    auto mdc = std::make_unique<CMetaFileDC>();
    try {
        MvcViewport::DC window(this, TRUE);
        // The frame follows what is drawn.
        if (!mdc->CreateEnhanced(window.get(), nullptr, "")) return nullptr;
    } catch (const CException&) {
        return nullptr;
    }
    // The picture shows the components at their own size, whatever the window's zoom.
    const float zoomX = m_zoomX, zoomY = m_zoomY;
    m_zoomX = m_zoomY = 1.0f;
    PrepareDC(mdc.get(), TRUE);
    m_zoomX = zoomX;
    m_zoomY = zoomY;
    DrawComponents(mdc.get(), &gathered);
    return mdc;
}

BOOL CODViewport::RenderToDib(CDib& dib, CDC*) {
    CODModel* m = GetODModel();
    IODRasterFactory* factory = GetRasterFactory();
    if (!m || !factory) return FALSE;
    CSize size = m->GetCanvasSize();
    LPtoDP(size);
    size.cx = std::abs(size.cx);
    size.cy = std::abs(size.cy);
    if (size.cx <= 0 || size.cy <= 0 || static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy) > CDib::kMaxPixels)
        return FALSE;
    std::unique_ptr<IODRasterSurface> raster = factory->CreateRaster(size.cx, size.cy);
    if (!raster || !raster->GetDC()) return FALSE;
    {
        KeepPlacement keep(*this);
        // The model's corner at the bitmap's corner: its top-left, or its bottom-left when y
        // runs upwards.
        const CPoint o = m->GetCanvasOrigin();
        SetOrigin(0, 0);
        SetSize(size.cx, size.cy);
        SetLogicalOrigin(o.x, GetYDirection() == -1 ? o.y + m->GetCanvasSize().cy : o.y);
        CDC* dc = raster->GetDC();
        PrepareDC(dc, TRUE);
        const CRect model(o, m->GetCanvasSize());
        DrawBackground(dc, model);
        DrawComponents(dc, nullptr);
    }
    const CPicture picture = raster->GetPicture();
    if (picture.width <= 0 || picture.height <= 0) return FALSE;
    dib.SetPicture(picture);
    return TRUE;
}
