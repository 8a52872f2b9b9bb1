// The symbol: ports, centre port, labels, regions, records, files and resources.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>

#include "loadcontext.h"
#include "saturate.h"
#include "vld/diagram/bsp.h"
#include "vld/diagram/global.h"
#include "vld/diagram/label.h"
#include "vld/diagram/resource.h"
#include "vld/diagram/resstore.h"
#include "vld/measuring_dc.h"
#include "vld/filereason.h"
#include "vld/wholefile.h"

// Builds, edits, moves and loads a diagram symbol: a component with its own ports, a centre port,
// labels and connections. Ports live inside the symbol, while labels are owned by it but sit
// beside it in the parent's child list, so attaching, detaching, adding and removing must keep
// both lists in step. The centre port accepts connections while the symbol and its nested symbols
// have no port, and each change to the port list works that out again. ComputeRegion gathers the
// outlines of children and ports into the body, then adds the labels to form the whole region;
// UpdateRegion wraps it with the spatial index and the ancestors' transforms. Loading empties the
// symbol first, then takes labels, ports, centre port and connections in the order Serialize
// writes them.
IMPLEMENT_SERIAL(CODSymbolComponent, CODComponent, VERSIONABLE_SCHEMA | 2)

using vld::diagram::detail::LoadScope;

namespace {

// As the first value of a record, this says that a schema and then the label count follow; any
// other value is itself the label count. The two cannot be confused, as checkCount would want more
// than 8 GB of data behind a real count this large.
constexpr DWORD kRecordMarker = 0xFFFFFFFFu;

// Each object of a record takes at least its two-byte tag.
void checkCount(CArchive& ar, DWORD count) {
    // The bytes left are halved rather than the count doubled, since doubling could wrap:
    // 0x80000001 * 2 is 2 in 32 bits. With 10 bytes left a count of 5 passes and 6 throws, before
    // any loop runs on it.
    if (count > ar.BytesLeft() / 2) AfxThrowArchiveException(CArchiveException::endOfFile);
}

CRect unionOf(const RECT& a, const RECT& b) {
    RECT r;
    CODGlobal::NormalizedUnion(r, a, b);
    return r;
}

}  // namespace

// ============================== construction ==============================

CODSymbolComponent::CODSymbolComponent() {
    if (IsMadeForRead()) return;  // the record brings the centre port, or the read makes one
    m_pCenterPort = new CODCirclePort(this);
    m_pCenterPort->AddRef();
    m_pCenterPort->SetPortTag(1);
}

// The listener base starts fresh instead of being copied. The new centre port must exist before
// copyOwnParts runs, because each port added there updates it.
CODSymbolComponent::CODSymbolComponent(const CODSymbolComponent& src)
    : CODComponent(src), IODConnectionEventListener() {
    m_pCenterPort = new CODCirclePort(this);
    m_pCenterPort->AddRef();
    m_pCenterPort->SetPortTag(1);
    copyOwnParts(src);
}

CODSymbolComponent::~CODSymbolComponent() {
    // Connections go first, while the ports and the centre port still exist.
    DisconnectAll();
    // Going away: the centre port's acceptance no longer matters.
    while (!m_ports.IsEmpty()) {
        CODPortComponent* port = m_ports[m_ports.GetUpperBound()];
        // The entry leaves the array before the reference is given back, so the array never holds
        // a pointer to a freed port.
        m_ports.RemoveAt(m_ports.GetUpperBound());
        if (!port) continue;
        port->SetOwner(nullptr);
        port->Release();
    }
    if (m_pCenterPort) {
        m_pCenterPort->SetOwner(nullptr);
        m_pCenterPort->Release();
        m_pCenterPort = nullptr;
    }
    // The labels cannot come back to this symbol: none keeps it as owner.
    while (!m_labels.IsEmpty()) {
        CODLabelComponent* label = m_labels[0];
        if (label) label->SetOwner(nullptr);
        // This also takes the label out of its parent's children, so labels leave the diagram
        // together with their symbol.
        RemoveLabelAt(0);
    }
}

void CODSymbolComponent::CopyFrom(const CODSymbolComponent& src) {
    // Copying onto itself has to stop here: copyOwnParts empties the port and label lists before
    // it reads those of the source.
    if (&src == this) return;
    CODComponent::CopyFrom(src);
    copyOwnParts(src);
}

