/*
 * Edits a text of characters, named glyphs, newlines and placeholders kept as a list of owned
 * items, with caret and selection held as two indexes into it. New items go in through Insert,
 * which replaces the selection and renews the flags but leaves the call of Changed to its caller,
 * so that a whole text added at once reports a single change. AddText and TextOf read and write
 * the same slash notation and have to be altered together. ChangeCurrent carries out the cursor
 * and clipboard commands on top of these, and ForceCharacter replaces an item with the glyphs that
 * shaping made of it.
 */
#include "fontengine/shaping/smarttext.h"

#include <algorithm>

#include "fontengine/shaping/glyphpositioning.h"
#include "fontengine/shaping/scriptsegment.h"
#include "fontengine/unicode/blocks.h"

namespace vm::fe {

// Joins valid surrogate pairs and passes an unpaired surrogate through unchanged, so callers have
// to deal with values from D800 to DFFF themselves.
std::vector<int32_t> ToUCS4(std::u16string_view aText) {
  std::vector<int32_t> out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    const char16_t u = aText[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 && aText[i + 1] <= 0xDFFF) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (aText[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Items without a code point still yield one: a carriage return for a newline, a question mark for
// glyphs, placeholders and empty slots.
uint32_t TSmartChar::AsUCS4() const {
  if (fCharType == ctChar) return static_cast<uint32_t>(fCodePoint);
  return fCharType == ctNewline ? 13 : 63;
}

void TSmartChar::Update(int32_t aCodePoint, std::string aGlyphName) {
  fCharType = aCodePoint < 0 ? ctGlyph : ctChar;
  fCodePoint = aCodePoint;
  fGlyphName = std::move(aGlyphName);
}

int32_t TSmartText::IndexOf(const TSmartChar* aItem) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[static_cast<size_t>(i)].get() == aItem) return i;
  return -1;
}

// Returns nullptr when the text is full, but the selection is already gone by then. Without
// aMoveCaret the caret index stays and so stands at the new item, not behind it.
TSmartChar* TSmartText::Insert(TCharType aType, int32_t aCodePoint, std::string aName, bool aMoveCaret) {
  DeleteSelection();
  if (Count() >= kCapacity) return nullptr;
  auto item = std::make_unique<TSmartChar>(aType, aCodePoint, std::move(aName));
  TSmartChar* p = item.get();
  const int32_t at = std::clamp(fSelEnd, 0, Count());
  fItems.insert(fItems.begin() + at, std::move(item));
  if (aMoveCaret) fSelStart = fSelEnd = at + 1;
  RenewSelectionFlags();
  return p;
}

TSmartChar* TSmartText::AddChar(int32_t aCodePoint, bool aMakeCurrent) {
  TSmartChar* c = Insert(ctChar, aCodePoint, {}, aMakeCurrent);
  Changed();
  return c;
}

TSmartChar* TSmartText::AddGlyph(const std::string& aGlyphName, bool aMakeCurrent) {
  TSmartChar* c = Insert(ctGlyph, -1, aGlyphName, aMakeCurrent);
  Changed();
  return c;
}

// Zero counts as no code point here, whereas Update makes a glyph only of a negative one.
TSmartChar* TSmartText::AddCharacter(int32_t aCodePoint, const std::string& aGlyphName, bool aMakeCurrent) {
  return aCodePoint <= 0 ? AddGlyph(aGlyphName, aMakeCurrent) : AddChar(aCodePoint, aMakeCurrent);
}

TSmartChar* TSmartText::AddNewline() {
  TSmartChar* c = Insert(ctNewline, -1, {}, true);
  Changed();
  return c;
}

TSmartChar* TSmartText::AddPlaceholder() {
  TSmartChar* c = Insert(ctPlaceholder, -1, {}, true);
  Changed();
  return c;
}

void TSmartText::AddText(std::u16string_view aText) {
  const std::vector<int32_t> cps = ToUCS4(aText);
  // A slash with no name after it, as at the end of the text or before a blank, stands for itself.
  auto addRef = [this](const std::string& aName) {
    if (aName.empty())
      Insert(ctChar, '/', {}, true);
    else
      Insert(ctGlyph, -1, aName, true);
  };
  size_t i = 0;
  while (i < cps.size()) {
    const int32_t c = cps[i];
    if (c == 0x0A) {
      Insert(ctNewline, -1, {}, true);
      ++i;
    } else if (c == '/') {
      std::string name;
      ++i;
      bool done = false;
      while (i < cps.size() && !done) {
        const int32_t n = cps[i];
        if (n == '/') {
          if (name.empty()) {
            Insert(ctChar, '/', {}, true);
            ++i;
          } else {
            addRef(name);  // this slash starts the next reference
          }
          done = true;
        } else if (n == '?' && name.empty()) {
          Insert(ctPlaceholder, -1, {}, true);
          ++i;
          done = true;
        } else if (n == 0x0A) {
          addRef(name);
          Insert(ctNewline, -1, {}, true);
          ++i;
          done = true;
        } else if (n <= 0x20 || n == '\\' || n > 0x7E) {
          addRef(name);
          // Only a blank or backslash is used up as the terminator; anything else is left for the
          // outer loop, which drops controls such as the carriage return of a CR LF pair.
          if (n == ' ' || n == '\\') ++i;
          done = true;
        } else {
          name += static_cast<char>(n);
          ++i;
        }
      }
      // The text ended inside a name, so the reference is still pending.
      if (!done) addRef(name);
    } else {
      // An unpaired surrogate becomes the replacement character: written back beside another it
      // would pair up with it.
      if (c >= 0x20) Insert(ctChar, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c, {}, true);
      ++i;
    }
  }
  Changed();
}

// Writes the items from aFrom up to but not including aTo in the notation AddText reads; a slash
// character is doubled so that it doesn't start a name.
std::u16string TSmartText::TextOf(int32_t aFrom, int32_t aTo) const {
  std::u16string out;
  for (int32_t i = aFrom; i < aTo; ++i) {
    const TSmartChar& c = *Items(i);
    switch (c.fCharType) {
      case ctChar:
        out += c.fCodePoint == '/' ? u"//" : CodePointToString(c.fCodePoint, false);
        break;
      case ctGlyph: {
        out += u'/';
        for (char ch : c.fGlyphName) out += static_cast<char16_t>(static_cast<uint8_t>(ch));
        // A following blank or name character would be taken into the name (or the blank
        // consumed) when the text is read again: a backslash ends the name first.
        int32_t n = i + 1;
        while (n < aTo && Items(n)->fCharType == ctEmpty) ++n;  // empty slots write nothing
        const TSmartChar* next = n < aTo ? Items(n) : nullptr;
        // A slash needs no backslash before it, since it ends the name itself: glyph a and a slash
        // give "/a//". Characters above 7E end it too.
        if (next && next->fCharType == ctChar && next->fCodePoint >= 0x20 && next->fCodePoint <= 0x7E &&
            next->fCodePoint != '/')
          out += u'\\';
        break;
      }
      case ctNewline:
        out += u"\r\n";
        break;
      case ctPlaceholder:
        out += u"/?";
        break;
      case ctEmpty:
        break;
    }
  }
  return out;
}

std::u16string TSmartText::Text() const { return TextOf(0, Count()); }

void TSmartText::ClearCurrentChar() {
  if (TSmartChar* c = CurrentChar()) {
    c->Clear();
    Changed();
  }
}

void TSmartText::SetCurrentCharEx(int32_t aCodePoint, const std::string& aGlyphName) {
  if (TSmartChar* c = CurrentChar())
    c->Update(aCodePoint, aGlyphName);
  else
    Insert(aCodePoint < 0 ? ctGlyph : ctChar, aCodePoint, aCodePoint < 0 ? aGlyphName : std::string(), false);
  Changed();
}

void TSmartText::SetCurrent(int32_t aValue) {
  fSelStart = fSelEnd = std::clamp(aValue, 0, Count());
  RenewSelectionFlags();
  Changed();
}

// Moves only the end and leaves the start as anchor, so the end may lie before the start.
void TSmartText::SetSelEnd(int32_t aValue) {
  fSelEnd = std::clamp(aValue, 0, Count());
  RenewSelectionFlags();
  Changed();
}

// A negative count selects backwards: start 5 and count -2 put the end at 3, which selects items 3
// and 4.
void TSmartText::SetSelCount(int32_t aValue) {
  fSelEnd = std::clamp(fSelStart + aValue, 0, Count());
  RenewSelectionFlags();
  Changed();
}

void TSmartText::SetCurrentChar(const TSmartChar* aItem) {
  const int32_t i = IndexOf(aItem);
  if (i >= 0) SetCurrent(i);
}

// Must run after every change of the items or of either index, as the flags are stored in the
// items. The range is half-open and works in both directions: start 4 and end 1 flag items 1 to 3.
void TSmartText::RenewSelectionFlags() {
  const int32_t lo = std::min(fSelStart, fSelEnd), hi = std::max(fSelStart, fSelEnd);
  for (int32_t i = 0; i < Count(); ++i) fItems[static_cast<size_t>(i)]->fInSelection = i >= lo && i < hi;
}

void TSmartText::DeleteSelection() {
  if (!HasSelection()) return;
  const int32_t lo = std::min(fSelStart, fSelEnd), hi = std::max(fSelStart, fSelEnd);
  fItems.erase(fItems.begin() + lo, fItems.begin() + hi);
  fSelStart = fSelEnd = lo;
  RenewSelectionFlags();
}

// Returns whether the command did anything; a caret that can't move gives false and no call of
// Changed.
bool TSmartText::ChangeCurrent(TCursorAction aAction, bool aSelection) {
  int32_t s = fSelStart, e = fSelEnd;
  const int32_t n = Count();
  bool moved = true;  // a caret action: s follows e unless extending the selection
  switch (aAction) {
    case caCut:
    case caCopy:
      if (!HasSelection()) return false;
      if (fClipboard) fClipboard->SetText(TextOf(std::min(s, e), std::max(s, e)));
      if (aAction == caCut) DeleteSelection();
      Changed();
      return true;
    case caPaste: {
      std::u16string text;
      if (!fClipboard || !fClipboard->GetText(text)) return false;
      // Done here as well as in Insert, so that the selection goes even when the pasted text
      // yields no items.
      DeleteSelection();
      AddText(text);
      return true;
    }
    case caBack:
    case caDelete:
      if (HasSelection()) {
        DeleteSelection();
      } else if (aAction == caBack) {
        if (fSelEnd <= 0) return false;
        fItems.erase(fItems.begin() + (fSelEnd - 1));
        fSelStart = fSelEnd = fSelEnd - 1;
      } else {
        if (fSelEnd >= n) return false;
        fItems.erase(fItems.begin() + fSelEnd);
        fSelStart = fSelEnd;
      }
      RenewSelectionFlags();
      Changed();
      return true;
    case caSelectAll:
      s = 0, e = n, moved = false;
      break;
    case caSelectNone:
      s = 0, e = 0, moved = false;
      break;
    case caLeftChar:
    case caRightChar: {
      // The nearest character or glyph item on that side of the caret item; 0 at the end.
      const int32_t step = aAction == caLeftChar ? -1 : 1;
      if (e >= n) {
        e = 0;
        break;
      }
      for (int32_t i = e + step; i >= 0 && i < n; i += step)
        if (Items(i)->IsCharacter()) {
          e = i;
          break;
        }
      break;
    }
    case caUp:
    case caHome:
      e = 0;
      break;
    case caDown:
    case caEnd:
      e = n;
      break;
    case caLeft:
      if (e > 0) --e;
      break;
    case caRight:
      if (e < n) ++e;
      break;
    case caBOL: {
      int32_t p = 0;
      // Starts before the caret, so a caret already at the start of a line stays. With A, newline,
      // B, C and the caret at 3, it moves to 2.
      for (int32_t i = e - 1; i >= 0; --i)
        if (Items(i)->CharType() == ctNewline) {
          p = i + 1;
          break;
        }
      e = p;
      break;
    }
    case caEOL: {
      int32_t p = n;
      // Stops on the newline itself, so the caret ends up before it and repeating the command
      // doesn't reach the next line.
      for (int32_t i = e; i < n; ++i)
        if (Items(i)->CharType() == ctNewline) {
          p = i;
          break;
        }
      e = p;
      break;
    }
  }
  if (moved && !aSelection) s = e;
  if (s == fSelStart && e == fSelEnd) return false;
  fSelStart = s;
  fSelEnd = e;
  RenewSelectionFlags();
  Changed();
  return true;
}

// Replaces the item behind aGlyph with one item for each glyph of the segment that came from it,
// as a character where the glyph has a preferred code point, else by glyph name.
void TSmartText::ForceCharacter(TGlyphPositioning& aGlyph) {
  TSmartChar* source = aGlyph.SmartChar();
  if (!source) return;
  // Puts the caret at the source item and drops any selection, which the first Insert would
  // otherwise delete. The new items then land before the source in segment order.
  SetCurrentChar(source);
  TSmartChar* remembered = nullptr;
  TScriptSegment& segment = *aGlyph.ScriptSegment();
  for (int32_t i = 0; i < segment.Count(); ++i) {
    TGlyphPositioning& g = segment.Items(i);
    if (g.SmartChar() != source) continue;
    const int32_t cp = g.Glyph()->PreferredCodePoint();
    TSmartChar* item = cp >= 0 ? Insert(ctChar, cp, {}, true) : Insert(ctGlyph, -1, g.Glyph()->GlyphName(), true);
    if (&g == &aGlyph) remembered = item;
  }
  // Runs backwards so that erasing doesn't shift the indexes still to be visited. Besides the
  // source it removes other items whose destination is aGlyph, as the remembered item now stands
  // for them.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TSmartChar* c = Items(i);
    if (c == source || (c->Destination() == &aGlyph && c != remembered)) fItems.erase(fItems.begin() + i);
  }
  // The erasures left the caret index stale; this finds the item's new place and renews the flags.
  if (remembered) SetCurrentChar(remembered);
  Changed();
}

}  // namespace vm::fe
