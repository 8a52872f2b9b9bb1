// Map files: what the model hands the parser to write, and what it takes back from a read.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "vld/codepage.h"
#include "vld/diagram/coordrange.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/transform.h"
#include "saturate.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

namespace fs = std::filesystem;

namespace {

using kdmap::SaturateFloat;
using kdmap::SaturateInt;

// Takes ownership of the string and frees it, so b must not be used afterwards. Null is fine:
// SysStringLen gives 0 for it and SysFreeString ignores it, and the result is empty.
std::string Take(BSTR b) {
    std::string s = vld::text::Utf16ToCp1252(std::u16string_view(b, SysStringLen(b)));
    SysFreeString(b);
    return s;
}

// The parser's keys by region number. They differ from the component names: region 3 is "3" here
// but "REGION-3" on the canvas.
const char* const kRegionKeys[KDMAP_REGION_COUNT] = {"VOID", "1", "2", "3", "4", "5", "6", "7", "8"};

}  // namespace

// Gives 0 both for a missing key and for a stored 0; where the difference matters, use the
// overload that returns a bool.
double CKDMapModel::ReadNumber(const char* key, const char* subkey) const {
    double v = 0;
    ReadNumber(key, subkey, v);
    return v;
}

bool CKDMapModel::ReadNumber(const char* key, const char* subkey, double& value) const {
    value = 0;
    // The parser answers S_FALSE (and 0) for a key the map does not hold.
    return CallParser([&](IKDTParser* p) { return p->GetNumber(key, subkey, &value); }) == S_OK;
}

std::string CKDMapModel::ReadParserText(const char* key) const {
    BSTR b = nullptr;
    // A null key asks for the track text instead of a named value.
    CallParser([&](IKDTParser* p) { return key ? p->GetTextValue(key, &b) : p->GetTrackText(&b); });
    return Take(b);
}

