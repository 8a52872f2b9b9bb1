// The fixed parts of a map: the background image, the two reference markers, and the regions.
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vld/diagram/image.h"
#include "vld/diagram/shapes.h"
#include "vld/dib.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

#include "saturate.h"

namespace fs = std::filesystem;

namespace {

void SetFlag(CODComponent* c, int id, bool on) {
    c->SetValue(id, on ? 1 : 0);
}

// The built-in background: a grey field with a grid, 640 x 480, drawn here.
CPicture BuiltInPicture() {
    CPicture p;
    p.width = 640;
    p.height = 480;
    p.pixels.resize(static_cast<std::size_t>(p.width * p.height));
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const bool grid = x % 40 == 0 || y % 40 == 0;
            const bool axis = x == p.width / 2 || y == p.height / 2;
            // The axis test comes first because the axes, x = 320 and y = 240, are also grid
            // lines. Elsewhere the grey rises slowly down the picture: row 239 gets 0x40 + 7648 /
            // 480 = 79, and row 479 gets 64 + 31 = 95.
            const int shade = axis ? 0xA0 : grid ? 0x70 : 0x40 + (y * 0x20) / p.height;
            p.pixels[static_cast<std::size_t>(y * p.width + x)] = RGB(shade, shade, shade);
        }
    }
    return p;
}

}  // namespace

// Switches off the listed kinds of editing but leaves moving and selecting alone, so callers
// decide on those two themselves.
void CKDMapModel::NameComponent(CODComponent* c, const std::string& name) {
    c->SetName(CString(name.c_str()));
    for (int id : {OD_PROP_EDIT_CANROTATE, OD_PROP_EDIT_CANSCALE, OD_PROP_EDIT_CANSTRETCH, OD_PROP_EDIT_CANEDITPROPS,
                   OD_PROP_EDIT_CANCONTAIN, OD_PROP_EDIT_CANEDITVERTICES})
        SetFlag(c, id, false);
}

// Each editor has a cache folder of its own, so two editors never share a cached picture.
const std::string& CKDMapModel::GetImageCacheFolder() {
    if (!m_cacheFolder.empty()) return m_cacheFolder;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A variable that is set but empty counts as unset. The fallback order is XDG_CACHE_HOME, then
    // .cache under HOME, then /tmp/.cache.
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home && *home ? home : "/tmp") / ".cache";
    base /= "KDMap/ImageCache";
    std::error_code ec;
    fs::create_directories(base, ec);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The process number at a fixed width, so the folder's name has one length in every run.
        char name[32];
        std::snprintf(name, sizeof name, "%010d-%d", static_cast<int>(::getpid()), attempt);
        const fs::path dir = base / name;
        // create_directory returns true only if it made the folder itself, so one left by an
        // earlier process with the same number is passed over. Process 1234 tries "0000001234-0",
        // then "0000001234-1", and so on.
        if (fs::create_directory(dir, ec)) {
            m_cacheFolder = dir.string();
            break;
        }
    }
    return m_cacheFolder;
}

void CKDMapModel::RemoveImageCacheFolder() {
    if (m_cacheFolder.empty()) return;
    std::error_code ec;
    fs::remove_all(m_cacheFolder, ec);
    m_cacheFolder.clear();
}

CODComponent* CKDMapModel::CreateReferenceMarker(int x, int y, COLORREF color, const std::string& name) {
    // The outline runs from -8 to 8 both ways around its centre and repeats its first point to
    // close.
    const POINT star[] = {{0, 8}, {2, 2}, {8, 0}, {2, -2}, {0, -8}, {-2, -2}, {-8, 0}, {-2, 2}, {0, 8}};
    auto* marker = new CODPolygonComponent;
    marker->Create(star, 9);
    // Positions the upper left corner, so half the star's size is taken off to put its centre on
    // (x, y). An origin marker for (20, 500) covers (12, 492) to (28, 508).
    marker->MoveTo(x - 8, y - 8);
    marker->SetValue(OD_PROP_LINE_COLOR, static_cast<DWORD>(color));
    marker->SetValue(OD_PROP_LINE_WIDTH, 1);
    marker->SetValue(OD_PROP_FILL_STYLE, 1);
    NameComponent(marker, name);
    return marker;
}

void CKDMapModel::ResetLayout() {
    CODModel::Reset();
    SetCanvasColor(0xFFFFFF);
    SetModifiedFlag(FALSE);
    // Sets m_width and m_height, so the range and the canvas size must be worked out after it. A
    // 640 by 480 picture with a border of 20 gives a canvas of 680 by 520.
    CreateDefaultLayout();
    m_origin = {0, 0};
    m_range = {m_width, m_height};
    SetCanvasSize(SIZE{m_width + 2 * m_border, m_height + 2 * m_border});
}

