/*
 * Fills raw-byte tables from a slice of a larger stream, and has each concrete table's constructor
 * raise on a foreign tag once the base class has been constructed with it.
 */
#include "fontengine/tables/tableotbase.h"

#include "common/streams/substream.h"
#include "fontengine/tables/tablereader.h"

namespace vm::fe {

// The cast is there because MemoryStream() is called from a const method; only the size is read,
// and zero bytes means empty.
bool TTableOTBase::IsEmpty() const { return const_cast<TTableOTBase*>(this)->MemoryStream().Size() == 0; }

void TTableOTBase::CopyFrom(TStream& aStream, int64_t aLength) {
  TSubStream window(aStream, aStream.Position(), aLength);
  LoadFromStream(window);
}

TTableGSUB::TTableGSUB(std::string_view aTableTag) : TTableOTBase(aTableTag) {
  CheckTableTag("TTableGSUB", "GSUB", aTableTag);
}
TTableGPOS::TTableGPOS(std::string_view aTableTag) : TTableOTBase(aTableTag) {
  CheckTableTag("TTableGPOS", "GPOS", aTableTag);
}
TTableGDEF::TTableGDEF(std::string_view aTableTag) : TTableOTBase(aTableTag) {
  CheckTableTag("TTableGDEF", "GDEF", aTableTag);
}
TTableGlyf::TTableGlyf(std::string_view aTableTag) : TStreamTable(aTableTag) {
  CheckTableTag("TTableGlyf", "glyf", aTableTag);
}
TTableSTAT::TTableSTAT(std::string_view aTableTag) : TStreamTable(aTableTag) {
  CheckTableTag("TTableSTAT", "STAT", aTableTag);
}

}  // namespace vm::fe
