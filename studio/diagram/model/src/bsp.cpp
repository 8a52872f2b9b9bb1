/*
 * Indexes diagram components by their bounds in a binary tree of halved rectangles, so that point
 * and range queries visit only the branches they can concern. Insertion cuts a box at each node's
 * middle line and passes the pieces down, so one component may own pieces in several nodes.
 * Removal takes the same path with the component's current bounds, and a per-component piece count
 * shared by the whole tree shows whether pieces were left elsewhere. Queries collect components in
 * a set that drops repeats before the result is copied out. The tree must be built before
 * components are added or found.
 */
#include "vld/diagram/bsp.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "vld/diagram/component.h"
#include "vld/diagram/global.h"

namespace {
CRect normalized(const RECT& r) {
    CRect n(r);
    n.NormalizeRect();
    return n;
}

// Equal edges count as inside, so a rectangle contains itself. Both arguments must be normalized,
// since the edges are compared as they stand.
bool contains(const CRect& outer, const CRect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

bool meets(const CRect& a, const CRect& b) {
    // Rectangles that meet share a point, so their closed intervals overlap on both axes:
    // that cheap test rules out nearly every entry before the full one.
    if (a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top) return false;
    return CODGlobal::RectsTouch(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom);
}
}  // namespace

// The middle of the node's rectangle on the axis it is cut along. The sum is taken in 64 bits
// because two large LONG edges could overflow before the division.
LONG CODBspNode::line() const {
    return horizontal() ? static_cast<LONG>((static_cast<long long>(m_rect.top) + m_rect.bottom) / 2)
                        : static_cast<LONG>((static_cast<long long>(m_rect.left) + m_rect.right) / 2);
}

// Places a rectangle against the middle line: 0 on it, 1 on the low side, 2 on the high side, 3
// across it. Touching the line does not count as crossing. With the line at 50, 50..50 gives 0,
// 20..50 gives 1, 50..80 gives 2 and 20..80 gives 3. Only the line is consulted, not the node's
// outer edges, so a box outside the node's rectangle still gets a side.
int CODBspNode::ClassifyRect(LONG left, LONG top, LONG right, LONG bottom) const {
    const LONG m = line();
    const LONG low = horizontal() ? top : left;
    const LONG high = horizontal() ? bottom : right;
    if (low == m && high == m) return 0;
    if (low <= m && high <= m) return 1;
    if (low < m) return 3;
    if (high >= m) return 2;
    // Reached only by a reversed rectangle such as 80..20 around a line at 50, which spans the
    // line as well.
    return 3;
}

int CODBspNode::ClassifyPoint(LONG x, LONG y) const {
    const LONG m = line();
    const LONG v = horizontal() ? y : x;
    return v < m ? 1 : (v == m ? 0 : 2);
}

// The line belongs to both halves: 0..100 cut at 50 gives 0..50 and 50..100, so no gap opens
// between the pieces.
void CODBspNode::SplitRect(const RECT& r, RECT& first, RECT& second) const {
    const LONG m = line();
    if (horizontal()) {
        first = RECT{r.left, r.top, r.right, m};
        second = RECT{r.left, m, r.right, r.bottom};
    } else {
        first = RECT{r.left, r.top, m, r.bottom};
        second = RECT{m, r.top, r.right, r.bottom};
    }
}

void CODBspNode::SplitEntry(const CODBspRect& e, CODBspRect& first, CODBspRect& second) const {
    RECT a, b;
    SplitRect(RECT{e.left, e.top, e.right, e.bottom}, a, b);
    first = CODBspRect{a.left, a.top, a.right, a.bottom, e.component};
    second = CODBspRect{b.left, b.top, b.right, b.bottom, e.component};
}

// Stores the entries in this subtree, cutting those that cross a middle line. Nothing checks
// whether a component is already present, so adding it twice stores and counts its pieces twice.
void CODBspNode::Insert(const std::vector<CODBspRect>& entries, int minimumCell, PieceCounts* counts, int depth) {
    // A side of 0..1 has its middle at 0 and halves into 0..0 and 0..1 again. A minimum below 2
    // would therefore keep descending without shrinking the cell until the depth limit.
    const int cell = std::max(minimumCell, 2);
    auto keep = [&](const CODBspRect& e) {
        m_entries.push_back(e);
        if (counts) ++*counts->Insert(e.component, 0).first;
    };
    // Both sides must be below the minimum before splitting stops, so a long thin cell is still
    // divided. The depth limit ends the descent in any case.
    if ((width() < cell && height() < cell) || depth >= kMaxDepth) {
        // A drawing's entries arrive together when it is read: room for just them, while
        // entries added one at a time still find the room doubled.
        const std::size_t needed = m_entries.size() + entries.size();
        if (needed > m_entries.capacity()) m_entries.reserve(std::max(needed, 2 * m_entries.size()));
        for (const CODBspRect& e : entries) keep(e);
        return;
    }
    std::vector<CODBspRect> toFirst, toSecond;
    for (const CODBspRect& e : entries) {
        switch (ClassifyRect(e.left, e.top, e.right, e.bottom)) {
            // An entry lying on the line belongs to neither half and stays in this node, which is
            // why inner nodes can hold entries too.
            case 0: keep(e); break;
            case 1: toFirst.push_back(e); break;
            case 2: toSecond.push_back(e); break;
            default: {
                CODBspRect a, b;
                SplitEntry(e, a, b);
                toFirst.push_back(a);
                toSecond.push_back(b);
            }
        }
    }
    // Children are made only when a piece falls into them, so empty areas of the drawing cost no
    // nodes.
    RECT a, b;
    SplitRect(m_rect, a, b);
    if (!toFirst.empty()) {
        if (!m_first) m_first = std::make_unique<CODBspNode>(a.left, a.top, a.right, a.bottom);
        m_first->Insert(toFirst, minimumCell, counts, depth + 1);
    }
    if (!toSecond.empty()) {
        if (!m_second) m_second = std::make_unique<CODBspNode>(b.left, b.top, b.right, b.bottom);
        m_second->Insert(toSecond, minimumCell, counts, depth + 1);
    }
}

// Follows the classification used by Insert, so it finds all the pieces only if the bounds passed
// still lead to the nodes that hold them. Answers TRUE when at least one stored entry was erased.
BOOL CODBspNode::Remove(const std::vector<CODBspRect>& entries, PieceCounts* counts) {
    std::vector<CODBspRect> local, toFirst, toSecond;
    if (m_first || m_second) {
        for (const CODBspRect& e : entries) {
            switch (ClassifyRect(e.left, e.top, e.right, e.bottom)) {
                case 0: local.push_back(e); break;
                case 1: (m_first ? toFirst : local).push_back(e); break;
                case 2: (m_second ? toSecond : local).push_back(e); break;
                default: {
                    CODBspRect a, b;
                    SplitEntry(e, a, b);
                    // Where a child is missing, the uncut entry goes to the local list. That is
                    // enough, because local removal looks only at the component and ignores the
                    // coordinates.
                    if (m_first) toFirst.push_back(a);
                    else local.push_back(e);
                    if (m_second) toSecond.push_back(b);
                    else local.push_back(e);
                }
            }
        }
    } else {
        local = entries;
    }
    BOOL removed = FALSE;
    if (local.size() == 1) {
        CODComponent* c = local.front().component;
        // One component may have several pieces in the same node, and all of them go at once. The
        // count therefore drops by the number erased, not by one.
        const auto gone = std::erase_if(m_entries, [&](const CODBspRect& s) { return s.component == c; });
        if (gone) {
            removed = TRUE;
            if (counts) *counts->Insert(c, 0).first -= static_cast<int>(gone);
        }
    } else if (!local.empty()) {
        // One pass over the stored entries for all the components: removing a whole drawing
        // whose entries share a node would otherwise cost entries times components.
        std::vector<CODComponent*> names;
        names.reserve(local.size());
        for (const CODBspRect& e : local) names.push_back(e.component);
        // The names are sorted for the binary search below. std::less gives pointers a total
        // order, which the built-in comparison does not promise for unrelated objects.
        std::sort(names.begin(), names.end(), std::less<>());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::erase_if(m_entries, [&](const CODBspRect& s) {
            if (!std::binary_search(names.begin(), names.end(), s.component, std::less<>())) return false;
            removed = TRUE;
            if (counts) --*counts->Insert(s.component, 0).first;
            return true;
        });
    }
    // A child is dropped once it has neither entries nor children. The check follows the recursive
    // call, so a chain of emptied nodes collapses from the bottom up.
    auto prune = [&](std::unique_ptr<CODBspNode>& child, const std::vector<CODBspRect>& list) {
        if (!child || list.empty()) return;
        if (child->Remove(list, counts)) removed = TRUE;
        if (child->m_entries.empty() && !child->m_first && !child->m_second) child.reset();
    };
    prune(m_first, toFirst);
    prune(m_second, toSecond);
    return removed;
}

// Searches the whole subtree for the component without using its bounds, so it finds pieces
// wherever they lie, at the cost of visiting every node.
void CODBspNode::Purge(CODComponent* component, PieceCounts* counts) {
    const auto gone = std::erase_if(m_entries, [&](const CODBspRect& s) { return s.component == component; });
    if (counts && gone) *counts->Insert(component, 0).first -= static_cast<int>(gone);
    for (auto* child : {&m_first, &m_second}) {
        if (!*child) continue;
        (*child)->Purge(component, counts);
        if ((*child)->m_entries.empty() && !(*child)->m_first && !(*child)->m_second) child->reset();
    }
}

// A point on the line searches both halves, since a box ending there is stored on one side only:
// with the line at 50, box 20..50 is in the first half and 50..80 in the second. The stored pieces
// are tested, edges included, not the component's present bounds.
void CODBspNode::QueryPoint(QuerySet& set, LONG x, LONG y) const {
    const int c = ClassifyPoint(x, y);
    if ((c == 1 || c == 0) && m_first) m_first->QueryPoint(set, x, y);
    if ((c == 2 || c == 0) && m_second) m_second->QueryPoint(set, x, y);
    for (const CODBspRect& e : m_entries) {
        const CRect r = normalized(RECT{e.left, e.top, e.right, e.bottom});
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) set.add(e.component);
    }
}

