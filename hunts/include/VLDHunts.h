#pragma once
// VLDHunts: what the video tracker searches for. Targets (PreyMark), where they were found
// (SpotMark), single search steps (Hunt) linked into chains, and the search (SearchParams) that
// carries a chain, its return targets and the conversion between image pixels and user units.
// Plain classes: no threads, no I/O.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include <vld/export.h>

// Image pixel position.
struct PlanePos {
    int x = 0;
    int y = 0;
};

// Position in user units.
struct XYFloat {
    double x = 0;
    double y = 0;
};

// Where a target was found: x/y/region are -1 when unknown, a non-zero size means found.
struct SpotMark {
    int x = 0;
    int y = 0;
    int size = 0;
    int region = 0;
    float heading = 0;
    float confidence = 0;
};

static_assert(std::is_standard_layout_v<PlanePos> && sizeof(PlanePos) == 8);
static_assert(std::is_standard_layout_v<XYFloat> && sizeof(XYFloat) == 16);
static_assert(std::is_standard_layout_v<SpotMark> && sizeof(SpotMark) == 24);

// Colours of a target's LED.
enum DotColor { DOT_GRAY = 0, DOT_RED = 1, DOT_GREEN = 2, DOT_BLUE = 3 };

class Hunt;
class SearchParams;

// Private helpers of the exported classes stay out of the library's interface.
#define VLD_HUNTS_INTERNAL __attribute__((visibility("hidden")))

// A target: an LED of a given size and colour, with an optional name and its found location.
class VLD_EXPORT PreyMark {
public:
    // name may be null: the target then has no name.
    PreyMark(int size, int color, const char* name, bool isReturn);
    PreyMark(const PreyMark& other);
    PreyMark& operator=(const PreyMark& other);
    ~PreyMark();

    // False while the found location's size is 0; otherwise true, and the location goes to out.
    bool found(SpotMark* out = nullptr) const;
    int getSize() const;
    int getColor() const;
    // The target's own copy (null when it has no name); valid while the target lives.
    const char* getName() const;
    bool getReturn() const;

private:
    friend class Hunt;

    int size_;
    int color_;
    std::unique_ptr<char[]> name_;
    bool isReturn_;
    SpotMark found_;
};

// One search step. Flags: see the Flag* constants; the type is the flags' upper nibble.
class VLD_EXPORT Hunt {
public:
    static constexpr int FlagRef0 = 0x01, FlagRef1 = 0x02;            // reference set
    static constexpr int FlagRef0Point = 0x04, FlagRef1Point = 0x08;  // reference is a fixed point
    static constexpr int FlagPointList = 0x10;  // searches along a point list; no search area
    static constexpr int FlagArea = 0x20;       // circle, ring or arc; no point list
    static constexpr int FlagVector = 0x40;     // a direction vector is set
    static constexpr int FlagFullImage = 0x80;  // search the whole image
    static constexpr int TypeMask = 0xF0;

    // target is not owned. Only the bits of TypeMask are kept from type.
    Hunt(PreyMark* target, int type);
    // Copies the settings; shares what other does not own and copies what it owns.
    Hunt(const Hunt& other);
    Hunt& operator=(const Hunt& other);
    ~Hunt();

    PreyMark* getTarget() const;
    int getType() const;

    bool setReference(unsigned index, PreyMark* target);
    bool setReference(unsigned index, float x, float y);
    bool delReference(unsigned index);
    bool getReferenceType(unsigned index, bool& isPoint) const;
    bool getReference(unsigned index, PreyMark*& target) const;
    bool getReferencePoint(unsigned index, PlanePos& point) const;

    bool setSearchCircle(double r);
    bool setSearchDonut(double outer, double inner);
    bool setSearchArc(double outer, double inner, double start, double end);
    bool getSearchArc(double& outer, double& inner, double& start, double& end) const;

    bool setVector(double a, double b);
    bool getVector(double& a, double& b) const;

    bool appendPoint(float x, float y);
    bool clearPoints();
    int getNumPoints() const;
    bool getPoint(unsigned index, PlanePos& point) const;

    // Links hunt behind the last hunt of the chain that starts here.
    void appendHunt(Hunt* hunt);
    Hunt* nextHunt() const;

    void setFoundLocation(SpotMark& location);
    void clearFoundLocation();
    void setParentSearch(SearchParams* parent);

    // A copy of this hunt and of the rest of its chain; the copies own their targets.
    Hunt* clone() const;
    // Deletes the rest of the chain, then this hunt (which must come from new).
    void deleteChain();

    std::uintptr_t getAddress() const;

protected:
    // The copy clone makes: own copies of the main target, the target references and the
    // points; no successor; the same parent search.
    explicit Hunt(const Hunt* source);

private:
    VLD_HUNTS_INTERNAL void copyFrom(const Hunt& other, bool ownAll);
    VLD_HUNTS_INTERNAL void releaseOwned();
    VLD_HUNTS_INTERNAL void dropReference(unsigned index);

    SearchParams* parent_ = nullptr;
    bool ownsMain_ = false;
    bool ownsRef_[2] = {false, false};
    PreyMark* main_ = nullptr;
    Hunt* next_ = nullptr;
    int flags_ = 0;
    PreyMark* refTarget_[2] = {nullptr, nullptr};
    float refX_[2] = {0, 0};
    float refY_[2] = {0, 0};
    double vector_[2] = {0, 0};
    // Area and point list are kept apart, so a hunt of neither kind may use both safely.
    double area_[4] = {0, 0, 0, 0};  // outer radius, inner radius, start and end angle (degrees)
    std::vector<float> xs_;
    std::vector<float> ys_;
};

// The hunt whose getAddress() gave handle.
VLD_EXPORT Hunt* getInstance(std::uintptr_t handle);

// A search: a chain of hunts, up to eight return targets and the pixel/user-unit conversion.
class VLD_EXPORT SearchParams {
public:
    static constexpr int MaxReturns = 8;

    // Owns nothing.
    SearchParams(PlanePos& origin, int width, int height, double scaleX, double scaleY, bool nextOnFail);
    // Member-wise: shares the chain and the return targets, never owns them.
    SearchParams(const SearchParams& other);
    SearchParams& operator=(const SearchParams& other);
    // Deep copy: owns a clone of source's chain and copies of its return targets.
    explicit SearchParams(const SearchParams* source);
    ~SearchParams();

    // Makes this the parent search of every hunt of chain. The flag has no effect.
    void setHuntChain(Hunt* chain, bool unused);
    Hunt* getHuntChain() const;
    bool nextOnFail() const;
    int returnCount() const;
    bool addReturn(PreyMark* target);

    XYFloat translatePoint(PlanePos p) const;
    // Rounds half up and saturates at the int range; NaN gives 0.
    void convertUserPoint(float& ux, float& uy, PlanePos& out) const;
    void flipY(int& y) const;
    // Four floats per return target: region, heading, x and y in user units.
    void copyReturns(float* out) const;

private:
    struct Return {
        PreyMark* target;
        bool owned;  // deep copies own the copies they make, not the targets their hunts own
    };

    VLD_HUNTS_INTERNAL void release();

    bool owning_ = false;  // owns chain_ (return copies carry their own flag)
    Hunt* chain_ = nullptr;
    std::vector<Return> returns_;
    PlanePos origin_;
    int width_ = 0;
    int height_ = 0;
    double scaleX_ = 1;
    double scaleY_ = 1;
    bool nextOnFail_ = false;
};
