#pragma once
// The Coverage table is part of the layout model (fontengine/layout/coverage.h); this name stays
// for the shaping files that include it from here.
#include "fontengine/layout/coverage.h"
