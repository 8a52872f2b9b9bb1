#pragma once
// The framework basics the diagram, document and macro code are written on.
#include "vld/archive.h"
#include "vld/ccarray.h"
#include "vld/codepage.h"
#include "vld/cstring.h"
#include "vld/fwexcept.h"
#include "vld/geometry.h"
#include "vld/object.h"
#include "vld/wintypes.h"
#include "vld/winmsg.h"
#include "vld/wnd.h"