// Connections are not copied: a copy starts unconnected.
void CODSymbolComponent::copyOwnParts(const CODSymbolComponent& src) {
    if (src.m_pCenterPort) {
        if (!m_pCenterPort) CreateCenterPort();
        // The centre port is copied before the ports. Each AddPort below then sets its acceptance
        // anew from the ports really present.
        m_pCenterPort->CopyFrom(*src.m_pCenterPort);
        m_pCenterPort->SetOwner(this);
    }
    // The old ports go before the clones arrive, so the result holds the source's ports in the
    // source's order and nothing else. Empty entries of the source are skipped, so indexes can
    // shift.
    RemoveAllPorts();
    for (INT_PTR i = 0; i < src.m_ports.GetSize(); ++i)
        if (src.m_ports[i]) AddPort(static_cast<CODPortComponent*>(src.m_ports[i]->Clone()));
    RemoveAllLabels();
    for (INT_PTR i = 0; i < src.m_labels.GetSize(); ++i)
        if (src.m_labels[i]) AddLabel(static_cast<CODLabelComponent*>(src.m_labels[i]->Clone()));
}

// The casts matter because the result is a void pointer: with several bases, each interface may
// start at a different address inside the object. No reference is added for the caller.
BOOL CODSymbolComponent::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IODConnectionEventListener) {
        *ppvObj = static_cast<IODConnectionEventListener*>(this);
        return TRUE;
    }
    if (guid == IID_IODNode) {
        *ppvObj = static_cast<IODNode*>(this);
        return TRUE;
    }
    return CODComponent::QueryGuid(guid, ppvObj);
}

// Requires an existing centre port, so a symbol made for reading has to be loaded first. The
// region is rebuilt without telling the parent.
BOOL CODSymbolComponent::ResetCenterPort() {
    m_pCenterPort->Create(0, 0, CODCirclePort::kDefaultRadius);
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return SetTypeAndName(IDS_OD_SYMBOL);
}

// The new port is in place before the old one is released, so the member never points to a freed
// port. The port tag is left to the caller.
CODCirclePort* CODSymbolComponent::CreateCenterPort() {
    auto* port = new CODCirclePort(this);
    port->AddRef();
    CODCirclePort* old = m_pCenterPort;
    m_pCenterPort = port;
    if (old) {
        old->SetOwner(nullptr);
        old->Release();
    }
    return port;
}

// ================================== ports ==================================

BOOL CODSymbolComponent::AddPort(CODPortComponent* port) {
    // A port already in the list is refused, so the list holds one entry and one reference for
    // each port.
    if (!port || m_ports.Find(port) >= 0) return FALSE;
    m_ports.Add(port);
    port->AddRef();
    port->SetOwner(this);
    UpdateCenterPort();
    return TRUE;
}

BOOL CODSymbolComponent::RemovePortAt(int index) {
    // A bad index throws, while an empty entry only gives FALSE and stays in the list.
    if (index < 0 || index >= GetPortCount()) AfxThrowInvalidArgException();
    CODPortComponent* port = m_ports[index];
    if (!port) return FALSE;
    m_ports.RemoveAt(index);
    port->SetOwner(nullptr);
    port->Release();
    UpdateCenterPort();
    return TRUE;
}

void CODSymbolComponent::RemoveAllPorts() {
    while (!m_ports.IsEmpty()) {
        CODPortComponent* port = m_ports[0];
        m_ports.RemoveAt(0);
        if (port) {
            port->SetOwner(nullptr);
            port->Release();
        }
        UpdateCenterPort();
    }
}

// Counts through nested symbols at any depth. Centre ports are not in m_ports and so do not count.
int CODSymbolComponent::GetTotalPortCount() const {
    int count = GetPortCount();
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<const CODSymbolComponent*>(m_children[i])) count += s->GetTotalPortCount();
    return count;
}

// The flat index runs over the own ports first, then over each nested symbol in child order, the
// same order as GetAllPorts. With 2 own ports and nested symbols of 3 and 1 ports, index 5 passes
// the first (base becomes 5) and asks the second for its port 0. An index past the end gives null.
CODPortComponent* CODSymbolComponent::GetPortAt(int flatIndex) const {
    if (flatIndex < 0) return nullptr;
    if (flatIndex < GetPortCount()) return m_ports[flatIndex];
    int base = GetPortCount();
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        auto* s = dynamic_cast<const CODSymbolComponent*>(m_children[i]);
        if (!s) continue;
        const int n = s->GetTotalPortCount();
        if (flatIndex < base + n) return s->GetPortAt(flatIndex - base);
        base += n;
    }
    return nullptr;
}

void CODSymbolComponent::GetAllPorts(CODPortSet& out) const {
    // Appends to what the set already holds; a caller wanting only this symbol's ports passes an
    // empty set.
    out.Append(m_ports);
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<const CODSymbolComponent*>(m_children[i])) s->GetAllPorts(out);
}

