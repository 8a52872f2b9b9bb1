#pragma once
// What both test files need: a parser held by a counted pointer, BSTRs as 8-bit text, and a
// chain written out field by field without the parser's own writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <vld/codepage.h>

#include "KDTParser.h"
#include "VLDHunts.h"

namespace kdmtest {

inline SmartPtr<IKDTParser> NewParser() {
    IKDTParser* raw = nullptr;
    EXPECT_EQ(CreateKDTParser(&raw), S_OK);
    SmartPtr<IKDTParser> p;
    p.Attach(raw);
    return p;
}

// Takes the BSTR and frees it.
inline std::string Take(BSTR b) {
    std::string s = vld::text::Utf16ToCp1252(std::u16string_view(b, SysStringLen(b)));
    SysFreeString(b);
    return s;
}

inline std::string Message(IKDTParser* p) {
    BSTR b = nullptr;
    EXPECT_EQ(p->GetMessage(&b), S_OK);
    return Take(b);
}

inline std::string TrackText(IKDTParser* p) {
    BSTR b = nullptr;
    EXPECT_EQ(p->GetTrackText(&b), S_OK) << Message(p);
    return Take(b);
}

inline std::string Bits(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%a", d);
    return buf;
}

// Everything a hunt carries, references by the name of their target.
inline std::string Describe(const Hunt* head) {
    std::string out;
    for (const Hunt* h = head; h != nullptr; h = h->nextHunt()) {
        const PreyMark* t = h->getTarget();
        out += "[" + std::string(t->getName() ? t->getName() : "(null)") + " size " + std::to_string(t->getSize()) +
               " color " + std::to_string(t->getColor()) + " ret " + std::to_string(t->getReturn()) + " type " +
               std::to_string(h->getType());
        for (unsigned k = 0; k < 2; ++k) {
            PreyMark* ref = nullptr;
            PlanePos p;
            if (h->getReference(k, ref)) out += " ref" + std::to_string(k) + "=" + (ref ? ref->getName() : "null");
            else if (h->getReferencePoint(k, p))
                out += " ref" + std::to_string(k) + "@" + std::to_string(p.x) + "," + std::to_string(p.y);
        }
        double a[4];
        if (h->getSearchArc(a[0], a[1], a[2], a[3]))
            out += " arc " + Bits(a[0]) + " " + Bits(a[1]) + " " + Bits(a[2]) + " " + Bits(a[3]);
        for (int i = 0; i < h->getNumPoints(); ++i) {
            PlanePos p;
            h->getPoint(static_cast<unsigned>(i), p);
            out += " p" + std::to_string(p.x) + "," + std::to_string(p.y);
        }
        double v[2];
        if (h->getVector(v[0], v[1])) out += " vec " + Bits(v[0]) + " " + Bits(v[1]);
        out += "]\n";
    }
    return out;
}

}  // namespace kdmtest
