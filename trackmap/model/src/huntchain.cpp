// The hunt chain: the targets as PreyMark and Hunt objects handed to the parser, and back.
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VLDHunts.h"
#include "saturate.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

// A hunt as its settings, its references by their targets' names: what is written for it.
struct KDHuntForm {
    // A reference is a point (x and y hold it) or another target (name holds it); with set false
    // the other fields keep their defaults. Keeping the name instead of a pointer lets the form
    // outlive the PreyMark objects, which are deleted and rebuilt.
    struct Reference {
        bool set = false, isPoint = false;
        int x = 0, y = 0;
        std::string name;
        bool operator==(const Reference&) const = default;
    };
    int type = 0;
    int size = 0, color = 0;
    bool named = false, isReturn = false;
    std::string name;
    Reference refs[2];
    // In the order getSearchArc gives and setSearchArc takes: outer radius, inner radius, start,
    // end. For a circle hunt ReadHuntChain takes the first value as the circle's radius.
    double arc[4] = {0, 0, 0, 0};
    double vector[2] = {0, 0};
    std::vector<std::pair<int, int>> points;
    // The numbers bit for bit: a value the editor left undefined (NaN) is still the same value.
    bool operator==(const KDHuntForm& o) const {
        // With plain == a NaN would differ from itself, and an untouched target would look edited.
        // Comparing bits avoids that, at the price that 0.0 and -0.0 count as different.
        const auto bits = [](const KDHuntForm& f) {
            std::array<std::uint64_t, 6> b{};
            for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = std::bit_cast<std::uint64_t>(f.arc[i]);
            b[4] = std::bit_cast<std::uint64_t>(f.vector[0]);
            b[5] = std::bit_cast<std::uint64_t>(f.vector[1]);
            return b;
        };
        return type == o.type && size == o.size && color == o.color && named == o.named && isReturn == o.isReturn &&
               name == o.name && refs[0] == o.refs[0] && refs[1] == o.refs[1] && points == o.points &&
               bits(*this) == bits(o);
    }
};