void CODSymbolComponent::EnableCenterPort(BOOL on) {
    // The centre port is null for a while during loading, between emptyForLoad and the point where
    // the record's centre port is taken.
    if (m_pCenterPort) m_pCenterPort->SetProperty(CODBoolProperty(OD_PROP_PORT_CONNECTS, on));
}

void CODSymbolComponent::UpdateCenterPort() { EnableCenterPort(GetTotalPortCount() <= 0); }

void CODSymbolComponent::DrawPorts(CDC* dc) {
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) m_ports[i]->Draw(dc);
}

void CODSymbolComponent::SetPortsVisible(BOOL on) {
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) m_ports[i]->SetProperty(CODBoolProperty(OD_PROP_VISIBLE, on));
}

namespace {

bool accepts(const CODPortComponent* port) {
    auto* p = dynamic_cast<CODBoolProperty*>(port->FindPropertyById(OD_PROP_PORT_CONNECTS));
    // A port without this property counts as accepting.
    return !p || p->GetBoolValue();
}

int distanceTo(const CODPortComponent* port, POINT p) {
    const CPoint at = port->GetLocation();
    const double dx = static_cast<double>(at.x) - p.x, dy = static_cast<double>(at.y) - p.y;
    // Adding 0.5 before the cut rounds to the nearest unit: offsets 2 and 2 give 2.83, then 3.33,
    // then 3. Values beyond int are held at INT_MAX, since converting them would be undefined.
    const double d = std::sqrt(dx * dx + dy * dy) + 0.5;
    return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

}  // namespace

// Picks the nearest accepting own port within the tolerance; on equal distance the earlier port in
// the list wins. The centre port is weighed next, and nested symbols are asked only if neither
// gave a result.
CODPortComponent* CODSymbolComponent::FindPortAt(POINT p, int tolerance) {
    CODPortComponent* best = nullptr;
    int bestDistance = INT_MAX;
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i) {
        CODPortComponent* port = m_ports[i];
        if (!port || !accepts(port) || !port->ContainsPoint(p, tolerance)) continue;
        const int d = distanceTo(port, p);
        if (d < bestDistance) {
            best = port;
            bestDistance = d;
        }
    }
    if (m_pCenterPort && accepts(m_pCenterPort)) {
        // With no own port hit, a point anywhere in the symbol goes to an accepting centre port,
        // however far from the centre it lies. This comes before nested symbols are asked.
        if (!best && CODComponent::ContainsPoint(p)) return m_pCenterPort;
        // The centre port must be strictly nearer to replace an own port: at distance 4 it beats a
        // port at 6, but loses to one also at 4.
        if (m_pCenterPort->ContainsPoint(p, tolerance) && distanceTo(m_pCenterPort, p) < bestDistance)
            best = m_pCenterPort;
    }
    if (best) return best;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(m_children[i]))
            if (CODPortComponent* found = s->FindPortAt(p, tolerance)) return found;
    return nullptr;
}

// ================================== labels ==================================

BOOL CODSymbolComponent::AddLabel(CODLabelComponent* label) {
    if (!label || m_labels.Find(label) >= 0) return FALSE;
    m_labels.Add(label);
    label->AddRef();
    label->SetOwner(this);
    // A symbol without a parent only records the label; OnAttach puts it among the parent's
    // children later.
    if (m_pParent && m_pParent->FindChild(label) < 0) {
        const int at = m_pParent->FindChild(this);
        // The count already includes the new label, so it lands behind the earlier ones. With the
        // symbol at 3 and two labels at 4 and 5, the count is 3 and the new label goes to 6.
        if (at >= 0) m_pParent->InsertChild(label, at + GetLabelCount());
    }
    return TRUE;
}

BOOL CODSymbolComponent::InsertLabel(CODLabelComponent* label, int index) {
    if (!label || m_labels.Find(label) >= 0) return FALSE;
    if (index < 0 || index > GetLabelCount()) AfxThrowInvalidArgException();
    m_labels.InsertAt(index, label);
    label->AddRef();
    label->SetOwner(this);
    if (m_pParent && m_pParent->FindChild(label) < 0) {
        const int at = m_pParent->FindChild(this);
        // The label's place in the list sets its place behind the symbol: with the symbol at 3,
        // index 0 goes to 4 and index 1 to 5.
        if (at >= 0) m_pParent->InsertChild(label, at + index + 1);
    }
    return TRUE;
}

