#pragma once
// GUIDs, reference counting and the VARIANT/BSTR subset.
#include "vld/guid.h"
#include "vld/refcount.h"
#include "vld/variant.h"
