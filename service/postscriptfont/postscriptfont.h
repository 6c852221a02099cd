#pragma once
// TPostScriptFont: a PostScript Type 1 font as a pair of files, the metrics file (read as file 0)
// and the outline file (file 1). The pair is recognised by its metrics file; the caller loads
// file 0 and then file 1 into the same object (LoadFromFile(path, index, flags)), and
// TPostScriptFontInformation (service/fontinformation/postscript.h) then checks that the two
// belong together and produces the font information.
//
// The metrics file is the Windows Printer Font Metrics (.pfm) or, as Type 1 fonts are shipped on
// this platform, the Adobe Font Metrics text (.afm), read for what a .pfm gives: the family and
// PostScript names, the notice, the weight, italic and symbol flags and the width of "x". The
// outline file is a .pfb (segments) or the same without segment heads, as Debian ships it (.t1).
// An outline file read as file 0 is refused: the metrics file that goes with it is missing.
//
// Findings go to the font's TFontIntegrity; an error finding ends the reading at once.
#include <cstdint>
#include <memory>
#include <string>

#include "service/fontformats/fontformats.h"

namespace vm {

// The first 147 bytes of a metrics file (little-endian, packed), converted field by field.
struct TPFMSectionHeaderExt {
  static constexpr uint32_t kSize = 147;

  uint16_t dfVersion = 0;
  uint32_t dfSize = 0;
  uint8_t dfCopyright[60] = {};
  uint16_t dfType = 0;
  uint16_t dfPoints = 0;
  uint16_t dfVertRes = 0;
  uint16_t dfHorizRes = 0;
  uint16_t dfAscent = 0;
  uint16_t dfInternalLeading = 0;
  uint16_t dfExternalLeading = 0;
  uint8_t dfItalic = 0;
  uint8_t dfUnderline = 0;
  uint8_t dfStrikeOut = 0;
  uint16_t dfWeight = 0;
  uint8_t dfCharSet = 0;
  uint16_t dfPixWidth = 0;
  uint16_t dfPixHeight = 0;
  uint8_t dfPitchAndFamily = 0;
  uint16_t dfAvgWidth = 0;
  uint16_t dfMaxWidth = 0;
  uint8_t dfFirstChar = 0;
  uint8_t dfLastChar = 0;
  uint8_t dfDefaultChar = 0;
  uint8_t dfBreakChar = 0;
  uint16_t dfWidthBytes = 0;
  uint32_t dfDevice = 0;
  uint32_t dfFace = 0;  // file offset of the Windows face name
  uint32_t dfBitsPointer = 0;
  uint32_t dfBitsOffset = 0;
  uint16_t dfSizeFields = 0;  // must be 30
  uint32_t dfExtMetricsOffset = 0;
  uint32_t dfExtentTable = 0;
  uint32_t dfOriginTable = 0;  // must be 0
  uint32_t dfPairKernTable = 0;
  uint32_t dfTrackKernTable = 0;
  uint32_t dfDriverInfo = 0;  // file offset of the PostScript font name
  uint32_t dfReserved = 0;    // must be 0

  // Converts kSize bytes.
  static TPFMSectionHeaderExt FromBytes(const uint8_t* aBytes);
};

// Base of the sections of a metrics file.
class TPostScriptFontSection : public TObjectEx {
  VM_CLASS(TPostScriptFontSection, Exception)

  explicit TPostScriptFontSection(TFontIntegrity& aFontIntegrity) : fIntegrity(aFontIntegrity) {}
  ~TPostScriptFontSection() override = default;
  TPostScriptFontSection(const TPostScriptFontSection&) = delete;
  TPostScriptFontSection& operator=(const TPostScriptFontSection&) = delete;

  // Reads from the stream's position; offsets inside the section are from the start of the
  // stream's block (the file).
  virtual void LoadFromStream(TPointerStream& aStream) = 0;

 protected:
  TFontIntegrity& fIntegrity;  // the font's, not owned
};

// What the information takes of a metrics file, whichever its kind.
class TPostScriptFontMetricsSection : public TPostScriptFontSection {
  VM_CLASS(TPostScriptFontMetricsSection, Exception)

  using TPostScriptFontSection::TPostScriptFontSection;

  virtual int32_t Weight() const = 0;
  virtual int32_t Width() const = 0;
  virtual bool IsItalic() const = 0;
  virtual bool IsSymbol() const = 0;
  const std::string& WindowsName() const { return fWindowsName; }
  const std::string& PostScriptName() const { return fPostScriptName; }
  const std::string& Copyright() const { return fCopyright; }
  bool IsRegular() const { return !IsItalic() && Weight() <= 500; }
  // "Regular", "Italic", "Bold" or "Bold Italic" from the italic flag and weight (above 500 bold).
  std::string SubFamily() const;

 protected:
  std::string fWindowsName;
  std::string fPostScriptName;
  std::string fCopyright;
};

// The metrics header with its extension and the two names it points at.
class TPostScriptFontSectionHeaderExt : public TPostScriptFontMetricsSection {
  VM_CLASS(TPostScriptFontSectionHeaderExt, Exception)

