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
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(aCount, 1048576)));
  int64_t left = aCount;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
    if (aStream.Read(block.data(), n) != n) throw EReadError("Stream read error");
    fStream.Write(block.data(), n);
    left -= n;
  }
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