// The range is passed down whole, not cut at the line; the classification only chooses the
// branches to visit.
void CODBspNode::query(QuerySet& set, const RECT& q, bool contained) const {
    const int c = ClassifyRect(q.left, q.top, q.right, q.bottom);
    if ((c == 1 || c == 3 || c == 0) && m_first) m_first->query(set, q, contained);
    if ((c == 2 || c == 3 || c == 0) && m_second) m_second->query(set, q, contained);
    const CRect nq = normalized(q);
    for (const CODBspRect& e : m_entries) {
        // The component's full, current bounds decide, not the stored piece. A box 20..80 cut at
        // 50 has a piece that fits the range 0..50, yet the box is not contained in it. This reads
        // the component itself, so it must still exist while it has entries here.
        const CRect b = normalized(e.component->GetBounds());
        if (contained ? contains(nq, b) : meets(nq, b)) set.add(e.component);
    }
}

void CODBspNode::QueryContained(QuerySet& set, const RECT& r) const { query(set, r, true); }
void CODBspNode::QueryIntersecting(QuerySet& set, const RECT& r) const { query(set, r, false); }

// A component found through several pieces is reported once. The result is in address order and
// says nothing about drawing order.
const std::vector<CODComponent*>& CODBspNode::QuerySet::Components() {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// ================================ tree ================================

BOOL CODBspTree::Build(const RECT& rect, int minimumCell) {
    // Building discards the old nodes and counts, so components indexed before must be added
    // again.
    const CRect r = normalized(rect);
    m_root.reset();
    m_counts.Clear();
    m_nMinimumCell = minimumCell > 2 ? minimumCell : 2;
    m_root = std::make_unique<CODBspNode>(r.left, r.top, r.right, r.bottom);
    return TRUE;
}

// Rebuilds the tree with a minimum cell of the given percentage of the shorter side. For 1000 by
// 600 at 5 percent the sides give 50 and 30, so the cell is 30.
BOOL CODBspTree::SetExtentPercent(const RECT& rect, float percent) {
    const CRect r = normalized(rect);
    auto scaled = [&](long long extent) {
        const float v = static_cast<float>(extent) * percent / 100.0f;
        const float a = std::fabs(v);
        float whole = std::trunc(a);
        // Rounds halves away from zero: 2.5 becomes 3.
        if (a - whole >= 0.5f) whole += 1.0f;
        const double signedValue = v < 0 ? -static_cast<double>(whole) : static_cast<double>(whole);
        // Clamped first, because converting a floating-point value outside the int range is
        // undefined.
        return static_cast<int>(std::clamp(signedValue, -2147483648.0, 2147483647.0));
    };
    // A canvas may span more than the int range: the extents are taken in 64 bits.
    const int h = scaled(static_cast<long long>(r.bottom) - r.top), w = scaled(static_cast<long long>(r.right) - r.left);
    return Build(r, std::min(h, w));
}

// Null components are skipped, and the bounds are those at the moment of the call.
std::vector<CODBspRect> CODBspTree::entriesOf(const CCArray_T<CODComponent*>& set) {
    std::vector<CODBspRect> out;
    out.reserve(static_cast<std::size_t>(set.GetSize()));
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponent* c = set[i];
        if (!c) continue;
        const CRect b = c->GetBounds();
        out.push_back(CODBspRect{b.left, b.top, b.right, b.bottom, c});
    }
    return out;
}

