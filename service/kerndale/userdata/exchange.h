#pragma once
// The user-data exchange file: notes, ratings and tags of fonts as XML in UTF-8 with a byte-order
// mark and CR LF line ends. A font is identified by its font data (signature2, original size,
// modification value and index inside its file), so a file made on one computer applies to the
// same font files indexed on another.
//
// Reading refuses what a hostile file could use: a document type declaration (and with it every
// entity declaration), entity references other than the five predefined ones, nesting deeper than
// kMaxDepth, more than kMaxFileSize bytes, kMaxElements elements or kMaxItems fonts. The parser
// (expat) never reads another file; the file is read as it is parsed, keeping only the open
// elements and the fonts read so far.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EFontDataExchangerException, Exception);

struct TFontDataItem {
  int32_t FontId = 0;         // filled on export, not written
  std::string FullFontName;   // filled on export, not written
  uint32_t FileIndex = 0;
  uint32_t Sig2 = 0;
  uint32_t Size = 0;
  uint32_t Modified = 0;
  std::string Comment;
  int32_t Rating = 0;
  std::string Tags;           // names joined by ","
};

class TFontDataExchanger : public TObjectEx {
  VM_CLASS(TFontDataExchanger, EFontDataExchangerException)
  static constexpr size_t kMaxFileSize = 32u * 1024 * 1024;
  static constexpr int kMaxDepth = 16;
  // Elements in one file (six per font), and fonts.
  static constexpr size_t kMaxElements = 1200000;
  static constexpr size_t kMaxItems = kMaxElements / 6;

  // Version back to 1; the items and the name stay.
  void Clear() { Version = 1; }
  void AddFontExportData(int32_t aFontId, std::string aFullFontName, uint32_t aFileIndex, uint32_t aSig2, uint32_t aSize,
                         uint32_t aModified, std::string aComment, int32_t aRating, std::string aTags);
  // The file's bytes (sets Version to 2).
  std::string SaveToString();
  // Parses aData and appends its items; raises on malformed or refused content (items read before
  // the error stay).
  void LoadFromString(std::string_view aData);

  // The first 32 characters, trimmed.
  void SetName(std::string_view aName);
  const std::string& Name() const { return fName; }
  std::vector<TFontDataItem>& FontDataList() { return fItems; }

  int32_t Version = 1;

 private:
  std::vector<TFontDataItem> fItems;
  std::string fName;
};

}  // namespace vm
