// The face of a macro symbol: outline, name, class icon and requirement mark, title lines and
// one labelled port per port record of the body, and how it draws.
#include <algorithm>
#include <atomic>

#include "vld/circuit/ktshell.h"
#include "vld/circuit/kttext.h"
#include "vld/circuit/porttype.h"
#include "vld/dc.h"
#include "vld/diagram/image.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/property.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/support.h"

namespace {

// Grid steps to logical units: rectangles and outline truncate, port places round.
int Steps(double steps, float unit) { return static_cast<int>(steps * unit); }
// The half is added before a cast that truncates toward zero, so this is rounding to the nearest
// only from zero up: 14.6 gives 15, but -1.2 would give 0. The port columns and rows passed in are
// not negative.
int Rounded(double steps, float unit) { return static_cast<int>(steps * unit + 0.5); }

// Colours are unsigned words of their property sets.
void SetColour(CODComponent* c, int id, COLORREF value) { c->SetValue(id, static_cast<DWORD>(value)); }

// Works on a component with or without the property: SetValue serves one that is there, and a
// missing one is added with the text as its value.
void SetText(CODComponent* c, int id, const char* value) {
    if (c->FindPropertyById(id))
        c->SetValue(id, value);
    else
        c->AddProperty(CODStringProperty(id, value));
}

void SetFont(CODComponent* c, int points, int weight) {
    SetText(c, OD_PROP_FONT_FACENAME, "Arial");
    SetIntProperty(c, OD_PROP_FONT_SIZE, points);
    SetIntProperty(c, OD_PROP_FONT_WEIGHT, weight);
}

// A text child: its rectangle, font, colour and alignment; shown without box or fill.
SmartPtr<CODComponent> MakeText(const CRect& rect, CDC* dc, int points, int weight, int align) {
    SmartPtr<CODComponent> made(new CODTextComponent);
    auto* text = static_cast<CODTextComponent*>(made.get());
    text->CreateInRect(rect, dc);
    SetFont(text, points, weight);
    SetIntProperty(text, OD_PROP_HORZ_ALIGNMENT, align);
    SetIntProperty(text, OD_PROP_LINE_TRANSPARENT, 1);
    SetIntProperty(text, OD_PROP_FILL_TRANSPARENT, 1);
    return made;
}

// Shifts the five marker points by the face's offset and returns them as the vector that a
// polygon's Create and SetVertexArray take.
std::vector<POINT> Points(const std::array<CPoint, 5>& points, CPoint offset) {
    std::vector<POINT> out;
    for (const CPoint& p : points) out.push_back(POINT{p.x + offset.x, p.y + offset.y});
    return out;
}

// The rectangle is taken by value, so the caller's own stays unshifted.
CRect Offset(CRect r, CPoint offset) {
    r.OffsetRect(offset.x, offset.y);
    return r;
}

// Shared by all symbols of the process. It is atomic so that symbols made on different threads do
// not get the same number.
std::atomic<int> g_instances{0};

}  // namespace

// The post-increment returns the value before the step, so the first number is 0.
int NextMacroInstance() { return g_instances++; }

