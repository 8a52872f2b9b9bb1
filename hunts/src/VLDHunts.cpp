/*
 * Holds the data a target search works on and keeps track of who frees what. A search points at a
 * linked chain of hunts, each hunt at its targets, and results are written into the targets
 * themselves, so whoever shares a target sees its new location. Ordinary copies share, while
 * copies made from a pointer are deep and own their duplicates, with flags beside the pointers
 * recording which must be deleted. Hunts look back to their parent search to turn stored positions
 * into pixels. The parent is set when a chain is handed to a search, so hunts linked in afterwards
 * keep the parent they had.
 */
#include "VLDHunts.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Truncates toward zero like a cast, but a value beyond int saturates and NaN gives 0,
// so positions from user units or bad settings never make an undefined conversion.
int truncToInt(double v) {
    if (std::isnan(v)) return 0;
    // Both bounds are exact as doubles. The lower one is a whole unit below INT_MIN because
    // -2147483648.5 still truncates to INT_MIN and may go through the cast.
    if (v >= 2147483648.0) return INT_MAX;
    if (v <= -2147483649.0) return INT_MIN;
    return static_cast<int>(v);
}

int clampToInt(long long v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A zero scale gives an infinite distance (saturated later), not a trap.
double divideByScale(double v, double scale) {
    if (scale != 0) return v / scale;
    if (v > 0) return std::numeric_limits<double>::infinity();
    if (v < 0) return -std::numeric_limits<double>::infinity();
    // Zero over zero stays NaN when the caller adds the origin, so the pixel ends as 0 and not as
    // the origin.
    return std::numeric_limits<double>::quiet_NaN();
}

// Null stays null and an empty name stays an empty string, so a copied target keeps the difference
// between the two.
std::unique_ptr<char[]> copyName(const char* name) {
    if (name == nullptr) return nullptr;
    std::size_t n = std::strlen(name) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), name, n);
    return copy;
}

// The zero size is what found() tests; the -1 values are what copyReturns reports for a target
// without a location.
constexpr SpotMark kNotFound{-1, -1, 0, -1, 0.0f, 0.0f};