// Loads the file into the parser, checks its sizes and points, and only then resets the model and
// fills it. KD_OPEN_REFUSED leaves the map as it was, KD_OPEN_READ means it was replaced, and
// KD_OPEN_BROKEN means a parser error broke off the work, possibly with the map half filled.
int CKDMapModel::OnOpenMapFile(const std::string& path) {
    auto refuse = [&](const std::string& message) {
        vld::ui::messageBox(message, "KDMap", vld::ui::MB_OK);
        return KD_OPEN_REFUSED;
    };
    const std::string openError = "OnOpenMapFile() Error opening input file: " + path;
    const std::string folder = GetImageCacheFolder();
    const std::string temp = (fs::path(folder) / "TempBackgroundImage.jpg").string();
    std::error_code ec;
    // A picture left from an earlier open would otherwise be taken for this map's, since its mere
    // existence is tested further down.
    fs::remove(temp, ec);

    // The parser takes the file first: a refused file leaves the map as it is.
    CallParser([&](IKDTParser* p) { return p->SetImagePath(temp.c_str()); });
    const HRESULT loaded = CallParser([&](IKDTParser* p) { return p->Load(path.c_str()); });
    BSTR b = nullptr;
    CallParser([&](IKDTParser* p) { return p->GetMessage(&b); });
    const std::string message = Take(b);
    // Any message refuses the file, even if Load itself returned S_OK.
    if (!message.empty()) return refuse(message);
    if (loaded != S_OK) return refuse(openError);
    const double canvasX = ReadNumber("CANVAS", "x"), canvasY = ReadNumber("CANVAS", "y");
    const double border = ReadNumber("BORDER", "*");
    // Written as a negated "in range" test so that NaN, which fails every comparison, is refused
    // too. A missing canvas size reads as 0 and is refused as well, while a missing border is a
    // valid 0.
    if (!(canvasX >= 1 && canvasX <= 16384 && canvasY >= 1 && canvasY <= 16384 && border >= 0 && border <= 1000)) {
        fs::remove(temp, ec);
        return refuse(openError);
    }

    try {
        // Points are taken before the map is touched: one the coordinate range cannot hold (a
        // damaged or crafted file) refuses the file, as a canvas out of bounds does.
        const auto logical = [&](double x, double y) {
            const double b = std::trunc(border);
            return std::pair{std::trunc(x) + b, std::trunc(canvasY) + b - std::trunc(y)};
        };
        const auto inRange = [](std::pair<double, double> p) {
            return vld::diagram::InCoordinateRange(p.first) && vld::diagram::InCoordinateRange(p.second);
        };
        bool fits = true;
        for (const char* key : {"ORIGIN", "RANGE"})
            fits = fits && inRange(logical(ReadNumber(key, "x"), ReadNumber(key, "y")));
        std::vector<std::pair<int, std::vector<POINT>>> regions;
        for (int n = 0; n < KDMAP_REGION_COUNT && fits; ++n) {
            int polygons = 0;
            CallParser([&](IKDTParser* p) { return p->GetPolygonCount(kRegionKeys[n], &polygons); });
            for (int poly = 0; poly < polygons && fits; ++poly) {
                int count = 0;
                CallParser(
                    [&](IKDTParser* p) { return p->GetPolygonPointCount(kRegionKeys[n], poly, &count); });
                std::vector<POINT> points;
                for (int i = 0; i < count && fits; ++i) {
                    double x = 0, y = 0;
                    CallParser(
                        [&](IKDTParser* p) { return p->GetRegionPoint(kRegionKeys[n], i, poly, &x, &y); });
                    const auto l = logical(x, y);
                    fits = inRange(l);
                    // The cast comes after the range test because converting a double that LONG
                    // cannot hold is undefined.
                    if (fits) points.push_back({static_cast<LONG>(l.first), static_cast<LONG>(l.second)});
                }
                // Polygons without points are dropped here; AddImportedPolygon would answer each
                // with a message box.
                if (!points.empty()) regions.emplace_back(n, std::move(points));
            }
        }
        if (!fits) {
            fs::remove(temp, ec);
            return refuse(openError);
        }

        // From here on the old map is gone. The parser is not reset, as the calls below still read
        // from it.
        ResetModel(false);
        m_version = SaturateInt(ReadNumber("VERSION", "*"));
        m_width = SaturateInt(canvasX);
        m_height = SaturateInt(canvasY);
        m_border = SaturateInt(border);
        m_origin = {SaturateInt(ReadNumber("ORIGIN", "x")), SaturateInt(ReadNumber("ORIGIN", "y"))};
        m_range = {SaturateInt(ReadNumber("RANGE", "x")), SaturateInt(ReadNumber("RANGE", "y"))};
        m_rangeScale = {SaturateFloat(ReadNumber("RANGE_SCALE", "x")), SaturateFloat(ReadNumber("RANGE_SCALE", "y"))};
        const bool locked = ReadNumber("REF_LOCK", "*") != 0;
        const std::string units = ReadParserText("RANGE_UNITS");
        m_customUnits = "feet";
        // A unit outside the standard list goes to m_customUnits with m_rangeUnits set to "other":
        // "yards" is kept that way, and WriteMapFile puts "yards" back in the file.
        if (IsStandardRangeUnit(units)) {
            m_rangeUnits = units;
        } else {
            m_customUnits = units;
            m_rangeUnits = "other";
        }
        // A map that never held camera values gains none: the four are valid only together,
        // and an absent one keeps its default.
        int camera = 0;
        for (auto [key, value] : {std::pair{"GAIN", &m_gain}, std::pair{"WHITER", &m_whiteRed},
                                  std::pair{"WHITEB", &m_whiteBlue}, std::pair{"EXPOSURE", &m_exposure}}) {
            double v = 0;
            if (ReadNumber(key, "*", v)) {
                *value = SaturateInt(v);
                ++camera;
            }
        }
        // With only three of the four present, those three are taken over but the set stays
        // invalid, and WriteMapFile then writes none of them.
        m_cameraSettingsValid = camera == 4;
        m_trackSpec = ReadParserText(nullptr);

        // The canvas as the map says.
        if (CODComponent* image = Component(m_imageId)) image->MoveTo(m_border, m_border);
        SetCanvasSize(SIZE{m_width + 2 * m_border, m_height + 2 * m_border});
        // Placing converts through m_height and m_border, so both must already hold the file's
        // values.
        PlaceReferenceMarker(m_originId, locked ? 1 : 0);
        PlaceReferenceMarker(m_rangeId, locked ? 1 : 0);
        for (const auto& [n, points] : regions) AddImportedPolygon(n, points);
        m_defaultImage = true;
        if (fs::exists(temp)) {
            if (CacheImageFile(temp, true)) {
                // This can change the canvas again: the picture's own size replaces the one from
                // the file, and a smaller picture also resets the reference points.
                SetNewBackgroundImage();
                // Only the JPEG is written to a map file, so without one the picture counts as the
                // default and the map is saved with no picture.
                m_defaultImage = m_cachedJpeg.empty();
            } else {
                // A picture this editor cannot read still travels on with the map, unshown.
                DeleteCachedImageFiles();
                const std::string kept = (fs::path(folder) / ("CachedImage_" + std::to_string(m_cacheCounter++) + ".jpg")).string();
                fs::rename(temp, kept, ec);
                if (!ec) {
                    m_cachedJpeg = kept;
                    m_defaultImage = false;
                }
            }
        }
        // Clears up what is left if the picture was not moved away; a file that is already gone is
        // no error.
        fs::remove(temp, ec);
        // Hunts left out make the map differ from its file: it stays marked changed.
        SetModifiedFlag(LoadTargets() > 0);
    } catch (const CComError&) {
        return KD_OPEN_BROKEN;
    }
    return KD_OPEN_READ;
}

// The changed mark is cleared only after a successful write. WriteMapFile leaves it alone, so a
// failed save keeps the map marked as changed.
bool CKDMapModel::OnSaveMapFile(const std::string& path, std::string* why) {
    if (!WriteMapFile(path, why)) return false;
    SetModifiedFlag(FALSE);
    return true;
}

