/*
 * Decides by the first two bytes alone; if they cannot be read the answer is false, whatever the
 * file's extension.
 */
#include "service/fontformats/raster.h"

#include "common/streams/pointerstream.h"
#include "service/fontformats/bigendian.h"

namespace vm {

bool TRasterFont::CanLoadFromStream(TPointerStream& aStream) {
  const TBigEndianReader r(aStream);
  uint16_t magic = 0;
  return r.U16At(r.Position(), magic) && magic == 0x4D5A;  // "MZ"
}

}  // namespace vm

VM_FONT_FORMAT_UNIT(fontformats_raster, "|", vm::TRasterFont)