// Works in grid steps. With 3 signal inputs, 1 signal output, 2 parameter inputs and 1 parameter
// output, the signal part is 2 * 3 + 2 = 8 high and the whole face 8 + 1 + 4 + 2 = 15. BuildFace
// then puts the signal inputs in rows 2, 4 and 6, the parameter inputs in 9 and 11 and the
// parameter output in 13.
MacroFaceShape MacroFaceGeometry(int signalIn, int paramIn, int signalOut, int paramOut) {
    MacroFaceShape f;
    const int s = std::max(signalIn, signalOut), p1 = paramIn, p3 = paramOut;
    // Signal ports start at row 2 and stand two rows apart, so the fuller side sets the height. Up
    // to two ports a side give the minimum of 7, and three give 8.
    const int h = std::max(2 * s + 2, 7);
    int t = h;
    // Parameter outputs without parameter inputs get two more rows. With a signal height of 7 and
    // one output the total is 12, the output stands in row 10 and its step in the outline runs
    // from row 8 to 9. At a total of 10 that step would reach up into the signal part.
    if (p1 || p3) t = h + 1 + 2 * p1 + 2 * p3 + (p3 && !p1 ? 2 : 0);
    f.signalHeight = h;
    f.totalHeight = t;
    const bool params = p1 + p3 > 0;
    const bool leftIn = p1 && !signalIn;        // parameter inputs but no signal inputs
    const bool rightIn = params && !signalOut;  // parameter ports but no signal outputs
    const double left = leftIn ? 1.5 : 0.5, right = rightIn ? 38.5 : 39.5;
    const double lower = p3 ? 39.5 : 38.5;
    // The points run clockwise from the top left, and their order matters: BuildFace anchors the
    // face at point 0 and stretches the outline area by points 0, 1, 8 and 9. The max calls keep
    // the lower points from rising above the signal part. Without parameter ports the total equals
    // the signal height, and the points of the lower steps fall together on that row.
    f.outline = {{{leftIn ? 2.5 : 1.5, 0},
                  {rightIn ? 37.5 : 38.5, 0},
                  {right, 1},
                  {right, h - 1},
                  {38.5, h},
                  {38.5, std::max(t - 2 * p3 - 2, h)},
                  {lower, std::max(t - 2 * p3 - 1, h)},
                  {lower, std::max(t - 1, h)},
                  {p3 ? 38.5 : 37.5, t},
                  {2.5, t},
                  {1.5, std::max(t - 1, h)},
                  {1.5, h},
                  {left, h - 1},
                  {left, 1}}};
    return f;
}

// Sides 0 and 1 stand on the left, 2 and 3 on the right; c and r are the port's column and row in
// grid steps. For side 0 at column 0, row 2 and a grid of 10 by 10, the radius is 5, the centre
// (0, 20), the marker's tip (10, 20), and the label runs from x -5 to 375 and y 10 to 30.
MacroPortShape MacroPortGeometry(int side, double c, double r, float g, float h) {
    MacroPortShape s;
    // The grid is cut to a whole number before it is halved, so a grid of 15 gives 7.
    s.radius = static_cast<int>(g) / 2;
    auto at = [&](double col, double row) { return CPoint(Rounded(col, g), Rounded(row, h)); };
    if (side < 2) {
        const double a = g > 10 ? c + 0.5 : c - 0.5;
        s.label = CRect(Steps(a, g), Steps(r - 1, h), Steps(a + 38, g), Steps(r + 1, h));
        s.centre = at(c, r);
        s.marker = {at(c, r - 0.5), at(c + 0.5, r - 0.6), at(c + 1, r), at(c + 0.5, r + 0.6), at(c, r + 0.5)};
    } else {
        // For column 40, a grid of 20 puts the centre at x 790, the marker from 770 to 790 and the
        // label's end at 780. A grid of 10 puts the centre at 400, the marker from 390 to 400 and
        // the label's end at 400.
        const double p = g > 10 ? c - 0.5 : c;
        // Above grid 10 the marker is wider and stands half a column in: the label ends a
        // column in, as the left label starts one further, so its text stays clear of the marker.
        const double end = g > 10 ? c - 1 : c;
        s.label = CRect(Steps(end - 38, g), Steps(r - 1, h), Steps(end, g), Steps(r + 1, h));
        s.centre = at(p, r);
        // The mirror of the left marker: its tip is the first point, one column to the left of the
        // centre, so the markers of both sides point into the face.
        s.marker = {at(p - 1, r), at(p - 0.5, r - 0.6), at(p, r - 0.5), at(p, r + 0.5), at(p - 0.5, r + 0.6)};
    }
    return s;
}

// ---- the symbol ---------------------------------------------------------------------------------