// Any index but 0 counts as 1 here and in pointBit, so callers must turn away indexes above 1
// first.
int setBit(unsigned index) {
    return index == 0 ? Hunt::FlagRef0 : Hunt::FlagRef1;
}
int pointBit(unsigned index) {
    return index == 0 ? Hunt::FlagRef0Point : Hunt::FlagRef1Point;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PreyMark

PreyMark::PreyMark(int size, int color, const char* name, bool isReturn)
    : size_(size), color_(color), name_(copyName(name)), isReturn_(isReturn), found_(kNotFound) {}

PreyMark::PreyMark(const PreyMark& other)
    : size_(other.size_),
      color_(other.color_),
      name_(copyName(other.name_.get())),
      isReturn_(other.isReturn_),
      found_(other.found_) {}

PreyMark& PreyMark::operator=(const PreyMark& other) {
    if (this != &other) {
        // The name goes first because it is the only step that can throw; if it does, this target
        // is still unchanged.
        name_ = copyName(other.name_.get());
        size_ = other.size_;
        color_ = other.color_;
        isReturn_ = other.isReturn_;
        found_ = other.found_;
    }
    return *this;
}

PreyMark::~PreyMark() = default;

// When this returns false, out is left untouched, so the caller must supply its own values for
// that case.
bool PreyMark::found(SpotMark* out) const {
    if (found_.size == 0) return false;
    if (out != nullptr) *out = found_;
    return true;
}

int PreyMark::getSize() const {
    return size_;
}
int PreyMark::getColor() const {
    return color_;
}
// Assigning to the target replaces the name, so a pointer obtained earlier does not survive an
// assignment.
const char* PreyMark::getName() const {
    return name_.get();
}
bool PreyMark::getReturn() const {
    return isReturn_;
}

// ---------------------------------------------------------------------------------------------
// Hunt

Hunt::Hunt(PreyMark* target, int type) : main_(target), flags_(type & TypeMask) {}

// The copy also points at other's successor, so both chains share one tail and deleteChain may run
// over that tail from only one of them.
Hunt::Hunt(const Hunt& other) {
    copyFrom(other, false);
}

Hunt::Hunt(const Hunt* source) {
    copyFrom(*source, true);
    // copyFrom took over the source's link. Clearing it keeps clone's new chain ending at its
    // newest hunt, so the cleanup after a failure never walks into the source chain.
    next_ = nullptr;
}

Hunt& Hunt::operator=(const Hunt& other) {
    if (this != &other) {
        Hunt copy(other);  // complete before anything of ours is released
        releaseOwned();
        parent_ = copy.parent_;
        // Taking the ownership flag out of the temporary keeps its destructor from deleting the
        // target that now belongs to this hunt; the reference flags below work the same way.
        ownsMain_ = std::exchange(copy.ownsMain_, false);
        main_ = copy.main_;
        next_ = copy.next_;
        flags_ = copy.flags_;
        for (int i = 0; i < 2; ++i) {
            ownsRef_[i] = std::exchange(copy.ownsRef_[i], false);
            refTarget_[i] = copy.refTarget_[i];
            refX_[i] = copy.refX_[i];
            refY_[i] = copy.refY_[i];
            vector_[i] = copy.vector_[i];
        }
        std::memcpy(area_, copy.area_, sizeof area_);
        xs_ = std::move(copy.xs_);
        ys_ = std::move(copy.ys_);
    }
    return *this;
}

Hunt::~Hunt() {
    releaseOwned();
}

// ownAll: the clone's copy, which owns copies of every target it refers to; otherwise only
// what other owns is copied and the rest is shared.
void Hunt::copyFrom(const Hunt& other, bool ownAll) {
    parent_ = other.parent_;
    next_ = other.next_;
    flags_ = other.flags_;
    std::memcpy(area_, other.area_, sizeof area_);
    xs_ = other.xs_;
    ys_ = other.ys_;
    for (int i = 0; i < 2; ++i) {
        refX_[i] = other.refX_[i];
        refY_[i] = other.refY_[i];
        vector_[i] = other.vector_[i];
    }
    try {
        if (other.main_ != nullptr && (ownAll || other.ownsMain_)) {
            main_ = new PreyMark(*other.main_);
            ownsMain_ = true;
        } else {
            main_ = other.main_;
        }
        for (unsigned i = 0; i < 2; ++i) {
            // A slot holds a target only when its set bit is on and its point bit is off; fixed
            // points have nothing to duplicate.
            bool isTarget = (other.flags_ & setBit(i)) && !(other.flags_ & pointBit(i));
            PreyMark* ref = other.refTarget_[i];
            if (isTarget && ref != nullptr && (ownAll || other.ownsRef_[i])) {
                refTarget_[i] = new PreyMark(*ref);
                ownsRef_[i] = true;
            } else {
                refTarget_[i] = ref;
            }
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so copies made before the
        // failure have to be freed here.
        releaseOwned();
        throw;
    }
}

// main_ keeps its old value after the delete, so a caller must either overwrite it or be ending
// the object.
void Hunt::releaseOwned() {
    if (ownsMain_) delete main_;
    ownsMain_ = false;
    for (int i = 0; i < 2; ++i) {
        if (ownsRef_[i]) {
            delete refTarget_[i];
            refTarget_[i] = nullptr;
        }
        ownsRef_[i] = false;
    }
}

// Frees the slot's target if owned but leaves the flags alone; each caller sets them afterwards to
// match the slot's new content.
void Hunt::dropReference(unsigned index) {
    if (ownsRef_[index]) delete refTarget_[index];
    ownsRef_[index] = false;
    refTarget_[index] = nullptr;
}

PreyMark* Hunt::getTarget() const {
    return main_;
}
// The type can change after construction: a hunt made with 0x20 reports 0x60 once setVector has
// added its flag.
int Hunt::getType() const {
    return flags_ & TypeMask;
}

// The new target is shared and must outlive its use here. A null target still marks the reference
// as set: getReference then succeeds with null, while getReferencePoint fails.
bool Hunt::setReference(unsigned index, PreyMark* target) {
    if (index > 1) return false;
    bool isTarget = (flags_ & setBit(index)) && !(flags_ & pointBit(index));
    // Setting the slot's own target again keeps it (and who owns it) as it is.
    if (!(isTarget && refTarget_[index] == target)) {
        dropReference(index);
        refTarget_[index] = target;
    }
    // Turns a point slot back into a target slot: for index 1, flags 0x0A become 0x02.
    flags_ = (flags_ | setBit(index)) & ~pointBit(index);
    return true;
}

bool Hunt::setReference(unsigned index, float x, float y) {
    if (index > 1) return false;
    dropReference(index);
    refX_[index] = x;
    refY_[index] = y;
    flags_ |= setBit(index) | pointBit(index);
    return true;
}

bool Hunt::delReference(unsigned index) {
    if (index > 1) return false;
    dropReference(index);
    flags_ &= ~(setBit(index) | pointBit(index));
    return true;
}

// The result only says that the index is valid. For a reference that is not set, isPoint keeps the
// value the caller gave it.
bool Hunt::getReferenceType(unsigned index, bool& isPoint) const {
    if (index > 1) return false;
    if (flags_ & setBit(index)) isPoint = (flags_ & pointBit(index)) != 0;
    return true;
}

bool Hunt::getReference(unsigned index, PreyMark*& target) const {
    if (index > 1 || !(flags_ & setBit(index)) || (flags_ & pointBit(index))) return false;
    target = refTarget_[index];
    return true;
}

bool Hunt::getReferencePoint(unsigned index, PlanePos& point) const {
    if (index > 1 || !(flags_ & setBit(index))) return false;
    if (flags_ & pointBit(index)) {
        int y = truncToInt(refY_[index]);
        // Only fixed points are flipped: with a height of 480, a stored y of 100 becomes 380. A
        // target's found location is passed on as it is.
        if (parent_ != nullptr) parent_->flipY(y);
        point.x = truncToInt(refX_[index]);
        point.y = y;
        return true;
    }
    // A reference to a target gives a point only once that target has been found, so the answer
    // can change between calls.
    SpotMark spot;
    if (refTarget_[index] == nullptr || !refTarget_[index]->found(&spot)) return false;
    point.x = spot.x;
    point.y = spot.y;
    return true;
}

// A circle is stored as a full arc with inner radius 0, so getSearchArc reads circles, rings and
// arcs alike.
bool Hunt::setSearchCircle(double r) {
    return setSearchArc(r, 0, 0, 360);
}

bool Hunt::setSearchDonut(double outer, double inner) {
    return setSearchArc(outer, inner, 0, 360);
}

bool Hunt::setSearchArc(double outer, double inner, double start, double end) {
    if (flags_ & FlagPointList) return false;
    area_[0] = outer;
    area_[1] = inner;
    area_[2] = start;
    area_[3] = end;
    return true;
}

bool Hunt::getSearchArc(double& outer, double& inner, double& start, double& end) const {
    if (flags_ & FlagPointList) return false;
    outer = area_[0];
    inner = area_[1];
    start = area_[2];
    end = area_[3];
    return true;
}

bool Hunt::setVector(double a, double b) {
    vector_[0] = a;
    vector_[1] = b;
    flags_ |= FlagVector;
    return true;
}

bool Hunt::getVector(double& a, double& b) const {
    if (!(flags_ & FlagVector)) return false;
    a = vector_[0];
    b = vector_[1];
    return true;
}

bool Hunt::appendPoint(float x, float y) {
    if (flags_ & FlagArea) return false;
    // Room in both first, so a failed allocation leaves the two lists the same length.
    xs_.reserve(xs_.size() + 1);
    ys_.reserve(ys_.size() + 1);
    xs_.push_back(x);
    ys_.push_back(y);
    return true;
}

bool Hunt::clearPoints() {
    if (flags_ & FlagArea) return false;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<float>().swap(xs_);
    std::vector<float>().swap(ys_);
    return true;
}

int Hunt::getNumPoints() const {
    return static_cast<int>(xs_.size());
}

bool Hunt::getPoint(unsigned index, PlanePos& point) const {
    if ((flags_ & FlagArea) || index >= xs_.size()) return false;
    float ux = xs_[index];
    float uy = ys_[index];
    // The parent affects rounding as well as scale: 2.9 gives 3 under a parent with scale 1 and
    // origin 0, but 2 without a parent.
    if (parent_ != nullptr) {
        parent_->convertUserPoint(ux, uy, point);
    } else {
        point.x = truncToInt(ux);
        point.y = truncToInt(uy);
    }
    return true;
}

// The hunt must not be in this chain already: that would close a ring, and the loops that walk
// chains would not end. A null hunt changes nothing.
void Hunt::appendHunt(Hunt* hunt) {
    Hunt* last = this;
    while (last->next_ != nullptr) last = last->next_;
    last->next_ = hunt;
}

Hunt* Hunt::nextHunt() const {
    return next_;
}

void Hunt::setFoundLocation(SpotMark& location) {
    if (main_ != nullptr) main_->found_ = location;
}

// Only the size is reset, which is enough for found() to return false; the other fields keep their
// old values.
void Hunt::clearFoundLocation() {
    if (main_ != nullptr) main_->found_.size = 0;
}

void Hunt::setParentSearch(SearchParams* parent) {
    parent_ = parent;
}

// Chains come from map files and may be long: both walks are loops, never recursion.
Hunt* Hunt::clone() const {
    Hunt* head = new Hunt(this);
    Hunt* tail = head;
    try {
        // Each hunt is linked as soon as it exists, so head reaches every copy if a later
        // allocation fails.
        for (const Hunt* source = next_; source != nullptr; source = source->next_) {
            tail->next_ = new Hunt(source);
            tail = tail->next_;
        }
    } catch (...) {
        head->deleteChain();
        throw;
    }
    return head;
}

void Hunt::deleteChain() {
    // Reverse the links, then delete from the last hunt back to this one.
    Hunt* reversed = nullptr;
    Hunt* h = this;
    while (h != nullptr) {
        // The successor must be read before the link is overwritten. A, B, C becomes C, B, A and
        // is deleted in that order; the hunt destructor does not follow links, so nothing is freed
        // twice.
        Hunt* next = h->next_;
        h->next_ = reversed;
        reversed = h;
        h = next;
    }
    while (reversed != nullptr) {
        Hunt* next = reversed->next_;
        delete reversed;
        reversed = next;
    }
}

std::uintptr_t Hunt::getAddress() const {
    return reinterpret_cast<std::uintptr_t>(this);
}

// A plain cast with no lookup: the hunt must still be alive when the handle is turned back.
Hunt* getInstance(std::uintptr_t handle) {
    return reinterpret_cast<Hunt*>(handle);
}

// ---------------------------------------------------------------------------------------------
// SearchParams

SearchParams::SearchParams(PlanePos& origin, int width, int height, double scaleX, double scaleY,
                           bool nextOnFail)
    : origin_(origin),
      width_(width),
      height_(height),
      scaleX_(scaleX),
      scaleY_(scaleY),
      nextOnFail_(nextOnFail) {}

SearchParams::SearchParams(const SearchParams& other)
    : owning_(false),
      chain_(other.chain_),
      returns_(other.returns_),
      origin_(other.origin_),
      width_(other.width_),
      height_(other.height_),
      scaleX_(other.scaleX_),
      scaleY_(other.scaleY_),
      nextOnFail_(other.nextOnFail_) {
    // The flags came along with the list; left set, both searches would delete the same return
    // copies.
    for (Return& r : returns_) r.owned = false;
}

SearchParams& SearchParams::operator=(const SearchParams& other) {
    if (this != &other) {
        // A member-wise snapshot of this search names the chain and return copies this search
        // owns: those stay owned (and alive); whatever this search owns and other does not name
        // is freed.
        const bool keepChain = owning_ && chain_ != nullptr && other.chain_ == chain_;
        // Copied before anything is released, so a failed allocation leaves this search as it was.
        std::vector<Return> returns = other.returns_;
        for (Return& r : returns) {
            r.owned = false;
            for (Return& mine : returns_)
                if (mine.owned && mine.target == r.target) {
                    r.owned = true;
                    mine.owned = false;  // handed on once: a target named twice is freed once
                    break;
                }
        }
        // Makes release() skip the chain that is being kept; ownership is restored right after.
        if (keepChain) owning_ = false;
        release();
        owning_ = keepChain;
        returns_ = std::move(returns);
        chain_ = other.chain_;
        origin_ = other.origin_;
        width_ = other.width_;
        height_ = other.height_;
        scaleX_ = other.scaleX_;
        scaleY_ = other.scaleY_;
        nextOnFail_ = other.nextOnFail_;
    }
    return *this;
}

SearchParams::SearchParams(const SearchParams* source) : owning_(true) {
    if (source == nullptr) return;
    origin_ = source->origin_;
    width_ = source->width_;
    height_ = source->height_;
    scaleX_ = source->scaleX_;
    scaleY_ = source->scaleY_;
    nextOnFail_ = source->nextOnFail_;
    try {
        if (source->chain_ != nullptr) setHuntChain(source->chain_->clone(), false);
        // A return that is the main target of a source hunt becomes that hunt's clone's target,
        // so results set on the cloned chain are the ones copyReturns reports.
        std::size_t n = std::min<std::size_t>(source->returns_.size(), MaxReturns);
        std::vector<PreyMark*> mapped(n, nullptr);
        for (const Hunt *s = source->chain_, *c = chain_; s != nullptr && c != nullptr;
             s = s->nextHunt(), c = c->nextHunt()) {
            for (std::size_t i = 0; i < n; ++i) {
                PreyMark* target = source->returns_[i].target;
                // The first hunt with this target wins. If two hunts share it, each clone has its
                // own copy and the return follows the earlier one.
                if (mapped[i] == nullptr && target != nullptr && s->getTarget() == target)
                    mapped[i] = c->getTarget();
            }
        }
        returns_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (mapped[i] != nullptr) {
                // Not owned here, because the cloned hunt deletes this target along with the
                // chain.
                returns_.push_back({mapped[i], false});
            } else {
                PreyMark* target = source->returns_[i].target;
                std::unique_ptr<PreyMark> copy(target != nullptr ? new PreyMark(*target) : nullptr);
                returns_.push_back({copy.get(), copy != nullptr});
                // The unique_ptr lets go only after the list holds the pointer, so at every moment
                // exactly one of them is responsible for the copy.
                copy.release();
            }
        }
    } catch (...) {
        // Needed because the destructor does not run after a failed constructor; it frees the
        // cloned chain and the return copies made so far.
        release();
        throw;
    }
}

SearchParams::~SearchParams() {
    release();
}

void SearchParams::release() {
    if (owning_ && chain_ != nullptr) chain_->deleteChain();
    // Only a deep copy marks a return owned: the copies it made.
    for (Return& r : returns_)
        if (r.owned) delete r.target;
    chain_ = nullptr;
    returns_.clear();
    owning_ = false;
}

void SearchParams::setHuntChain(Hunt* chain, bool) {
    chain_ = chain;
    for (Hunt* h = chain; h != nullptr; h = h->nextHunt()) h->setParentSearch(this);
}

Hunt* SearchParams::getHuntChain() const {
    return chain_;
}
bool SearchParams::nextOnFail() const {
    return nextOnFail_;
}
int SearchParams::returnCount() const {
    return static_cast<int>(returns_.size());
}

bool SearchParams::addReturn(PreyMark* target) {
    // A null target is accepted and takes up a place; copyReturns reports it as not found.
    if (returns_.size() >= MaxReturns) return false;
    returns_.push_back({target, false});
    return true;
}

XYFloat SearchParams::translatePoint(PlanePos p) const {
    // User y grows upward from the origin while pixel y grows downward. With origin (10, 20),
    // height 480 and both scales 0.5, pixel (110, 60) gives (50, 200). Working in double keeps the
    // subtractions from overflowing int.
    return {(double(p.x) - origin_.x) * scaleX_, (double(height_) - origin_.y - p.y) * scaleY_};
}

void SearchParams::convertUserPoint(float& ux, float& uy, PlanePos& out) const {
    // The added 0.5 makes the truncation round: user x 3 with scale 2 and origin 10 gives 1.5 + 10
    // + 0.5, so pixel 12.
    out.x = truncToInt(divideByScale(ux, scaleX_) + origin_.x + 0.5);
    out.y = truncToInt(divideByScale(uy, scaleY_) + origin_.y + 0.5);
}

void SearchParams::flipY(int& y) const {
    // The difference is taken in 64 bits because height minus a very negative y does not fit an
    // int; it then saturates.
    y = clampToInt(static_cast<long long>(height_) - y);
}

// out needs room for four times returnCount() floats, written in the order the returns were added.
void SearchParams::copyReturns(float* out) const {
    if (out == nullptr) return;
    for (const Return& r : returns_) {
        SpotMark spot;
        // An unfound target still fills its four floats, and its -1 position is converted too, so
        // callers should recognise it by region -1 and not by x or y.
        if (r.target == nullptr || !r.target->found(&spot)) spot = kNotFound;
        *out++ = static_cast<float>(spot.region);
        *out++ = spot.heading;
        *out++ = static_cast<float>((double(spot.x) - origin_.x) * scaleX_);
        *out++ = static_cast<float>((double(height_) - spot.y - origin_.y) * scaleY_);
    }
}
