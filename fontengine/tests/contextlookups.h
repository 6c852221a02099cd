#pragma once
// A context lookup (GSUB 5) whose subtables the tests reach by index, on the engine's context
// subtable and its format readers.
#include <memory>

#include "fontengine/layout/classdef.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/layout/coverage.h"

namespace vm::fe::testing {

using TTestContextSub = TAbstractContextLookupSub;

class TTestContextLookup : public TAbstractContextBaseLookup {
 public:
  using TAbstractContextBaseLookup::TAbstractContextBaseLookup;
  TLookupKind GetLookupKind() const override { return 15; }
  TAbstractFeatureSetLookupSubClass GetSubTableClass() const override { return MakeSubTable<TTestContextSub>; }
  TTestContextSub& Sub(int32_t aIndex = 0) {
    while (SubTables().Count() <= aIndex) AddSubTable();
    return static_cast<TTestContextSub&>(*SubTables().Items(aIndex));
  }
};

}  // namespace vm::fe::testing