namespace {

using kdmap::SaturateFloat;

// Takes a snapshot that holds no pointer into the hunt, so it stays valid after the hunt and its
// PreyMark are deleted. ReadHuntChain uses it on the parser's hunts, LoadTargets and
// CreateHuntChain on those built here, so both kinds are compared through the same getters.
std::shared_ptr<const KDHuntForm> FormOf(const Hunt& h) {
    auto f = std::make_shared<KDHuntForm>();
    f->type = h.getType();
    if (const PreyMark* prey = h.getTarget()) {
        f->size = prey->getSize();
        f->color = prey->getColor();
        f->named = prey->getName() != nullptr;
        // A missing name and an empty one both give an empty string here; named keeps them apart
        // in the comparison.
        f->name = f->named ? prey->getName() : "";
        f->isReturn = prey->getReturn();
    }
    for (unsigned i = 0; i < 2; ++i) {
        KDHuntForm::Reference& r = f->refs[i];
        PreyMark* target = nullptr;
        PlanePos at;
        // A reference to a target is tried first, and the point only when there is none. When
        // neither call succeeds the entry stays unset.
        if (h.getReference(i, target)) {
            r.set = true;
            r.name = target != nullptr && target->getName() != nullptr ? target->getName() : "";
        } else if (h.getReferencePoint(i, at)) {
            r.set = r.isPoint = true;
            r.x = at.x;
            r.y = at.y;
        }
    }
    h.getSearchArc(f->arc[0], f->arc[1], f->arc[2], f->arc[3]);
    h.getVector(f->vector[0], f->vector[1]);
    for (int i = 0; i < h.getNumPoints(); ++i) {
        PlanePos p;
        if (h.getPoint(static_cast<unsigned>(i), p)) f->points.emplace_back(p.x, p.y);
    }
    return f;
}
using kdmap::SaturateInt;

// Colors 3 and 4 share one dot color, so a 4 that is written comes back from FromDotColor as 3. A
// number outside the list becomes red.
int ToDotColor(int color) {
    switch (color) {
    case 0: return DOT_RED;
    case 1: return DOT_GREEN;
    case 2: return DOT_BLUE;
    case 3:
    case 4: return DOT_GRAY;
    default: return DOT_RED;
    }
}

int FromDotColor(int dot) {
    switch (dot) {
    case DOT_RED: return 0;
    case DOT_GREEN: return 1;
    case DOT_BLUE: return 2;
    case DOT_GRAY: return 3;
    default: return 0;
    }
}

// The digits after the first character ("T3" gives 3); 0 when there are none.
int NumberFromName(const std::string& name) {
    int n = 0;
    for (std::size_t i = 1; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        // Stops before n * 10 + 9 could overflow an int. The digits taken so far are kept: for
        // 21474836470 the loop ends with 214748364.
        if (n > (INT_MAX - 9) / 10) break;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

void CKDMapModel::FreeHuntObjects(int slot) {
    KDTarget& t = Target(slot);
    delete t.hunt;
    delete t.prey;
    // Cleared so that a second call for the same slot deletes nothing twice.
    t.hunt = nullptr;
    t.prey = nullptr;
}

void CKDMapModel::FreeHuntObjects() {
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) FreeHuntObjects(i);
}

int CKDMapModel::WhereIsTarget(int slot, const int* list, int count) const {
    // No parent is an ordinary case and gives -1 silently; a slot that is absent from the list
    // also gives -1, but with a message.
    if (slot == -1) return -1;
    for (int i = 0; i < count; ++i)
        if (list[i] == slot) return i;
    vld::ui::messageBox("WhereIsTarget() meltdown.  Programmer error or excessive office noise.", "KDMap",
                        vld::ui::MB_OK);
    return -1;
}

// Works in two passes: the first makes a PreyMark and a Hunt for each defined target, the second
// links children to their parents' PreyMarks. The targets own both objects until the next
// FreeHuntObjects.
void CKDMapModel::BuildHuntObjects() {
    FreeHuntObjects();
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        KDTarget& t = Target(i);
        if (t.kind == KD_UNDEFINED) continue;
        t.prey = new PreyMark(SaturateInt(t.radius), ToDotColor(t.color), t.name.c_str(), t.isReturn);
        if (t.kind == KD_FIXED) {
            static const int kTypes[] = {0x80, 0x20, 0x10};
            // The search method indexes the table: 0 gives 0x80, 1 gives 0x20, 2 gives 0x10. A
            // method outside 0 to 2 gives type 0, which also keeps the index inside the table.
            const int type = t.searchMethod >= 0 && t.searchMethod <= 2 ? kTypes[t.searchMethod] : 0;
            t.hunt = new Hunt(t.prey, type);
            const CKDPoint image = ToImageCoords(t.pos.x, t.pos.y);
            t.hunt->setReference(0, static_cast<float>(SaturateInt(image.x)), static_cast<float>(SaturateInt(image.y)));
            if (t.searchMethod == KD_CIRCLE) {
                t.hunt->setSearchCircle(t.circleRadius);
                // The vector is derived from the offset: an offset of (3, 4) gives length 5 and
                // the angle from the origin towards (-3, -4). A zero offset has no direction, so
                // its angle is set to 0.
                float length = std::sqrt(t.circleOffset.x * t.circleOffset.x + t.circleOffset.y * t.circleOffset.y);
                float angle = length == 0.0f ? 0.0f : AngleBetween(0, 0, -t.circleOffset.x, -t.circleOffset.y);
                if (t.circleVector) {
                    const CKDPoint given = CircleOffsetOf(t.circleVector->length, t.circleVector->angle);
                    // The vector as it was read is written again while it still yields exactly the
                    // current offset. Recomputing length and angle could change their last digits.
                    // Once the offset has been moved the comparison fails and the computed pair is
                    // used.
                    if (given.x == t.circleOffset.x && given.y == t.circleOffset.y) {
                        length = t.circleVector->length;
                        angle = t.circleVector->angle;
                    }
                }
                t.hunt->setVector(length, angle);
            }
        } else {
            // For targets that are not fixed, 0x20 marks a relative one; ReadHuntChain tests the
            // same bit to tell the two kinds apart.
            t.hunt = new Hunt(t.prey, t.kind == KD_RELATIVE ? 0x20 : 0x40);
            t.hunt->setSearchArc(t.outerRadius, t.innerRadius, t.absStart, t.absEnd);
            t.hunt->setVector(t.dist, t.refAngle);
        }
    }
    // This needs a pass of its own because a parent may sit in a higher slot than its child, and
    // its PreyMark would not exist yet during the first pass. A parent that is not in use leaves
    // the reference unset.
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        KDTarget& t = Target(i);
        if (t.kind != KD_RELATIVE && t.kind != KD_REFERENCE) continue;
        if (IsUsed(t.primary)) t.hunt->setReference(0, Target(t.primary).prey);
        if (IsUsed(t.secondary)) t.hunt->setReference(1, Target(t.secondary).prey);
    }
}

