#pragma once
// The system clipboard as the diagram windows use it, without a toolkit inside: formats are
// registered by name (one name, one id, in every process of the system), the clipboard is
// opened and emptied by its owner, and holds one block of bytes per format. CF_TEXT carries
// Windows-1252 bytes ending in a zero byte, CF_ENHMETAFILE the bytes of an enhanced metafile.
// The programs install the toolkit's clipboard; the tests install an in-memory one.
#include <vector>

#include "vld/export.h"
#include "vld/wintypes.h"

class IWindowHost;

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_ENHMETAFILE = 14;
// Registered formats are numbered from here, as the window system does.
constexpr UINT CF_FIRST_REGISTERED = 0xC000;

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // The id of the named format (0 for an empty name); the same name answers the same id.
    virtual UINT RegisterFormat(const char* name) = 0;
    // FALSE while another owner holds it open.
    virtual BOOL Open(IWindowHost* owner) = 0;
    virtual BOOL Close() = 0;
    // Only while open.
    virtual BOOL Empty() = 0;
    virtual BOOL SetData(UINT format, std::vector<BYTE> bytes) = 0;
    virtual BOOL IsFormatAvailable(UINT format) const = 0;
    // FALSE when the format is not there; out is then left empty.
    virtual BOOL GetData(UINT format, std::vector<BYTE>& out) const = 0;
};

// The process's clipboard, or null when the program installed none.
VLD_EXPORT IClipboard* AfxGetClipboard();
VLD_EXPORT void AfxSetClipboard(IClipboard* clipboard);

// Whether drag and drop between windows is available in this process: off until a program
// with a toolkit turns it on at start.
VLD_EXPORT BOOL AfxOleIsEnabled();
VLD_EXPORT void AfxOleSetEnabled(BOOL on);
