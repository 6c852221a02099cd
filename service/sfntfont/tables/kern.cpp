#include "service/sfntfont/tables/kern.h"

VM_SFNT_TABLE_UNIT(sfntfont_tables_kern, vm::TSFNTKernTable)