CDiagramSymbol::CDiagramSymbol() : m_instance(NextMacroInstance()) {
    if (!IsMadeForRead()) AddProperty(CODBoolProperty(kPropMacroSymbol, TRUE));
}

// Instance 7 gives _Q7. The number follows the order in which symbols were constructed, not their
// content.
CString CDiagramSymbol::InstanceSuffix() const {
    CString s;
    s.Format("_Q%d", m_instance);
    return s;
}

// Null for a slot past the end. BuildFace relies on this to tell a first build, which inserts the
// part, from a rebuild, which updates it. A negative index is not caught.
CODComponent* CDiagramSymbol::FaceChild(int index) const { return index < GetChildCount() ? GetChild(index) : nullptr; }

// The shown text is the source of the name: ReloadFromLinkedFile reads it here and writes it into
// the new body. A missing name part gives an empty string.
CString CDiagramSymbol::GetDisplayName() const {
    auto* name = dynamic_cast<CODTextComponent*>(FaceChild(kName));
    return name ? name->GetText() : CString();
}

void CDiagramSymbol::SetDisplayName(const CString& name) {
    if (auto* text = dynamic_cast<CODTextComponent*>(FaceChild(kName))) text->SetText(name);
}

// Scaling has no effect: the size of the face follows from the grid steps and the port counts in
// BuildFace.
void CDiagramSymbol::Scale(float, float, float, float) {}

// The body is copied before any member is set, so a failed copy leaves the former body, grid and
// link in place. The caller keeps ownership of the body passed in.
bool CDiagramSymbol::AttachBigSymbol(const CBigSymbol* body, CDC* dc, float gridX, float gridY,
                                     const CString& linkedPath) {
    if (!body || !dc || !ResetCenterPort()) return false;
    std::unique_ptr<CBigSymbol> copy = body->Copy();
    if (!copy) return false;
    m_body = std::move(copy);
    // BuildFace reads the grid from these members, so they are set before it runs.
    m_gridX = gridX;
    m_gridY = gridY;
    // Comes before BuildFace, which picks the class icon and the mark from m_varText.
    MergeVarDefinitions();
    m_linkedPath = linkedPath;
    // Needs m_linkedPath to be set already. If the file's time cannot be read, the current time
    // stands in for it, and the attach goes on.
    StampLinkedFileTime();
    m_linked = true;
    BuildFace(*body, dc);
    return true;
}

