#pragma once
// The fill colour of a port by its type letter, shared by the component symbols and the
// circuit macros' port markers.
#include "vld/wintypes.h"

// 0x00BBGGRR; white for a letter without a colour of its own.
COLORREF PortTypeColor(char type);
