/*
 * Moves whole tables between streams and byte vectors, so that a parsed table implements only the
 * byte forms. Loading gathers everything up to the stream's end before parsing, so the stream must
 * end where the table does. Saving builds the full block before the first write.
 */
#include "fontengine/tables/tablereader.h"

#include <string>
#include <utility>

#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {

std::vector<uint8_t> ReadRemainingBytes(TStream& aStream) {
  const int64_t count = RemainingBytes(aStream);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  // A short read raises, because the vector starts zero-filled and its unread tail would pass for
  // table data. A count of 0 skips the read and gives an empty vector.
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

void WarnBinarySearchHeader(const TBinarySearchHeader& aFound, const TBinarySearchHeader& aExpected, std::string_view aWhat) {
  const std::pair<const char*, std::pair<uint16_t, uint16_t>> fields[] = {
      {"SearchRange", {aFound.searchRange, aExpected.searchRange}},
      {"EntrySelector", {aFound.entrySelector, aExpected.entrySelector}},
      {"RangeShift", {aFound.rangeShift, aExpected.rangeShift}}};
  // Each field is compared on its own, so one header can give up to three warnings; nothing is
  // raised.
  for (const auto& [name, values] : fields)
    if (values.first != values.second)
      TWarningCollector::AddFmt("Integrity: %s %s not correct (%d should be %d).", {aWhat, name, values.first, values.second});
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
