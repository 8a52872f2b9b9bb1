// Who owns which target, point list and hunt: clones, copies, deep-copied searches and long
// chains. The sanitizers catch any double free, use after free or leak these get wrong.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VLDHunts.h"

namespace {

// A three-hunt chain on heap targets, with a target reference, a fixed point and points.
struct Chain {
    std::unique_ptr<PreyMark> a = std::make_unique<PreyMark>(5, DOT_RED, "a", true);
    std::unique_ptr<PreyMark> b = std::make_unique<PreyMark>(6, DOT_GREEN, "b", false);
    std::unique_ptr<PreyMark> c = std::make_unique<PreyMark>(7, DOT_BLUE, nullptr, true);
    Hunt* first = new Hunt(a.get(), Hunt::FlagFullImage);

    Chain() {
        auto* second = new Hunt(b.get(), Hunt::FlagArea | Hunt::FlagVector);
        second->setReference(0, a.get());
        second->setReference(1, 2.5f, 3.5f);
        second->setSearchDonut(8, 3);
        auto* third = new Hunt(c.get(), Hunt::FlagPointList);
        third->appendPoint(1, 2);
        third->appendPoint(3, 4);
        first->appendHunt(second);
        first->appendHunt(third);
    }
    ~Chain() {
        if (first != nullptr) first->deleteChain();
    }
};

void expectCloneOfChain(const Hunt* first) {
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getTarget()->getName(), "a");
    const Hunt* second = first->nextHunt();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->getTarget()->getName(), "b");
    PreyMark* ref = nullptr;
    ASSERT_TRUE(second->getReference(0, ref));
    EXPECT_STREQ(ref->getName(), "a");
    EXPECT_NE(ref, first->getTarget()) << "each clone copies its own references";
    PlanePos p;
    ASSERT_TRUE(second->getReferencePoint(1, p));
    EXPECT_EQ(p.x, 2);
    double outer, inner, start, end;
    ASSERT_TRUE(second->getSearchArc(outer, inner, start, end));
    EXPECT_EQ(outer, 8.0);
    const Hunt* third = second->nextHunt();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getTarget()->getName(), nullptr);
    EXPECT_EQ(third->getTarget()->getSize(), 7);
    ASSERT_EQ(third->getNumPoints(), 2);
    ASSERT_TRUE(third->getPoint(1, p));
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(third->nextHunt(), nullptr);
}

TEST(HuntOwnershipTest, CloneOutlivesItsSource) {
    Hunt* copy = nullptr;
    {
        Chain source;
        copy = source.first->clone();
        EXPECT_NE(copy->getTarget(), source.a.get());
    }  // source hunts and their targets are gone
    expectCloneOfChain(copy);
    copy->deleteChain();
}

TEST(HuntOwnershipTest, DeleteChainFreesEveryHuntAndWhatItOwns) {
    Chain source;
    Hunt* copy = source.first->clone();  // owns its targets, references and points
    ASSERT_NE(copy->nextHunt()->nextHunt(), nullptr);
    copy->deleteChain();  // the leak check at exit sees anything left behind
}

TEST(HuntOwnershipTest, CopiesOfAnOwningHuntOwnTheirOwnCopies) {
    Chain source;
    Hunt* cloned = source.first->nextHunt()->clone();  // one owning hunt
    Hunt constructed(*cloned);
    Hunt assigned(source.c.get(), Hunt::FlagPointList);
    assigned = *cloned;
    const Hunt& self = assigned;
    assigned = self;
    Hunt sharing(source.b.get(), Hunt::FlagArea);
    Hunt sharingCopy(sharing);
    EXPECT_EQ(sharingCopy.getTarget(), source.b.get()) << "what the source does not own is shared";
    EXPECT_EQ(constructed.nextHunt(), cloned->nextHunt()) << "the successor is not owned";
    EXPECT_EQ(assigned.nextHunt(), cloned->nextHunt());
    cloned->deleteChain();

    for (const Hunt* h : {&constructed, &assigned}) {
        ASSERT_STREQ(h->getTarget()->getName(), "b");
        PreyMark* ref = nullptr;
        ASSERT_TRUE(h->getReference(0, ref));
        EXPECT_STREQ(ref->getName(), "a");
        EXPECT_NE(ref, source.a.get());
    }
    EXPECT_NE(constructed.getTarget(), assigned.getTarget());

    // Assigning over an owning hunt frees what it owned.
    Hunt* points = source.first->nextHunt()->nextHunt()->clone();
    *points = sharing;
    EXPECT_EQ(points->getTarget(), source.b.get());
    EXPECT_EQ(points->getNumPoints(), 0);
    delete points;
}

TEST(HuntOwnershipTest, SettingTheOwnedReferenceAgainKeepsIt) {
    Chain source;
    Hunt* cloned = source.first->nextHunt()->clone();
    PreyMark* owned = nullptr;
    ASSERT_TRUE(cloned->getReference(0, owned));
    ASSERT_TRUE(cloned->setReference(0, owned));
    PreyMark* again = nullptr;
    ASSERT_TRUE(cloned->getReference(0, again));
    EXPECT_EQ(again, owned);
    EXPECT_STREQ(again->getName(), "a");
    cloned->deleteChain();  // frees it once

    Hunt* other = source.first->nextHunt()->clone();
    ASSERT_TRUE(other->delReference(0));  // frees the owned copy
    EXPECT_FALSE(other->getReference(0, again));
    ASSERT_TRUE(other->setReference(0, source.c.get()));
    other->deleteChain();  // must not free the unowned reference
    EXPECT_EQ(source.c->getSize(), 7);
}

