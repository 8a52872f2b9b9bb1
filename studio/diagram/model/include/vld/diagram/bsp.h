#pragma once
// The spatial index of a drawing: a binary space partition over the rectangles of the
// model's direct children. Entries that cross a node's line are cut and stored as pieces,
// all naming their component; queries report each component once.
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vld/ccarray.h"
#include "vld/geometry.h"
#include "vld/ptrtable.h"

class CODComponent;

struct CODBspRect {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    CODComponent* component;
};

class CODBspNode {
public:
    CODBspNode(LONG left, LONG top, LONG right, LONG bottom) : m_rect(left, top, right, bottom) {}
    virtual ~CODBspNode() = default;
    CODBspNode(const CODBspNode&) = delete;
    CODBspNode& operator=(const CODBspNode&) = delete;

    const CRect& GetRect() const { return m_rect; }
    const std::vector<CODBspRect>& GetEntries() const { return m_entries; }
    CODBspNode* GetFirst() const { return m_first.get(); }
    CODBspNode* GetSecond() const { return m_second.get(); }

    // 0 on the line, 1 first half, 2 second half, 3 across.
    int ClassifyRect(LONG left, LONG top, LONG right, LONG bottom) const;
    int ClassifyPoint(LONG x, LONG y) const;
    void SplitRect(const RECT& r, RECT& first, RECT& second) const;
    void SplitEntry(const CODBspRect& e, CODBspRect& first, CODBspRect& second) const;
    // Stored pieces per component, kept by the tree so that entries left behind by a
    // component that moved without telling the index can be found.
    using PieceCounts = vld::PointerMap<int>;
    // Below kMaxDepth a node keeps what it receives: a long, thin canvas with a tiny minimum
    // cell would otherwise cut one wide entry into millions of pieces.
    static constexpr int kMaxDepth = 12;
    void Insert(const std::vector<CODBspRect>& entries, int minimumCell, PieceCounts* counts = nullptr,
                int depth = 0);
    BOOL Remove(const std::vector<CODBspRect>& entries, PieceCounts* counts = nullptr);
    // Removes every entry naming the component, wherever it is.
    void Purge(CODComponent* component, PieceCounts* counts);

    // The components found; one that was stored as several pieces is reported once
    // (Components() sorts and drops the repeats).
    struct QuerySet {
        std::vector<CODComponent*> found;
        void add(CODComponent* c) { found.push_back(c); }
        const std::vector<CODComponent*>& Components();
    };
    void QueryPoint(QuerySet& set, LONG x, LONG y) const;
    void QueryContained(QuerySet& set, const RECT& r) const;
    void QueryIntersecting(QuerySet& set, const RECT& r) const;

private:
    // In 64 bits: a node of a canvas spanning the whole int range is wider than an int.
    long long width() const { return static_cast<long long>(m_rect.right) - m_rect.left; }
    long long height() const { return static_cast<long long>(m_rect.bottom) - m_rect.top; }
    bool horizontal() const { return width() < height(); }
    LONG line() const;
    void query(QuerySet& set, const RECT& r, bool contained) const;

    CRect m_rect;
    std::vector<CODBspRect> m_entries;
    std::unique_ptr<CODBspNode> m_first;
    std::unique_ptr<CODBspNode> m_second;
};

class CODBspTree {
public:
    CODBspTree() = default;
    virtual ~CODBspTree() = default;
    CODBspTree(const CODBspTree&) = delete;
    CODBspTree& operator=(const CODBspTree&) = delete;

    BOOL Build(const RECT& rect, int minimumCell);
    BOOL SetExtentPercent(const RECT& rect, float percent);
    BOOL SetExtent(LONG left, LONG top, LONG right, LONG bottom) {
        return SetExtentPercent(RECT{left, top, right, bottom}, 10.0f);
    }
    void AddComponents(const CCArray_T<CODComponent*>* set);
    void RemoveComponents(const CCArray_T<CODComponent*>* set);
    void AddComponent(CODComponent* component);
    void RemoveComponent(CODComponent* component);
    void FindAtPoint(CCArray_T<CODComponent*>& out, LONG x, LONG y, int radius) const;
    void FindContained(CCArray_T<CODComponent*>& out, const RECT& r) const;
    void FindIntersecting(CCArray_T<CODComponent*>& out, const RECT& r) const;

    int GetMinimumCell() const { return m_nMinimumCell; }
    const CODBspNode* GetRoot() const { return m_root.get(); }

private:
    static std::vector<CODBspRect> entriesOf(const CCArray_T<CODComponent*>& set);

    int m_nMinimumCell = 0;
    std::unique_ptr<CODBspNode> m_root;
    CODBspNode::PieceCounts m_counts;
};
