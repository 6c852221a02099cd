#pragma once
// TSFNTFontInformation: turns one loaded SFNT font (TrueType, OpenType, a font of a collection)
// into the values of a font information record: names, style, weight and width, version, dates,
// metrics, classification, vendor, embedding rights, layout features, colour technologies, kerning
// kind, the named instances of a variable font and the chosen character map.
//
// Use: create the information class that TFontFormatInformationFactory holds for the font's
// format, ExtractFromFont(font), then Normalize. Every finding goes to the font's integrity
// object; an error finding raises EFontIntegrityException out of ExtractFromFont, so the first
// error ends the extraction (the values read so far stay).
//
// The yes/no fields hold 'Y', 'N' or '-' (not known); fKerning is 'H' (kern table and 'kern'
// feature), 'L' (kern table only), 'Y' ('kern' feature only) or 'N'.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "service/fontformats/formatinformation.h"
#include "service/fontformats/sfntfont.h"
#include "service/sfntfont/tables/fvar.h"
#include "service/sfntfont/tables/name/strings.h"
#include "service/sfntfont/tables/stat.h"

namespace vm {

class TSFNTCmapTable;
class TSFNTNameTable;

// The languages of the chosen name encoding in which names are looked up first, in slot order;
// an empty slot is null.
using TPreferredLanguages = std::array<const TLanguage*, 4>;

// The STAT axis value tables that name one named instance (not owned), and the axis records the
// matching needs.
class TAxisValueParts {
 public:
  TAxisValueParts(const TAxisRecords& aAxisRecords, const TVariationAxisRecords& aVariationAxisRecords)
      : fAxisRecords(aAxisRecords), fVariationAxisRecords(aVariationAxisRecords) {}

  // Appends aAxisValueTable unless a table of format 1, 2 or 3 for the same axis is listed
  // already (the first match per axis wins).
  void AddMatch(const TAxisValueTable& aAxisValueTable);
  // Whether the axis value table describes the instance at aCoordinates (one per fvar axis). A
  // table whose axis is not an fvar axis matches; one whose axis index lies outside the STAT
  // design axes never does.
  bool IsMatch(const TAxisValueTable& aAxisValueTable, const TCoordinates& aCoordinates) const;
  // Sorts by the ordering of the parts' design axes, then drops the elidable parts (flag 0x0002).
  void Prepare();
  void SortByOrdering();

  size_t Count() const { return fParts.size(); }
  const TAxisValueTable& operator[](size_t aIndex) const { return *fParts[aIndex]; }

 private:
  const TAxisRecords& fAxisRecords;
  const TVariationAxisRecords& fVariationAxisRecords;
  std::vector<const TAxisValueTable*> fParts;
};

class TSFNTFontInformation : public TFontFormatInformation {
 public:
  TSFNTFontInformation();
  ~TSFNTFontInformation() override = default;

  // Does nothing unless aFont is a TSFNTFont; otherwise reads, in this order: maxp, head, OS/2,
  // post, names and character map, layout features, kerning, colour.
  void ExtractFromFont(TFontFormat& aFont) override;
  // The base normalisation; then a width outside 1..9 becomes -1, and of the embedding bits the
  // least restrictive licence bit survives, with bits 8 and 9.
  void Normalize() override;

  // The naming fields, through LookupName. aPlatformId and aEncodingId are the chosen name
  // platform and encoding (for the findings' texts).
  virtual void ReadNames(uint16_t aPlatformId, const TEncoding& aEncoding, const TPreferredLanguages& aLanguages);

  // The name aNameId: first in each language of aLanguages, then LookupNameEnglishFirst. A string
  // counts as found when it has raw bytes, or at once with aAcceptEmpty. Not found: aText empty,
  // false.
  static bool LookupName(uint16_t aNameId, std::string& aText, const TPreferredLanguages& aLanguages,
                         const TEncoding& aEncoding, bool aAcceptEmpty);
  // The name aNameId in the languages of aEncoding whose id, masked to its low ten bits, is 9
  // (English), then in every language of aEncoding, in list order.
  static bool LookupNameEnglishFirst(uint16_t aNameId, std::string& aText, const TEncoding& aEncoding,
                                     bool aAcceptEmpty);

  // The locale identifier whose languages are preferred. The system's (the user's language) unless
  // set; tests and re-indexing under a configured locale set it.
  uint16_t LocaleId() const { return fLocaleId; }
  void SetLocaleId(uint16_t aLocaleId) { fLocaleId = aLocaleId; }
  // The identifier derived from aLocaleId by its primary language (German 1031, English 1033, ...).
  static uint16_t DerivedLocaleId(uint16_t aLocaleId);
  // The Macintosh language code of a Windows locale identifier; -1 when the table has none.
  static int MacLanguageOf(uint16_t aLocaleId);

  // True when no name record has a name id from 13 to 255.
  bool TrueTypeOnly() const { return fTrueTypeOnly; }
  TSFNTFont* Font() const { return fFont; }

 protected:
  TFontIntegrity& Integrity() const { return *fIntegrity; }
  // Whether the last ReadNames found name id 17 (also when empty).
  bool fFoundSubFamilyPref = false;

  TSFNTFont* fFont = nullptr;          // not owned
  TFontIntegrity* fIntegrity = nullptr;  // the font's, not owned
  bool fTrueTypeOnly = true;

 private:
  void ReadMaxp();
  void ReadHead();
  void ReadOS2();
  void ReadPost();
  void ReadNamesAndCharacterMap();
  void ReadNamedInstances(const TEncoding& aEncoding, const TPreferredLanguages& aLanguages);
  // The STAT name of one instance: aNameGen all value names, aNamePart those that are not plain
  // style words.
  void StatNaming(const TSFNTStatTable& aStat, const TSFNTFvarTable& aFvar, const TInstanceRecord& aInstance,
                  const TEncoding& aEncoding, const TPreferredLanguages& aLanguages, std::string& aNameGen,
                  std::string& aNamePart);
  void ReadFeatures();
  void ReadKerning();
  void ReadColor();

  uint16_t fLocaleId;
};

}  // namespace vm

// Registers information class Cls under aKey (the class name of its font format) in
// TFontFormatInformationFactory when the program's units register, and unregisters it when they
// finalise. Use once at namespace scope, outside any namespace, in the class's .cpp.
#define VM_FONT_INFORMATION_UNIT(name, aKey, Cls)                                                  \
  namespace {                                                                                      \
  void VmFontInformationUnitProc_##name(::vm::TInitializerEvent aEvent) {                          \
    switch (aEvent) {                                                                              \
      case ::vm::TInitializerEvent::ieRegister:                                                    \
        ::vm::TFontFormatInformationFactory::RegisterClass(aKey,                                   \
                                                           &::vm::CreateFontFormatInformation<Cls>); \
        ::vm::TUnitInitializer::Register(&VmFontInformationUnitProc_##name, 30);                    \
        break;                                                                                     \
      case ::vm::TInitializerEvent::ieInitialize: break;                                          \
      case ::vm::TInitializerEvent::ieFinalize:                                                    \
        ::vm::TFontFormatInformationFactory::UnRegisterClassOf(&::vm::CreateFontFormatInformation<Cls>); \
        break;                                                                                     \
    }                                                                                              \
  }                                                                                                \
  }                                                                                                \
  VM_INITIALIZER_UNIT(name, VmFontInformationUnitProc_##name)
