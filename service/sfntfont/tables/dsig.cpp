#include "service/sfntfont/tables/dsig.h"

VM_SFNT_TABLE_UNIT(sfntfont_tables_dsig, vm::TSFNTDSIGTable)