void CKDMapModel::CreateDefaultLayout() {
    // The old ids belong to components that the reset has dropped. Zero stands for none, and
    // IsReferenceMarker never accepts it.
    m_imageId = m_originId = m_rangeId = 0;
    m_defaultImage = true;
    auto* image = new CODImageComponent;
    // The order matters: the first step writes the bitmap that the second opens and the third
    // measures. If one fails, the image is not yet a child and is deleted here, and the map goes
    // on without a picture at 640 by 480.
    if (!CacheResourceImage(kBuiltInImageId) || !image->Create(m_cachedBitmap.c_str()) || !SetNewBackgroundImage(image)) {
        delete image;
        image = nullptr;
        m_width = 640;
        m_height = 480;
    }
    m_defaultImage = true;
    CODComponent* origin =
        CreateReferenceMarker(m_border, m_border + m_height, 0x0000FF, "ORG");
    CODComponent* range = CreateReferenceMarker(m_border + m_width, m_border, 0xFF0000, "REF");
    AppendChild(origin);
    if (image != nullptr) {
        NameComponent(image, "Image");
        SetFlag(image, OD_PROP_EDIT_CANMOVE, false);
        SetFlag(image, OD_PROP_EDIT_CANSELECT, false);
        AppendChild(image);
        // Child indexes keep the parts in order: the image at 0, regions at 50 - n, the range
        // marker at 99 and the origin marker at 100.
        image->SetChildIndex(0);
        m_imageId = image->GetId();
    }
    AppendChild(range);
    origin->SetChildIndex(100);
    range->SetChildIndex(99);
    m_originId = origin->GetId();
    m_rangeId = range->GetId();
}

// --- the background image ---------------------------------------------------------------

namespace {

// Only s is lowered, so the suffix must be given in lower case. No dot is demanded: "A.JPG"
// matches "jpg", while "a.jpeg" does not.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// Moves a file, copying it where a rename cannot (another file system).
bool MoveFile(const std::string& from, const std::string& to, std::error_code& ec) {
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
    // Failing to remove the source does not count as failure, as the copy is complete. ec may then
    // hold an error although the result is true, so callers go by the return value.
    fs::remove(from, ec);
    return true;
}

}  // namespace

void CKDMapModel::DeleteCachedImageFiles() {
    std::error_code ec;
    if (!m_cachedJpeg.empty()) fs::remove(m_cachedJpeg, ec);
    if (!m_cachedBitmap.empty()) fs::remove(m_cachedBitmap, ec);
    // The paths are forgotten even if a file could not be removed; a non-empty path is what tells
    // other methods that a cached picture exists.
    m_cachedJpeg.clear();
    m_cachedBitmap.clear();
}