// Builds the hunts, puts back the read form where nothing was edited, orders parents before
// children, links the hunts and hands the first one to the parser. With no targets it returns
// false and does not call the parser.
bool CKDMapModel::CreateHuntChain() {
    BuildHuntObjects();
    // An unedited target whose hunt the editor would write otherwise goes back as it was read.
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        // builtAtRead is what the editor would have written just after loading. If the hunt built
        // now differs from it, the target was edited and the new hunt stands.
        KDTarget& t = Target(i);
        if (t.kind == KD_UNDEFINED || !t.asRead || !t.builtAtRead || !t.hunt || *FormOf(*t.hunt) != *t.builtAtRead)
            continue;
        const KDHuntForm& read = *t.asRead;
        // Held by a unique_ptr so that the hunt is freed when a parent turns out to be missing and
        // the loop moves on.
        auto hunt = std::make_unique<Hunt>(t.prey, read.type);
        bool whole = true;
        for (unsigned r = 0; r < 2; ++r) {
            const KDHuntForm::Reference& ref = read.refs[r];
            if (!ref.set) continue;
            if (ref.isPoint) {
                hunt->setReference(r, static_cast<float>(ref.x), static_cast<float>(ref.y));
                continue;
            }
            // The parent's PreyMark was made anew by BuildHuntObjects, so it is found again by
            // name. If one parent is gone, whole stays false and the hunt from BuildHuntObjects is
            // kept.
            const int parent = FindTargetByName(ref.name);
            whole = whole && IsUsed(parent) && Target(parent).prey != nullptr;
            if (whole) hunt->setReference(r, Target(parent).prey);
        }
        if (!whole) continue;
        hunt->setSearchArc(read.arc[0], read.arc[1], read.arc[2], read.arc[3]);
        // Set only when the read type carries the vector flag, so a hunt that came without a
        // vector is not given one.
        if (read.type & Hunt::FlagVector) hunt->setVector(read.vector[0], read.vector[1]);
        for (const auto& [x, y] : read.points) hunt->appendPoint(static_cast<float>(x), static_cast<float>(y));
        // Only the Hunt is replaced. The PreyMark stays, so references that other hunts hold to it
        // remain valid.
        delete t.hunt;
        t.hunt = hunt.release();
    }

    // Parents first: swap an entry with the parent that stands at or behind it, from the start.
    struct Entry {
        int slot, primary, secondary;
    };
    std::vector<Entry> list;
    std::vector<int> slots;
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        if (!IsUsed(i)) continue;
        list.push_back({i, Target(i).primary, Target(i).secondary});
        slots.push_back(i);
    }
    const int k = static_cast<int>(list.size());
    // Positions by slot, so a search step costs one pass over the list.
    std::vector<int> at(KDMAP_MAX_TARGETS, -1);
    for (int i = 0; i < k; ++i) at[static_cast<std::size_t>(list[static_cast<std::size_t>(i)].slot)] = i;
    // Gives a parent's current position in the list, or -1 for no parent. A slot that is not in
    // the list goes to WhereIsTarget, which shows its message and returns -1, so the parent is
    // then treated as absent.
    auto where = [&](int slot) {
        if (slot == -1) return -1;
        if (IsSlot(slot) && at[static_cast<std::size_t>(slot)] >= 0) return at[static_cast<std::size_t>(slot)];
        return WhereIsTarget(slot, slots.data(), k);
    };
    bool sorted = false;
    // Each step makes at most one swap and rescans from the start, since a swap can move an entry
    // ahead of its own parents. With A (parent B) before B, the first step swaps them and the
    // second finds nothing to do. Two targets that are each other's parent would swap forever,
    // hence the limit.
    for (int step = 0; step < 1000000 && !sorted; ++step) {
        sorted = true;
        for (int l = 0; l < k; ++l) {
            const Entry& e = list[static_cast<std::size_t>(l)];
            int a = where(e.primary);
            // The secondary parent is looked at only once the primary stands in front or is
            // absent.
            if (a < l) a = where(e.secondary);
            // Equality counts too: a target that is its own parent never becomes sorted and ends
            // in the loop message.
            if (a >= l) {
                std::swap(list[static_cast<std::size_t>(l)], list[static_cast<std::size_t>(a)]);
                // Both moved entries need their new positions recorded, or where() would answer
                // from the old order.
                at[static_cast<std::size_t>(list[static_cast<std::size_t>(l)].slot)] = l;
                at[static_cast<std::size_t>(list[static_cast<std::size_t>(a)].slot)] = a;
                sorted = false;
                break;
            }
        }
    }
    if (!sorted)
        vld::ui::messageBox(
            "CreateHuntChain() has detected a target loop and has given up resolving the dependency list. Sorry.",
            "KDMap", vld::ui::MB_OK);

    if (k == 0) return false;
    // Linked in list order even after the loop message, in whatever order the last step left. The
    // targets keep their pointers to these hunts, and the next FreeHuntObjects deletes them.
    Hunt* head = Target(list[0].slot).hunt;
    Hunt* tail = head;
    for (int i = 1; i < k; ++i) {
        Hunt* h = Target(list[static_cast<std::size_t>(i)].slot).hunt;
        tail->appendHunt(h);
        tail = h;
    }
    CallParser([head](IKDTParser* p) { return p->SetHuntChain(head); });
    return true;
}

