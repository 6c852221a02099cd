#pragma once
// The naming block of older project streams: a series of default-language texts and custom name
// records, distributed to the font-wide name lists of the global metrics and to the name lists of
// one named instance.
//
// Block (little-endian Int32s; a text is an Int32 count and UTF-16LE code units, a count of 0 or
// less an empty text): version v; [v > 2] the custom records (TNameInfoList's stream form); [v > 3]
// one unused byte; [v > 0] full name, family, copyright; [v > 1] nineteen further texts; [v > 6]
// the palette names and the variation PostScript prefix. The custom records of name ids 0-14 and
// 16-25 then override those texts, language by language.
#include <cstdint>

#include "common/streams/stream.h"
#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/variations/vardatatypes.h"

namespace vm::fe {

class TFontNaming {
 public:
  // Raises EReadError where the stream ends inside the block; a text longer than the rest of the
  // stream raises before anything is allocated.
  void LoadFromStream(TStream& aStream, TGlobalMetrics& aGlobalMetrics, TVarInstance& aVarInstance);
  // Every custom record of that name id, in list order, forced into the list for its language.
  void FillFromCustom(TSingleNameList& aSingleNameList, int32_t aNameID) const;
  const TNameInfoList& NameInfoList() const { return fNameInfoList; }

  // The name list of a name id (the table of the block's ids); null for 15 and other ids.
  static TSingleNameList* ListByNameID(TGlobalMetrics& aGlobalMetrics, TVarInstance& aVarInstance, int32_t aNameID);

 private:
  TNameInfoList fNameInfoList;
};

}  // namespace vm::fe
