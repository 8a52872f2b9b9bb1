#pragma once
// CKDMapModel: the tracker map editor's model. It holds one map: the range and its units, the
// camera settings, the 50 target slots with their geometry, and the map-file parser through
// which maps and hunt chains travel. Coordinates: logical (the diagram's, y down) and image
// (the camera's pixels, origin bottom-left, y up).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KDTParser.h"
#include "vld/diagram/model.h"
#include "vld/dynlib.h"
#include "vld/image_codec.h"
#include "vld/refcount.h"
#include "vld/trackmap/targetspecs.h"

class Hunt;
class PreyMark;
struct KDHuntForm;
class CODPointComponent;
class CODImageComponent;

constexpr int KDMAP_MAX_TARGETS = 50;
constexpr int KDMAP_REGION_COUNT = 9;  // "VOID" and regions 1 to 8

enum KDTargetKind { KD_UNDEFINED = 0, KD_FIXED = 1, KD_RELATIVE = 2, KD_REFERENCE = 3 };
enum KDSearchMethod { KD_FULL_SCREEN = 0, KD_CIRCLE = 1, KD_REGION = 2 };
// What opening a map did: refused (the map is as it was), read, or broken off after the old
// map was gone (the document then becomes untitled and modified).
enum KDOpenResult { KD_OPEN_REFUSED = 0, KD_OPEN_READ = 1, KD_OPEN_BROKEN = 2 };
enum KDAngleMode { KD_ANGLES_CONSISTENT = 0, KD_RELATIVE_ANGLES = 1, KD_ABSOLUTE_ANGLES = 2 };

struct CKDPoint {
    float x = 0;
    float y = 0;
};

// One target slot; kind 0 means the slot is empty.
struct KDTarget {
    int number = 0;
    std::string name;
    int kind = KD_UNDEFINED;
    bool isReturn = true;
    int primary = -1;
    int secondary = -1;
    CKDPoint pos;
    CKDPoint prevPos;
    float radius = 0;
    int color = 0;
    float circleRadius = 0;
    CKDPoint circleOffset;
    // The circle's vector as the map gave it, written back while the offset is still the one it
    // gave: an offset turned back into a vector in float would not give it exactly.
    struct CircleVector {
        float length = 0, angle = 0;
    };
    std::optional<CircleVector> circleVector;
    int searchMethod = KD_FULL_SCREEN;
    float primaryAngle = 0;
    float relStart = 0, relEnd = 0;
    int angleMode = KD_ANGLES_CONSISTENT;
    float absStart = 0, absEnd = 0;
    float innerRadius = 0, outerRadius = 0;
    float refAngle = 0;
    float dist = 0;
    // The components that show it (0: none).
    int dotId = 0, labelId = 0, circleId = 0, priLineId = 0, secLineId = 0, sectorId = 0;
    // The scale/offset edit's copy of the geometry, and the sector handles it scales.
    struct Geometry {
        CKDPoint pos;
        float circleRadius = 0, primaryAngle = 0, relStart = 0, relEnd = 0, absStart = 0, absEnd = 0;
        float innerRadius = 0, outerRadius = 0, refAngle = 0, dist = 0;
    } saved;
    CKDPoint handle1, handle2;
    // Built for the hunt chain and owned by the record.
    PreyMark* prey = nullptr;
    Hunt* hunt = nullptr;
    // A hunt read from the map that the editor would not write back as it was (a point list,
    // say): the hunt as read, and the editor's own hunt for the target as it was read. While
    // the editor's hunt is still that one, the target is unedited and goes back as read.
    std::shared_ptr<const KDHuntForm> asRead, builtAtRead;
};

// Single precision, as stored maps are written from these values.
float AngleBetween(float x1, float y1, float x2, float y2, bool positive = false);
CKDPoint PolarPoint(float r, float angle, float cx, float cy);
// A fixed target's circle offset (centre minus target) from the vector the hunt carries.
CKDPoint CircleOffsetOf(float length, float angle);
POINT PolarPointInt(float r, float angle, float cx, float cy);
float Distance(float x1, float y1, float x2, float y2);

