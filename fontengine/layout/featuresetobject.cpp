/*
 * Meters what readers take from a layout table and carries out the naming and copying shared by
 * the model's objects. The public assignments check their source first, then hand over to virtual
 * steps that derived classes extend. Names go through SetName on each path, so NameChanged hears
 * of every real change.
 */
#include "fontengine/layout/featuresetobject.h"

#include <algorithm>
#include <string>

#include "common/utils/readerwriter.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

// The requested count is charged before the read, so passing the cap raises with nothing copied. A
// table of 1000 bytes may be read for 32 * 1000 + 1048576 = 1080576 bytes in all.
int64_t TOpenTypeFeatureFontStream::Read(void* aBuffer, int64_t aCount) {
  Charge(aCount);
  return TMemoryStream::Read(aBuffer, aCount);
}

void TOpenTypeFeatureFontStream::RaiseOverread() {
  throw EOTLFTableReaderException("The table's offsets share its data beyond reason (over " +
                                  std::to_string(kReadFactor) + " times its size read): reading stopped");
}

std::string CleanObjectName(const std::string& aName) { return Utf16ToUtf8(CleanPostScriptName(Utf8ToUtf16(aName))); }

// Comment() answers a reference, so objects without extras need a string that outlives the call.
const std::string& TAbstractFeatureSetObject::EmptyComment() {
  static const std::string empty;
  return empty;
}

void TAbstractFeatureSetObject::ForceValidName() { SetName(CleanObjectName(fName)); }

void TAbstractFeatureSetObject::Assign(const TAbstractFeatureSetObject* aObject) {
  if (!aObject) RaiseError("Cannot assign \"nil\" to \"%s\"", {ClassName()});
  DoAssign(*aObject);
}

void TAbstractFeatureSetObject::AssignByRef(const TAbstractFeatureSetObject* aObject) {
  if (!aObject) RaiseError("Cannot assign \"nil\" to \"%s\"", {ClassName()});
  if (!IsInstance(aObject)) RaiseError("Cannot assign \"%s\" to \"%s\"", {aObject->ClassName(), ClassName()});
  // Sharing parts across feature sets would leave pointers that the other set's deletions cannot
  // clear.
  if (aObject->FeatureSet() != FeatureSet())
    RaiseError("Cannot assign \"%s\" by reference to \"%s\" because they are not part of the same featureset!",
               {aObject->ClassName(), ClassName()});
  DoAssignByRef(*aObject);
}

void TAbstractFeatureSetObject::DoAssign(const TAbstractFeatureSetObject& aSource) {
  SetName(aSource.fName);
  SetComment(aSource.Comment());
}

void TAbstractFeatureSetObject::DoAssignByRef(const TAbstractFeatureSetObject& aSource) {
  SetName(aSource.fName);
  SetComment(aSource.Comment());
}

void TAbstractFeatureSetObject::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  Clear();
  SetName(aSource.fName);
  SetComment(aSource.Comment());
}

}  // namespace vm::fe
