#include "common/sysinfo/sysinfo.h"

// The module classes live in their own units (os.cpp, memory.cpp), which register them.
