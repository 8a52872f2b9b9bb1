#pragma once
// The drawing context and its measuring and recording implementations.
#include "vld/dc.h"
#include "vld/measuring_dc.h"
#include "vld/recording_dc.h"
