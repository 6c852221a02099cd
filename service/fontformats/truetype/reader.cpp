#include "service/fontformats/truetype/reader.h"

#include "common/streams/pointerstream.h"

namespace vm {

bool TTrueTypeFontReader::CanLoadFromStream(TPointerStream& aStream) {
  const TBigEndianReader r(aStream);
  uint32_t version = 0;
  // 'true' is the older tag of the same format (TrueType outlines), which some fonts still carry.
  return r.Has(50) && r.U32At(r.Position(), version) && (version == 0x00010000 || version == SFNTSignature("true"));
}

}  // namespace vm