class CKDMapModel : public CODModel {
public:
    // Pictures are read and written through the codec, which outlives the model; without one
    // only BMP files are read and no JPEG is written.
    explicit CKDMapModel(IImageCodec* codec = nullptr);
    ~CKDMapModel() override;
    CKDMapModel(const CKDMapModel&) = delete;
    CKDMapModel& operator=(const CKDMapModel&) = delete;

    void Reset() override;

    // --- the parser -----------------------------------------------------------------------
    // Loads KDTParser by name; on failure shows its message once and leaves no parser.
    bool CreateParser();
    IKDTParser* GetParser() const { return m_parser.get(); }
    // Every parser call goes through here: a failed result raises CComError, and so does a
    // missing parser (E_POINTER).
    template <class F>
    HRESULT CallParser(F&& call) const;

    // --- map files ------------------------------------------------------------------------
    int OnOpenMapFile(const std::string& path);
    // True only when the parser wrote the file. A failure is shown, or, when why is given,
    // left to the caller with the parser's reason in why. The map counts as saved afterwards.
    bool OnSaveMapFile(const std::string& path, std::string* why = nullptr);
    // Writes the map as OnSaveMapFile does, to a copy (a tracker's config): the map keeps its
    // changes to be saved.
    bool WriteMapFile(const std::string& path, std::string* why = nullptr);
    const std::string& GetCachedJpeg() const { return m_cachedJpeg; }
    const std::string& GetCachedBitmap() const { return m_cachedBitmap; }

    // --- the background image -----------------------------------------------------------------
    // The picture becomes the cached JPEG and bitmap "CachedImage_<n>" of the cache folder,
    // replacing the previous pair. A source file is copied to the JPEG when its name ends in
    // "jpg"; it is moved there only when it is one of the editor's own temporaries.
    bool CacheImage(const CPicture& image, const std::string& source, bool moveSource = false);
    bool CacheImageFile(const std::string& path, bool ownTemporary = false);
    static constexpr int kBuiltInImageId = 142;
    // The built-in picture (resource 142), written as a JPEG from the picture.
    bool CacheResourceImage(int id);
    // Loads the cached bitmap into the image component (the model's own when none is given).
    bool SetNewBackgroundImage(CODImageComponent* image = nullptr);
    void DeleteCachedImageFiles();

    // --- the layout: background image and reference markers -------------------------------
    void ResetLayout();
    void CreateDefaultLayout();
    CODComponent* CreateReferenceMarker(int x, int y, COLORREF color, const std::string& name);
    // The name, then the six edit permissions of fixed components turned off.
    static void NameComponent(CODComponent* c, const std::string& name);
    CODComponent* Component(int id) const;
    int GetImageId() const { return m_imageId; }
    int GetOriginMarkerId() const { return m_originId; }
    int GetRangeMarkerId() const { return m_rangeId; }
    // This editor's own folder under $XDG_CACHE_HOME/KDMap/ImageCache, made on first use and
    // removed with its files when the model goes.
    const std::string& GetImageCacheFolder();
    void SetReferenceLock(CODComponent* marker, bool lock);
    bool IsReferenceLocked(CODComponent* marker) const;
    void PlaceReferenceMarker(int id, int lock);
    void UpdateReferencePoints();
    void ResetReferences();
    bool IsReferenceMarker(const CODComponent* c) const;

    // --- coordinates ----------------------------------------------------------------------
    CKDPoint ToImageCoords(float x, float y) const;
    CKDPoint ToLogicalCoords(float x, float y) const;
    POINT ClampToCanvas(POINT p) const;

    // --- regions --------------------------------------------------------------------------
    // 1 for "VOID", 2 (with the number) for "REGION-<n>", 0 otherwise; any case.
    static int ParseRegionName(const std::string& name, int* number = nullptr);
    static std::string RegionName(int n);
    // Also names the component when one is given.
    static std::string RegionName(int n, CODComponent* component);
    // Styling and name of a region polygon; false (nothing changed) for a number outside 0-8.
    static bool StyleRegion(CODComponent* region, int n);
    CODComponent* AddImportedPolygon(int n, const std::vector<POINT>& points);
    CODComponent* AddBoxRegion(int n, int x, int y, int w, int h);
    void ApplyRegionVisibility();
    static bool IsRegionNumber(int n) { return n >= 0 && n < KDMAP_REGION_COUNT; }
    // The region's colour, or 0 for a number outside 0-8.
    static COLORREF RegionColor(int n);
    static COLORREF TargetColor(int colorIndex);
    bool SetRegionsVisible(bool on);
    bool GetRegionsVisible() const { return m_showRegions; }
    bool ToggleRegionsVisible();