// Replaces all targets with those in the parser's chain and returns how many hunts found no free
// slot. A hunt without a PreyMark is skipped and not counted.
int CKDMapModel::ReadHuntChain() {
    ClearAllTargets();
    int leftOut = 0;
    const auto noSlot = [&](int slot) {
        // A negative slot counts as left out only when no free slot remains; a target refused
        // while slots are free is skipped without being counted.
        if (slot < 0 && FindFreeTargetSlot() < 0) ++leftOut;
        return slot < 0;
    };
    // Starts as null, so the loop below does nothing if the parser delivers no chain.
    Hunt* head = nullptr;
    CallParser([&head](IKDTParser* p) { return p->GetHuntChain(&head); });
    for (const Hunt* h = head; h != nullptr; h = h->nextHunt()) {
        const PreyMark* prey = h->getTarget();
        if (prey == nullptr) continue;
        const int color = FromDotColor(prey->getColor());
        const float size = static_cast<float>(prey->getSize());
        const std::string name = prey->getName() != nullptr ? prey->getName() : "";
        double va = 0, vb = 0;
        const bool hasVector = h->getVector(va, vb);
        double arc[4] = {0, 0, 0, 0};
        h->getSearchArc(arc[0], arc[1], arc[2], arc[3]);
        bool isPoint = false;
        // The kind of reference 0 decides the target: a point makes it fixed, anything else makes
        // it a child of other targets.
        h->getReferenceType(0, isPoint);
        const int type = h->getType();
        int slot;
        if (isPoint) {
            // The 0x20 bit is tested first, so it wins if 0x10 is set as well; with neither bit
            // the method is full screen.
            const int method = (type & 0x20) ? KD_CIRCLE : (type & 0x10) ? KD_REGION : KD_FULL_SCREEN;
            // The radius as written, fraction and all (the scale edit leaves fractions): cut to
            // a whole number it would change the map at its next save.
            const float circle = method == KD_CIRCLE ? SaturateFloat(arc[0]) : 0.0f;
            PlanePos fixed;
            h->getReferencePoint(0, fixed);
            const CKDPoint logical =
                ToLogicalCoords(static_cast<float>(fixed.x), static_cast<float>(fixed.y));
            slot = InitNewFixedTargetItem(logical.x, logical.y, KD_FIXED, color, method, size, circle, name);
            if (noSlot(slot)) continue;
            if (method == KD_CIRCLE && hasVector) {
                KDTarget& t = Target(slot);
                t.circleVector = KDTarget::CircleVector{SaturateFloat(va), SaturateFloat(vb)};
                // The offset comes from the same function BuildHuntObjects uses for its check, so
                // an unmoved circle matches exactly and keeps its vector.
                t.circleOffset = CircleOffsetOf(t.circleVector->length, t.circleVector->angle);
            }
        } else {
            const int kind = (type & 0x20) ? KD_RELATIVE : KD_REFERENCE;
            slot = NewChildTarget(kind, color, size, name);
            if (noSlot(slot)) continue;
            KDTarget& t = Target(slot);
            PreyMark* ref = nullptr;
            // Parents are found among the targets made so far; a hunt that names its own
            // target gets no parent, since a target cannot be laid out from itself.
            auto parentNamed = [&](const PreyMark* m) {
                const int found = m != nullptr && m->getName() != nullptr ? FindTargetByName(m->getName()) : -1;
                return found == slot ? -1 : found;
            };
            // The secondary is read before the primary because the choice of default distance and
            // angle below depends on whether there is one.
            if (h->getReference(1, ref)) t.secondary = parentNamed(ref);
            // Cleared so that the secondary's PreyMark cannot be mistaken for the primary's.
            ref = nullptr;
            if (h->getReference(0, ref) && ref != nullptr) {
                t.primary = parentNamed(ref);
                SetAbsoluteSearchSector(slot, SaturateFloat(arc[0]), SaturateFloat(arc[1]), SaturateFloat(arc[2]),
                                        SaturateFloat(arc[3]));
                if (hasVector) {
                    t.dist = SaturateFloat(va);
                    t.refAngle = SaturateFloat(vb);
                } else if (t.secondary >= 0) {
                    // A chain typed by hand may lack the vector: values that fit the sector.
                    t.dist = 50.0f;
                    t.refAngle = 0.0f;
                } else {
                    // Without a vector or a secondary parent, the target goes to the middle of its
                    // sector: radii 20 and 60 give distance 40, angles 30 and 90 give 60.
                    t.dist = (t.innerRadius + t.outerRadius) / 2.0f;
                    t.refAngle = (t.absStart + t.absEnd) / 2.0f;
                }
                // Written as a negated test so that a NaN distance, for which every comparison is
                // false, also becomes 3.
                if (!(t.dist > 3.0f)) t.dist = 3.0f;
            }
        }
        KDTarget& t = Target(slot);
        t.isReturn = prey->getReturn();
        t.number = NumberFromName(t.name);
        // Taken from the parser's hunt while it is at hand. LoadTargets decides afterwards whether
        // it needs to be kept.
        t.asRead = FormOf(*h);
    }
    return leftOut;
}