BOOL CODSymbolComponent::RemoveLabelAt(int index) {
    if (index < 0 || index >= GetLabelCount()) AfxThrowInvalidArgException();
    CODLabelComponent* label = m_labels[index];
    if (!label) return FALSE;
    // The label leaves this list before it leaves the parent, so its own detach handling no longer
    // finds it here. The list's reference is released last and keeps the label alive through
    // RemoveChild.
    m_labels.RemoveAt(index);
    if (CODComponent* parent = label->GetParent()) parent->RemoveChild(label);
    label->Release();
    return TRUE;
}

BOOL CODSymbolComponent::RemoveLabel(CODLabelComponent* label) {
    const INT_PTR at = label ? m_labels.Find(label) : -1;
    return at < 0 ? FALSE : RemoveLabelAt(static_cast<int>(at));
}

void CODSymbolComponent::RemoveAllLabels() {
    while (!m_labels.IsEmpty()) RemoveLabelAt(0);
}

CODLabelComponent* CODSymbolComponent::AddLabelText(const CString& text, CDC* dc) {
    // Control point 8 is the middle of the body, as GetLabelPosition shows.
    return AddLabelAt(text, 8, dc);
}

CODLabelComponent* CODSymbolComponent::AddLabelAt(const CString& text, int controlPoint, CDC* dc) {
    // The smart pointer holds the label while it is set up and drops it if Create fails, leaving
    // the symbol unchanged. On success the label lives on through the reference taken by AddLabel;
    // the returned pointer carries none of its own.
    SmartPtr<CODLabelComponent> label(new CODLabelComponent(controlPoint));
    label->SetText(text);
    if (!label->Create(dc)) return nullptr;
    AddLabel(label);
    label->EnableTextOrientation(TRUE);
    label->SetControlPoint(controlPoint);
    return label;
}

CPoint CODSymbolComponent::GetLabelPosition(CODLabelComponent* label) const {
    if (!label) return CPoint(0, 0);
    auto* o = dynamic_cast<CODOrientationProperties*>(label->FindPropertyById(OD_PROP_ORIENTATION));
    // A label without text orientation is placed freely and keeps its own origin.
    if (!o || !label->IsTextOrientationEnabled()) return label->GetOrigin();
    // Measured against the body, not the whole region: the whole region includes the labels, so a
    // label would shift the very box it is placed by.
    const CRect body = GetBodyRegion().GetBounds();
    const CRect box = label->GetBounds();
    // 64-bit steps held in range: a symbol or label read from outside may lie anywhere.
    const std::int64_t L = body.left, T = body.top, R = body.right, B = body.bottom;
    const std::int64_t w = std::int64_t(box.right) - box.left, h = std::int64_t(box.bottom) - box.top;
    const std::int64_t sx = o->GetHorzSpacing(), sy = o->GetVertSpacing();
    // Gives the label's top left corner when it is centred. For a body of 0..100 by 0..60 and a
    // label of 20 by 10, cx is 50 - 10 = 40 and cy is 30 - 5 = 25.
    const std::int64_t cx = L + (R - L) / 2 - w / 2, cy = T + (B - T) / 2 - h / 2;
    auto at = [](std::int64_t x, std::int64_t y) { return CPoint(vld::diagram::Saturate(x), vld::diagram::Saturate(y)); };
    // Points 0 to 7 run clockwise from the top left corner and 8 is the middle, with the label
    // kept inside the body's edges before spacing is added. In the example above, point 3 without
    // spacing gives (80, 25).
    switch (o->GetControlPoint()) {
        case 0: return at(L + sx, T + sy);
        case 1: return at(cx + sx, T + sy);
        case 2: return at(R - w + sx, T + sy);
        case 3: return at(R - w + sx, cy + sy);
        case 4: return at(R - w + sx, B - h + sy);
        case 5: return at(cx + sx, B - h + sy);
        case 6: return at(L + sx, B - h + sy);
        case 7: return at(L + sx, cy + sy);
        case 8: return at(cx + sx, cy + sy);
        default: return at(sx, sy);
    }
}

// Merges the labels' regions as they stand onto the kept body, without computing children or ports
// again. The symbol leaves the spatial index under its old bounds and returns under the new ones.
// The argument is not used: all labels are merged anew.
void CODSymbolComponent::RecalcLabelRegion(CODLabelComponent*) {
    CODBspTree* index = GetParentSpatialIndex();
    if (index) index->RemoveComponent(this);
    m_rcPrevBounds = m_rcBounds;
    separateBody();
    m_rgn = m_bodyRgn;
    for (INT_PTR i = 0; i < m_labels.GetSize(); ++i)
        if (m_labels[i]) m_rgn.AppendPolygons(m_labels[i]->GetRegion());
    m_rgn.RecalcBounds();
    m_rcBounds = m_rgn.GetBounds();
    if (index) index->AddComponent(this);
}