bool CKDMapModel::WriteMapFile(const std::string& path, std::string* why) {
    if (!m_parser || GetChildCount() == 0) {
        if (why) *why = m_parser ? "the map is empty" : "the map-file parser is not loaded";
        return false;
    }
    // Empties the parser so that values from a loaded file or an earlier save do not get into this
    // one.
    CallParser([](IKDTParser* p) { return p->Clear(); });
    CreateHuntChain();
    auto number = [this](const char* key, const char* subkey, double v) {
        CallParser([&](IKDTParser* p) { return p->SetNumber(key, subkey, v); });
    };
    // Must come before ORIGIN and RANGE are written, or a marker dragged since the last update
    // would be saved at its old place.
    UpdateReferencePoints();
    number("VERSION", "*", m_version);
    number("CANVAS", "x", m_width);
    number("CANVAS", "y", m_height);
    number("BORDER", "*", m_border);
    number("ORIGIN", "x", m_origin.x);
    number("ORIGIN", "y", m_origin.y);
    number("RANGE", "x", m_range.x);
    number("RANGE", "y", m_range.y);
    number("RANGE_SCALE", "x", m_rangeScale.x);
    number("RANGE_SCALE", "y", m_rangeScale.y);
    // Both markers are locked together on opening, so the origin marker speaks for the pair.
    number("REF_LOCK", "*", IsReferenceLocked(Component(m_originId)) ? 1.0 : 0.0);
    const std::string units = m_rangeUnits == "other" ? m_customUnits : m_rangeUnits;
    CallParser([&](IKDTParser* p) { return p->SetTextValue("RANGE_UNITS", units.c_str()); });
    if (m_cameraSettingsValid) {
        number("GAIN", "*", m_gain);
        number("WHITER", "*", m_whiteRed);
        number("WHITEB", "*", m_whiteBlue);
        number("EXPOSURE", "*", m_exposure);
    }
    number("KW_TRIGGERED", "*", 1.0);
    number("TRACK_LEDS", "*", 1.0);

    // Counts the polygons written per region, since several components may share a name: two
    // called REGION-3 become polygons 0 and 1 of key "3".
    int next[KDMAP_REGION_COUNT] = {};
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        int n = -1;
        // The range test keeps a name such as "REGION-12" from indexing past next and kRegionKeys.
        if (c == nullptr || ParseRegionName(c->GetName().str(), &n) == 0 || !IsRegionNumber(n)) continue;
        auto* shape = dynamic_cast<CODPointComponent*>(c);
        if (shape == nullptr) continue;
        std::vector<POINT> points;
        shape->GetVertexArray(points);
        // A drag not yet folded into the points is written where it left the region.
        float dx = 0, dy = 0;
        CODTransform transform;
        c->GetTransform(transform);
        float m11, m12, m21, m22;
        transform.GetRow(0, m11, m12);
        transform.GetRow(1, m21, m22);
        // The offset is used only if the transform is a pure move; with rotation or scaling, dx
        // and dy stay 0.
        if (m11 == 1.0f && m12 == 0.0f && m21 == 0.0f && m22 == 1.0f) transform.GetRow(2, dx, dy);
        const int poly = next[n]++;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const CKDPoint image = ToImageCoords(static_cast<float>(points[k].x), static_cast<float>(points[k].y));
            CallParser([&](IKDTParser* p) {
                // dy is subtracted because canvas y runs down and image y runs up. With a border
                // of 20 and a height of 480, point (120, 470) is image (100, 30); dragged by (10,
                // 5) it is written as (110, 25).
                return p->AddRegionPoint(kRegionKeys[n], static_cast<int>(k), poly, image.x + dx, image.y - dy);
            });
        }
    }
    // An empty path stands for the default background, which is not stored with the map.
    const std::string image = m_defaultImage ? std::string() : m_cachedJpeg;
    CallParser([&](IKDTParser* p) { return p->SetImagePath(image.c_str()); });
    if (CallParser([&](IKDTParser* p) { return p->Save(path.c_str()); }) != S_OK) {
        // The parser's message names what failed and the system's reason.
        BSTR b = nullptr;
        CallParser([&](IKDTParser* p) { return p->GetMessage(&b); });
        std::string reason = Take(b);
        // Without a place for the reason, the user is told here in a box; with one, the text goes
        // to the caller and no box appears.
        if (why == nullptr) {
            // The output file's failure has its own heading; the map's picture or track that
            // could not be read must not be told as one.
            const bool output = reason.empty() || reason.starts_with("Cannot write the map file ");
            vld::ui::messageBox((output ? "OnSaveMapFile() Error opening output file: " + path
                                        : "The map " + path + " was not saved.") +
                                    (reason.empty() ? "" : "\n" + reason),
                                "KDMap", vld::ui::MB_OK);
        } else {
            *why = reason.empty() ? "the map was not written" : std::move(reason);
        }
        return false;
    }
    return true;
}
