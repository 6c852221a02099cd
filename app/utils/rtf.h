#pragma once
// Text for the clipboard as plain Unicode text and, when asked, as a small RTF document that names
// the font the text was shown in, so that a word processor pastes it in that font, size and style.
// The RTF is plain 7-bit text: every character outside printable ASCII is escaped, in the text and
// in the font name alike, so neither can add control words of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm::app {

// Bit 0 bold, bit 1 italic.
enum TRtfFontStyle : uint8_t { rfsBold = 1, rfsItalic = 2 };
using TRtfFontStyles = uint8_t;

// One entry of the font table.
struct TRtfFontInfoItem {
  int32_t fFontInfoId = 0;  // written as \f n
  uint8_t fCharset = 1;     // \fcharset; 1 (the default character set) until set
};

// The font table, entries numbered from 0 in order of creation.
class TRtfFontInfoList {
 public:
  // The last entry of that character set, appended when there is none.
  TRtfFontInfoItem& ForceFont(uint8_t aCharset);
  // "{\f<id>\fnil\fcharset<charset> <name>;}" for every entry, all naming aFontName (escaped).
  std::u16string ToRtfCode(std::u16string_view aFontName) const;
  size_t Count() const { return fItems.size(); }

 private:
  std::vector<std::unique_ptr<TRtfFontInfoItem>> fItems;
};

// One run of text (already encoded) or one paragraph break.
struct TRtfTextBlock {
  int32_t fFontInfoId = -1;  // -1: no font
  std::u16string fText;
  bool fNewLine = false;
};

// The body, blocks in document order.
class TRtfTextBlocks {
 public:
  TRtfTextBlock& Add();
  TRtfTextBlock* Last() { return fItems.empty() ? nullptr : fItems.back().get(); }
  // Every block: "\par" CR LF for a break; for text, the style ("\b", "\i"), the font (unless -1),
  // "\fs" twice aFontSize and the text. Empty text blocks add nothing.
  std::u16string ToRtfCode(TRtfFontStyles aFontStyle, int32_t aFontSize) const;

 private:
  std::vector<std::unique_ptr<TRtfTextBlock>> fItems;
};

// One UTF-16 code unit as RTF: \uN\'3f from 256 up (N signed 16-bit), "\" "{" "}" escaped with a
// backslash, 0..31 and 127..255 as \'hh, anything else as itself.
std::u16string RtfEncodeChar(char16_t aChar);

// The document: lines split at CR LF, CR or LF (a final break gives no empty last line); in symbol
// mode one symbol-set font and one block per line, else ANSI-set runs; a break after every line but
// the last (and after the last too with aBreakAfterLast).
std::string BuildRtf(std::u16string_view aText, std::u16string_view aFontName, TRtfFontStyles aStyle, int32_t aSize,
                     bool aIsSymbol, bool aBreakAfterLast);

// Puts aText on the system clipboard as text/plain, preceded (when aIncludeRtf) by BuildRtf's
// document as text/rtf; the clipboard's former contents are replaced either way.
void CopyTextToClipboard(std::u16string_view aText, bool aIncludeRtf, std::u16string_view aFontName,
                         TRtfFontStyles aStyle, bool aIsSymbol, int32_t aSize);

// The MIME type the RTF goes under.
inline constexpr const char* kRtfMimeType = "text/rtf";

}  // namespace vm::app
