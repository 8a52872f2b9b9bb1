#pragma once
// Movable global memory blocks, as the printer and dialog records pass them: a 32-bit handle
// names a block of bytes that lives until GlobalFree. A handle is never 0, and a freed handle
// is not handed out again until the 32-bit counter wraps, so a stale handle finds nothing
// instead of another block.
#include <cstddef>

#include "vld/export.h"
#include "vld/wintypes.h"

using HGLOBAL = DWORD;

constexpr UINT GMEM_FIXED = 0x0;
constexpr UINT GMEM_MOVEABLE = 0x2;
constexpr UINT GMEM_ZEROINIT = 0x40;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of the size (contents zero whatever the flags); 0 when it cannot be had.
VLD_EXPORT HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
// The block's bytes, valid until it is freed; null for a handle that names no block.
VLD_EXPORT void* GlobalLock(HGLOBAL block);
// TRUE for a handle that names a block; the bytes stay where they are either way.
VLD_EXPORT BOOL GlobalUnlock(HGLOBAL block);
// 0 for a handle that names no block.
VLD_EXPORT std::size_t GlobalSize(HGLOBAL block);
// 0 when freed; the handle itself when it named no block.
VLD_EXPORT HGLOBAL GlobalFree(HGLOBAL block);
