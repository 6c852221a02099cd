#pragma once
// TFontTable, the base of every sfnt table class of the font engine, and TStreamTable, a table
// kept as raw bytes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/streams/stream.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

class TFontTable {
 public:
  explicit TFontTable(std::string_view aTableTag) : fTableTag(aTableTag.substr(0, 4)) {}
  virtual ~TFontTable() = default;
  TFontTable(const TFontTable&) = delete;
  TFontTable& operator=(const TFontTable&) = delete;

  const TTag& TableTag() const { return fTableTag; }

  virtual void LoadFromStream(TStream& aStream) = 0;
  virtual void SaveToStream(TStream& aStream) = 0;
  virtual bool IsEmpty() const { return false; }

  // Copies a table of the same kind through its binary form.
  void Assign(TFontTable& aSource);
  // Same binary form; an object that is no table compares by identity (see the overload).
  bool Equals(TFontTable& Obj);
  bool Equals(const void* Obj) const { return Obj == this; }

 private:
  TTag fTableTag;
};

class TStreamTable : public TFontTable {
 public:
  explicit TStreamTable(std::string_view aTableTag) : TFontTable(aTableTag) {}

  TMemoryStream& MemoryStream() { return fStream; }
  void Clear() { fStream.Clear(); }
  // Clear, then aCount bytes from the current position of aStream (EReadError when it has fewer).
  void CopyFrom(TStream& aStream, int64_t aCount);
  // Clear, then a copy of aBytes, as CopyFrom leaves it (positioned at the end), without zeroing
  // room first.
  void CopyFrom(std::span<const uint8_t> aBytes);
  // Clear, then a view of aBytes, which aOwner keeps (a copy without an owner), positioned at its
  // end as CopyFrom leaves it: a table of a read-only font reads its bytes where they lie.
  void ShareFrom(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aOwner);
  // Takes the whole of aStream, from its first byte.
  void LoadFromStream(TStream& aStream) override;
  void SaveToStream(TStream& aStream) override;
  // The length-prefixed record of the project stream: int32 byte count (little-endian), the bytes.
  // A count that is negative or larger than the rest of aStream raises EReadError.
  void LoadFromStreamEx(TStream& aStream);
  void SaveToStreamEx(TStream& aStream);

 private:
  TMemoryStream fStream;
};

}  // namespace vm::fe
