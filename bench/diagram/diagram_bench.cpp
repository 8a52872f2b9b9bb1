// 100,000 boxes on a 10,000 x 10,000 canvas: the model's indexed queries against linear scans
// of its children with the same tests and results, and property sharing into an empty pool
// against inserting the same names into a hash set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "paired.h"
#include "vld/crt_rand.h"
#include "vld/diagram/global.h"
#include "vld/diagram/model.h"
#include "vld/diagram/position.h"

namespace {

// A component whose region is a single rectangle, handed over as a four-corner polygon. It gives
// the model something with bounds and a region to search, and m_box is not changed after
// construction.
class Box : public CODComponent {
public:
    explicit Box(const CRect& r) : m_box(r) {}
    void BuildOwnRegion(CODRgn& region) override {
        POINT pts[4] = {{m_box.left, m_box.top}, {m_box.right, m_box.top}, {m_box.right, m_box.bottom},
                        {m_box.left, m_box.bottom}};
        // The corners are moved in place by the transform on top of the thread's stack, so the
        // polygon is made from transformed points and m_box keeps the untransformed ones.
        GetThreadTransformStack().Top().TransformPoints(pts, 4);
        region.CreatePolygonRgn(pts, 4);
    }
    CRect m_box;
};

constexpr int kCount = 100000;
constexpr int kCanvas = 10000;
// Shared by the indexed point query and the linear scan; if the two used different values,
// checkResults would compare different questions and abort.
constexpr int kTolerance = 3;

// The boxes and the queries come from one generator with a fixed seed, so adding, removing or
// reordering a draw changes everything drawn after it and makes timings hard to compare with
// earlier runs.
struct Drawing {
    SmartPtr<CODModel> model;
    std::vector<POINT> points;
    std::vector<CRect> rects;

