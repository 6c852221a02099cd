#include "service/sfntfont/tables/gpos.h"

VM_SFNT_TABLE_UNIT(sfntfont_tables_gpos, vm::TSFNTGposTable)
