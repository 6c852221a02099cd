// The project and undo streams of context subtables and lookups: the records of the feature set's
// project stream (featuresetstreams.h), one subtable or one lookup at a time.
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/contextrules.h"
#include "fontengine/shaping/featuresetstreams.h"

namespace vm::fe {

void TAbstractContextBaseLookupSub::SaveToProjectStreamQS14(TStream& aStream) { SaveSubTableToProjectStream(*this, aStream); }

void TAbstractContextBaseLookupSub::LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion) {
  // Read into a scratch subtable of the same lookup first: a record that fails leaves this one as
  // it was.
  std::unique_ptr<TAbstractFeatureSetLookupSub> made = Parent() ? Parent()->CreateSubTable() : nullptr;
  auto* scratch = dynamic_cast<TAbstractContextBaseLookupSub*>(made.get());
  if (!scratch) return LoadSubTableFromProjectStream(*this, aStream, aVersion);
  LoadSubTableFromProjectStream(*scratch, aStream, aVersion);
  Clear();
  Assign(scratch);  // takes the rules over
  SetInternalFlags(scratch->InternalFlags());
}

void TAbstractContextBaseLookupSub::LoadFromUndoStream(TStream& aStream) {
  LoadFromProjectStreamQS13(aStream, kFeatureSetStreamVersion);
}

void TAbstractContextBaseLookup::SaveToUndoStream(TStream& aStream) { SaveLookupToUndoStream(*this, aStream); }

void TAbstractContextBaseLookup::LoadFromUndoStream(TStream& aStream) { LoadLookupFromUndoStream(*this, aStream); }

void TGSUBRevChainingContextLookupSub::SaveToProjectStreamQS14(TStream& aStream) { SaveSubTableToProjectStream(*this, aStream); }

void TGSUBRevChainingContextLookupSub::LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion) {
  // Into a scratch subtable first: a record that fails leaves this one as it was.
  TGSUBRevChainingContextLookupSub scratch(FeatureSet(), Parent());
  LoadSubTableFromProjectStream(scratch, aStream, aVersion);
  SetName(scratch.Name());
  SetComment(scratch.Comment());
  SetInternalFlags(scratch.InternalFlags());
  fRule.Clear();
  fRule.Assign(&scratch.fRule);
  fPreparedForExport = false;
  fList.Clear();
  fFlags = 0;
}

void TGSUBRevChainingContextLookupSub::LoadFromUndoStream(TStream& aStream) {
  LoadFromProjectStreamQS13(aStream, kFeatureSetStreamVersion);
}

void TGSUBRevChainingContextLookup::SaveToUndoStream(TStream& aStream) { SaveLookupToUndoStream(*this, aStream); }

void TGSUBRevChainingContextLookup::LoadFromUndoStream(TStream& aStream) { LoadLookupFromUndoStream(*this, aStream); }

}  // namespace vm::fe