// Serves both the first build and a rebuild in place. The fixed parts have their own child slots;
// from kFirstPort on, port k has its label at kFirstPort + 2k and its marker right after it.
// ReloadFromLinkedFile and ExtractPortGroups count on that layout. The record pointers in reuse
// must come from the same body that is passed here, since they are compared by address.
void CDiagramSymbol::BuildFace(const CBigSymbol& body, CDC* dc, PortReuseMap* reuse) {
    const float g = m_gridX, h = m_gridY;
    const int signalIn = static_cast<int>(body.Group(2).size()), paramIn = static_cast<int>(body.Group(1).size());
    const int signalOut = static_cast<int>(body.Group(4).size()), paramOut = static_cast<int>(body.Group(3).size());
    const MacroFaceShape shape = MacroFaceGeometry(signalIn, paramIn, signalOut, paramOut);
    const int t = shape.totalHeight;

    std::vector<POINT> outline;
    for (const auto& [col, row] : shape.outline) outline.push_back(POINT{Steps(col, g), Steps(row, h)});
    // A face built before stays where it stands: the new one is laid out from its outline's
    // first point. The face's parts hold their points before the symbol's own transform (a
    // placed symbol that was moved carries its move there), so the offset is taken before it
    // too.
    CPoint offset(0, 0);
    // An outline without points gives no anchor, so the offset then stays zero. With a grid of 10
    // and signal inputs, the new first point is (15, 0); an old one at (115, 200) gives an offset
    // of (100, 200).
    if (auto* old = dynamic_cast<CODPointComponent*>(FaceChild(kOutline)); old && old->GetVertexCount() > 0) {
        std::vector<POINT> local;
        old->GetVertexArray(local);
        offset = CPoint(local[0].x - outline[0].x, local[0].y - outline[0].y);
    }
    for (POINT& p : outline) p.x += offset.x, p.y += offset.y;
    std::vector<POINT> area = outline;
    // Points 0 and 1 are the top edge, 8 and 9 the bottom edge. The area reaches 30 logical units
    // beyond both, whatever the grid.
    area[0].y -= 30, area[1].y -= 30, area[8].y += 30, area[9].y += 30;

    // On a rebuild just the points change, so the outline keeps its colours and line width.
    if (auto* o = dynamic_cast<CODPolygonComponent*>(FaceChild(kOutline))) {
        o->SetVertexArray(outline);
    } else {
        SmartPtr<CODComponent> made(new CODPolygonComponent);
        static_cast<CODPolygonComponent*>(made.get())->Create(outline);
        SetColour(made.get(), OD_PROP_FILL_COLOR, 0xDEE9EF);
        SetIntProperty(made.get(), OD_PROP_LINE_WIDTH, 2);
        SetColour(made.get(), OD_PROP_LINE_COLOR, 128);
        InsertChild(made.get(), kOutline);
    }
    if (auto* a = dynamic_cast<CODPolygonComponent*>(FaceChild(kOutlineArea))) {
        a->SetVertexArray(area);
    } else {
        SmartPtr<CODComponent> made(new CODPolygonComponent);
        static_cast<CODPolygonComponent*>(made.get())->Create(area);
        SetIntProperty(made.get(), OD_PROP_FILL_TRANSPARENT, 1);
        SetIntProperty(made.get(), OD_PROP_LINE_TRANSPARENT, 1);
        InsertChild(made.get(), kOutlineArea);
    }
    auto rect = [&](double l, double tp, double r, double b) {
        return Offset(CRect(Steps(l, g), Steps(tp, h), Steps(r, g), Steps(b, h)), offset);
    };
    if (auto* name = dynamic_cast<CODTextComponent*>(FaceChild(kName))) {
        name->SetText(body.m_name);
    } else {
        SmartPtr<CODComponent> made = MakeText(rect(1, -3, 38, 0), dc, 9, 700, 1);
        static_cast<CODTextComponent*>(made.get())->SetText(body.m_name);
        InsertChild(made.get(), kName);
    }

    // Class icon and requirement mark, from the variables.
    CSmartList vars;
    vars.ParseText(m_varText);
    IKTMainFrame* frame = KTGetMainFrame();
    const std::filesystem::path support = frame ? frame->GetComponentFolder() / "MacSupport" : std::filesystem::path();
    auto picture = [&](const char* kind, int n) {
        // The component is returned even when there is no folder to load from, so that its child
        // slot is filled and the slots after it keep their indices.
        SmartPtr<CODComponent> made(new CODImageComponent);
        if (!support.empty()) {
            const std::string file = (support / (std::string(kind) + std::to_string(n) + ".bmp")).generic_string();
            static_cast<CODImageComponent*>(made.get())->Create(file.c_str());  // a missing file: an empty image
        }
        return made;
    };
    CRect outlineBounds;
    {
        CRect b(outline[0].x, outline[0].y, outline[0].x, outline[0].y);
        for (const POINT& p : outline)
            b.left = std::min(b.left, p.x), b.top = std::min(b.top, p.y), b.right = std::max(b.right, p.x),
            b.bottom = std::max(b.bottom, p.y);
        outlineBounds = b;
    }
    // A plain width, without the offset, because place adds the offset itself.
    const int half = outlineBounds.Width() / 2;
    const int top = static_cast<int>(h);
    // A part's bounds are where the symbol's transform puts it on the sheet; a new picture,
    // not a part yet, has its own points as bounds.
    CODTransform total;
    GetTotalTransform(total);
    // The image of the origin is the symbol's move. Subtracting it is enough as long as the
    // transform only moves.
    const POINT shift = total.TransformPoint(0, 0);
    // Moves by the difference between the wanted corner and the present one, so placing a part
    // again does not add up. The part flag must be true once the component is a child, because its
    // bounds then include the symbol's move.
    auto place = [&](CODComponent* c, int x, int y, bool part) {
        CRect b = c->GetBounds();
        if (part) b.OffsetRect(-shift.x, -shift.y);
        c->MoveBy(offset.x + x - b.left, offset.y + y - b.top);
    };
    if (!FaceChild(kClassIcon)) {
        SmartPtr<CODComponent> icon = picture("MAC_Class_", vars.GetIntByName("INFO_CLASS"));
        place(icon.get(), half - 16, top, false);
        InsertChild(icon.get(), kClassIcon);
    }
    // The mark follows the current variables, so the old picture is taken out and a new one goes
    // into the same slot, which leaves the later indices as they were.
    if (FaceChild(kMark)) RemoveChildAt(kMark);
    // The product binds before the bitwise or: with values of 0 or 1, INFO_WYVANE alone gives 2,
    // INFO_DEVREQ alone 1 and both 3.
    const int markIndex = 2 * vars.GetIntByName("INFO_WYVANE") | vars.GetIntByName("INFO_DEVREQ");
    SmartPtr<CODComponent> mark = picture("MAC_Mark_", markIndex);
    place(mark.get(), half + 8, top + 13, false);
    InsertChild(mark.get(), kMark);
    // With a mark the icon goes 4 units further left and 2 higher than its first place. It is a
    // child by now, hence the true.
    if (CODComponent* icon = FaceChild(kClassIcon); icon && markIndex != 0) place(icon, half - 20, top - 2, true);

    struct TitleLine {
        int index;
        double l, tp, r, b;
        int points, weight, colour, align;
        bool italic;
    };
    // The rows count from the top of the face: the two title lines lie below its total height t,
    // the error line above row 0.
    const TitleLine titles[] = {{kTitle, 0, t + 0.5, 39, t + 3.0, 9, 400, 0x402020, 1, true},
                                {kTitle2, 1, t + 3.0, 39, t + 5.0, 8, 400, 0x5C4040, 1, false},
                                {kError, 0, -5, 38, -2.5, 9, 700, 224, 0, false}};
    for (const TitleLine& line : titles) {
        // A rebuild blanks these lines but keeps the text parts with their font and place.
        if (auto* text = dynamic_cast<CODTextComponent*>(FaceChild(line.index))) {
            text->SetText("");
            continue;
        }
        SmartPtr<CODComponent> made = MakeText(rect(line.l, line.tp, line.r, line.b), dc, line.points, line.weight, line.align);
        if (line.italic) SetIntProperty(made.get(), OD_PROP_FONT_ITALIC, 1);
        SetColour(made.get(), OD_PROP_FONT_COLOR, static_cast<COLORREF>(line.colour));
        InsertChild(made.get(), line.index);
    }

    // The ports: the old labels and markers go, the kept ones come back at their new places.
    while (GetChildCount() > kFirstPort) RemoveChildAt(GetChildCount() - 1);
    // The kept ports, labels and markers survive these removals because the reuse map holds a
    // SmartPtr to them.
    RemoveAllPorts();
    struct GroupPlace {
        int group, side;
        double column, row;
    };
    const int p3 = paramOut;
    // Parameter outputs are counted up from the bottom: with a total of 17 and two of them they
    // take rows 13 and 15. The order of the groups fixes the order of the child pairs, and
    // kFaceOrder in ExtractPortGroups must match it.
    const GroupPlace groups[] = {{2, 0, 0, 2}, {1, 1, 1, shape.signalHeight + 1.0}, {4, 2, 40, 2}, {3, 3, 40, double(t - 2 * p3)}};
    for (const GroupPlace& gp : groups) {
        double row = gp.row;
        for (const auto& record : body.Group(gp.group)) {
            const MacroPortShape ps = MacroPortGeometry(gp.side, gp.column, row, g, h);
            // Advanced before the branch for kept ports, whose continue would otherwise leave the
            // next port in the same row.
            row += 2;
            const CPoint centre(ps.centre.x + offset.x, ps.centre.y + offset.y);
            const CRect label = Offset(ps.label, offset);
            const std::vector<POINT> marker = Points(ps.marker, offset);
            // A port's point is held like the other parts' points, before the symbol's transform:
            // it is placed while no symbol owns it (an owned port takes a point on the sheet and
            // would stand where the symbol was before it moved), then handed to the symbol.
            const auto placePort = [&](CODPortComponent* port) {
                port->SetOwner(nullptr);
                if (auto* circle = dynamic_cast<CODCirclePort*>(port))
                    circle->Create(centre.x, centre.y, ps.radius);
                AddPort(port);
            };
            KeptPort* kept = nullptr;
            if (reuse)
                for (auto& [r, k] : *reuse)
                    if (r == record.get()) kept = &k;
            // Reuse needs all three parts. The port object itself is moved, not replaced, so links
            // that refer to it still find it. Label and marker are appended in the same order as
            // for a new port, which keeps the pairs intact.
            if (kept && kept->port && kept->label && kept->marker) {
                placePort(kept->port.get());
                if (auto* text = dynamic_cast<CODTextComponent*>(kept->label.get())) text->CreateInRect(label, dc);
                AppendChild(kept->label.get());
                if (auto* poly = dynamic_cast<CODPolygonComponent*>(kept->marker.get())) poly->SetVertexArray(marker);
                AppendChild(kept->marker.get());
                continue;
            }
            SmartPtr<CODPortComponent> port(new CODCirclePort);
            placePort(port.get());
            SetIntProperty(port.get(), OD_PROP_FILL_TRANSPARENT, 1);
            SetText(port.get(), kPropPortName, record->m_name);
            SetIntProperty(port.get(), kPropPortType, record->m_type);
            port->SetName(record->m_name);

            SmartPtr<CODComponent> text = MakeText(label, dc, 8, 400, gp.side < 2 ? 0 : 2);
            static_cast<CODTextComponent*>(text.get())->SetText(record->m_name);
            // ExtractPortGroups reads the side back from the label to stamp it on the piece.
            SetIntProperty(text.get(), kPropPortSide, gp.side);
            SetIntProperty(text.get(), OD_PROP_VERT_ALIGNMENT, 4);
            AppendChild(text.get());

            SmartPtr<CODComponent> poly(new CODPolygonComponent);
            static_cast<CODPolygonComponent*>(poly.get())->Create(marker);
            SetColour(poly.get(), OD_PROP_FILL_COLOR, PortTypeColor(static_cast<char>(record->m_type)));
            SetIntProperty(poly.get(), OD_PROP_LINE_WIDTH, 0);
            SetIntProperty(poly.get(), kPropPortSide, gp.side);
            AppendChild(poly.get());
        }
    }
    EnableCenterPort(FALSE);
    SetPortsVisible(FALSE);
    // Comes after the last child and port are in place, so that the region covers the finished
    // face.
    ComputeRegion();
    // Runs last, when the title and error lines exist and have been blanked.
    ApplyDesignResults();
}

