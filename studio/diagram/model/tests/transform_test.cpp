/*
 * Checks the affine transform and the per-thread stack that drawing composes transforms on. A
 * transform is built up by scaling, rotating and translating, then maps integer points, and the
 * tests fix how it rounds, in which order two transforms combine and what happens when no inverse
 * exists. The record tests store a transform and read it back. The stack is shared by all code on
 * a thread, so the stack test has to leave it empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "vld/diagram/transform.h"

namespace {

POINT map(const CODTransform& t, int x, int y) { return t.TransformPoint(x, y); }

TEST(Transform, MapsPointsWithRoundingHalfAwayFromZero) {
    const CODTransform identity;
    EXPECT_TRUE(identity.IsIdentity());
    const POINT p = map(identity, 3, -4);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -4);

    CODTransform scale;
    // 1 becomes 1.5 and rounds to 2, and -1 becomes -1.5 and rounds to -2; adding a half and
    // rounding down would give -1 there.
    scale.ScaleBy(1.5f, 1.5f);
    struct Case {
        int x, y, ex, ey;
    } cases[] = {{1, 1, 2, 2}, {-1, -1, -2, -2}, {2, -2, 3, -3}};
    for (const Case& c : cases) {
        const POINT q = map(scale, c.x, c.y);
        EXPECT_EQ(q.x, c.ex);
        EXPECT_EQ(q.y, c.ey);
    }

    POINT pts[2] = {{1, 1}, {-1, -1}};
    scale.TransformPoints(pts, 2);
    EXPECT_EQ(pts[1].x, -2);
    scale.TransformPoints(pts, 0);  // nothing for no count
    EXPECT_EQ(pts[1].x, -2);
}

TEST(Transform, RightAnglesAreExactOthersUseSineAndCosine) {
    // Angles are in tenths of a degree. 900 has to give exact zeros and ones, without the small
    // residue that a computed cosine leaves, whereas 2700 goes through sine and cosine and keeps
    // it.
    CODTransform t;
    t.RotateBy(900);
    EXPECT_EQ(t.m_m11, 0.0f);
    EXPECT_EQ(t.m_m12, 1.0f);
    EXPECT_EQ(t.m_m21, -1.0f);
    EXPECT_EQ(t.m_m22, 0.0f);
    const POINT p = map(t, 10, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 10);

    CODTransform q;
    q.RotateBy(2700);
    EXPECT_NEAR(q.m_m11, 0.0f, 1e-5);
    EXPECT_NEAR(q.m_m12, -1.0f, 1e-5);
    EXPECT_NE(q.m_m11, 0.0f);  // not the exact right angle

    CODTransform r;
    r.RotateBy(450);
    EXPECT_EQ(r.GetRotation(), 450);
    EXPECT_TRUE(r.HasRotation());

    // A half turn is reported as no rotation with both scales negative, so the angle alone does
    // not tell the whole orientation.
    CODTransform half;
    half.RotateBy(1800);
    EXPECT_EQ(half.GetRotation(), 0);
    float sx, sy;
    half.GetScale(sx, sy);
    EXPECT_EQ(sx, -1.0f);
    EXPECT_EQ(sy, -1.0f);

    for (int angle : {100, -300, 850, -850}) {
        CODTransform a;
        a.RotateBy(angle);
        EXPECT_NEAR(a.GetRotation(), angle, 1) << angle;
    }
}

TEST(Transform, ComposeAppliesTheOtherFirst) {
    CODTransform move;
    move.Translate(10, 0);
    CODTransform scale;
    scale.ScaleBy(2.0f, 2.0f);
    // The scale comes first: 1 * 2 + 10 = 12. The other order would give (1 + 10) * 2 = 22.
    const POINT p = map(move.Compose(scale), 1, 1);
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 2);
    CODTransform t = move;
    t *= scale;
    EXPECT_EQ(t, move.Compose(scale));

    CODTransform about;
    about.ScaleAbout(2.0f, 2.0f, 10.0f, 10.0f);
    const POINT fixedPoint = map(about, 10, 10);
    EXPECT_EQ(fixedPoint.x, 10);
    EXPECT_EQ(fixedPoint.y, 10);

    CODTransform rot;
    // (20,0) lies 10 to the right of the centre (10,0), and a quarter turn takes it 10 below, to
    // (10,10).
    rot.RotateAbout(900, 10.0f, 0.0f, 1, 1);
    const POINT r = map(rot, 20, 0);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 10);

    EXPECT_EQ(move.Add(scale).Subtract(scale), move);
    int x, y;
    CODTransform frac;
    frac.TranslateF(2.5f, -2.5f);
    frac.GetTranslation(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -3);
}

TEST(Transform, InverseMapsBackAndSingularTransformsAnswerThePoint) {
    CODTransform t;
    t.RotateBy(300);
    t.ScaleBy(2.0f, 3.0f);
    t.Translate(-40, 17);
    for (POINT p : {POINT{0, 0}, POINT{100, -50}, POINT{-7, 9}}) {
        const POINT q = t.TransformPoint(p.x, p.y);
        const POINT back = t.InverseTransformPoint(q.x, q.y);
        // The mapped point was already rounded to whole units, so the way back may miss by one.
        EXPECT_NEAR(back.x, p.x, 1);
        EXPECT_NEAR(back.y, p.y, 1);
    }

    CODTransform flat;
    // A zero scale flattens the plane to a point and has no inverse; points then come back
    // unchanged instead of being divided by zero.
    flat.ScaleBy(0.0f, 0.0f);
    const POINT same = flat.InverseTransformPoint(12, -7);
    EXPECT_EQ(same.x, 12);
    EXPECT_EQ(same.y, -7);
    EXPECT_EQ(flat.GetRotation(), 0);
    POINT pts[2] = {{5, 6}, {-1, 2}};
    flat.InverseTransformPoints(pts, 2);
    EXPECT_EQ(pts[0].x, 5);
    EXPECT_EQ(pts[1].y, 2);

    // Huge values saturate instead of overflowing the integer conversion.
    CODTransform big;
    big.ScaleBy(1e30f, 1e30f);
    const POINT s = big.TransformPoint(5, -5);
    EXPECT_EQ(s.x, INT32_MAX);
    EXPECT_EQ(s.y, INT32_MIN);
}

TEST(Transform, RecordIsTwentyFourBytesOfFloats) {
    const CODTransform identity;
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        const_cast<CODTransform&>(identity).Serialize(ar);
    }
    const float expected[6] = {1, 0, 0, 1, 0, 0};
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 24), 0);

    CODTransform t;
    t.RotateBy(450);
    t.Translate(3, 4);
    std::vector<BYTE> stored;
    {
        CArchive ar(stored);
        // WriteObject stores the class along with the floats, which lets ReadObject create the
        // object; the caller then owns it.
        ar.WriteObject(&t);
    }
    CArchive in{std::span<const BYTE>(stored)};
    std::unique_ptr<CObject> read(in.ReadObject(RUNTIME_CLASS(CODTransform)));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*static_cast<CODTransform*>(read.get()), t);

    // One byte less cuts into the last float, and the read has to raise rather than return a
    // partly filled transform.
    stored.resize(stored.size() - 1);
    CArchive shortIn{std::span<const BYTE>(stored)};
    EXPECT_THROW(shortIn.ReadObject(RUNTIME_CLASS(CODTransform)), CArchiveException);
}

TEST(TransformStack, PushComposesAndPopNeverUnderflows) {
    CODTransformStack& stack = GetThreadTransformStack();
    // A transform left behind by earlier code on this thread would shift every result below.
    ASSERT_TRUE(stack.IsEmpty());
    EXPECT_TRUE(stack.Pop().IsIdentity());
    // A null transform still takes up a level, so it needs its own Pop: three pushes in all, three
    // pops.
    stack.Push(nullptr);
    EXPECT_TRUE(stack.Top().IsIdentity());

    CODTransform parent;
    parent.Translate(100, 0);
    CODTransform child;
    child.ScaleBy(2.0f, 2.0f);
    stack.Push(&parent);
    stack.Push(&child);
    // The child's own transform applies first, then the parent's.
    const POINT p = stack.Top().TransformPoint(1, 1);
    EXPECT_EQ(p.x, 102);
    EXPECT_EQ(p.y, 2);
    // Each level holds the product with the levels below it, so Pop returns parent and child
    // combined, not the child as it was pushed.
    EXPECT_EQ(stack.Pop(), parent.Compose(child));
    EXPECT_EQ(stack.Pop(), parent);
    stack.Pop();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_TRUE(stack.Pop().IsIdentity());

    // Each thread has its own stack.
    stack.Push(&parent);
    bool otherEmpty = false;
    std::thread([&] { otherEmpty = GetThreadTransformStack().IsEmpty(); }).join();
    EXPECT_TRUE(otherEmpty);
    stack.Pop();
}

}  // namespace
