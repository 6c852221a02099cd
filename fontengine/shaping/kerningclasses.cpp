// The kerning class definition file.
#include "fontengine/shaping/kerningclasses.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/utils/readerwriter.h"
#include "fontengine/core/codepages.h"
#include "fontengine/unicode/textlines.h"

namespace vm::fe {
namespace {

bool IsBlank(char16_t c) { return c >= 1 && c <= u' '; }

// NUL counts as blank here, unlike in IsBlank, so NULs at either end of a line go too.
std::u16string_view Trim(std::u16string_view aText) {
  while (!aText.empty() && aText.front() <= u' ') aText.remove_prefix(1);
  while (!aText.empty() && aText.back() <= u' ') aText.remove_suffix(1);
  return aText;
}

// The quoted text at aPos (a double quote), doubled quotes standing for one; aPos ends after the
// closing quote (or at the end).
std::u16string QuotedAt(std::u16string_view aText, size_t& aPos) {
  std::u16string out;
  ++aPos;
  while (aPos < aText.size()) {
    if (aText[aPos] == u'"') {
      // A lone quote closes the text, so the pair has to be tested first; a quote that is the last
      // character always closes.
      if (aPos + 1 < aText.size() && aText[aPos + 1] == u'"') {
        out += u'"';
        aPos += 2;
        continue;
      }
      ++aPos;
      break;
    }
    out += aText[aPos++];
  }
  return out;
}

// The fields of a line: only ";" separates; a trailing ";" gives one more, empty field.
std::vector<std::u16string> SplitFields(std::u16string_view aLine) {
  std::vector<std::u16string> out;
  size_t p = 0;
  while (p < aLine.size()) {
    // Quotes group only at the very start of a field; after a blank or a letter they are plain
    // text and a ";" still splits. One level of quoting goes here and SplitMembers reads the next:
    // the field "a,"";""" becomes a,";" and then the members a and ;.
    if (aLine[p] == u'"') {
      out.push_back(QuotedAt(aLine, p));
      while (p < aLine.size() && aLine[p] != u';') ++p;  // what follows the quotes up to the next field
    } else {
      const size_t start = p;
      while (p < aLine.size() && aLine[p] != u';') ++p;
      out.emplace_back(aLine.substr(start, p - start));
    }
    if (p < aLine.size()) {
      ++p;
      // The loop ends at the end of the line, so the empty field after a last ";" has to be added
      // here: "A;L;x y;" gives four fields.
      if (p == aLine.size()) out.emplace_back();
    }
  }
  return out;
}

// The members: "," or blanks separate, blanks around items are dropped, double quotes group; two
// commas in a row or a trailing comma give an empty item.
std::vector<std::u16string> SplitMembers(std::u16string_view aText) {
  std::vector<std::u16string> out;
  // The cut also keeps the loop below moving: a NUL would end an item without being skipped as a
  // blank, and p would stay on it.
  aText = aText.substr(0, aText.find(u'\0'));  // the text ends at a NUL, as the format's strings do
  size_t p = 0;
  const auto skipBlanks = [&] {
    while (p < aText.size() && IsBlank(aText[p])) ++p;
  };
  skipBlanks();
  while (p < aText.size()) {
    if (aText[p] == u'"') {
      out.push_back(QuotedAt(aText, p));
    } else {
      // At a second comma this takes no characters and gives the empty item: "a,,b" becomes a,
      // empty, b.
      const size_t start = p;
      while (p < aText.size() && aText[p] > u' ' && aText[p] != u',') ++p;
      out.emplace_back(aText.substr(start, p - start));
    }
    skipBlanks();
    if (p < aText.size() && aText[p] == u',') {
      // Only a comma that is the very last character counts as trailing; "a, " gives just a.
      if (p + 1 == aText.size()) out.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return out;
}

// "$hex" as a 32-bit integer (so "$FFFFFFFF" is -1); -1 when it is no number.
int32_t HexItemValue(std::u16string_view aItem) {
  // One to eight digits after the first character, so the shifts below can't overflow 32 bits. The
  // first character is skipped unchecked; the caller has matched the "$".
  if (aItem.size() < 2 || aItem.size() > 9) return -1;
  uint32_t v = 0;
  for (char16_t c : aItem.substr(1)) {
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return -1;
    v = v << 4 | static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(v);
}

}  // namespace

std::u16string DecodeKerningClassText(std::string_view aBytes) {
  const auto starts = [&](std::string_view aMark) { return aBytes.substr(0, aMark.size()) == aMark; };
  // Only a byte order mark selects Unicode; UTF-8 without one is read in the ANSI code page.
  if (starts("\xEF\xBB\xBF") || starts("\xFF\xFE") || starts("\xFE\xFF")) return Utf8ToUtf16(DecodeUnicodeText(aBytes));
  std::u16string text;
  DecodeFromCodePage(aBytes, cAnsiCodePage, text);
  return text;
}

void TFontKerningClasses::LoadFromFile(const std::string& aFileName) {
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) throw EReadError("Cannot open file \"" + aFileName + "\".");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LoadFromBytes(bytes);
}

void TFontKerningClasses::LoadFromStream(TStream& aStream) { LoadFromBytes(ReadRemainingBytes(aStream)); }

void TFontKerningClasses::LoadFromBytes(std::string_view aBytes) {
  const std::u16string text = DecodeKerningClassText(aBytes);
  // Numbering restarts with each load, but fItems is not cleared: classes already held stay and
  // can be named by "@" members of the new text.
  fLineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    ++fLineNumber;
    LoadLine(line);
    // Steps over the newline; a newline at the very end therefore starts no further line.
    pos = end + 1;
  }
}

void TFontKerningClasses::SaveToFile(const std::string& aFileName) const {
  std::ofstream out(aFileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EWriteError("Cannot create file \"" + aFileName + "\".");
}

void TFontKerningClasses::LoadLine(std::u16string_view aLine) {
  const std::u16string_view line = Trim(aLine);
  if (line.empty() || line.front() == u'#') return;
  std::vector<std::u16string> fields = SplitFields(line);
  // The fourth field must be there but its content is not used. Without strict mode a line with
  // another count is skipped silently.
  if (fields.size() != 4) {
    ReportError(Format("Line %u does not contain the right amount of columns (%d found %d expected)",
                       {fLineNumber, static_cast<int32_t>(fields.size()), 4}));
    return;
  }
  const std::u16string& d = fields[1];
  // Fields keep their inner blanks, so " L" matches neither letter and means both directions.
  const TFontKernDirection direction = d == u"l" || d == u"L" ? fkdLeft : d == u"r" || d == u"R" ? fkdRight : fkdBoth;
  AddClass(std::move(fields[0]), direction, fields[2]);
}

// The comparison is exact, including case, and of several classes with one name the first loaded
// is found.
TFontKerningClass* TFontKerningClasses::FindByName(std::u16string_view aName) const {
  for (const auto& c : fItems)
    if (c->Name() == aName) return c.get();
  return nullptr;
}

void TFontKerningClasses::ReportError(const std::string& aMessage) const {
  if (fStrict) RaiseError(aMessage);
}

void TFontKerningClasses::AddClass(std::u16string aName, TFontKernDirection aDirection, std::u16string_view aMembers) {
  auto c = std::make_unique<TFontKerningClass>();  // freed when a report raises
  c->SetName(std::move(aName));
  c->SetDirection(aDirection);
  const std::vector<std::u16string> items = SplitMembers(aMembers);
  const auto addGlyph = [&](int32_t aCode) {
    TGlyphContainer* glyph = nullptr;
    if (!fFontContainer.GlyphByCodepoint(aCode, glyph) || !glyph) return false;
    // A glyph listed twice counts once, which matters for the size test at the end.
    if (std::find(c->Glyphs().begin(), c->Glyphs().end(), glyph) == c->Glyphs().end()) c->Glyphs().push_back(glyph);
    return true;
  };
  for (size_t p = 0; p < items.size(); ++p) {
    const std::u16string& item = items[p];
    bool found = true;
    if (item.empty()) {
      ReportError(Format("Invalid fileformat! Empty item in members on line %d", {fLineNumber}));
      continue;
    }
    // Tested before the prefixes, so a lone "$" or "@" stands for its own glyph.
    if (item.size() == 1) {
      found = addGlyph(item[0]);
    } else if (item[0] == u'$') {
      const int32_t code = HexItemValue(item);
      if (code == -1) {
        ReportError(Format("Invalid unicode value \"%s\" on line %d", {Utf16ToUtf8(item), fLineNumber}));
        continue;
      }
      found = addGlyph(code);
    } else if (item[0] == u'@') {
      // The new class joins fItems only at the end, so a reference reaches earlier classes only
      // and can't form a cycle. The pointer stored is not owning; fItems keeps the object.
      TFontKerningClass* sub = FindByName(std::u16string_view(item).substr(1));
      if (sub) c->SubClasses().push_back(sub);
      found = sub != nullptr;
    }
    // Later members that name nothing are just passed over. Empty and malformed items never get
    // here because of their continue, and a longer item without a prefix leaves found true, adding
    // nothing.
    if (!found && p == 0) break;  // a first member that names nothing ends the members
  }
  // A class left with one glyph and no subclass is dropped, so "A A" stores nothing and later "@"
  // references to that name fail. A class whose member field is empty is kept.
  if (c->Glyphs().size() > 1 || !c->SubClasses().empty() || items.empty()) fItems.push_back(std::move(c));
}

}  // namespace vm::fe