// Takes the face apart: out receives the symbol itself first, then one piece per port from the
// last to the first, holding its label and marker. The body must have the same port groups, in the
// same order, as the one the face was built from, because records are found by counting. The
// pointers in pieces are not owned; they rely on out keeping the pieces alive.
void CDiagramSymbol::ExtractPortGroups(std::vector<SmartPtr<CODComponent>>& out, PortPieceMap& pieces,
                                       const CBigSymbol& body) {
    RemoveAllPorts();
    out.emplace_back(this);
    // The face lays its ports out in this order of groups; each piece carries its group's code.
    struct FaceGroup {
        int group, code;
    };
    static constexpr FaceGroup kFaceOrder[] = {{2, 0}, {1, 1}, {4, 3}, {3, 2}};
    // Starts at the last pair's label and walks back, so removing a pair does not shift those
    // still to come.
    for (int label = GetChildCount() - 2; label >= kFirstPort; label -= 2) {
        // These references keep both parts alive between their removal from the symbol and their
        // adding to the piece.
        SmartPtr<CODComponent> text(GetChild(label)), marker(GetChild(label + 1));
        if (!text || !marker) continue;
        SetIntProperty(text.get(), OD_PROP_FILL_TRANSPARENT, 1);
        // The marker goes first; removing the label first would move the marker down to the
        // label's index.
        RemoveChildAt(label + 1);
        RemoveChildAt(label);
        SmartPtr<CODComponent> piece(new CODComponent);
        piece->AppendChild(text.get());
        piece->AppendChild(marker.get());
        int side = 0;
        text->GetValue(kPropPortSide, side);
        SetIntProperty(piece.get(), kPieceSide, side);
        // Port k of the face, counted through its groups.
        std::size_t k = static_cast<std::size_t>((label - kFirstPort) / 2);
        // Takes off the size of each group passed until k falls inside one. With 2, 1 and 2
        // records in groups 2, 1 and 4, port 3 becomes 1, then 0, and is the first record of group
        // 4. A port beyond all records still gives a piece, but without a group code or map entry.
        for (const FaceGroup& g : kFaceOrder) {
            const CBigSymbol::PortGroup& records = body.Group(g.group);
            if (k >= records.size()) {
                k -= records.size();
                continue;
            }
            // The code is not the side: group 4 has side 2 but code 3, and group 3 has side 3 but
            // code 2.
            SetIntProperty(piece.get(), kPieceGroup, g.code);
            // A port that is alone in its group is marked as not movable.
            piece->AddProperty(CODBoolProperty(kPieceMovable, records.size() > 1));
            pieces[records[k].get()] = piece.get();
            break;
        }
        piece->ComputeRegion();
        out.push_back(std::move(piece));
    }
    ComputeRegion();
}