    // --- targets --------------------------------------------------------------------------
    KDTarget& Target(int slot) { return m_targets[static_cast<std::size_t>(slot)]; }
    const KDTarget& Target(int slot) const { return m_targets[static_cast<std::size_t>(slot)]; }
    static bool IsSlot(int slot) { return slot >= 0 && slot < KDMAP_MAX_TARGETS; }
    bool IsUsed(int slot) const { return IsSlot(slot) && Target(slot).kind != KD_UNDEFINED; }
    int FindFreeTargetSlot() const;
    int FindTargetByName(const std::string& name) const;
    bool HasNoChildren(int slot) const;
    int CountFixedTargets() const;
    int NextTargetNumber(int kind) const;
    // The name, or for an empty name the automatic label (which stores its number).
    std::string GetTargetLabel(int slot);
    bool CanAddTarget() const;
    static std::string GetTargetKindName(int kind);
    std::string GetTargetKindNameOf(int slot) const;
    static std::string TargetComponentName(const std::string& part, int slot);
    // The slot of "TARGET-<part><slot>" for a known part; -1 for any other name.
    static int TargetIndexFromName(const std::string& name);
    static int TargetIndexOfComponent(const CODComponent* c);
    std::string DescribeTarget(int slot);
    const std::string& GetStatusText() const { return m_statusText; }
    void SetStatusText(const std::string& text) { m_statusText = text; }
    bool ChildOfTarget(int a, int b) const;
    // Fills the lowest free slot (no components yet); the slot or -1.
    int InitNewFixedTargetItem(float x, float y, int kind, int color, int searchMethod, float radius,
                               float circleRadius, const std::string& name);
    int NewChildTarget(int kind, int color, float radius, const std::string& name);
    void ClearTarget(int slot);
    void ClearAllTargets();

    // --- drawing and editing targets -------------------------------------------------------
    void CreateTargetComponents(int slot);
    void DeleteTargetComponents(int slot);
    void DrawTarget(int slot);
    void RedrawTargets(bool finishMove);
    // The arrow from a target to a parent: target, tip, tip + 20, parent, tip - 20, tip.
    static std::vector<POINT> ParentLinePoints(CKDPoint target, CKDPoint parent);
    // A relative target's sector around its primary parent, closed, in 2-degree steps.
    std::vector<POINT> SectorPoints(int slot) const;
    // Asks first when ask is set; false when nothing was deleted.
    bool DeleteTarget(int slot, bool ask);
    // Deletes in passes: a target goes once none of its children is left.
    bool DeleteSelectedTargets(CODComponentSet& selection);
    // The slots a target may take as parents.
    std::vector<int> ParentChoices(int slot) const;
    // Demo set 1 to 4 at (x, y); the number of targets made.
    int AddDemoTargets(int x, int y, int set);
    void BeginTargetDrag(const CODComponentSet& selection, bool sectorFollows);
    int FinishTargetMove();
    int PerformCoreTransformations();
    void ConstrainMovedTarget(int slot, bool sectorFollows);
    bool IsOutsideOwnSearchArea(int slot, float x, float y);

    // The dialog the model shows for new and changed targets; without one nothing is made.
    void SetTargetSpecsPort(ITargetSpecsPort* port) { m_specsPort = port; }
    void FillParentChoices(int slot, CTargetSpecsDlg& dialog) const;
    void ApplyTargetSpecs(int slot, const KDTargetSpecs& specs);
    // The new slot, or -1 when none was made (no free slot, Cancel).
    int CreateTarget(float x, float y);
    // True when the target was changed or deleted.
    bool ModifyTarget(const CODComponent* component);
    void AdjustRadiiForNewPrimary(int slot, int oldPrimary, int newPrimary);

