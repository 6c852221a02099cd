#include "common/vmkdsapi/payload.h"

#include "common/utils/readerwriter.h"

namespace vm {

bool TPayloadWriter::Utf16Sized(const std::string& aText) {
  std::string units;
  AppendUtf8AsUtf16LE(aText, units);
  U32(static_cast<uint32_t>(units.size()));
  fBytes += units;
  return true;
}

bool TPayloadReader::I32(int32_t& aValue) {
  uint32_t v = 0;
  if (!U32(v)) return false;
  aValue = static_cast<int32_t>(v);
  return true;
}

bool TPayloadReader::I64(int64_t& aValue) {
  uint64_t v = 0;
  if (!U64(v)) return false;
  aValue = static_cast<int64_t>(v);
  return true;
}

bool TPayloadReader::Utf16Sized(std::string& aText) {
  const std::size_t start = fAt;
  uint32_t count = 0;
  if (!U32(count)) return false;
  if (count % 2 != 0 || !Has(count)) {
    fAt = start;
    return Fail();
  }
  aText = Utf16LEBytesToUtf8(reinterpret_cast<const uint8_t*>(fBytes.data() + fAt), count);
  fAt += count;
  return true;
}

}  // namespace vm