// Draws the parts first, then the ports, then the highlight frame, so the frame lies on top on
// screen and on paper.
void CDiagramSymbol::OnDraw(CDC* dc) {
    if (dc->GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER) {
        // Printed, each part by itself: no rectangles, and texts as the circuit draws them.
        for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
            CODComponent* c = m_children[i];
            if (!c || c->IsKindOf(RUNTIME_CLASS(CODRectComponent))) continue;
            if (auto* text = dynamic_cast<CODTextComponent*>(c)) {
                // Starts at 1, so a text without the property, or whose value cannot be read, is
                // printed.
                int visible = 1;
                if (text->FindPropertyById(OD_PROP_VISIBLE) && text->GetValue(OD_PROP_VISIBLE, visible) && visible == 0) continue;
                // A temporary copy does the drawing and is released after it; the symbol's own
                // text part stays as it is.
                SmartPtr<CODComponent> printed(new CKTTextComponent(*text));
                printed->Draw(dc);
                continue;
            }
            c->Draw(dc);
        }
    } else {
        CODComponent::OnDraw(dc);
    }
    DrawPorts(dc);
    // Zero means no highlight, so black, whose colour value is 0, cannot serve as one.
    if (m_highlight) {
        CPen pen(PS_SOLID, 3, m_highlight);
        const CPen oldPen = dc->SelectObject(pen);
        // The null brush leaves the inside of the frame unpainted, so the face stays visible.
        const CBrush oldBrush = dc->SelectObject(CBrush::Null());
        const CRect r = GetBounds();
        const POINT corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        dc->Polygon(corners, 4);
        // The old brush and pen go back before the local pen is destroyed, as a pen must not be
        // deleted while a device context has it selected.
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    }
}
