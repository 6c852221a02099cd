#pragma once
// TTTCInformation: the information of a collection file (service/fontformats/collection.h), one
// SFNT information per contained font, registered in the information factory under
// "TTrueTypeCollection". The indexer takes the per-font informations out of it and stores each
// font of the collection as a font of its own.
#include <memory>
#include <vector>

#include "service/fontinformation/opentype.h"
#include "service/fontinformation/truetype.h"

namespace vm {

// The per-font information of a collection font with TrueType outlines (ftOpenTypeCollectionTT).
class TTTC_TFFontInformations : public TTrueTypeFontInformation {
 public:
  void ExtractFromFont(TFontFormat& aFont) override;
};

// The per-font information of a collection font with CFF outlines (ftOpenTypeCollectionCFF).
class TTTC_OTFontInformations : public TOpenTypeFontInformation {
 public:
  void ExtractFromFont(TFontFormat& aFont) override;
};

// Owns its items.
using TTTCFontInformations = std::vector<std::unique_ptr<TSFNTFontInformation>>;

class TTTCInformation : public TFontFormatInformation {
 public:
  // For a TTrueTypeCollection: one information per contained font, in the collection's order,
  // of the CFF or the TrueType class by the font's outlines; the collection's own font type is
  // that of its last font. When a font's extraction fails, its information is dropped, its
  // findings are moved into the collection's record and the error passes on; the informations
  // made before stay. Anything else: ftUnknown.
  void ExtractFromFont(TFontFormat& aFont) override;
  // Normalize of every contained information, in order.
  void Normalize() override;

  size_t Count() const { return fInfos.size(); }
  TSFNTFontInformation& FontInfo(size_t aIndex) const { return *fInfos[aIndex]; }
  TTTCFontInformations& Infos() { return fInfos; }

 private:
  TTTCFontInformations fInfos;
};

}  // namespace vm
