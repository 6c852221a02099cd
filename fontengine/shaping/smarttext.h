#pragma once
// The editable input text of the shaping views: items that are characters, glyphs by name, empty
// slots, line breaks or placeholders, with a caret and a selection, and a plain-text form in which
// a glyph is "/" and its name ("//" is a slash, "/?" a placeholder). The glyph run shapes it item
// by item and points every item at the glyph that shows it (Destination). At most 1,024 items.
//
// The clipboard is an interface: the application hands in the system's, tests an in-memory one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vm::fe {

class TGlyphPositioning;

enum TCharType : uint8_t { ctChar, ctGlyph, ctEmpty, ctNewline, ctPlaceholder };

enum TCursorAction : uint8_t {
  caCut, caCopy, caPaste, caSelectAll, caSelectNone, caLeftChar, caRightChar, caUp, caDown, caLeft, caRight,
  caBOL, caEOL, caHome, caEnd, caBack, caDelete
};

class ISmartTextClipboard {
 public:
  virtual ~ISmartTextClipboard() = default;
  // False when the clipboard holds no text.
  virtual bool GetText(std::u16string& aText) = 0;
  virtual void SetText(const std::u16string& aText) = 0;
};

// A clipboard held in memory (tests, and programs without a desktop).
class TMemoryClipboard final : public ISmartTextClipboard {
 public:
  bool GetText(std::u16string& aText) override {
    if (!fHasText) return false;
    aText = fText;
    return true;
  }
  void SetText(const std::u16string& aText) override {
    fText = aText;
    fHasText = true;
  }

 private:
  std::u16string fText;
  bool fHasText = false;
};

class TSmartChar {
 public:
  TSmartChar(TCharType aType, int32_t aCodePoint, std::string aGlyphName)
      : fCharType(aType), fCodePoint(aCodePoint), fGlyphName(std::move(aGlyphName)) {}

  TCharType CharType() const { return fCharType; }
  int32_t CodePoint() const { return fCodePoint; }
  const std::string& GlyphName() const { return fGlyphName; }
  bool InSelection() const { return fInSelection; }
  TGlyphPositioning* Destination() const { return fDestination; }
  void SetDestination(TGlyphPositioning* aGlyph) { fDestination = aGlyph; }

  // The code point of a character; 13 for a line break; '?' for every other kind.
  uint32_t AsUCS4() const;
  bool IsCharacter() const { return fCharType == ctChar || fCharType == ctGlyph; }
  // Becomes an empty slot; code point and name stay.
  void Clear() { fCharType = ctEmpty; }
  // A negative code point makes a glyph item, any other a character item.
  void Update(int32_t aCodePoint, std::string aGlyphName);

 private:
  friend class TSmartText;
  TCharType fCharType;
  int32_t fCodePoint;
  std::string fGlyphName;
  bool fInSelection = false;
  TGlyphPositioning* fDestination = nullptr;  // not owned
};

class TSmartText {
 public:
  static constexpr int32_t kCapacity = 1024;

  explicit TSmartText(ISmartTextClipboard* aClipboard = nullptr) : fClipboard(aClipboard) {}

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TSmartChar* Items(int32_t aIndex) const { return fItems.at(static_cast<size_t>(aIndex)).get(); }
  int32_t IndexOf(const TSmartChar* aItem) const;

  // The adders insert at the caret (after deleting the selection) and answer nullptr when full.
  TSmartChar* AddChar(int32_t aCodePoint, bool aMakeCurrent);
  TSmartChar* AddGlyph(const std::string& aGlyphName, bool aMakeCurrent);
  // A glyph item by name when aCodePoint <= 0, else a character item.
  TSmartChar* AddCharacter(int32_t aCodePoint, const std::string& aGlyphName, bool aMakeCurrent);
  TSmartChar* AddNewline();
  TSmartChar* AddPlaceholder();
  // Parses the plain-text form and inserts its items at the caret.
  void AddText(std::u16string_view aText);
  // The plain-text form (line breaks as CR LF).
  std::u16string Text() const;
  void ClearCurrentChar();
  void SetCurrentCharEx(int32_t aCodePoint, const std::string& aGlyphName);

  int32_t SelStart() const { return fSelStart; }
  int32_t SelEnd() const { return fSelEnd; }
  int32_t SelCount() const { return fSelEnd > fSelStart ? fSelEnd - fSelStart : fSelStart - fSelEnd; }
  int32_t Current() const { return fSelEnd; }
  TSmartChar* CurrentChar() const { return fSelEnd < Count() ? Items(fSelEnd) : nullptr; }
  void SetCurrent(int32_t aValue);
  void SetSelStart(int32_t aValue) { SetCurrent(aValue); }
  void SetSelEnd(int32_t aValue);
  // A negative count selects backward from the start (clamped at 0).
  void SetSelCount(int32_t aValue);
  void SetCurrentChar(const TSmartChar* aItem);
  bool HasSelection() const { return fSelStart != fSelEnd; }
  bool ChangeCurrent(TCursorAction aAction, bool aSelection);
  // Replaces the source item of a shaped glyph by the glyphs shaped from it (characters by their
  // preferred code points, glyphs without one by name); the item of aGlyph becomes current.
  void ForceCharacter(TGlyphPositioning& aGlyph);

  std::function<void(TSmartText&)> OnChange;

 private:
  TSmartChar* Insert(TCharType aType, int32_t aCodePoint, std::string aName, bool aMoveCaret);
  void DeleteSelection();
  void RenewSelectionFlags();
  void Changed() {
    if (OnChange) OnChange(*this);
  }
  std::u16string TextOf(int32_t aFrom, int32_t aTo) const;

  std::vector<std::unique_ptr<TSmartChar>> fItems;
  int32_t fSelStart = 0, fSelEnd = 0;
  ISmartTextClipboard* fClipboard;  // not owned; nullptr: no clipboard
};

// The code points of a UTF-16 text; an unpaired surrogate stays as its own value.
std::vector<int32_t> ToUCS4(std::u16string_view aText);

}  // namespace vm::fe
