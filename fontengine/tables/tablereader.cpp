#include "fontengine/tables/tablereader.h"

#include <string>

namespace vm::fe {

std::vector<uint8_t> ReadRemainingBytes(TStream& aStream) {
  const int64_t count = RemainingBytes(aStream);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (count > 0 && aStream.Read(bytes.data(), count) != count) throw EReadError("Stream read error");
  return bytes;
}

void WriteAllBytes(TStream& aStream, std::span<const uint8_t> aBytes) {
  const auto count = static_cast<int64_t>(aBytes.size());
  if (count > 0 && aStream.Write(aBytes.data(), count) != count) throw EWriteError("Stream write error");
}

void CheckTableTag(std::string_view aClassName, std::string_view aOwnTag, std::string_view aGivenTag) {
  if (!SameTag(aOwnTag, aGivenTag))
    RaiseFontExceptionFmt("Creating Fonttable %s with tag %s", {aClassName, aGivenTag});
}

void TBinaryTable::LoadFromStream(TStream& aStream) {
  const std::vector<uint8_t> bytes = ReadRemainingBytes(aStream);
  LoadFromBytes(bytes);
}

void TBinaryTable::SaveToStream(TStream& aStream) {
  const std::vector<uint8_t> bytes = SaveToBytes();
  WriteAllBytes(aStream, bytes);
}

}  // namespace vm::fe