void CODBspTree::AddComponents(const CCArray_T<CODComponent*>* set) {
    if (!set || !m_root) return;
    m_root->Insert(entriesOf(*set), m_nMinimumCell, &m_counts);
}

// Cheapest while the components still have the bounds they were added with; after a move, the
// leftover pieces need a walk through the whole tree.
void CODBspTree::RemoveComponents(const CCArray_T<CODComponent*>* set) {
    if (!set || !m_root) return;
    m_root->Remove(entriesOf(*set), &m_counts);
    // Pieces the classification did not reach (the component moved unannounced): all go.
    for (INT_PTR i = 0; i < set->GetSize(); ++i) {
        CODComponent* c = (*set)[i];
        const int* pieces = m_counts.Find(c);
        // No count means the component was never added or was already handled, as when it appears
        // twice in the set.
        if (!pieces) continue;
        if (*pieces > 0) m_root->Purge(c, &m_counts);
        m_counts.Erase(c);
    }
}

void CODBspTree::AddComponent(CODComponent* component) {
    if (!component) return;
    CCArray_T<CODComponent*> one;
    one.Add(component);
    AddComponents(&one);
}

void CODBspTree::RemoveComponent(CODComponent* component) {
    if (!component) return;
    CCArray_T<CODComponent*> one;
    one.Add(component);
    RemoveComponents(&one);
}

