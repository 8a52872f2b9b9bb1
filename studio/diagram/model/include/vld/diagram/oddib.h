#pragma once
#include "vld/dib.h"

// The diagram's bitmap: the platform bitmap with the icon loaders.
class CODDib : public CDib {
    DECLARE_SERIAL(CODDib)
public:
    CODDib() = default;
    CODDib(const CDib& dib) : CDib(dib) {}
    BOOL LoadImage(const char* path) override { return CDib::LoadImage(path); }
    // Image 0 of the icon file, or of the icon group resource of the program's resource
    // modules, rendered onto the background colour.
    virtual BOOL LoadIconFile(const char* path, COLORREF background);
    virtual BOOL LoadIconResource(UINT id, COLORREF background);
};