// ================================= regions =================================

void CODSymbolComponent::separateBody() {
    if (!m_bBodyIsWhole) return;
    // While the flag is set, m_rgn serves as both the body and the whole region. The body has to
    // be copied out before labels join m_rgn, or their outlines would become part of it.
    m_bodyRgn = m_rgn;
    m_bBodyIsWhole = false;
}

void CODSymbolComponent::OnChildRegionChanged(CODComponent* child) {
    // The body is split off before the base class handles the change, so what that does to m_rgn
    // cannot reach the body.
    separateBody();
    CODComponent::OnChildRegionChanged(child);
}

const CODRgn& CODSymbolComponent::ComputeRegion() {
    m_rcPrevBounds = m_rcBounds;
    // Without labels the body is built where the whole region is kept.
    m_bBodyIsWhole = m_labels.IsEmpty();
    // Clears a separate body left from a time when the symbol had labels.
    if (m_bBodyIsWhole) m_bodyRgn.Empty();
    CODRgn& body = m_bBodyIsWhole ? m_rgn : m_bodyRgn;
    // Children and ports lie inside this symbol's transform, so they are computed between the push
    // and the pop. Labels are the symbol's siblings and are computed after the pop.
    PushTransform();
    BuildOwnRegion(body);
    RECT local;
    GetLocalExtent(local);
    m_rcExtent = local;
    // The parts first, then their outlines in one go: the body's region is allocated once.
    auto outlines = static_cast<std::size_t>(body.GetPolygonCount());
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* child = m_children[i];
        if (!child) continue;
        outlines += static_cast<std::size_t>(child->ComputeRegion().GetPolygonCount());
        m_rcExtent = unionOf(m_rcExtent, child->GetExtentRect());
    }
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i) {
        CODPortComponent* port = m_ports[i];
        if (!port) continue;
        outlines += static_cast<std::size_t>(port->ComputeRegion().GetPolygonCount());
        m_rcExtent = unionOf(m_rcExtent, port->GetExtentRect());
    }
    // The number of outlines is known only after the first pass, hence the second pass that
    // appends the regions already computed.
    body.Reserve(outlines);
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) body.AppendPolygons(m_children[i]->GetRegion());
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) body.AppendPolygons(m_ports[i]->GetRegion());
    body.RecalcBounds();
    if (m_pCenterPort) {
        // The centre port's outline is not appended, so it never enlarges the body it is centred
        // on.
        m_pCenterPort->ComputeRegion();
        const CRect b = body.GetBounds();
        const CPoint centre(vld::diagram::Mid(b.left, b.right), vld::diagram::Mid(b.top, b.bottom));
        const CPoint at = m_pCenterPort->GetLocation();
        // The port is moved and its connections told only when the centre really changed, so
        // computing the region again without a change stays silent.
        if (at.x != centre.x || at.y != centre.y) {
            m_pCenterPort->SetLocation(centre);
            NotifyPortConnections(m_pCenterPort, OD_CONNECTION_PORT_MOVED, 0);
        }
    }
    PopTransform();
    if (!m_bBodyIsWhole) {
        // The whole region starts as a copy of the finished body; label outlines are added to the
        // copy alone.
        m_rgn = m_bodyRgn;
        for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) {
            CODLabelComponent* label = m_labels[i];
            if (!label) continue;
            m_rgn.AppendPolygons(label->ComputeRegion());
            m_rcExtent = unionOf(m_rcExtent, label->GetExtentRect());
        }
        m_rgn.RecalcBounds();
    }
    m_rcBounds = m_rgn.GetBounds();
    return m_rgn;
}

CODRgn& CODSymbolComponent::UpdateRegion(CODRgn& out, BOOL tellParent) {
    CODBspTree* index = GetParentSpatialIndex();
    if (index) {
        // Symbol and labels leave the index before their regions are computed anew, and come back
        // once the new bounds are known.
        index->RemoveComponent(this);
        for (INT_PTR i = 0; i < m_labels.GetSize(); ++i)
            if (m_labels[i]) index->RemoveComponent(m_labels[i]);
    }
    // ComputeRegion pushes only this symbol's own transform, so those of the ancestors must
    // already be in place for the result to be in drawing coordinates.
    PushAncestorTransforms();
    ComputeRegion();
    PopAncestorTransforms();
    if (tellParent && m_pParent) m_pParent->OnChildRegionChanged(this);
    if (index) {
        // Only labels sharing this symbol's parent belong in that parent's index; one placed
        // elsewhere stays out.
        for (INT_PTR i = 0; i < m_labels.GetSize(); ++i)
            if (m_labels[i] && m_labels[i]->GetParent() == m_pParent) index->AddComponent(m_labels[i]);
        index->AddComponent(this);
    }
    out = m_rgn;
    return out;
}