namespace {
// Replaces whatever the output array held before.
void fill(CCArray_T<CODComponent*>& out, CODBspNode::QuerySet& set) {
    const std::vector<CODComponent*>& found = set.Components();
    out.SetSize(static_cast<INT_PTR>(found.size()));
    std::copy(found.begin(), found.end(), out.GetData());
}
}  // namespace

// A positive radius searches a square: radius 3 at (10, 20) covers 7..13 by 17..23. Otherwise the
// exact point is tested. Before the tree is built, the output is left as it was.
void CODBspTree::FindAtPoint(CCArray_T<CODComponent*>& out, LONG x, LONG y, int radius) const {
    if (!m_root) return;
    CODBspNode::QuerySet set;
    if (radius > 0) m_root->QueryIntersecting(set, RECT{x - radius, y - radius, x + radius, y + radius});
    else m_root->QueryPoint(set, x, y);
    fill(out, set);
}

void CODBspTree::FindContained(CCArray_T<CODComponent*>& out, const RECT& r) const {
    if (!m_root) return;
    CODBspNode::QuerySet set;
    m_root->QueryContained(set, r);
    fill(out, set);
}

void CODBspTree::FindIntersecting(CCArray_T<CODComponent*>& out, const RECT& r) const {
    if (!m_root) return;
    CODBspNode::QuerySet set;
    m_root->QueryIntersecting(set, r);
    fill(out, set);
}
