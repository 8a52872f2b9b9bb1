// Distribution of one list of components onto one processor: iterator boxes checked and their
// contents repeated, macros opened, every component sorted into the compiler's lists and, when
// it runs on the processor, given a netlist node.
#include <algorithm>
#include <limits>

#include "internal.h"
#include "vld/circuit/ktmodel.h"

using namespace vld::compiler;

namespace {
// Touching an edge is not inside: in a box from 0 to 100, a component from 0 to 50 fails. A
// rectangle is therefore never inside itself, which Distribute relies on when it tests an iterator
// against a list that holds its own box.
bool StrictlyInside(const CRect& r, const CRect& box) {
    return r.left > box.left && r.top > box.top && r.right < box.right && r.bottom < box.bottom;
}
// A component whose rectangle holds the whole box (an outer iterator or processor box, a memo
// drawn under it) does not cross the box's edges.
bool Encloses(const CRect& outer, const CRect& box) {
    // Equal edges count, so a component with exactly the box's rectangle is not taken as crossing
    // it.
    return outer.left <= box.left && outer.top <= box.top && outer.right >= box.right && outer.bottom >= box.bottom;
}
// One past v, saturating: the search along a box drawn up to the end of the coordinates stops there.
int PastEnd(int v) { return v < std::numeric_limits<int>::max() ? v + 1 : v; }
CString NameOf(CODComponent* c) {
    if (auto* s = dynamic_cast<KTSymbol*>(c)) return s->GetLabel();
    return c->GetName();
}
}  // namespace

// Nodes are handed out in order from m_nodes, and m_symbolNode keeps their addresses, so m_nodes
// must not move while they are in use. A full table throws instead of reporting, since the symbol
// could not be placed.
CKTSymbolNode* CCircuitCompiler::newNode(KTSymbol* symbol, int processor, int sheet) {
    // The smaller bound wins: 2 processors of 300 components with a capacity of 500 stop at 500,
    // not 600.
    const int limit = std::min(ProcessorCount() * ComponentLimit(), m_capacity);
    if (m_nodeCount >= limit) {
        CString m;
        m.Format("Compile failed: too many components in circuit for this device (%d processor, max %d components per processor).",
                 ProcessorCount(), ComponentLimit());
        throw KTCompileError(m.str());
    }
    CKTSymbolNode& n = m_nodes[static_cast<std::size_t>(m_nodeCount++)];
    n.Reset();
    n.symbol = symbol;
    n.processor = processor;
    n.sheet = sheet;
    m_symbolNode[symbol] = &n;
    return &n;
}

// A link that touches a macro is replaced by links to the components within it; other links,
// including those missing an end, enter m_links unchanged.
void CCircuitCompiler::distributeLink(CODLinkComponent* link, int processor) {
    if (!EndsOf(link)) collectLink(link);
    // Taken by value, because the loop below adds entries to m_linkEnds.
    const LinkEnds e = *EndsOf(link);
    ICompileMacros* macros = m_document ? m_document->GetMacros() : nullptr;
    if (!e.startSymbol || !e.endSymbol || !(IsMacroSymbol(e.startSymbol) || IsMacroSymbol(e.endSymbol))) {
        m_links.push_back(link);
        return;
    }
    // One port of a macro may lead to several inner ports. Each pair becomes a link of its own, so
    // an end that resolves to three ports yields three links from the same start.
    std::vector<std::pair<CODSymbolComponent*, CODPortComponent*>> ends;
    if (IsMacroSymbol(e.endSymbol)) macros->ResolveLinkIntoMacro(e.endSymbol, e.endPort, ends);
    else ends.emplace_back(e.endSymbol, e.endPort);
    CODSymbolComponent* start = e.startSymbol;
    CODPortComponent* startPort = e.startPort;
    if (IsMacroSymbol(e.startSymbol)) {
        CODSymbolComponent* inner = nullptr;
        CODPortComponent* innerPort = nullptr;
        // When nothing is found inside, the start remains the macro symbol and its port.
        if (macros->ResolveLinkOutOfMacro(e.startSymbol, e.startPort, inner, innerPort)) start = inner, startPort = innerPort;
    }
    if (ends.empty()) {
        ReportProblem("Disconnected Link Found", link, true);
        return;
    }
    for (const auto& [symbol, port] : ends) {
        SmartPtr<CODComponent> made(new CODLinkComponent);
        auto* l = static_cast<CODLinkComponent*>(made.get());
        // m_objects holds a counted reference to the new link; the maps and m_links store only its
        // plain pointer.
        m_objects.push_back(made);
        m_sheet[l] = SheetOf(link);
        m_processor[l] = processor;
        // Lets ReportProblem mark the link this one was made from.
        m_owner[l] = link;
        m_linkEnds[l] = LinkEnds{start, symbol, startPort, port};
        m_links.push_back(l);
    }
}

