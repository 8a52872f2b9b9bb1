/*
 * Turns a component tree, a property, a position or a whole drawing into plain text, so that a
 * saved tree and its loaded copy can be compared as strings. The small helpers format single
 * values, and Dumper walks the tree: component prints what components have in common, calls own
 * for the details of particular classes, then descends into the children. The output gathers in
 * one stream shared by the whole walk. References between objects are written as ids or places
 * among ports, because pointers would differ between two equal trees.
 */
#include <cstdio>
#include <functional>
#include <sstream>
#include <string_view>

#include "drawing.h"
#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/diagram/link.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/diagram/wndcomp.h"

namespace vld::diagram::corpus {

namespace {

// Nine significant digits are enough to tell any two different floats apart, so a transform that
// changed in its last bit still shows.
std::string num(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

std::string hex(DWORD v) {
    char buf[16];
    // Six digits is the minimum, not a limit: 0x80FF prints as 0080FF, while a value with its top
    // byte set prints in full.
    std::snprintf(buf, sizeof buf, "%06X", unsigned(v));
    return buf;
}

// A short fingerprint of a byte block: its size and FNV-1a hash.
std::string bytes(const std::vector<BYTE>& v) {
    std::uint32_t h = 2166136261u;
    // The multiplication is meant to wrap at 32 bits. An empty block keeps the starting value and
    // prints as 0 bytes #811C9DC5.
    for (BYTE b : v) h = (h ^ b) * 16777619u;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%zu bytes #%08X", v.size(), unsigned(h));
    return buf;
}

std::string rect(const RECT& r) {
    char buf[64];
    // The casts make the arguments fit %ld whatever type LONG is on the platform.
    std::snprintf(buf, sizeof buf, "[%ld,%ld,%ld,%ld]", long(r.left), long(r.top), long(r.right), long(r.bottom));
    return buf;
}

// A space goes before each point, so callers put their label directly in front and an empty list
// adds nothing.
std::string points(const std::vector<POINT>& v) {
    std::string s;
    for (const POINT& p : v) s += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

std::string transform(const CODTransform* t) {
    // A component without a transform object stays distinct from one that holds an identity
    // matrix, which prints as 1 0 0 1 0 0.
    if (!t) return "none";
    return num(t->m_m11) + " " + num(t->m_m12) + " " + num(t->m_m21) + " " + num(t->m_m22) + " " + num(t->m_dx) +
           " " + num(t->m_dy);
}

std::string dib(const CDib& d) {
    return std::to_string(d.GetWidth()) + "x" + std::to_string(d.GetHeight()) + " " + bytes(d.GetBytes());
}

std::string property(const CODProperty* p) {
    if (!p) return "null";
    // Written before the class is examined, so a property class that has no branch below still
    // shows its name and id, though not its value.
    std::string s = std::string(p->GetRuntimeClass()->m_lpszClassName) + " " + std::to_string(p->GetId()) + ":";
    // The first matching cast wins. A class derived from another one in this chain has to be
    // tested before its base, or just the base's fields would be printed.
    if (auto* l = dynamic_cast<const CODLineProperties*>(p)) {
        s += " colour " + hex(l->GetColor()) + " transparent " + std::to_string(l->GetTransparent()) + " width " +
             std::to_string(l->GetWidth()) + "/" + std::to_string(l->GetLogicalWidth()) + " style " +
             std::to_string(l->GetStyle());
    } else if (auto* f = dynamic_cast<const CODFillProperties*>(p)) {
        s += " colour " + hex(f->GetColor()) + " transparent " + std::to_string(f->GetTransparent()) + " brush " +
             std::to_string(f->GetBrushStyle()) + " hatch " + std::to_string(f->GetHatchStyle()) + " mode " +
             std::to_string(f->GetBkMode()) + " back " + hex(f->GetBkColor()) + " pattern " +
             (f->GetPattern() ? dib(*f->GetPattern()) : "none");
    } else if (auto* t = dynamic_cast<const CODFontProperties*>(p)) {
        s += " face \"" + std::string(t->GetFaceName().GetString()) + "\" size " + std::to_string(t->GetPointSize()) +
             " height " + std::to_string(t->GetHeight()) + " colour " + hex(t->GetColor()) + " weight " +
             std::to_string(t->GetWeight()) + " italic " + std::to_string(t->GetItalic()) + " underline " +
             std::to_string(t->GetUnderline()) + " strikeout " + std::to_string(t->GetStrikeOut());
    } else if (auto* e = dynamic_cast<const CODEditProperties*>(p)) {
        s += " flags";
        // Flags are numbered from 1 up to and including kCount.
        for (int k = 1; k <= CODEditProperties::kCount; ++k) {
            s += ' ';
            s += std::to_string(e->GetFlag(k));
        }
    } else if (auto* o = dynamic_cast<const CODOrientationProperties*>(p)) {
        s += " point " + std::to_string(o->GetControlPoint()) + " spacing " + std::to_string(o->GetHorzSpacing()) +
             "," + std::to_string(o->GetVertSpacing());
    } else if (auto* a = dynamic_cast<const CODLineOrientation*>(p)) {
        s += " percent " + std::to_string(a->GetPercentAlong()) + " anchor " + std::to_string(a->GetAnchor()) +
             " distance " + std::to_string(a->GetDistance());
    } else if (auto* i = dynamic_cast<const CODIntProperty*>(p)) {
        s += " " + std::to_string(i->GetIntValue());
    } else if (auto* b = dynamic_cast<const CODBoolProperty*>(p)) {
        s += " " + std::to_string(b->GetBoolValue());
    } else if (auto* w = dynamic_cast<const CODDWordProperty*>(p)) {
        s += " " + hex(w->GetDWordValue());
    } else if (auto* t2 = dynamic_cast<const CODStringProperty*>(p)) {
        s += " \"" + std::string(t2->GetStringValue().GetString()) + "\"";
    }
    return s;
}

// Tail and tip are printed for whatever kind of end it is; an arrow adds its length and width, so
// a plain end and an arrow at the same place differ in both class name and size.
std::string endpoint(const CODEndpoint* e) {
    if (!e) return "none";
    std::string s = std::string(e->GetRuntimeClass()->m_lpszClassName) + points({e->GetTail(), e->GetTip()});
    if (auto* a = dynamic_cast<const CODArrowEndpoint*>(e))
        s += " length " + std::to_string(a->GetLength()) + " width " + std::to_string(a->GetWidth());
    return s;
}

// Where a port sits in the drawing: its owner's id and its place among the owner's ports.
std::string portRef(const CODPortComponent* p) {
    if (!p) return "none";
    const CODSymbolComponent* owner = p->GetOwner();
    // With no owner there is no place to name, so the port's own id has to do.
    if (!owner) return "loose port " + std::to_string(p->GetId());
    // Tested before the numbered ports, so the centre port goes by this name even if the owner
    // lists it too. The connection addCopy makes reads as the first symbol's id with .centre, a
    // dash, and the third symbol's id with .centre.
    if (p == owner->GetCenterPort()) return std::to_string(owner->GetId()) + ".centre";
    for (int i = 0; i < owner->GetPortCount(); ++i)
        if (owner->GetPort(i) == p) return std::to_string(owner->GetId()) + "." + std::to_string(i);
    // The port names an owner that does not list it; the mark keeps that mismatch visible in the
    // text.
    return std::to_string(owner->GetId()) + ".?";
}

// Holds the output of one walk. The methods component and own call each other, since a model's
// background is a component tree printed from within own.
class Dumper {
public:
    void component(const CODComponent* c, int depth) {
        // Two spaces a level; own gets this string instead of the depth.
        const std::string pad(std::size_t(depth) * 2, ' ');
        // A missing component, such as a model without a background, still leaves a line, so it
        // cannot pass for a present one.
        if (!c) {
            out << pad << "null\n";
            return;
        }
        out << pad << c->GetRuntimeClass()->m_lpszClassName << " id " << c->GetId() << " bounds "
            << rect(c->GetBounds()) << " child index " << c->GetChildIndex() << "\n";
        out << pad << "  transform " << transform(c->GetTransformObject()) << "\n";
        for (const auto& p : c->GetProperties()) out << pad << "  property " << property(p.get()) << "\n";
        own(c, pad);
        // Just the class of the extra object is shown, so a change inside it does not alter the
        // dump.
        if (const CObject* extra = c->GetExtraObject()) out << pad << "  extra " << extra->GetRuntimeClass()->m_lpszClassName << "\n";
        for (int i = 0; i < c->GetChildCount(); ++i) component(c->GetChild(i), depth + 1);
    }

    std::ostringstream out;

private:
    void own(const CODComponent* c, const std::string& pad) {
        // Separate tests, not a chain: an object may belong to several of these classes, and each
        // match adds its line. A new class needs a test of its own here for its fields to be
        // compared.
        if (auto* p = dynamic_cast<const CODPointComponent*>(c))
            out << pad << "  vertices" << points(std::vector<POINT>(p->LocalVertices().begin(), p->LocalVertices().end())) << "\n";
        if (auto* m = dynamic_cast<const CODModel*>(c)) {
            const CODPageSettings& s = m->PageSettings();
            out << pad << "  canvas " << hex(m->GetCanvasColor()) << " page flags " << s.m_dwFlags << " paper "
                << s.m_paperSize.cx << "x" << s.m_paperSize.cy << " margins " << rect(s.m_margins) << " minimum "
                << rect(s.m_minMargins) << " orientation " << s.m_nOrientation << " names "
                << (s.m_names ? bytes(*s.m_names) : "none") << " mode " << (s.m_mode ? bytes(*s.m_mode) : "none")
                << "\n";
            out << pad << "  background\n";
            // The depth is recovered from the padding, two spaces a level. For a model at depth 0
            // the background is printed at depth 2, four spaces in, under its heading at two.
            component(m->GetBackground(), int(pad.size() / 2) + 2);
        }
        if (auto* t = dynamic_cast<const CODTextComponent*>(c)) out << pad << "  text \"" << t->GetText().GetString() << "\"\n";
        if (auto* l = dynamic_cast<const CODLabelComponent*>(c))
            out << pad << "  owner " << (l->GetOwner() ? std::to_string(l->GetOwner()->GetId()) : "none") << "\n";
        if (auto* p = dynamic_cast<const CODPortComponent*>(c)) {
            out << pad << "  port tag " << p->GetPortTag() << " at " << points({POINT(p->GetLocation())}) << " owner "
                << (p->GetOwner() ? std::to_string(p->GetOwner()->GetId()) : "none");
            if (auto* cp = dynamic_cast<const CODCirclePort*>(p)) out << " radius " << cp->GetRadius();
            out << "\n";
        }
        if (auto* s = dynamic_cast<const CODSymbolComponent*>(c)) {
            // Ports and labels appear here by place and id, which is enough to catch a changed
            // order.
            for (int i = 0; i < s->GetPortCount(); ++i) out << pad << "  port " << i << " id " << s->GetPort(i)->GetId() << "\n";
            out << pad << "  centre port " << (s->GetCenterPort() ? std::to_string(s->GetCenterPort()->GetId()) : "none") << "\n";
            for (int i = 0; i < s->GetLabelCount(); ++i) out << pad << "  label " << i << " id " << s->GetLabel(i)->GetId() << "\n";
            for (int i = 0; i < s->GetConnectionCount(); ++i) {
                const CODConnection* k = s->GetConnections()[i];
                out << pad << "  connection " << portRef(k->GetFirstPort()) << " - " << portRef(k->GetSecondPort()) << "\n";
            }
        }
        if (auto* l = dynamic_cast<const CODLinkComponent*>(c)) {
            // The shape is reached through an interface, so the class name of the component behind
            // it is what tells one kind of link from another.
            IODLinkShape* shape = l->GetLinkShape();
            out << pad << "  shape "
                << (shape ? shape->GetComponent()->GetRuntimeClass()->m_lpszClassName : "none") << "\n";
        }
        if (auto* l = dynamic_cast<const CODLineComponent*>(c))
            out << pad << "  ends " << endpoint(l->GetStartEndpoint()) << " / " << endpoint(l->GetEndEndpoint()) << "\n";
        if (auto* i = dynamic_cast<const CODImageComponent*>(c)) {
            // The pixels are fingerprinted along with the file name, so an image that kept its
            // name but lost its data compares as different.
            const CODImageEntry* e = i->GetEntry();
            out << pad << "  image icon " << i->IsIcon() << " entry "
                << (e ? std::to_string(e->GetResourceId()) + " \"" + e->GetFileName().GetString() + "\" " + dib(e->GetDib())
                      : "none")
                << "\n";
        }
        if (auto* m = dynamic_cast<const CODMetafileComponent*>(c))
            out << pad << "  metafile " << (m->GetMetafile() ? bytes(m->GetMetafile()->Bytes()) : "none") << "\n";
        if (auto* w = dynamic_cast<const CODWndComponent*>(c)) out << pad << "  window " << rect(w->GetWindowRect()) << "\n";
        if (auto* k = dynamic_cast<const CODControlComponent*>(c)) out << pad << "  control id " << k->GetControlId() << "\n";
    }
};

}  // namespace

std::string Dump(const CODComponent* component) {
    // A fresh Dumper per call, so no text carries over and the tree starts without indentation.
    Dumper d;
    d.component(component, 0);
    return d.out.str();
}

std::string Dump(const CODComponentPosition* p) {
    // A line is printed even here, so a drawing that lost its position differs from one that has
    // it.
    if (!p) return "position none\n";
    return "position bounds " + rect(p->GetBounds()) + " transform " + transform(p->GetTransform()) + " vertices" +
           points(p->GetVertices()) + "\n";
}

std::string Dump(const CODProperty* p) { return property(p) + "\n"; }

// Same order as the archive. The pointer types pick the overloads, and both accept null, so an
// empty Drawing can be dumped as well.
std::string Dump(const Drawing& drawing) { return Dump(drawing.model.get()) + Dump(drawing.position.get()); }

}  // namespace vld::diagram::corpus
