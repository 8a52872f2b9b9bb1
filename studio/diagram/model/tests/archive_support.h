#pragma once

// Writing one object into a byte buffer and reading it back, as the record tests do.

#include <span>
#include <vector>

#include "vld/archive.h"
#include "vld/diagram/component.h"

inline std::vector<BYTE> store(const CObject* o) {
    std::vector<BYTE> bytes;
    CArchive ar(bytes);
    ar.WriteObject(o);
    return bytes;
}

inline SmartPtr<CODComponent> load(const std::vector<BYTE>& bytes) {
    CArchive ar{std::span<const BYTE>(bytes)};
    return SmartPtr<CODComponent>(static_cast<CODComponent*>(ar.ReadObject(RUNTIME_CLASS(CODComponent))));
}
