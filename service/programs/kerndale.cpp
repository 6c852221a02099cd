// The service program (see service/services/vmkds.h for its switches).
#include "common/utils/initializer.h"
#include "service/services/vmkds.h"

// The foundation's units; the service's own units come with the whole service library.
VM_USE_INITIALIZER_UNIT(debug_logging)
VM_USE_INITIALIZER_UNIT(threading_threadmanager)
VM_USE_INITIALIZER_UNIT(utils_performancemanager)
VM_USE_INITIALIZER_UNIT(utils_garbagecollector)
VM_USE_INITIALIZER_UNIT(utils_watchdog)
VM_USE_INITIALIZER_UNIT(kerndale_main)

int main(int argc, char** argv) { return vm::RunKerndaleProgram(argc, argv); }