    // --- the scale/offset edit ---------------------------------------------------------------
    // Centre choices: 1136 on the origin, 1137 on the centre of the image.
    void BeginScaleEdit();
    void ApplyScaleStep(int step, int centreChoice, float a, float b);
    void CancelScaleEdit();
    void EndScaleEdit();
    void ScaleOrOffset(int step, int centreChoice, float a, float b);
    void ScaleTargets(CKDPoint centre, float sx, float sy);
    void SaveTargetGeometry();
    void RestoreTargetGeometry();
    void BakeRegionTransforms();
    // Region polygons in child order.
    std::vector<CODPointComponent*> RegionComponents();

    // --- geometry -------------------------------------------------------------------------
    bool UpdateTargetAngles(int slot);
    // The number of moves, or 0 when the layout does not settle within 10000 moves.
    int EnforceReferenceAngles();
    void RefreshPrimaryAngles();
    void SyncSearchAngles(int slot);
    void SetDefaultSearchSector(int slot, float distance);
    void SetAbsoluteSearchSector(int slot, float outer, float inner, float start, float end);

    // --- the hunt chain -------------------------------------------------------------------
    bool CreateHuntChain();
    // The hunts left out for want of a free target slot.
    int ReadHuntChain();
    // Each target's hunt and mark, as the editor makes them from the target.
    void BuildHuntObjects();
    // The targets rebuilt from the parser's chain and laid out, as a map load leaves them:
    // relative and reference targets placed from their parents, every target drawn. Hunts past
    // the target slots are told and left out: the number left out.
    int LoadTargets();
    void FreeHuntObjects();
    void FreeHuntObjects(int slot);
    const std::string& GetTrackSpecification() const { return m_trackSpec; }
    void SetTrackSpecification(const std::string& text) { m_trackSpec = text; }

    // --- map settings ---------------------------------------------------------------------
    int m_version = 2;
    int m_width = 0, m_height = 0;
    int m_border = 20;
    POINT m_origin{0, 0};
    POINT m_range{0, 0};
    CKDPoint m_rangeScale{640.0f, 480.0f};
    std::string m_rangeUnits = "pixels";
    std::string m_customUnits = "feet";
    bool m_cameraSettingsValid = false;
    int m_gain = 0;
    int m_exposure = 8;
    int m_whiteRed = 80;
    int m_whiteBlue = 80;
    bool m_defaultImage = true;
    int m_lastCreatedTarget = 0;
    static bool IsStandardRangeUnit(const std::string& units);

private:
    void ResetModel(bool resetParser);
    double ReadNumber(const char* key, const char* subkey) const;
    // False when the map does not hold the key (value 0 then).
    bool ReadNumber(const char* key, const char* subkey, double& value) const;
    // A text value, or the track text for a null key.
    std::string ReadParserText(const char* key) const;
    void RemoveImageCacheFolder();
    bool PartHitAt(int id, float x, float y);
    int EnforceReferenceAngle(int slot);
    int WhereIsTarget(int slot, const int* list, int count) const;

    vld::dynlib::Library m_parserLibrary;  // before the parser: its code lives there
    SmartPtr<IKDTParser> m_parser;
    bool m_showRegions = true;
    int m_imageId = 0, m_originId = 0, m_rangeId = 0;
    ITargetSpecsPort* m_specsPort = nullptr;
    RECT m_targetDialogWindow{0, 0, 0, 0};  // where the target dialog was last closed
    bool m_dragSectorFollows = false;
    int m_dragSlot = -1;
    std::string m_cacheFolder;
    std::string m_cachedJpeg;
    std::string m_cachedBitmap;
    CBmpCodec m_bmpCodec;
    IImageCodec* m_codec = nullptr;
    CKDPoint m_scaleOrigin, m_scaleRange;
    POINT m_scaleOriginInt{0, 0}, m_scaleRangeInt{0, 0};
    std::vector<std::vector<POINT>> m_scaleStart;
    std::vector<std::vector<CKDPoint>> m_scaleWork;
    int m_cacheCounter = 0;
    std::string m_statusText;
    std::string m_trackSpec;
    std::array<KDTarget, KDMAP_MAX_TARGETS> m_targets;
};

#include "vld/comerror.h"

template <class F>
HRESULT CKDMapModel::CallParser(F&& call) const {
    if (!m_parser) throw CComError(E_POINTER);
    return ThrowIfFailed(call(m_parser.get()));
}
