#pragma once
// TTrueTypeCollection: a TrueType or OpenType collection file (.ttc, .otc), several SFNT fonts
// that may share tables. TTTCReader reads the collection header and then each font with
// TTTCFontReader, which shares a table between fonts when they point at the same offset. The
// collection owns every table of every contained font; a contained font's table list only refers
// to them. TTTCInformation (service/fontinformation/ttc.h) makes one information per font.
//
// Findings of the header go to the collection's integrity record, those of one font to that
// font's record; when a font cannot be read, its findings are moved into the collection's record
// and the error passes on (so the collection's record says why the file is unusable).
#include <cstdint>
#include <memory>
#include <vector>

#include "service/fontformats/sfntfont.h"
#include "service/fontformats/sfntfont/reader.h"

namespace vm {

class TTrueTypeCollection;

class TTrueTypeCollectionFont : public TSFNTFont {
  VM_CLASS(TTrueTypeCollectionFont, Exception)

  static constexpr int kDetectionOrder = 1000;

  TTrueTypeCollectionFont() = default;
  explicit TTrueTypeCollectionFont(TTrueTypeCollection* aParentFont) : fParentFont(aParentFont) {}

  // Only the collection reader fills a contained font.
  void DoLoadFromStream(TPointerStream&, uint32_t, TFontFormatLoadFlags) override {}
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TTrueTypeCollectionFont>(); }
  static bool CanLoadFromStream(TPointerStream&) { return false; }

  TTrueTypeCollection* ParentFont() const { return fParentFont; }
  bool ContainsCFFBasedOutlines() const { return fContainsCFFBasedOutlines; }
  void SetContainsCFFBasedOutlines(bool aValue) { fContainsCFFBasedOutlines = aValue; }
  // The collection's load flags, given by the collection reader.
  void SetLoadFlags(TFontFormatLoadFlags aFlags) { fLoadFlags = aFlags; }

 private:
  TTrueTypeCollection* fParentFont = nullptr;
  bool fContainsCFFBasedOutlines = false;
};

// Owns its fonts.
using TTrueTypeCollectionFonts = std::vector<std::unique_ptr<TTrueTypeCollectionFont>>;

class TTrueTypeCollection : public TSFNTFont {
  VM_CLASS(TTrueTypeCollection, Exception)

  static constexpr int kDetectionOrder = TFontFormats::kOrderCollection;

  TTrueTypeCollection() = default;
  ~TTrueTypeCollection() override { Clear(); }

  // aIndex is not used: every contained font is read.
  void DoLoadFromStream(TPointerStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) override;
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TTrueTypeCollection>(); }
  // At least 50 bytes from the position and the first four are "ttcf"; the position stays.
  static bool CanLoadFromStream(TPointerStream& aStream);
  // ".ttc" and ".otc", exact.
  static bool IsKnownFileExtension(std::string_view aFileExt) { return aFileExt == ".ttc" || aFileExt == ".otc"; }

  // Frees the contained fonts, then the tables and the findings.
  void Clear() override;

  const TTrueTypeCollectionFonts& Fonts() const { return fFonts; }
  // Collection reader only.
  void AddFont(std::unique_ptr<TTrueTypeCollectionFont> aFont) { fFonts.push_back(std::move(aFont)); }
  // A font whose reading failed. It is no longer one of the collection's fonts, but is kept until
  // Clear because the tables it made (owned by the collection) refer to its integrity record.
  void DiscardFont(std::unique_ptr<TTrueTypeCollectionFont> aFont) { fDiscardedFonts.push_back(std::move(aFont)); }

 private:
  TTrueTypeCollectionFonts fFonts;
  TTrueTypeCollectionFonts fDiscardedFonts;
};

// Moves every finding of aFrom into aTo; when aFrom holds an error, that last finding is recorded
// in aTo as an error with aFrom's error code, which raises EFontIntegrityException (the findings
// of a failed contained font thus become the collection's, with its reason code).
void MoveFindingsAndRaise(TFontIntegrity& aFrom, TFontIntegrity& aTo);

class TTTCReader : public TObjectEx {
  VM_CLASS(TTTCReader, Exception)

  // More than this many fonts is a warning, more than kInsaneFontCount an error.
  static constexpr uint32_t kSuspiciousFontCount = 23;
  static constexpr uint32_t kInsaneFontCount = 32767;
  // At most this many duplicate-offset warnings are recorded for one file: a crafted header
  // repeating one offset could otherwise ask for hundreds of millions of them.
  static constexpr uint32_t kMaxDuplicateWarnings = 1000;

  explicit TTTCReader(TTrueTypeCollection& aFont) : fFont(aFont) {}

  // At least 50 bytes from the position and the first four are "ttcf"; the position stays.
  static bool CanLoadFromStream(TPointerStream& aStream);
  // Reads the header and every contained font. Fonts read before a failing one stay.
  void LoadFromStream(TPointerStream& aStream);

  uint32_t NumFonts() const { return fNumFonts; }
  const std::vector<uint32_t>& OffsetTable() const { return fOffsetTable; }

 private:
  void ReadHeader();
  TFontIntegrity& Integrity() { return fFont.Integrity(); }

  TTrueTypeCollection& fFont;
  TPointerStream* fStream = nullptr;
  uint32_t fStart = 0;  // the stream's position when the reading began
  std::vector<uint32_t> fOffsetTable;
  uint32_t fNumFonts = 0;
};

// Reads one contained font: the offset table and table records as for a single font, then the
// tables, sharing those the collection already holds at the same offset.
class TTTCFontReader : public TSFNTFontReader {
  VM_CLASS(TTTCFontReader, Exception)

  explicit TTTCFontReader(TTrueTypeCollectionFont& aFont) : TSFNTFontReader(aFont), fCollectionFont(aFont) {}

 protected:
  void ReadTables() override;

 private:
  TTrueTypeCollectionFont& fCollectionFont;
};

}  // namespace vm
