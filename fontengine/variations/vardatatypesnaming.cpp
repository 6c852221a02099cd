// The name-table side of the variable-font model: the name IDs under which axes, instances and
// style attributes go into a name table built from the model. Kept apart from vardatatypes.cpp so that
// programs which never build a name table do not pull in the name table writer.
#include "fontengine/tables/tablename.h"
#include "fontengine/variations/vardatatypes.h"

namespace vm::fe {

void TVarInstance::AddToName(TNameList& aNameTable) {
  SubfamilyNameID = aNameTable.ForceNameString(StyleName, vniSubfamily);
  if (!NamePostScript.DefaultName().empty()) {
    PostScriptNameID = aNameTable.ForceNameString(NamePostScript, vniPostScript);
  } else {
    PostScriptNameID = 65535;
  }
}

void TVariationAxis::AddToName(TNameList& aNameTable) {
  axisNameID = static_cast<uint16_t>(aNameTable.ForceNameString(Names, vniAll));
}

void TVariationAxes::AddToName(TNameList& aNameTable) {
  for (int32_t i = 0; i < Count(); ++i) (*this)[i].AddToName(aNameTable);
}

void TStyleAttributes::AddToName(TNameList& aNameTable) {
  if (ElidedFallbackNames.DefaultName().empty()) ElidedFallbackNames.SetDefaultName(u"Regular");
  ElidedFallbackNameID = aNameTable.ForceNameString(ElidedFallbackNames, vniAll);
  for (int32_t i = 0; i < StatAxisValues.Count(); ++i) {
    TStatAxisValue& value = StatAxisValues[i];
    value.valueNameID = static_cast<uint16_t>(aNameTable.ForceNameString(value.ValueNames, vniAll));
  }
}

}  // namespace vm::fe