BOOL CODSymbolComponent::UpdateRegionAndNotify() {
    CODRgn tmp;
    // The region comes first, so that connections told of the move find the ports at their new
    // places.
    UpdateRegion(tmp, TRUE);
    NotifyAllPorts(OD_CONNECTION_PORT_MOVED, 1);
    return TRUE;
}

CODRgn& CODSymbolComponent::CalcExtentRegion(CODRgn& out) const {
    // Built from the parts' own extents, so that their regions (in drawing coordinates) are
    // left as they are.
    out.Empty();
    CODRgn part;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) out.AppendPolygons(m_children[i]->CalcExtentRegion(part));
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) out.AppendPolygons(m_ports[i]->CalcExtentRegion(part));
    out.RecalcBounds();
    // The parts' extents already carry their own transforms, so this symbol's is applied once, to
    // the sum. Nested symbols are thus mapped from the inside out.
    if (const CODTransform* t = GetTransformObject()) {
        CODRgn mapped;
        out.TransformedCopy(mapped, t);
        out = mapped;
    }
    return out;
}

// ============================ moving and scaling ============================

void CODSymbolComponent::Scale(float sx, float sy, float x, float y) {
    for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) {
        CODLabelComponent* label = m_labels[i];
        if (!label) continue;
        const CRect b = label->GetBounds();
        CODTransform t;
        t.ScaleAbout(sx, sy, x, y);
        const POINT c = t.TransformPoint(vld::diagram::Mid(b.left, b.right), vld::diagram::Mid(b.top, b.bottom));
        // Only the label's centre is scaled, and the label keeps its size. A label 20 wide centred
        // at x = 30, scaled by 2 about 10, gets its centre at 50 and its left edge at 40.
        label->SetOrigin(c.x - b.Width() / 2, c.y - b.Height() / 2);
    }
    CODComponent::Scale(sx, sy, x, y);
}

// The outer symbol moves its own ports only: nested symbols move theirs when the pass over
// the children reaches them.
void CODSymbolComponent::MoveBy(int dx, int dy) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->MoveBy(dx, dy);
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) m_ports[i]->MoveBy(dx, dy);
    // Calls the base version on purpose: this class's own SetOrigin would give all children and
    // ports one and the same origin.
    CMvcVisualComponent::SetOrigin(m_rcBounds.left + dx, m_rcBounds.top + dy);
}

CPoint CODSymbolComponent::SetOrigin(int x, int y) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->SetOrigin(x, y);
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) m_ports[i]->SetOrigin(x, y);
    return CMvcVisualComponent::SetOrigin(x, y);
}

CPoint CODSymbolComponent::OffsetOrigin(int dx, int dy) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->OffsetOrigin(dx, dy);
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) m_ports[i]->OffsetOrigin(dx, dy);
    return CMvcVisualComponent::OffsetOrigin(dx, dy);
}

// ============================== parent changes ==============================

void CODSymbolComponent::OnAttach(CODComponent* parent) {
    if (parent) {
        const int at = parent->FindChild(this);
        for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) {
            CODLabelComponent* label = m_labels[i];
            // A label already in the new parent, or still held by another one, stays where it is.
            if (!label || parent->FindChild(label) >= 0 || label->GetParent()) continue;
            // Labels line up behind the symbol in list order: with the symbol at 2, labels 0 and 1
            // go to 3 and 4.
            if (at >= 0) parent->InsertChild(label, at + static_cast<int>(i) + 1);
        }
    }
    AttachAllToFarOwners();
}