TEST(SearchOwnershipTest, DeepCopyOwnsCloneAndReturns) {
    Chain source;
    PreyMark extra(2, DOT_GRAY, "extra", true);
    PlanePos o{0, 0};
    auto search = std::make_unique<SearchParams>(o, 640, 100, 1.0, 1.0, true);
    search->setHuntChain(source.first, false);
    ASSERT_TRUE(search->addReturn(source.b.get()));
    ASSERT_TRUE(search->addReturn(&extra));

    auto deep = std::make_unique<SearchParams>(search.get());
    {
        SearchParams byValue(*deep);  // member-wise: shares, never owns
        SearchParams assigned(o, 1, 1, 1, 1, false);
        assigned = *deep;
        EXPECT_EQ(byValue.getHuntChain(), deep->getHuntChain());
        EXPECT_EQ(byValue.returnCount(), 2);
    }
    EXPECT_TRUE(deep->nextOnFail());
    expectCloneOfChain(deep->getHuntChain());

    // Its hunts flip through the deep copy, so the source search may go first.
    search.reset();
    Hunt* second = deep->getHuntChain()->nextHunt();
    PlanePos p;
    ASSERT_TRUE(second->getReferencePoint(1, p));
    EXPECT_EQ(p.y, 97);  // 100 - 3

    // Assigning over a deep copy frees what it owned.
    PlanePos o2{1, 1};
    SearchParams plain(o2, 10, 10, 1, 1, false);
    *deep = plain;
    EXPECT_EQ(deep->getHuntChain(), nullptr);
    EXPECT_EQ(deep->returnCount(), 0);

    auto again = std::make_unique<SearchParams>(search.get());  // null source: empty, owning
    EXPECT_EQ(again->returnCount(), 0);
}

// A member-wise snapshot assigned back to its deep copy names what the deep copy owns: the
// chain and the return copies stay alive and owned (freed once, when the deep copy goes).
TEST(SearchOwnershipTest, AssigningASnapshotBackKeepsWhatTheDeepCopyOwns) {
    Chain source;
    PreyMark extra(2, DOT_GRAY, "extra", true);
    PlanePos o{0, 0};
    SearchParams search(o, 640, 100, 1.0, 1.0, true);
    search.setHuntChain(source.first, false);
    ASSERT_TRUE(search.addReturn(source.b.get()));
    ASSERT_TRUE(search.addReturn(&extra));

    auto deep = std::make_unique<SearchParams>(&search);
    SearchParams snap(*deep);
    *deep = snap;
    expectCloneOfChain(deep->getHuntChain());
    SpotMark at{30, 40, 4, 7, 12.5f, 0.5f};
    deep->getHuntChain()->nextHunt()->setFoundLocation(at);
    float out[8];
    deep->copyReturns(out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[4], -1) << "the copy of extra is alive and not found";

    // Twice over, and once more from a second snapshot: still one owner.
    *deep = snap;
    SearchParams later(*deep);
    *deep = later;
    expectCloneOfChain(deep->getHuntChain());
    deep.reset();  // frees the clone and the copy of extra, once
    EXPECT_STREQ(source.first->nextHunt()->getTarget()->getName(), "b");
}

TEST(SearchOwnershipTest, ResultsOnTheClonedChainReachCopyReturns) {
    Chain source;
    PreyMark extra(2, DOT_GRAY, "extra", true);
    PlanePos o{10, 20};
    SearchParams search(o, 640, 480, 0.5, 2.0, false);
    search.setHuntChain(source.first, false);
    ASSERT_TRUE(search.addReturn(source.b.get()));  // the second hunt's target
    ASSERT_TRUE(search.addReturn(&extra));          // no hunt's target: copied

    SpotMark extraAt{1, 1, 3, 9, 1.0f, 1.0f};
    Hunt extraHunt(&extra, Hunt::FlagFullImage);
    extraHunt.setFoundLocation(extraAt);

    SearchParams deep(&search);
    SpotMark at{30, 100, 4, 7, 12.5f, 0.5f};
    deep.getHuntChain()->nextHunt()->setFoundLocation(at);
    extraHunt.clearFoundLocation();  // the deep copy holds its own copy of extra

    float out[8];
    deep.copyReturns(out);
    const float expected[8] = {7, 12.5f, 10, 720, 9, 1.0f, -4.5f, 918};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;

    float sourceOut[8];
    search.copyReturns(sourceOut);
    EXPECT_EQ(sourceOut[0], -1) << "the source's target is untouched";
}

TEST(HuntOwnershipTest, MillionHuntChainClonesAndDeletesWithoutRecursion) {
    constexpr int kHunts = 1000000;
    Hunt* first = new Hunt(nullptr, Hunt::FlagFullImage);
    Hunt* last = first;
    for (int i = 1; i < kHunts; ++i) {
        auto* h = new Hunt(nullptr, Hunt::FlagFullImage);
        last->appendHunt(h);  // linear from last, so building stays linear
        last = h;
    }
    Hunt* copy = first->clone();
    int count = 0;
    for (const Hunt* h = copy; h != nullptr; h = h->nextHunt()) ++count;
    EXPECT_EQ(count, kHunts);
    first->deleteChain();
    copy->deleteChain();
}

}  // namespace