  using TPostScriptFontMetricsSection::TPostScriptFontMetricsSection;

  void LoadFromStream(TPointerStream& aStream) override;

  const TPFMSectionHeaderExt& Header() const { return fPFMSectionHeaderExt; }
  // dfWeight (after the correction of out-of-range values).
  int32_t Weight() const override { return fPFMSectionHeaderExt.dfWeight; }
  int32_t Width() const override { return fPFMSectionHeaderExt.dfAvgWidth; }
  bool IsItalic() const override { return fPFMSectionHeaderExt.dfItalic != 0; }
  bool IsSymbol() const override { return fPFMSectionHeaderExt.dfCharSet == 2; }

 private:
  // Reads the zero-terminated name at aOffset (at most 256 characters, each byte one character).
  // Answers false when the name reaches 256 characters.
  bool ReadName(TPointerStream& aStream, uint32_t aOffset, std::string_view aInvalid, std::string_view aJumpFailed,
                std::string_view aTooShort, std::string& aName);

  TPFMSectionHeaderExt fPFMSectionHeaderExt;
};

// An Adobe Font Metrics file (text lines "Key value"), read up to the end of its character
// metrics: FamilyName (else FullName, else FontName) is the Windows name, FontName the PostScript
// name, Notice the copyright; the Weight text gives the weight class (Thin 100 .. Black 900,
// 400 for a text it does not know), a non-zero ItalicAngle the italic flag, EncodingScheme
// "FontSpecific" the symbol flag, and the advance width of the character "x" the width.
class TPostScriptFontSectionAFM : public TPostScriptFontMetricsSection {
  VM_CLASS(TPostScriptFontSectionAFM, Exception)

  using TPostScriptFontMetricsSection::TPostScriptFontMetricsSection;

  // The first line is "StartFontMetrics"; without a FontName: error "No FontName in AFM file".
  void LoadFromStream(TPointerStream& aStream) override;
  // Whether the stream, from its position, begins with "StartFontMetrics" (after a UTF-8 byte
  // order mark and blanks).
  static bool IsAFM(TPointerStream& aStream);
  // The weight class of an AFM Weight text ("Bold" 700, "Demi" 600, "Book" 400, ...).
  static int32_t WeightClass(std::string_view aWeight);

  int32_t Weight() const override { return fWeight; }
  int32_t Width() const override { return fWidth; }
  bool IsItalic() const override { return fItalic; }
  bool IsSymbol() const override { return fSymbol; }

 private:
  int32_t fWeight = 400;
  int32_t fWidth = 0;
  bool fItalic = false;
  bool fSymbol = false;
};

// What the outline file gives.
struct TPostScriptFontPFBInfo {
  std::string FontName;
  int32_t FontVersion = 0;  // the /version value x 1000
  std::string Copyright;
  bool IsFixedPitch = false;
  int32_t GlyphCount = 0;
  // Design units per em: the inverse of the /FontMatrix's first entry, 1000 (the usual matrix)
  // when the matrix is missing or out of reason.
  int32_t UnitsPerEm = 1000;
};

class TPostScriptFont : public TFontFormat {
  VM_CLASS(TPostScriptFont, Exception)

  static constexpr int kDetectionOrder = TFontFormats::kOrderPostScript;

  TPostScriptFont()
      : fSectionHeaderExt(std::make_unique<TPostScriptFontSectionHeaderExt>(fIntegrity)),
        fSectionAFM(std::make_unique<TPostScriptFontSectionAFM>(fIntegrity)) {}

  // aIndex 0 reads the metrics file (.pfm or .afm), 1 the outline file; any other index reads
  // nothing.
  void DoLoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) override;
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TPostScriptFont>(); }
  // At least 117 bytes from the position and a metrics file (the little-endian word at offset 66
  // is 0x0081, or the AFM text) or an outline file (for its clear refusal).
  static bool CanLoadFromStream(TPointerStream& aStream);
  // ".pfm" and ".afm" in any letter case, and the outline files ".pfb" and ".t1".
  static bool IsKnownFileExtension(std::string_view aFileExt);

  TPostScriptFontSectionHeaderExt& SectionHeaderExt() { return *fSectionHeaderExt; }
  const TPostScriptFontSectionHeaderExt& SectionHeaderExt() const { return *fSectionHeaderExt; }
  TPostScriptFontSectionAFM& SectionAFM() { return *fSectionAFM; }
  // The metrics file that was read: the AFM section after an .afm, else the .pfm header.
  const TPostScriptFontMetricsSection& Metrics() const;
  void SetMetricsIsAFM(bool aAFM) { fMetricsIsAFM = aAFM; }
  TPostScriptFontPFBInfo& ResourcePFBInfo() { return fResourcePFBInfo; }
  const TPostScriptFontPFBInfo& ResourcePFBInfo() const { return fResourcePFBInfo; }

 private:
  std::unique_ptr<TPostScriptFontSectionHeaderExt> fSectionHeaderExt;
  std::unique_ptr<TPostScriptFontSectionAFM> fSectionAFM;
  bool fMetricsIsAFM = false;
  TPostScriptFontPFBInfo fResourcePFBInfo;
};

}  // namespace vm
