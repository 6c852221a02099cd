#include "app/utils/rtf.h"

#include <cstdio>

namespace vm::app {

namespace {

std::u16string Ascii(std::string_view aText) { return std::u16string(aText.begin(), aText.end()); }

std::u16string Format(const char* aFormat, long aValue) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, aFormat, aValue);
  return Ascii(buffer);
}

// A font name in the table ends at ";": one inside the name is written as a hex escape too.
std::u16string EncodeFontName(std::u16string_view aName) {
  std::u16string out;
  for (char16_t c : aName) out += c == u';' ? Ascii("\\'3b") : RtfEncodeChar(c);
  return out;
}

}  // namespace

TRtfFontInfoItem& TRtfFontInfoList::ForceFont(uint8_t aCharset) {
  for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) {
    if ((*it)->fCharset == aCharset) return **it;
  }
  auto item = std::make_unique<TRtfFontInfoItem>();
  item->fFontInfoId = static_cast<int32_t>(fItems.size());
  item->fCharset = aCharset;
  fItems.push_back(std::move(item));
  return *fItems.back();
}

std::u16string TRtfFontInfoList::ToRtfCode(std::u16string_view aFontName) const {
  const std::u16string name = EncodeFontName(aFontName);
  std::u16string out;
  for (const auto& item : fItems) {
    out += Format("{\\f%ld", item->fFontInfoId) + Format("\\fnil\\fcharset%ld ", item->fCharset) + name + u";}";
  }
  return out;
}

TRtfTextBlock& TRtfTextBlocks::Add() {
  fItems.push_back(std::make_unique<TRtfTextBlock>());
  return *fItems.back();
}

std::u16string TRtfTextBlocks::ToRtfCode(TRtfFontStyles aFontStyle, int32_t aFontSize) const {
  std::u16string prefix;
  if (aFontStyle & rfsBold) prefix += u"\\b";
  if (aFontStyle & rfsItalic) prefix += u"\\i";
  std::u16string out;
  for (const auto& block : fItems) {
    if (block->fNewLine) {
      out += u"\\par\r\n";
    } else if (!block->fText.empty()) {
      out += prefix;
      if (block->fFontInfoId != -1) out += Format("\\f%ld", block->fFontInfoId);
      out += Format("\\fs%ld ", 2L * aFontSize) + block->fText;
    }
  }
  return out;
}

std::u16string RtfEncodeChar(char16_t aChar) {
  if (aChar >= 256) return Format("\\u%ld\\'3f", static_cast<int16_t>(aChar));
  if (aChar == u'\\' || aChar == u'{' || aChar == u'}') return std::u16string{u'\\', aChar};
  if (aChar <= 31 || aChar >= 127) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::u16string{u'\\', u'\'', static_cast<char16_t>(kHex[aChar >> 4]), static_cast<char16_t>(kHex[aChar & 15])};
  }
  return std::u16string(1, aChar);
}

std::string BuildRtf(std::u16string_view aText, std::u16string_view aFontName, TRtfFontStyles aStyle, int32_t aSize,
                     bool aIsSymbol, bool aBreakAfterLast) {
  // The lines, split at CR LF, CR or LF; a final break gives no empty last line.
  std::vector<std::u16string_view> lines;
  size_t begin = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != u'\r' && aText[i] != u'\n') continue;
    lines.push_back(aText.substr(begin, i - begin));
    if (aText[i] == u'\r' && i + 1 < aText.size() && aText[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  if (begin < aText.size()) lines.push_back(aText.substr(begin));

  TRtfFontInfoList fonts;
  TRtfTextBlocks blocks;
  for (size_t l = 0; l < lines.size(); ++l) {
    const bool breakAfter = l + 1 < lines.size() || aBreakAfterLast;
    if (aIsSymbol) {
      TRtfTextBlock& block = blocks.Add();
      block.fFontInfoId = fonts.ForceFont(2).fFontInfoId;
      for (char16_t c : lines[l]) block.fText += RtfEncodeChar(c);
    } else {
      TRtfTextBlock* block = nullptr;
      for (char16_t c : lines[l]) {
        const int32_t font = fonts.ForceFont(0).fFontInfoId;
        if (block == nullptr || block->fFontInfoId != font) {
          block = &blocks.Add();
          block->fFontInfoId = font;
        }
        block->fText += RtfEncodeChar(c);
      }
    }
    if (breakAfter) blocks.Add().fNewLine = true;
  }
  if (aIsSymbol && lines.empty()) fonts.ForceFont(2);

  const std::u16string document = u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl" + fonts.ToRtfCode(aFontName) +
                                  u"}\r\n\\pard" + blocks.ToRtfCode(aStyle, aSize) + u"}";
  return std::string(document.begin(), document.end());  // every character is ASCII
}

}  // namespace vm::app