// Stores a picture as a JPEG, which is what gets saved with the map, and as a bitmap, which is
// what gets shown. The previous pair is dropped first, so a failure does not bring it back. The
// result speaks for the bitmap only: true with an empty m_cachedJpeg is possible.
bool CKDMapModel::CacheImage(const CPicture& image, const std::string& source, bool moveSource) {
    DeleteCachedImageFiles();
    const std::string folder = GetImageCacheFolder();
    if (folder.empty()) return false;
    // A new number for every picture: the image components share pictures by file name, so
    // a name must never come back with other contents.
    const std::string stem = (fs::path(folder) / ("CachedImage_" + std::to_string(m_cacheCounter++))).string();
    const std::string jpeg = stem + ".jpg";
    // A write that fails (a full disk, a file-size limit) is told, and leaves no cut picture
    // that a later look at the cache would take for whole.
    std::string told;
    const auto failed = [&told](const std::string& file, int error) {
        std::error_code ec;
        fs::remove(file, ec);
        if (!told.empty()) told += '\n';
        told.append("Cannot write ").append(file).append(": ").append(std::strerror(error));
    };
    const auto tell = [&told] {
        if (!told.empty()) vld::ui::messageBox(told, "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    };
    bool haveJpeg = false;
    // A JPEG source is taken over byte for byte rather than encoded again, which would lose
    // quality. Other sources, and pictures that come from no file, are encoded from the pixels.
    if (!source.empty() && EndsWithNoCase(source, "jpg")) {
        // The user's own file is copied; only the editor's temporaries are moved.
        std::error_code ec;
        haveJpeg = moveSource ? MoveFile(source, jpeg, ec) : fs::copy_file(source, jpeg, fs::copy_options::overwrite_existing, ec);
        // copy_file can return false without setting an error, so EIO stands in to give the
        // message a reason.
        if (!haveJpeg) failed(jpeg, ec ? ec.value() : EIO);
    } else {
        haveJpeg = m_codec->WriteJpeg(image, jpeg);
        // A codec that writes no JPEG at all (the BMP-only one) has nothing to tell.
        if (!haveJpeg && errno != ENOSYS) failed(jpeg, errno);
    }
    if (haveJpeg) m_cachedJpeg = jpeg;
    m_cachedBitmap = stem + ".bmp";
    const bool haveBitmap = m_codec->WriteBmp(image, m_cachedBitmap);
    if (!haveBitmap) {
        // Uses the path to remove the partial file and name it in the message, so it has to run
        // before the path is cleared.
        failed(m_cachedBitmap, errno);
        m_cachedBitmap.clear();
    }
    // Up to two failed writes are shown together in one message box.
    tell();
    return haveBitmap;
}

bool CKDMapModel::CacheImageFile(const std::string& path, bool ownTemporary) {
    CPicture picture;
    // An unreadable file returns before CacheImage runs, so the previously cached pair stays in
    // place.
    if (!m_codec->ReadImage(path, picture)) return false;
    return CacheImage(picture, path, ownTemporary);
}

bool CKDMapModel::CacheResourceImage(int id) {
    if (id != kBuiltInImageId) return false;
    // Drawn once per run and shared by all models; each reset only writes it to the cache again.
    static const CPicture builtIn = BuiltInPicture();
    return CacheImage(builtIn, std::string());
}

// Loads the picture that CacheImage stored last, so a successful CacheImage must come first. Null
// means the map's present image component; the default layout passes its new one, which has no id
// in the model yet.
bool CKDMapModel::SetNewBackgroundImage(CODImageComponent* image) {
    if (image == nullptr) image = dynamic_cast<CODImageComponent*>(Component(m_imageId));
    if (image == nullptr || m_cachedBitmap.empty() || !fs::exists(m_cachedBitmap) ||
        !image->LoadImageFile(m_cachedBitmap.c_str(), FALSE, 0xFF00FF)) {
        vld::ui::messageBox("SetNewBackgroundImage() - Load failed: " + m_cachedBitmap, "KDMap", vld::ui::MB_OK);
        return false;
    }
    image->SetName("Image");
    SetFlag(image, OD_PROP_VISIBLE, true);
    image->MoveTo(m_border, m_border);
    const int width = image->GetEntry()->GetDib().GetWidth();
    const int height = image->GetEntry()->GetDib().GetHeight();
    // Compared before the new size is stored, because a smaller picture could leave a marker
    // outside it. Going from 800 by 600 to 1024 by 500 resets the references, since 500 is below
    // 600.
    const bool resetReferences = width < m_width || height < m_height;
    m_width = width;
    m_height = height;
    SetCanvasSize(SIZE{m_width + 2 * m_border, m_height + 2 * m_border});
    // Has to follow the new m_width and m_height, which give both the new range point and the
    // marker positions on the canvas.
    if (resetReferences) ResetReferences();
    SetModifiedFlag(TRUE);
    return true;
}

// --- reference markers --------------------------------------------------------------------

void CKDMapModel::SetReferenceLock(CODComponent* marker, bool lock) {
    if (marker == nullptr) return;
    // The name is where the lock state is kept; IsReferenceLocked reads it back. It replaces "ORG"
    // or "REF", so markers must be recognised by id and not by name.
    marker->SetName(lock ? "Lock" : "NoLock");
    SetFlag(marker, OD_PROP_EDIT_CANMOVE, !lock);
    SetFlag(marker, OD_PROP_EDIT_CANSELECT, !lock);
}

bool CKDMapModel::IsReferenceLocked(CODComponent* marker) const {
    return marker != nullptr && std::string(marker->GetName().str()) == "Lock";
}

// The middle of the component's outline as it shows.
static POINT CenterOf(CODComponent* c) {
    std::vector<POINT> v;
    c->GetTransformedVertices(v);
    if (v.empty()) return {0, 0};
    LONG l = v[0].x, r = v[0].x, t = v[0].y, b = v[0].y;
    for (const POINT& p : v) {
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        t = std::min(t, p.y);
        b = std::max(b, p.y);
    }
    // The sum is made in 64 bits because two large LONG coordinates could overflow before the
    // division.
    return {static_cast<LONG>((static_cast<long long>(l) + r) / 2), static_cast<LONG>((static_cast<long long>(t) + b) / 2)};
}

// Puts a marker where m_origin or m_range says. A lock of -1 leaves the lock state as it is; 0
// unlocks and other values lock.
void CKDMapModel::PlaceReferenceMarker(int id, int lock) {
    CODComponent* marker = Component(id);
    if (marker == nullptr) return;
    if (lock != -1) SetReferenceLock(marker, lock != 0);
    const POINT image = id == m_originId ? m_origin : m_range;
    const CKDPoint at = ToLogicalCoords(static_cast<float>(image.x), static_cast<float>(image.y));
    const POINT c = CenterOf(marker);
    // Moves by the distance from the present centre, so it works wherever the marker was before.
    // The difference is taken in double and limited to the int range.
    marker->Translate(kdmap::SaturateInt(static_cast<double>(at.x) - c.x), kdmap::SaturateInt(static_cast<double>(at.y) - c.y));
}

// The opposite of PlaceReferenceMarker: takes the points from where the markers now stand, so that
// a marker dragged on the canvas is saved at its new place.
void CKDMapModel::UpdateReferencePoints() {
    for (int id : {m_originId, m_rangeId}) {
        CODComponent* marker = Component(id);
        if (marker == nullptr) continue;
        const POINT c = CenterOf(marker);
        const CKDPoint image = ToImageCoords(static_cast<float>(c.x), static_cast<float>(c.y));
        POINT& p = id == m_originId ? m_origin : m_range;
        p = {kdmap::SaturateInt(image.x), kdmap::SaturateInt(image.y)};
    }
}

void CKDMapModel::ResetReferences() {
    const POINT origin{0, 0}, range{m_width, m_height};
    // The map counts as changed only if a point really moves; the markers are placed again in
    // either case.
    if (m_origin.x != origin.x || m_origin.y != origin.y || m_range.x != range.x || m_range.y != range.y)
        SetModifiedFlag(TRUE);
    m_origin = origin;
    m_range = range;
    PlaceReferenceMarker(m_originId, -1);
    PlaceReferenceMarker(m_rangeId, -1);
}

bool CKDMapModel::IsReferenceMarker(const CODComponent* c) const {
    // An id of 0 is ruled out first, as m_originId and m_rangeId are also 0 while there are no
    // markers.
    return c != nullptr && c->GetId() != 0 && (c->GetId() == m_originId || c->GetId() == m_rangeId);
}

// --- regions ------------------------------------------------------------------------------

std::string CKDMapModel::RegionName(int n, CODComponent* component) {
    const std::string name = RegionName(n);
    if (component != nullptr) component->SetName(CString(name.c_str()));
    return name;
}

bool CKDMapModel::StyleRegion(CODComponent* region, int n) {
    // Checked before anything is set, so a refused region keeps its old look and name.
    if (region == nullptr || !IsRegionNumber(n)) return false;
    region->SetValue(OD_PROP_LINE_COLOR, static_cast<DWORD>(RegionColor(n)));
    region->SetValue(OD_PROP_FILL_COLOR, static_cast<DWORD>(RegionColor(n)));
    region->SetValue(OD_PROP_LINE_WIDTH, 1);
    region->SetValue(OD_PROP_FILL_STYLE, 2);
    region->SetValue(OD_PROP_FILL_HATCH, n == 0 ? 4 : 5);
    SetFlag(region, OD_PROP_EDIT_CANROTATE, false);
    SetFlag(region, OD_PROP_EDIT_CANSCALE, false);
    SetFlag(region, OD_PROP_EDIT_CANEDITPROPS, false);
    // VOID lands on 50 and region 8 on 42, above the image at 0 and below the markers at 99 and
    // 100. The region has to be a child of the model by now.
    region->SetChildIndex(50 - n);
    RegionName(n, region);
    return true;
}

// Points are in canvas coordinates, border included, with y downward. Returns null for an empty
// list or a bad region number, before anything is allocated.
CODComponent* CKDMapModel::AddImportedPolygon(int n, const std::vector<POINT>& points) {
    if (points.empty()) {
        vld::ui::messageBox("AddImportedPolygon() - DEBUG - No points in array.", "KDMap", vld::ui::MB_OK);
        return nullptr;
    }
    if (!IsRegionNumber(n)) return nullptr;
    auto* polygon = new CODPolygonComponent;
    polygon->Create(points);
    AppendChild(polygon);  // appending numbers the child; the style gives the region's index
    StyleRegion(polygon, n);
    return polygon;
}

CODComponent* CKDMapModel::AddBoxRegion(int n, int x, int y, int w, int h) {
    return AddImportedPolygon(n, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

void CKDMapModel::ApplyRegionVisibility() {
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        // Regions are found by name alone, so a renamed region would no longer follow the setting.
        if (c == nullptr || ParseRegionName(c->GetName().str()) == 0) continue;
        c->SetValue(OD_PROP_LINE_WIDTH, 1);
        SetFlag(c, OD_PROP_VISIBLE, m_showRegions);
        // A hidden region must not be selectable either, or a click could pick something the user
        // cannot see.
        SetFlag(c, OD_PROP_EDIT_CANSELECT, m_showRegions);
    }
}

int CKDMapModel::TargetIndexOfComponent(const CODComponent* c) {
    if (c == nullptr) return -1;
    return TargetIndexFromName(c->GetName().str());
}