void CODSymbolComponent::OnDetach(CODComponent* oldParent) {
    {
        // The connections are collected before the ports are told of the leaving, so the flush
        // still covers those that drop off in response.
        CODConnectionMap map;
        map.AddConnectionsOf(this);
        NotifyAllPorts(OD_CONNECTION_OWNER_LEAVING, 1);
        FlushConnectionEvents(this, map);
    }
    DetachAllFromFarOwners();
    if (!oldParent) return;
    for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) {
        CODLabelComponent* label = m_labels[i];
        if (!label) continue;
        // Out of the list and without owner while it leaves the parent, so that its own
        // detach handling does not take it out of this symbol.
        m_labels.RemoveAt(i);
        // The list's reference is not given up while the label is out of m_labels, so RemoveChild
        // cannot free it. Going back in at the same index keeps both the order and the loop
        // counter right.
        label->SetOwner(nullptr);
        if (oldParent->FindChild(label) >= 0) oldParent->RemoveChild(label);
        label->SetOwner(this);
        m_labels.InsertAt(i, label);
    }
}

void CODSymbolComponent::OnGrouped(CODComponent* container) {
    // Grouping into another symbol leaves the connections alone. In any other container they are
    // cut, except those with the container's own children.
    if (!container || dynamic_cast<CODSymbolComponent*>(container)) return;
    DisconnectAllExcept(container->GetChildren());
}

int CODSymbolComponent::GetAttachedComponents(CODComponentSet& out) {
    int count = GetContainedComponents(out);
    for (INT_PTR i = 0; i < m_labels.GetSize(); ++i)
        if (m_labels[i] && out.Find(m_labels[i]) < 0) {
            out.Add(m_labels[i]);
            ++count;
        }
    return count;
}

// ================================= drawing =================================

void CODSymbolComponent::OnDraw(CDC* dc) {
    CODComponent::OnDraw(dc);
    // Ports are drawn after the body and so appear on top of it. The centre port is not in m_ports
    // and is not drawn here.
    DrawPorts(dc);
}

// ================================== record ==================================

void CODSymbolComponent::emptyForLoad() {
    // Leaves the symbol without a centre port; loadSymbolRecord has to supply one before the load
    // ends.
    DisconnectAll();
    RemoveAllPorts();
    if (m_pCenterPort) {
        m_pCenterPort->SetOwner(nullptr);
        m_pCenterPort->Release();
        m_pCenterPort = nullptr;
    }
    RemoveAllLabels();
}

void CODSymbolComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        prefetchRecord(ar);
        for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) ar.PrefetchWritten(m_labels[i]);
        for (INT_PTR i = 0; i < m_ports.GetSize(); ++i) ar.PrefetchWritten(m_ports[i]);
        for (INT_PTR i = 0; i < m_connections.GetSize(); ++i) ar.PrefetchWritten(m_connections[i]);
        // The order from here on is fixed by loadSymbolRecord: marker, schema, labels, ports,
        // centre port, connections, then the base part. Each list is preceded by its count, and a
        // change on one side needs the same change on the other.
        ar << kRecordMarker << static_cast<DWORD>(2);
        ar << static_cast<DWORD>(m_labels.GetSize());
        for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) ar.WriteObject(m_labels[i]);
        ar << static_cast<DWORD>(m_ports.GetSize());
        for (INT_PTR i = 0; i < m_ports.GetSize(); ++i) ar.WriteObject(m_ports[i]);
        ar.WriteObject(m_pCenterPort);
        ar << static_cast<DWORD>(m_connections.GetSize());
        for (INT_PTR i = 0; i < m_connections.GetSize(); ++i) ar.WriteObject(m_connections[i]);
        CODComponent::Serialize(ar);
        return;
    }
    // The whole record is one load step: the parts read here may not refer back to this
    // symbol as their child.
    LoadScope scope(this);
    loadSymbolRecord(ar);
}

namespace {

// A label or port that is one of the components still being read (the symbol's ancestor in a
// damaged stream) cannot be the symbol's own: holding it would close a cycle of references
// that nothing frees. It is dropped, and the archive told so, as a component's children are.
bool dropInProgress(CArchive& ar, CODComponent* c) {
    if (!LoadScope::InProgress(c)) return false;
    ar.DropReference(c);
    return true;
}

}  // namespace