int CKDMapModel::LoadTargets() {
    const int leftOut = ReadHuntChain();
    if (leftOut > 0) {
        // A save writes the targets there are: the user learns now what it will leave out.
        char text[160];
        // With one hunt left out the text uses "hunt" and "was", otherwise "hunts" and "were";
        // snprintf cuts it to the buffer if it grows too long.
        std::snprintf(text, sizeof text, "Maximum targets allowed has been reached: %d\r\n%d %s past the %dth %s left out.",
                      KDMAP_MAX_TARGETS, leftOut, leftOut == 1 ? "hunt" : "hunts", KDMAP_MAX_TARGETS,
                      leftOut == 1 ? "was" : "were");
        vld::ui::messageBox(text, "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    }
    // The angles are settled and the targets laid out before the hunts are built below, so that
    // builtAtRead records the state an unedited target will have at saving.
    EnforceReferenceAngles();
    RedrawTargets(true);
    RedrawTargets(true);
    // What the editor would write for each target as it now stands: a hunt it writes the same
    // needs no copy.
    BuildHuntObjects();
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        KDTarget& t = Target(i);
        if (t.kind == KD_UNDEFINED || !t.asRead || !t.hunt) continue;
        t.builtAtRead = FormOf(*t.hunt);
        // When both forms agree, both are dropped and CreateHuntChain uses the built hunt. When
        // they differ, the pair is kept: asRead is what to write, builtAtRead is how to recognize
        // that nothing was edited.
        if (*t.builtAtRead == *t.asRead) t.asRead = t.builtAtRead = nullptr;
    }
    // These hunts served only for the comparison; CreateHuntChain builds its own.
    FreeHuntObjects();
    return leftOut;
}
