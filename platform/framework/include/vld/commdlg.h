#pragma once
// The page set-up dialog's record, laid out as the original platform's 32-bit structure
// (84 bytes, no padding): window, instance, hook and template fields are 32-bit values that
// the diagram leaves as it finds them; the two printer blocks are movable global blocks owned by
// whoever holds the record.
#include "vld/globalmem.h"
#include "vld/wintypes.h"

struct PAGESETUPDLG {
    DWORD lStructSize;
    DWORD hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    DWORD Flags;
    POINT ptPaperSize;
    RECT rtMinMargin;
    RECT rtMargin;
    DWORD hInstance;
    DWORD lCustData;
    DWORD lpfnPageSetupHook;
    DWORD lpfnPagePaintHook;
    DWORD lpPageSetupTemplateName;
    DWORD hPageSetupTemplate;
};
static_assert(sizeof(PAGESETUPDLG) == 84, "the record keeps the platform's layout");

// Frees the record's printer blocks and clears their handles.
inline void FreePageSetupBlocks(PAGESETUPDLG& psd) {
    if (psd.hDevMode) GlobalFree(psd.hDevMode);
    if (psd.hDevNames) GlobalFree(psd.hDevNames);
    psd.hDevMode = 0;
    psd.hDevNames = 0;
}