// Works in passes whose order matters: the first collects the iterator boxes, the second places
// what lies outside them, and the last expands them. Macro contents and iterator copies come back
// here with evaluate false; ExpandIterator has by then evaluated its copies with their own x.
void CCircuitCompiler::Distribute(const CODComponentSet& list, int sheet, int processor, bool evaluate) {
    ICompileMacros* macros = m_document ? m_document->GetMacros() : nullptr;
    CKTModel* model = m_document ? m_document->GetSheet(sheet) : nullptr;
    if (IsMacroDesign()) {
        if (macros)
            for (const auto& [name, value] : macros->InfoVariables(list)) m_formula->SetVariable(name, value);
        for (INT_PTR i = 0; i < list.GetSize(); ++i) m_macroDesignComponents.push_back(list[i]);
    }
    // Set before any parameter is evaluated, so that formulas can use the processor index as d.
    m_formula->SetVariable("d", static_cast<float>(processor));

    std::vector<KTSymbol*> iterators;
    std::vector<CRect> boxes;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CODComponent* c = list[i];
        m_processor[c] = processor;
        if (IsMacroSymbol(c)) {
            // The values must be applied before the second pass opens the macro.
            macros->ApplyMacroValues(static_cast<CODSymbolComponent*>(c), *this, processor);
            continue;
        }
        if (CodeOf(c) != KTSymbol::kIterator) continue;
        auto* box = static_cast<KTSymbol*>(c);
        const CRect r = box->GetBounds();
        CODComponentSet inside;
        if (model) {
            model->FindComponentsInRect(inside, r);
            // The first component met on each edge that does not lie inside crosses it.
            static constexpr const char* kEdges[4] = {"Bottom of Component %s is intersecting with Iterator",
                                                      "Top of Component %s is intersecting with Iterator",
                                                      "Right of Component %s is intersecting with Iterator",
                                                      "Left of Component %s is intersecting with Iterator"};
            for (int edge = 0; edge < 4; ++edge) {
                const bool across = edge < 2;
                const int from = across ? r.left : r.top, to = across ? r.right : r.bottom;
                // The text names the component's side, not the box's: what crosses the top of the
                // box (edge 0) does so with its bottom, and what crosses the left (edge 2) with
                // its right.
                const int fixed = edge == 0 ? r.top : edge == 1 ? r.bottom : edge == 2 ? r.left : r.right;
                // Only the stretch of the edge that components outside the box cover can
                // give a hit, and only the canvas holds components.
                const CRect line = across ? CRect(from, fixed, PastEnd(to), PastEnd(fixed))
                                          : CRect(fixed, from, PastEnd(fixed), PastEnd(to));
                CODComponentSet near;
                model->FindComponentsIntersectingRect(near, line);
                // Starts as an empty range, so that an edge without candidates is not searched.
                // With an edge from 10 to 50, lo is 51 and hi is 9; a component from 30 to 80
                // makes them 30 and 80, and the clamp below leaves 30 to 50. The 64-bit type keeps
                // to + 1 from overflowing.
                long long lo = to + 1LL, hi = from - 1LL;
                const auto crosses = [&](CODComponent* o) {
                    return o != box && inside.Find(o) < 0 && !Encloses(o->GetBounds(), r);
                };
                for (INT_PTR k = 0; k < near.GetSize(); ++k) {
                    if (!crosses(near[k])) continue;
                    const CRect b = near[k]->GetBounds();
                    lo = std::min<long long>(lo, across ? b.left : b.top);
                    hi = std::max<long long>(hi, across ? b.right : b.bottom);
                }
                const CRect canvas(model->GetCanvasOrigin(), model->GetCanvasSize());
                lo = std::max<long long>({lo, from, across ? canvas.left : canvas.top});
                hi = std::min<long long>({hi, to, across ? canvas.right : canvas.bottom});
                CODComponent* hit = nullptr;
                // The rectangles only narrow the search; the test at each point decides. It stops
                // at the first hit, so an edge reports at most one component.
                for (long long v = lo; v <= hi && !hit; ++v) {
                    CODComponentSet at;
                    const int p = static_cast<int>(v);
                    model->FindComponentsAtPoint(at, across ? p : fixed, across ? fixed : p, 0);
                    for (INT_PTR k = 0; k < at.GetSize() && !hit; ++k)
                        if (crosses(at[k])) hit = at[k];
                }
                if (hit) {
                    CString m;
                    m.Format(kEdges[edge], NameOf(hit).GetString());
                    ReportProblem(m, hit, true);
                }
            }
        }
        // Done whatever evaluate says, because ExpandIterator reads the repeat count, first value
        // and step from these parameters.
        EvaluateParameters(*m_formula, box);
        // Kept even for an iterator over the limit, so its contents are left out instead of being
        // placed once as ordinary components.
        boxes.push_back(r);
        if (iterators.size() < static_cast<std::size_t>(kMaxIterators)) {
            iterators.push_back(box);
        } else {
            CString m;
            m.Format("More than %d iterators on one sheet, iterator not expanded", kMaxIterators);
            ReportProblem(m, box, true);
        }
    }

    if (IsMacroDesign() && macros && evaluate) {
        // The scripts as drawn, not again in the copy made for another processor.
        CODComponentSet drawn;
        for (INT_PTR i = 0; i < list.GetSize(); ++i)
            if (!m_origin.count(list[i])) drawn.Add(list[i]);
        macros->CheckDesignScripts(drawn, *this);
    }

    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CODComponent* c = list[i];
        m_sheet[c] = sheet;
        const CRect bounds = c->GetBounds();
        bool skip = false;
        // Contents of a box are passed over here and arrive later as copies from ExpandIterator.
        for (const CRect& b : boxes) skip = skip || StrictlyInside(bounds, b);
        if (skip) continue;
        if (IsMacroSymbol(c)) {
            CODComponentSet inner;
            macros->ExpandInnerComponents(static_cast<CODSymbolComponent*>(c), *this, inner);
            // The recursion also opens macros and iterators found within this macro.
            Distribute(inner, sheet, processor, false);
        } else if (auto* s = AsSymbol(c)) {
            const int code = CodeOf(s);
            if (code == 455) {
                m_macroTags.push_back(s);
                continue;
            }
            if (code == KTSymbol::kMemo) {
                targetRecordOf(s, sheet, false);
                continue;
            }
            if (IsHelperCode(code)) continue;
            s->m_bMerged = 1;
            // One bit per processor: processor 2 gives 1 << 2 = 4.
            s->m_nProcMask = 1 << processor;
            if (evaluate) EvaluateParameters(*m_formula, s);
            if (code >= 432 && code <= 440) storeHeaderCheck(s);
            // The lists from here on are additional: a symbol entered in one still gets its node
            // below. WriteCSourceHead passes m_layout to the layout report.
            if (code >= 512 && code <= 576) m_layout.push_back(s);
            if (code == 5 || code == 247 || code == 252) m_jHopIns.push_back(s);
            if (code == 4 || code == 246) m_jHopOuts.push_back(s);
            // The order of this list is the order in which WriteCSourceTail writes and numbers the
            // phantom tables.
            if (code == 285 || code == 286) m_mcHopIns.push_back(s);
            newNode(s, processor, sheet);
        } else if (auto* l = AsLink(c)) {
            distributeLink(l, processor);
        }
    }

    // An iterator inside another of this list is expanded with each copy of the outer one.
    for (KTSymbol* it : iterators) {
        // The box's own rectangle is in the list too, but is not strictly inside itself.
        bool nested = false;
        for (const CRect& b : boxes) nested = nested || StrictlyInside(it->GetBounds(), b);
        if (!nested) ExpandIterator(it, sheet, processor);
    }
}

