#pragma once
// What both parser targets need: a parser of their own and its texts as bytes.
#include <string>

#include <vld/codepage.h>

#include "KDTParser.h"

inline SmartPtr<IKDTParser> NewFuzzParser() {
    IKDTParser* raw = nullptr;
    if (CreateKDTParser(&raw) != S_OK) __builtin_trap();
    SmartPtr<IKDTParser> p;
    p.Attach(raw);
    return p;
}

// The chain as text; an answer other than S_OK is a fault for a chain the parser made itself.
inline std::string FuzzTrackText(IKDTParser* p) {
    BSTR b = nullptr;
    if (p->GetTrackText(&b) != S_OK) __builtin_trap();
    std::string s = vld::text::Utf16ToCp1252(std::u16string_view(b, SysStringLen(b)));
    SysFreeString(b);
    return s;
}
