#include "service/sfntfont/tables/gsub.h"

VM_SFNT_TABLE_UNIT(sfntfont_tables_gsub, vm::TSFNTGsubTable)
