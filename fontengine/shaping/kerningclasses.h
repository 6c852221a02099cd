#pragma once
// Predefined kerning classes: named groups of a font's glyphs with the side they kern on and the
// classes they name as members, read from a text file (a byte-order mark gives UTF-8 or UTF-16,
// else the text is Windows-1252). One class per line:
//
//   name;direction;members;(not read)
//
// Blank lines and lines starting with "#" (after trimming) are skipped but counted. Only ";"
// separates the fields (a field may be in double quotes); the direction is exactly "l"/"L" (left)
// or "r"/"R" (right), anything else both sides. Members are separated by "," or blanks (double
// quotes group): one character is the glyph the font maps it to, "$hex" a code point, "@name" a
// class of an earlier line; longer items are ignored. A class is kept when it holds more than one
// glyph, a sub-class, or its members field held nothing at all.
//
// A strict list raises (Exception) at the first malformed line or item with the line number; a
// lenient one, the default, skips what it cannot read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fontengine/container/fontcontainer.h"

namespace vm::fe {

enum TFontKernDirection : uint8_t { fkdBoth = 0, fkdLeft = 1, fkdRight = 2 };

class TFontKerningClass : public TObjectEx {
 public:
  VM_CLASS(TFontKerningClass, Exception)
  std::vector<TGlyphContainer*>& Glyphs() { return fGlyphs; }
  const std::vector<TGlyphContainer*>& Glyphs() const { return fGlyphs; }
  const std::u16string& Name() const { return fName; }
  void SetName(std::u16string aName) { fName = std::move(aName); }
  TFontKernDirection Direction() const { return fDirection; }
  void SetDirection(TFontKernDirection aDirection) { fDirection = aDirection; }
  // Classes of the same list (not owned).
  std::vector<TFontKerningClass*>& SubClasses() { return fSubClasses; }
  const std::vector<TFontKerningClass*>& SubClasses() const { return fSubClasses; }

 private:
  std::vector<TGlyphContainer*> fGlyphs;
  std::u16string fName;
  TFontKernDirection fDirection = fkdBoth;
  std::vector<TFontKerningClass*> fSubClasses;
};

class TFontKerningClasses : public TObjectEx {
 public:
  VM_CLASS(TFontKerningClasses, Exception)
  explicit TFontKerningClasses(TFontContainer& aFontContainer) : fFontContainer(aFontContainer) {}

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TFontKerningClass& Items(int32_t aIndex) const { return *fItems.at(static_cast<size_t>(aIndex)); }
  bool Strict() const { return fStrict; }
  void SetStrict(bool aStrict) { fStrict = aStrict; }
  // The number of the last line read (every line counts).
  int32_t LineNumber() const { return fLineNumber; }

  // Appends the classes of the file (the list is not cleared first).
  void LoadFromFile(const std::string& aFileName);
  // The rest of the stream as a class file.
  void LoadFromStream(TStream& aStream);
  // The text of a class file as its bytes.
  void LoadFromBytes(std::string_view aBytes);
  // Class files are read, never written: an empty file.
  void SaveToFile(const std::string& aFileName) const;
  void SaveToStream(TStream&) const {}

  // The first class of exactly that name; nullptr when there is none.
  TFontKerningClass* FindByName(std::u16string_view aName) const;
  // A class of the members text, appended unless it holds at most one glyph and no sub-class
  // while its members text held an item.
  void AddClass(std::u16string aName, TFontKernDirection aDirection, std::u16string_view aMembers);

 private:
  // Strict lists raise the message; lenient ones go on.
  void ReportError(const std::string& aMessage) const;
  void LoadLine(std::u16string_view aLine);

  TFontContainer& fFontContainer;
  std::vector<std::unique_ptr<TFontKerningClass>> fItems;
  bool fStrict = false;
  int32_t fLineNumber = 0;
};

// The text of a class file: decoded by its byte-order mark, else as Windows-1252.
std::u16string DecodeKerningClassText(std::string_view aBytes);

}  // namespace vm::fe
