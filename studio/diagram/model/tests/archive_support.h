#pragma once

// Writing one object into a byte buffer and reading it back, as the record tests do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The bytes with every occurrence of one value replaced by another of the same type, as a
// damaged file or stream has them.
template <class T>
std::vector<BYTE> patched(std::vector<BYTE> bytes, T from, T to) {
    BYTE f[sizeof(T)], t[sizeof(T)];
    std::memcpy(f, &from, sizeof(T));
    std::memcpy(t, &to, sizeof(T));
    int found = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), f, f + sizeof(T))) != bytes.end(); ++found)
        at = std::copy(t, t + sizeof(T), at);
    EXPECT_GT(found, 0) << "value not in the bytes";
    return bytes;
}