    Drawing() : model(new CODModel) {
        model->SetCanvasSize(SIZE{kCanvas, kCanvas});
        vld::CrtRand rnd(12345);
        // Two draws are joined so the value can exceed what one draw gives. The remainder stays
        // below 9940, and a side is at most 10 + 39 = 49, so the furthest edge is 9988, still on
        // the canvas.
        auto coord = [&] { return (rnd.Next() * 32768 + rnd.Next()) % (kCanvas - 60); };
        for (int i = 0; i < kCount; ++i) {
            const int x = coord(), y = coord();
            auto* b = new Box(CRect(x, y, x + 10 + rnd.Next() % 40, y + 10 + rnd.Next() % 40));
            CODRgn tmp;
            // Done before the box joins the model. What lands in tmp is dropped; the call is made
            // for its effect on the box, whose bounds and region the scans read later.
            b->UpdateRegion(tmp, FALSE);
            model->AppendChild(b);
        }
        for (int i = 0; i < 1000; ++i) points.push_back(POINT{coord(), coord()});
        for (int i = 0; i < 100; ++i) {
            // A second remainder keeps the left and top below 9000, so the far edges stay within
            // 9999: a draw of 9500 becomes 500 and the rectangle ends at 1500.
            const int x = coord() % (kCanvas - 1000), y = coord() % (kCanvas - 1000);
            rects.emplace_back(x, y, x + 1000, y + 1000);  // 1 % of the canvas
        }
    }
};

// Built on first use and then shared by every query benchmark, which reaches it through
// checkResults before its timed loop starts.
Drawing& drawing() {
    static Drawing d;
    return d;
}

int linearAtPoint(CODModel& m, CODComponentSet& out, POINT p) {
    const CODComponentSet& kids = m.GetChildren();
    for (INT_PTR i = 0; i < kids.GetSize(); ++i) {
        CRect b = kids[i]->GetBounds();
        // The cheap test on the widened bounds, edges included, spares most boxes the region test.
        // A box from 100 to 120 widens to 97 to 123, so x = 123 goes on to HitTest and 124 does
        // not.
        b.InflateRect(kTolerance, kTolerance);
        if (p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom &&
            kids[i]->GetRegion().HitTest(p.x, p.y, kTolerance))
            out.Add(kids[i]);
    }
    CODComponent::SortByChildIndex(out);
    return static_cast<int>(out.GetSize());
}

int linearIntersecting(CODModel& m, CODComponentSet& out, const CRect& r) {
    const CODComponentSet& kids = m.GetChildren();
    for (INT_PTR i = 0; i < kids.GetSize(); ++i) {
        // The comparisons below are strict, so a box whose left edge equals r.right is not
        // rejected here and RectsTouch decides.
        const CRect b = kids[i]->GetBounds();
        // The index's own test: intervals first, then the full one.
        if (r.right < b.left || b.right < r.left || r.bottom < b.top || b.bottom < r.top) continue;
        if (CODGlobal::RectsTouch(r.left, r.top, r.right, r.bottom, b.left, b.top, b.right, b.bottom)) out.Add(kids[i]);
    }
    CODComponent::SortByChildIndex(out);
    return static_cast<int>(out.GetSize());
}

// Compares pointers position by position, so the same components in another order count as
// different. This is why the scans sort their results.
bool same(const CODComponentSet& a, const CODComponentSet& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Runs its comparisons once per process, outside the timed loops, and aborts on a mismatch so that
// no timings are reported for queries that disagree.
void checkResults() {
    static bool checked = false;
    if (checked) return;
    checked = true;
    Drawing& d = drawing();
    for (POINT p : d.points) {
        // New sets for each query, because the linear scans add to the set they are given without
        // emptying it.
        CODComponentSet a, b;
        d.model->FindComponentsAtPoint(a, p.x, p.y, kTolerance);
        linearAtPoint(*d.model, b, p);
        if (!same(a, b)) {
            std::fprintf(stderr, "point query results differ at %d,%d\n", int(p.x), int(p.y));
            std::abort();
        }
    }
    for (const CRect& r : d.rects) {
        CODComponentSet a, b;
        d.model->FindComponentsIntersectingRect(a, r);
        linearIntersecting(*d.model, b, r);
        if (!same(a, b)) {
            std::fprintf(stderr, "rectangle query results differ\n");
            std::abort();
        }
    }
}

void BM_FindAtPoint_Index(benchmark::State& state) {
    checkResults();
    Drawing& d = drawing();
    std::size_t i = 0;
    for (auto _ : state) {
        // Made anew in each pass here and in the linear counterpart, so both timings include the
        // cost of the set itself.
        CODComponentSet out;
        const POINT p = d.points[i++ % d.points.size()];
        benchmark::DoNotOptimize(d.model->FindComponentsAtPoint(out, p.x, p.y, kTolerance));
    }
}
BENCHMARK(BM_FindAtPoint_Index);

void BM_FindAtPoint_Linear(benchmark::State& state) {
    checkResults();
    Drawing& d = drawing();
    std::size_t i = 0;
    for (auto _ : state) {
        CODComponentSet out;
        benchmark::DoNotOptimize(linearAtPoint(*d.model, out, d.points[i++ % d.points.size()]));
    }
}
BENCHMARK(BM_FindAtPoint_Linear);

void BM_FindIntersecting_Index(benchmark::State& state) {
    checkResults();
    Drawing& d = drawing();
    std::size_t i = 0;
    for (auto _ : state) {
        CODComponentSet out;
        benchmark::DoNotOptimize(d.model->FindComponentsIntersectingRect(out, d.rects[i++ % d.rects.size()]));
    }
}
BENCHMARK(BM_FindIntersecting_Index);

void BM_FindIntersecting_Linear(benchmark::State& state) {
    checkResults();
    Drawing& d = drawing();
    std::size_t i = 0;
    for (auto _ : state) {
        CODComponentSet out;
        benchmark::DoNotOptimize(linearIntersecting(*d.model, out, d.rects[i++ % d.rects.size()]));
    }
}
BENCHMARK(BM_FindIntersecting_Linear);

// The names are all distinct, Component0 to Component99999, so no insertion meets a duplicate.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < kCount; ++i) out.push_back("Component" + std::to_string(i));
    return out;
}

void BM_ShareProperties_Pool(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the components are then built only once.
    static std::vector<SmartPtr<CODComponent>> components = [] {
        std::vector<SmartPtr<CODComponent>> v;
        for (const std::string& n : names()) {
            SmartPtr<CODComponent> c(new CODComponent);
            c->SetName(n.c_str());
            v.push_back(c);
        }
        return v;
    }();
    CODPropertyCache* previous = &CODPropertyCache::GetInstance();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs an empty pool; in a reused one the names would already be present from
        // the pass before, and finding would be timed in place of inserting.
        auto* pool = new CODPropertyCache;
        CODPropertyCache::SetInstance(pool);
        state.ResumeTiming();
        for (auto& c : components) c->ShareProperties();
        state.PauseTiming();
        // The earlier instance goes back before the delete, so the global pool never refers to a
        // destroyed object.
        CODPropertyCache::SetInstance(previous);
        delete pool;
        // The timer must be running when the pass ends, since the next pass begins by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ShareProperties_Pool)->Unit(benchmark::kMillisecond);

void BM_ShareProperties_HashSet(benchmark::State& state) {
    static const std::vector<std::string> all = names();
    for (auto _ : state) {
        // Nothing is paused here, so growing the set from empty and destroying it are both part of
        // the time.
        std::unordered_set<std::string> set;
        for (const std::string& n : all) set.insert(n);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ShareProperties_HashSet)->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()