// Repeats the contents of a box: each round sets x, copies the components, evaluates the copies
// and gives them to Distribute, which may come back here for an iterator among them. The formula
// variables are shared with those inner calls.
void CCircuitCompiler::ExpandIterator(KTSymbol* box, int sheet, int processor) {
    m_formula->SetVariable("a", box->GetParameter(5));
    m_formula->SetVariable("b", box->GetParameter(6));
    m_formula->SetVariable("d", static_cast<float>(processor));
    const int n = KTToInt(box->GetParameter(1));
    // A count below 1 leaves the contents out altogether, since Distribute has already passed over
    // them.
    if (n < 1) return;
    const int first = KTToInt(box->GetParameter(2)), step = KTToInt(box->GetParameter(3));
    CKTModel* model = m_document ? m_document->GetSheet(sheet) : nullptr;
    if (!model) return;
    CRect r = box->GetBounds();
    // A box owned by another component is searched for by that owner's rectangle on the sheet
    // instead of its own.
    if (auto it = m_owner.find(box); it != m_owner.end())
        if (auto* macro = dynamic_cast<CODComponent*>(it->second)) r = macro->GetBounds();
    CODComponentSet inside;
    model->FindComponentsInRect(inside, r);
    // The sheet holds the drawn components: a copy of an iterator finds the drawing it was
    // copied from, which is not among its contents.
    for (CObject* o = box; o; o = OriginOf(o))
        if (auto* c = dynamic_cast<CODComponent*>(o)) inside.RemoveValue(c);
    if (inside.IsEmpty()) return;

    // Copies past the node capacity could never be placed; a box of helpers alone would
    // otherwise be copied for as long as the count says.
    long long symbols = 0;
    for (INT_PTR i = 0; i < inside.GetSize(); ++i) symbols += AsSymbol(inside[i]) ? 1 : 0;
    // With 100 repeats of 5 symbols and 20 nodes in use, 520 is held against the capacity. The
    // product is 64-bit, so a huge count cannot wrap past the test. A macro may open into more
    // nodes than are counted here; newNode still enforces the limit.
    if (static_cast<long long>(n) * std::max(symbols, 1LL) + m_nodeCount > m_capacity) {
        CString m;
        m.Format("Iterator repeat count %d makes more components than the circuit can hold (%d)", n, m_capacity);
        ReportProblem(m, box, true);
        return;
    }
    // Iterators inside iterators multiply their copies; an iterator that lies inside a copy of
    // itself would never end.
    if (m_iteratorDepth >= kMaxIterators) {
        CString m;
        m.Format("Iterators nested more than %d deep, iterator not expanded", kMaxIterators);
        ReportProblem(m, box, true);
        return;
    }
    ++m_iteratorDepth;
    for (int k = 0; k < n; ++k) {
        // Counts links and helpers as well as symbols, and adds up over nested iterators. With a
        // capacity of 1000, copying stops once the total passes 4000.
        m_iteratorCopies += inside.GetSize();
        if (m_iteratorCopies > 4LL * m_capacity) {
            CString m;
            m.Format("Iterator repeat count %d makes more components than the circuit can hold (%d)", n, m_capacity);
            ReportProblem(m, box, true);
            // Leaves the loop rather than the method, so that the depth is lowered again.
            break;
        }
        // A first value of 2 and a step of 3 give x = 2, 5, 8 over three copies.
        m_formula->SetVariable("x", static_cast<float>(first + k * step));
        CODComponentSet clones;
        CloneComponents(inside, clones);
        for (INT_PTR i = 0; i < clones.GetSize(); ++i) {
            m_processor[clones[i]] = processor;
            // Must come before Distribute, which does not evaluate ordinary symbols again and may
            // change x while expanding an inner iterator.
            if (auto* s = AsSymbol(clones[i])) EvaluateParameters(*m_formula, s);
        }
        Distribute(clones, sheet, processor, false);
    }
    --m_iteratorDepth;
}
