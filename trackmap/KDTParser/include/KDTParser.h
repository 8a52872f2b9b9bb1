#pragma once
// KDTParser: reads and writes tracker maps (".kdm" files, see docs/kdm-format.md) and turns hunt
// chains into track specification text and back. The library exports one thing, the factory.
//
// Texts go in as 8-bit Windows-1252 and come out as BSTRs the caller frees with SysFreeString.
// Results: S_OK done; S_FALSE not done (not opened, not written, text refused), with the reason
// in GetMessage; E_POINTER or E_INVALIDARG for misuse, which changes nothing. Absent values read
// as 0, "" or no polygons.
#include <vld/export.h>
#include <vld/refcount.h>
#include <vld/variant.h>

class Hunt;

class IKDTParser : public IRefCount {
public:
    // The head of the current chain, null when there is none. The parser keeps owning it: it
    // stays valid until the next load, set, clear or reset, or until the parser is destroyed.
    virtual HRESULT GetHuntChain(Hunt** head) = 0;
    // Keeps a copy of the chain (null: no chain); the caller keeps and frees its own objects.
    virtual HRESULT SetHuntChain(Hunt* head) = 0;
    // Takes the whole map from path, or nothing. The embedded image, when there is one, goes
    // to the image path set before (nowhere when it is empty).
    virtual HRESULT Load(const char* path) = 0;
    // Writes everything given since the last clear, with the JPEG named by the image path.
    virtual HRESULT Save(const char* path) = 0;
    virtual HRESULT GetTrackText(BSTR* text) = 0;
    // Parses text into the chain; a refused text keeps the previous chain.
    virtual HRESULT SetTrackText(const char* text) = 0;
    virtual HRESULT GetTextValue(const char* key, BSTR* text) = 0;
    virtual HRESULT SetTextValue(const char* key, const char* text) = 0;
    virtual HRESULT SetImagePath(const char* path) = 0;
    virtual HRESULT SetNumber(const char* key, const char* subkey, double value) = 0;
    // S_FALSE and 0 for a number the map does not hold.
    virtual HRESULT GetNumber(const char* key, const char* subkey, double* value) = 0;
    // Points arrive in order: pointIndex is the polygon's next, polygonIndex the last or the next.
    virtual HRESULT AddRegionPoint(const char* key, int pointIndex, int polygonIndex, double x, double y) = 0;
    virtual HRESULT GetPolygonPointCount(const char* key, int polygonIndex, int* count) = 0;
    virtual HRESULT GetPolygonCount(const char* key, int* count) = 0;
    virtual HRESULT GetRegionPoint(const char* key, int pointIndex, int polygonIndex, double* x, double* y) = 0;
    // Forgets the map and the image path.
    virtual HRESULT Reset() = 0;
    // Forgets values, texts, regions and the chain before a write.
    virtual HRESULT Clear() = 0;
    virtual HRESULT GetMessage(BSTR* text) = 0;

protected:
    ~IKDTParser() = default;
};

// A new parser holding one reference.
VLD_EXTERN_C HRESULT CreateKDTParser(IKDTParser** parser);
