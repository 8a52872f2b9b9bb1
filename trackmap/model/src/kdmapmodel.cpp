/*
 * Holds the state of a track map and the rules for its coordinates, region names, colours and
 * numbered target slots. The constructor loads the map-file parser from a shared library and then
 * resets the model; ResetModel is the common path back to a blank map. Image coordinates start at
 * the lower left of the picture with y upward, while canvas coordinates start at the upper left,
 * run downward and include the border. Targets are addressed by slot number, and their component
 * names carry that number, so a component on the canvas can be traced back to its target.
 */
#include "vld/trackmap/kdmapmodel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "DelayLoad.h"
#include "VLDHunts.h"
#include "vld/msgbox.h"

namespace {

// The index is the region number, 0 being VOID. A COLORREF keeps red in its low byte and blue in
// its high one, so 0x2020FF for region 1 is red and 0xFF2020 for region 3 is blue.
constexpr COLORREF kRegionColors[KDMAP_REGION_COUNT] = {0x202020, 0x2020FF, 0x20FF20, 0xFF2020, 0x20FFFF,
                                                         0xFF20FF, 0xFFFF20, 0xFF2080, 0x808020};
constexpr COLORREF kTargetColors[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0x8080FF, 0x000000, 0xFFFFFF, 0x000000, 0x000000};

// The parts of a target's component names, the dot's being empty.
constexpr const char* kTargetParts[] = {"Text", "FixedSearch", "PriLine", "SecLine", "RelativeSearchRegion", ""};

// An empty prefix matches any string; TargetIndexFromName relies on this for the empty last entry
// of kTargetParts.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return a.size() == std::char_traits<char>::length(b) && StartsWithNoCase(a, b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and reset

CKDMapModel::CKDMapModel(IImageCodec* codec) : m_codec(codec != nullptr ? codec : &m_bmpCodec) {
    SetOrigin(20, 20);
    // Comes before Reset(), which also resets the parser if there is one. Without a parser the
    // model still gets its default layout, but WriteMapFile refuses to save.
    CreateParser();
    Reset();
}

CKDMapModel::~CKDMapModel() {
    ClearAllTargets();
    // The image component goes before the files it was read from.
    CODModel::Reset();
    RemoveImageCacheFolder();
}

void CKDMapModel::Reset() {
    ResetModel(true);
}

void CKDMapModel::ResetModel(bool resetParser) {
    m_version = 2;
    // With both sizes at zero the default picture cannot count as smaller than the old one, so
    // SetNewBackgroundImage does not try to move reference markers that have yet to be created.
    m_width = 0;
    m_height = 0;
    m_border = 20;
    m_origin = {0, 0};
    m_range = {m_width, m_height};
    m_rangeScale = {640.0f, 480.0f};
    m_rangeUnits = "pixels";
    m_customUnits = "feet";
    m_trackSpec.clear();
    m_cameraSettingsValid = false;
    m_gain = 0;
    m_exposure = 8;
    m_whiteRed = 80;
    m_whiteBlue = 80;
    m_showRegions = true;
    m_defaultImage = true;
    m_statusText.clear();
    m_lastCreatedTarget = 0;
    // Targets go while their components are still in the model, before ResetLayout() resets the
    // component tree.
    ClearAllTargets();
    ResetLayout();
    // Loading the default background marks the map as changed, so the flag is cleared after the
    // layout is built.
    SetModifiedFlag(FALSE);
    // OnOpenMapFile passes false because the parser already holds the newly loaded file, whose
    // values are still to be read after this reset.
    if (resetParser && m_parser) CallParser([](IKDTParser* p) { return p->Reset(); });
}

bool CKDMapModel::CreateParser() {
    // Static, so the user is told once per run however many models fail to load the parser.
    static bool s_told = false;
    auto fail = [] {
        if (!s_told) {
            s_told = true;
            vld::ui::messageBox("Failed to load KDTParser.dll.  Please reinstall the application.", "KDMap",
                                vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        }
        return false;
    };
    m_parser = nullptr;
    // The program's library folder, as the lazily bound libraries use it.
    std::filesystem::path folder = vld::dynlib::searchFolder();
    if (folder.empty()) {
        EnsureBasePath();
        folder = vld::delayload::LibraryFolder();
    }
    // The parser's code lives in this library, so m_parserLibrary has to stay open for as long as
    // m_parser is held.
    if (!m_parserLibrary.open("KDTParser", folder)) return fail();
    auto create = m_parserLibrary.function<HRESULT (*)(IKDTParser**)>("CreateKDTParser");
    IKDTParser* parser = nullptr;
    if (create == nullptr || create(&parser) != S_OK || parser == nullptr) return fail();
    // Attach takes over the reference that the factory handed out, without adding another.
    m_parser.Attach(parser);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Coordinates

CKDPoint CKDMapModel::ToImageCoords(float x, float y) const {
    // With a border of 20 and a height of 480, canvas point (20, 500) becomes image point (0, 0),
    // and canvas (660, 20) becomes (640, 480).
    return {x - static_cast<float>(m_border), static_cast<float>(m_height + m_border) - y};
}

CKDPoint CKDMapModel::ToLogicalCoords(float x, float y) const {
    // The exact inverse of ToImageCoords: y is mirrored by the same formula, and the border is
    // added to x instead of taken away.
    return {x + static_cast<float>(m_border), static_cast<float>(m_height + m_border) - y};
}

POINT CKDMapModel::ClampToCanvas(POINT p) const {
    // The limits are in image coordinates and let a point lie on the border: for a 640 wide
    // picture with a border of 20, x may run from -20 to 660.
    p.x = std::clamp<LONG>(p.x, -m_border, m_width + m_border);
    p.y = std::clamp<LONG>(p.y, -m_border, m_height + m_border);
    return p;
}

bool CKDMapModel::IsStandardRangeUnit(const std::string& units) {
    for (const char* u : {"pixels", "mm", "cm", "inches"})
        if (EqualsNoCase(units, u)) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Regions

int CKDMapModel::ParseRegionName(const std::string& name, int* number) {
    if (EqualsNoCase(name, "VOID")) {
        if (number) *number = 0;
        return 1;
    }
    if (StartsWithNoCase(name, "REGION-")) {
        if (number) *number = std::atoi(name.c_str() + 7);
        return 2;
    }
    return 0;
}

std::string CKDMapModel::RegionName(int n) {
    return n == 0 ? "VOID" : "REGION-" + std::to_string(n);
}

COLORREF CKDMapModel::RegionColor(int n) {
    return IsRegionNumber(n) ? kRegionColors[n] : 0;
}

COLORREF CKDMapModel::TargetColor(int colorIndex) {
    // An index outside the table gives 0, which is black and also the value of some entries, so
    // the result does not tell a bad index apart.
    return colorIndex >= 0 && colorIndex < 8 ? kTargetColors[colorIndex] : 0;
}

// Returns whether the setting changed, unlike ToggleRegionsVisible, which returns the new setting.
// Both only store the flag; ApplyRegionVisibility carries it to the components.
bool CKDMapModel::SetRegionsVisible(bool on) {
    if (m_showRegions == on) return false;
    m_showRegions = on;
    return true;
}

bool CKDMapModel::ToggleRegionsVisible() {
    m_showRegions = !m_showRegions;
    return m_showRegions;
}

// ---------------------------------------------------------------------------------------------
// Targets

int CKDMapModel::FindFreeTargetSlot() const {
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i)
        if (!IsUsed(i)) return i;
    return -1;
}

int CKDMapModel::FindTargetByName(const std::string& name) const {
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i)
        if (IsUsed(i) && Target(i).name == name) return i;
    return -1;
}

// Looks at both links, so a slot that serves another target only as its secondary still has a
// child.
bool CKDMapModel::HasNoChildren(int slot) const {
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i)
        if (i != slot && IsUsed(i) && (Target(i).primary == slot || Target(i).secondary == slot)) return false;
    return true;
}

int CKDMapModel::CountFixedTargets() const {
    int n = 0;
    for (const KDTarget& t : m_targets) n += t.kind == KD_FIXED;
    return n;
}

int CKDMapModel::NextTargetNumber(int kind) const {
    // Fixed and relative targets share one number series and references have their own. With a
    // fixed target 1 and a relative target 3, the next of either kind is 4; gaps are not refilled.
    auto classOf = [](int k) { return k == KD_REFERENCE ? 2 : (k == KD_FIXED || k == KD_RELATIVE) ? 1 : 0; };
    int highest = 0;
    for (const KDTarget& t : m_targets)
        if (t.kind != KD_UNDEFINED && classOf(t.kind) == classOf(kind)) highest = std::max(highest, t.number);
    return highest + 1;
}

// Gives an existing name back unchanged. Only an unnamed target is assigned a number, which is
// stored in the slot, but the label itself is left for the caller to store.
std::string CKDMapModel::GetTargetLabel(int slot) {
    KDTarget& t = Target(slot);
    if (!t.name.empty()) return t.name;
    t.number = NextTargetNumber(t.kind);
    const char* letter = t.kind == KD_REFERENCE ? "R" : (t.kind == KD_FIXED || t.kind == KD_RELATIVE) ? "T" : "";
    std::string label = letter;
    label += std::to_string(t.number);
    return label;
}

bool CKDMapModel::CanAddTarget() const {
    if (FindFreeTargetSlot() >= 0) return true;
    char text[80];
    std::snprintf(text, sizeof text, "Maximum targets allowed has been reached: %d", KDMAP_MAX_TARGETS);
    vld::ui::messageBox(text, "KDMap", vld::ui::MB_OK);
    return false;
}

std::string CKDMapModel::GetTargetKindName(int kind) {
    static const char* const kNames[] = {"Undefined", "Fixed", "Relative", "Reference"};
    // The order of the names has to follow the kind values 0 to 3.
    return kind >= 0 && kind <= 3 ? kNames[kind] : "Unknown";
}

std::string CKDMapModel::GetTargetKindNameOf(int slot) const {
    return IsSlot(slot) ? GetTargetKindName(Target(slot).kind) : "Unknown";
}

std::string CKDMapModel::TargetComponentName(const std::string& part, int slot) {
    return "TARGET-" + part + std::to_string(slot);
}

int CKDMapModel::TargetIndexFromName(const std::string& name) {
    if (!StartsWithNoCase(name, "TARGET-")) return -1;
    const std::string rest = name.substr(7);
    for (const char* part : kTargetParts) {
        if (!StartsWithNoCase(rest, part)) continue;
        const std::string digits = rest.substr(std::char_traits<char>::length(part));
        // At most two digits are taken, so stoi cannot overflow. "TARGET-FixedSearch12" matches
        // the part FixedSearch and leaves "12", giving slot 12; "TARGET-7" gets through on the
        // empty part. Where the rest is not a number, the next part is tried.
        if (digits.empty() || digits.size() > 2 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int slot = std::stoi(digits);
        return IsSlot(slot) ? slot : -1;
    }
    return -1;
}

std::string CKDMapModel::DescribeTarget(int slot) {
    if (!IsSlot(slot)) {
        m_statusText.clear();
        return m_statusText;
    }
    const KDTarget& t = Target(slot);
    char text[256];
    // snprintf cuts the text to 255 characters, so a long target name shortens the description
    // instead of overrunning the buffer.
    std::snprintf(text, sizeof text, "%s: %s Dist:%4.2f  RefAngle:%4.2f  PrimaryAngle:%4.2f",
                  GetTargetKindName(t.kind).c_str(), t.name.c_str(), static_cast<double>(t.dist),
                  static_cast<double>(t.refAngle), static_cast<double>(t.primaryAngle));
    m_statusText = text;
    return m_statusText;
}

// Tells whether b is an ancestor of a along the primary links; secondary links are not followed.
// If a is not a slot the answer is false.
bool CKDMapModel::ChildOfTarget(int a, int b) const {
    if (a == b) {
        vld::ui::messageBox("ChildOfTarget() Programmer error #1. Tolerated, but fix it.", "KDMap", vld::ui::MB_OK);
        return false;
    }
    // Each link is followed once, so a loop ends.
    for (int steps = 0; IsSlot(a) && steps < KDMAP_MAX_TARGETS; ++steps) {
        a = Target(a).primary;
        if (a == b) return true;
    }
    return false;
}

int CKDMapModel::InitNewFixedTargetItem(float x, float y, int kind, int color, int searchMethod, float radius,
                                        float circleRadius, const std::string& name) {
    const int slot = FindFreeTargetSlot();
    // A full table is reported only by -1; CanAddTarget is the call that also tells the user.
    if (slot < 0) return -1;
    ClearTarget(slot);
    KDTarget& t = Target(slot);
    t.pos = {x, y};
    t.kind = kind;
    t.searchMethod = searchMethod;
    t.radius = radius;
    t.color = color;
    t.circleRadius = circleRadius;
    t.name = name;
    // Needs kind to be set already, since letter and number derive from it. A name passed in comes
    // back as it was, and an empty one is replaced by a label such as "T4".
    t.name = GetTargetLabel(slot);
    CreateTargetComponents(slot);
    return slot;
}

int CKDMapModel::NewChildTarget(int kind, int color, float radius, const std::string& name) {
    return InitNewFixedTargetItem(0, 0, kind, color, KD_FULL_SCREEN, radius, 21.0f, name);
}

void CKDMapModel::ClearTarget(int slot) {
    // Both calls go by the slot and run while its record still has the old values; only then is
    // the record overwritten with defaults.
    DeleteTargetComponents(slot);
    FreeHuntObjects(slot);
    Target(slot) = KDTarget{};
}

void CKDMapModel::ClearAllTargets() {
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) ClearTarget(i);
}
