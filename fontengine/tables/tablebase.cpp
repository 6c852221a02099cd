#include "fontengine/tables/tablebase.h"

#include <algorithm>
#include <vector>

namespace vm::fe {

void TFontTable::Assign(TFontTable& aSource) {
  if (&aSource == this) return;
  TMemoryStream temp;
  aSource.SaveToStream(temp);
  temp.SetPosition(0);
  LoadFromStream(temp);
}

bool TFontTable::Equals(TFontTable& Obj) {
  TMemoryStream other, self;
  Obj.SaveToStream(other);
  SaveToStream(self);
  return SameStreamContent(other, self);
}

void TStreamTable::CopyFrom(TStream& aStream, int64_t aCount) {
  Clear();
  if (aCount <= 0) return;
  if (aCount > RemainingBytes(aStream)) throw EReadError("Stream read error");
  // Read straight into room of the table's size: growing by blocks would leave up to twice that.
  std::vector<uint8_t>& bytes = fStream.Bytes();
  bytes.resize(static_cast<size_t>(aCount));
  if (aStream.Read(bytes.data(), aCount) != aCount) {
    Clear();
    throw EReadError("Stream read error");
  }
  fStream.SetPosition(aCount);
}

void TStreamTable::CopyFrom(std::span<const uint8_t> aBytes) {
  Clear();
  if (aBytes.empty()) return;
  fStream.Bytes().assign(aBytes.begin(), aBytes.end());
  fStream.SetPosition(static_cast<int64_t>(aBytes.size()));
}

void TStreamTable::ShareFrom(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner) {
  Clear();
  if (aBytes.empty()) return;
  fStream.ShareBytes(aBytes, std::move(aOwner));
  fStream.SetPosition(static_cast<int64_t>(aBytes.size()));
}

void TStreamTable::LoadFromStream(TStream& aStream) {
  aStream.SetPosition(0);
  CopyFrom(aStream, aStream.Size());
}

void TStreamTable::SaveToStream(TStream& aStream) {
  if (fStream.Size() > 0 && aStream.Write(fStream.Memory(), fStream.Size()) != fStream.Size())
    throw EWriteError("Stream write error");
}

void TStreamTable::LoadFromStreamEx(TStream& aStream) {
  const int32_t count = ReadInteger(aStream);
  if (count < 0) throw EReadError("Stream read error");
  CopyFrom(aStream, count);
}

void TStreamTable::SaveToStreamEx(TStream& aStream) {
  WriteInteger(aStream, static_cast<int32_t>(fStream.Size()));
  SaveToStream(aStream);
}

}  // namespace vm::fe
