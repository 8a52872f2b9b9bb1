/*
 * Drives CCArray_T in three ways: by index, through position objects from NewPosition that the
 * ICollection_T calls read and move, and through Iterator_T over a list of pointers. Several tests
 * build an array with make, edit it, and compare everything in it through contents, so a lost or
 * misplaced neighbour shows up as well as the element under test. Each test builds its own arrays
 * and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vld/ccarray.h"

namespace {

// Z is in none of the arrays that make builds, so it serves as the absent value in searches and as
// a recognisable newcomer in edits.
constexpr int A = 10, B = 20, C = 30, Z = 99;

CCArray_T<int> make(std::initializer_list<int> values) {
    CCArray_T<int> a;
    for (int v : values) a.Add(v);
    return a;
}

std::vector<int> contents(const CCArray_T<int>& a) {
    return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
}

TEST(CCArray, FindNextAndFindPrevSearchOnwardThenWrap) {
    struct Case {
        const char* name;
        bool next;
        // The start index goes in and the index of the hit comes back in the same variable. A
        // failed search leaves it alone, so index equals from in the absent rows.
        INT_PTR from;
        int value;
        bool found;
        INT_PTR index;
    } cases[] = {
        {"next from 1", true, 1, A, true, 2},
        {"next from 2 wraps", true, 2, A, true, 0},
        {"next absent", true, 1, Z, false, 1},
        {"next from before start", true, -1, A, true, 0},
        {"prev from 1", false, 1, A, true, 0},
        {"prev from 0 wraps", false, 0, A, true, 2},
        {"prev absent", false, 2, Z, false, 2},
        {"prev from beyond end", false, 7, A, true, 2},
    };
    // A sits at 0 and 2, and the start itself is looked at last: next from 2 wraps to the A at 0,
    // and prev from 0 wraps to the one at 2. A start of 7 searches back from the last element.
    const auto arr = make({A, B, A});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INT_PTR i = c.from;
        EXPECT_EQ(c.next ? arr.FindNext(i, c.value) : arr.FindPrev(i, c.value), c.found);
        EXPECT_EQ(i, c.index);
        // The collection face answers the same through a position.
        auto pos = arr.NewPosition();
        pos->m_nIndex = c.from;
        EXPECT_EQ(c.next ? arr.FindNextFrom(*pos, c.value) : arr.FindPrevFrom(*pos, c.value), c.found);
        EXPECT_EQ(pos->m_nIndex, c.index);
    }
}

TEST(CCArray, RemoveValueAndFind) {
    auto arr = make({A, B, A, C});
    // Both copies of A go, and the rest close up, so C moves from index 3 to index 1.
    arr.RemoveValue(A);
    EXPECT_EQ(contents(arr), (std::vector<int>{B, C}));
    EXPECT_EQ(arr.Find(C), 1);
    EXPECT_EQ(arr.Find(A), -1);
    EXPECT_EQ(CCArray_T<int>().Find(A), -1);
}

TEST(CCArray, PositionsWalkTheArrayAndReadZeroAtTheEnd) {
    auto arr = make({A, B, C});
    ICollection_T<int>& coll = arr;
    auto pos = coll.NewPosition();
    std::vector<int> forward, backward;
    // One position serves both walks, because First and Last each set it afresh after the previous
    // loop has run it off the end.
    for (coll.First(*pos); !coll.IsAtEnd(*pos); coll.Next(*pos)) forward.push_back(coll.GetAt(*pos));
    for (coll.Last(*pos); !coll.IsAtEnd(*pos); coll.Prev(*pos)) backward.push_back(*coll.GetPtrAt(*pos));
    EXPECT_EQ(forward, (std::vector<int>{A, B, C}));
    EXPECT_EQ(backward, (std::vector<int>{C, B, A}));

    // Indices on either side of the array, -1 and 3 here, count as the end. Reads there give zero
    // or null, while SetAt and ElementAt throw, having no element to write or refer to.
    pos->m_nIndex = -1;
    EXPECT_TRUE(coll.IsAtEnd(*pos));
    EXPECT_EQ(coll.GetAt(*pos), 0);
    EXPECT_EQ(coll.GetPtrAt(*pos), nullptr);
    EXPECT_THROW(coll.SetAt(*pos, Z), CInvalidArgException);
    EXPECT_THROW(coll.ElementAt(*pos), CInvalidArgException);
    coll.RemoveAt(*pos);  // at the end: nothing happens
    pos->m_nIndex = 3;
    EXPECT_EQ(coll.GetAt(*pos), 0);
    EXPECT_THROW(coll.SetAt(*pos, Z), CInvalidArgException);
    EXPECT_EQ(coll.GetCount(), 3);

    CCArray_T<int*> pointers;
    auto p = pointers.NewPosition();
    EXPECT_EQ(pointers.GetAt(*p), nullptr);
}

TEST(CCArray, PositionEditsMoveLaterElements) {
    auto arr = make({A, B, C});
    ICollection_T<int>& coll = arr;
    auto pos = coll.NewPosition();
    pos->m_nIndex = 1;
    // B and C move up, and the position stays at index 1, so the SetAt and ElementAt below both
    // act on the new element: 99 becomes 30, then 31.
    EXPECT_EQ(coll.InsertAt(*pos, Z), Z);
    EXPECT_EQ(contents(arr), (std::vector<int>{A, Z, B, C}));
    coll.SetAt(*pos, C);
    coll.ElementAt(*pos) += 1;
    EXPECT_EQ(contents(arr), (std::vector<int>{A, C + 1, B, C}));
    coll.RemoveAt(*pos);
    EXPECT_EQ(contents(arr), (std::vector<int>{A, B, C}));
    pos->m_nIndex = 3;
    coll.InsertAt(*pos, Z);  // at the count: appends
    EXPECT_EQ(contents(arr), (std::vector<int>{A, B, C, Z}));
    coll.RemoveAll();
    EXPECT_EQ(coll.GetCount(), 0);
}

TEST(CCArray, IteratorVisitsAPointerListAndStopsAtItsEnds) {
    int a = 1, b = 2;
    CCArray_T<int*> list;
    list.Add(&a);
    list.Add(&b);
    std::vector<int*> seen;
    Iterator_T<int*> it(&list);
    // A null pointer ends this loop, so it suits only lists that hold no null elements.
    for (int* p = it.GetFirst(); p; p = it.GetNext()) seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<int*>{&a, &b}));
    EXPECT_TRUE(it.IsAtEnd());
    EXPECT_EQ(it.GetLast(), &b);
    EXPECT_EQ(it.GetPrev(), &a);
    EXPECT_EQ(it.GetPrev(), nullptr);
    Iterator_T<int*> none(nullptr);
    EXPECT_EQ(none.GetFirst(), nullptr);
    EXPECT_TRUE(none.IsAtEnd());
}

TEST(CCArray, IndexOperationsRefuseBadIndices) {
    auto arr = make({A, B});
    EXPECT_THROW(arr.GetAt(2), CInvalidArgException);
    EXPECT_THROW(arr.GetAt(-1), CInvalidArgException);
    EXPECT_THROW(arr.SetAt(2, Z), CInvalidArgException);
    // Two elements from index 1 would reach past the end of a two-element array, so the whole
    // range is refused.
    EXPECT_THROW(arr.RemoveAt(1, 2), CInvalidArgException);
    EXPECT_THROW(arr.RemoveAt(-1), CInvalidArgException);
    EXPECT_THROW(arr.InsertAt(-1, Z), CInvalidArgException);
    // The gap at 2 and 3 is filled with zeros and Z lands at 4, making five elements.
    arr.InsertAt(4, Z);  // beyond the end grows the array first
    EXPECT_EQ(contents(arr), (std::vector<int>{A, B, 0, 0, Z}));
    arr.RemoveAt(1, 3);
    EXPECT_EQ(contents(arr), (std::vector<int>{A, Z}));
    arr.SetAtGrow(3, C);
    EXPECT_EQ(contents(arr), (std::vector<int>{A, Z, 0, C}));
    EXPECT_EQ(arr.GetUpperBound(), 3);
}

}  // namespace
