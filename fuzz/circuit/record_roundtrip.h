#pragma once

// Reading one circuit record from bytes and writing it back, as the circuit fuzz targets do.

#include <span>
#include <vector>

#include "vld/archive.h"
#include "vld/diagram/model.h"

// Reads a fresh T from `bytes`; false when the archive refuses them. Tab indexes restart, so
// every input reads the same however many came before.
template <class T>
bool readRecord(std::span<const BYTE> bytes, SmartPtr<T>& out) {
    CODModel::TabIndexCounter() = 0;
    SmartPtr<T> object(new T);
    try {
        CArchive ar(bytes);
        object->Serialize(ar);
    } catch (const CException&) {
        return false;
    }
    out = object;
    return true;
}

template <class T>
std::vector<BYTE> writeRecord(T& object) {
    std::vector<BYTE> out;
    CArchive ar(out);
    object.Serialize(ar);
    return out;
}