void CODSymbolComponent::loadSymbolRecord(CArchive& ar) {
    emptyForLoad();
    DWORD count;
    ar >> count;
    if (count == kRecordMarker) {
        DWORD schema;
        // The schema is read to step over it; records with and without the marker continue alike
        // from the label count.
        ar >> schema >> count;
    }
    checkCount(ar, count);
    for (DWORD i = 0; i < count; ++i) {
        auto* label = static_cast<CODLabelComponent*>(ar.ReadObject(RUNTIME_CLASS(CODLabelComponent)));
        if (!label || dropInProgress(ar, label)) continue;
        // A label belongs to one symbol, once.
        if ((label->GetOwner() && label->GetOwner() != this) || m_labels.Find(label) >= 0)
            AfxThrowArchiveException(CArchiveException::badIndex);
        // Added straight to the list, since AddLabel would also insert the label among the
        // parent's children.
        m_labels.Add(label);
        label->AddRef();
        label->SetOwner(this);
    }
    ar >> count;
    checkCount(ar, count);
    auto takePort = [&](CODPortComponent* port) {
        // A port with any owner is refused, this symbol included. A port listed twice, or listed
        // and also given as the centre port, therefore ends the load.
        if (port->GetOwner()) AfxThrowArchiveException(CArchiveException::badIndex);
        LoadScope::ClaimExclusive(port);
        port->AddRef();
        port->SetOwner(this);
    };
    for (DWORD i = 0; i < count; ++i) {
        auto* port = static_cast<CODPortComponent*>(ar.ReadObject(RUNTIME_CLASS(CODPortComponent)));
        if (!port || dropInProgress(ar, port)) continue;
        takePort(port);
        // Added directly, so UpdateCenterPort does not run and the centre port's acceptance stays
        // as its record gives it.
        m_ports.Add(port);
    }
    auto* centre = static_cast<CODCirclePort*>(ar.ReadObject(RUNTIME_CLASS(CODCirclePort)));
    // The symbol always has a centre port: a record without one keeps a new one.
    if (centre && !dropInProgress(ar, centre)) {
        // The port is checked before it is stored: if takePort throws, the member is still null
        // and nothing is released that was never taken.
        takePort(centre);
        m_pCenterPort = centre;
    } else {
        CreateCenterPort()->SetPortTag(1);
    }
    ar >> count;
    checkCount(ar, count);
    for (DWORD i = 0; i < count; ++i) {
        auto* c = static_cast<CODConnection*>(ar.ReadObject(RUNTIME_CLASS(CODConnection)));
        if (!c) continue;
        // Connections are claimed as shared, unlike ports, because the symbols at both ends may
        // list the same one.
        LoadScope::ClaimShared(c);
        m_connections.Add(c);
        c->AddRef();
    }
    CODComponent::Serialize(ar);
}

// ============================ files and resources ============================

namespace {

// Names in symbol files come from a case-insensitive system: the name as given first, then
// a case-insensitive match in its folder.
std::string resolveCase(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // The folder is "." for a bare name, "/" for a name in the root, and "a/b" for "a/b/x". Only
    // the last part is matched without regard to case; the folder must be spelled as on disk.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return path;
    std::string found;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + e->d_name;
            break;
        }
    }
    closedir(dir);
    // Without a match the path comes back unchanged, so the caller's second read fails with the
    // usual reason.
    return found.empty() ? path : found;
}

}  // namespace

void CODSymbolComponent::readFromBytes(std::span<const BYTE> bytes) {
    CArchive ar(bytes);
    // The archive reads, so this replaces all the symbol held. Damaged data ends in an exception,
    // by which time the old contents are already gone.
    Serialize(ar);
}

BOOL CODSymbolComponent::LoadFromFile(const char* path) {
    const std::string given = path ? path : "";
    // Preset for a null or empty path, where no read takes place to fill in a reason.
    vld::files::ReadFailure failure{ENOENT, "No such file or directory."};
    std::optional<std::string> bytes;
    if (!given.empty()) {
        bytes = vld::files::ReadWholeFile(given, &failure);
        // Only a missing file is worth a second try under another spelling; other errors are
        // reported as they are.
        if (!bytes && failure.error == ENOENT) bytes = vld::files::ReadWholeFile(resolveCase(given), &failure);
    }
    // Failure is reported by exception, with the path as the caller gave it, so the method never
    // returns FALSE.
    if (!bytes) throw CFileReasonException(failure.error, given.c_str(), failure.why.c_str());
    readFromBytes({reinterpret_cast<const BYTE*>(bytes->data()), bytes->size()});
    return TRUE;
}

BOOL CODSymbolComponent::LoadFromResource(int id, const char* module) {
    const vld::diagram::ResourceBlock block =
        vld::diagram::Resources().Find(module ? module : "", vld::diagram::RT_SYMBOL, id);
    // A missing resource gives FALSE and leaves the symbol untouched, while a damaged one throws
    // from the read.
    if (!block) return FALSE;
    readFromBytes(*block);
    return TRUE;
}

BOOL CODSymbolComponent::LoadFromResource(int id) {
    const vld::diagram::ResourceBlock block = vld::diagram::Resources().FindInApplication(vld::diagram::RT_SYMBOL, id);
    if (!block) return FALSE;
    readFromBytes(*block);
    return TRUE;
}
