#include "fontengine/tables/svgdocuments.h"

#include <expat.h>

#include <limits>
#include <string>
#include <string_view>

namespace vm::fe {

namespace {

struct TParse {
  XML_Parser Parser = nullptr;
  bool Refused = false;
  int64_t RootStart = -1, RootLength = 0;
};

void XMLCALL OnStart(void* aData, const XML_Char*, const XML_Char**) {
  auto* p = static_cast<TParse*>(aData);
  if (p->RootStart >= 0) return;
  p->RootStart = XML_GetCurrentByteIndex(p->Parser);
  p->RootLength = XML_GetCurrentByteCount(p->Parser);
}

void XMLCALL OnEntityDecl(void* aData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  auto* p = static_cast<TParse*>(aData);
  p->Refused = true;
  XML_StopParser(p->Parser, XML_FALSE);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The attribute id of a start tag: the position of the blanks before it and its length, and the
// position and length of its value; npos when there is none (or, with aValue, none of that value).
struct TIdAttribute {
  size_t Start = std::string_view::npos, Length = 0, ValueStart = 0, ValueLength = 0;
};

TIdAttribute FindIdAttribute(std::string_view aTag, const std::string* aValue) {
  for (size_t at = aTag.find("id"); at != std::string_view::npos; at = aTag.find("id", at + 2)) {
    if (at == 0 || !IsBlank(aTag[at - 1])) continue;
    size_t p = at + 2;
    while (p < aTag.size() && IsBlank(aTag[p])) ++p;
    if (p >= aTag.size() || aTag[p] != '=') continue;
    ++p;
    while (p < aTag.size() && IsBlank(aTag[p])) ++p;
    if (p >= aTag.size() || (aTag[p] != '"' && aTag[p] != '\'')) continue;
    const char quote = aTag[p];
    const size_t end = aTag.find(quote, p + 1);
    if (end == std::string_view::npos) return {};
    if (aValue && aTag.substr(p + 1, end - p - 1) != *aValue) continue;
    size_t start = at;
    while (start > 0 && IsBlank(aTag[start - 1])) --start;
    return {start, end + 1 - start, p + 1, end - p - 1};
  }
  return {};
}

// Parses the document; the root element's start tag as offset and length, or false.
bool ParseRoot(std::span<const uint8_t> aDocument, int64_t& aRootStart, int64_t& aRootLength) {
  if (aDocument.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  TParse p;
  p.Parser = XML_ParserCreate(nullptr);
  if (!p.Parser) return false;
  XML_SetUserData(p.Parser, &p);
  XML_SetStartElementHandler(p.Parser, OnStart);
  XML_SetEntityDeclHandler(p.Parser, OnEntityDecl);
  XML_SetParamEntityParsing(p.Parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status =
      XML_Parse(p.Parser, reinterpret_cast<const char*>(aDocument.data()), static_cast<int>(aDocument.size()), XML_TRUE);
  XML_ParserFree(p.Parser);
  if (p.Refused || status != XML_STATUS_OK || p.RootStart < 0) return false;
  aRootStart = p.RootStart;
  aRootLength = p.RootLength;
  return true;
}

}  // namespace

std::vector<uint8_t> PrepareSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed) {
  std::vector<uint8_t> out(aDocument.begin(), aDocument.end());
  int64_t rootStart = 0, rootLength = 0;
  aParsed = ParseRoot(aDocument, rootStart, rootLength);
  if (!aParsed) return out;
  const std::string_view tag(reinterpret_cast<const char*>(out.data()) + rootStart, static_cast<size_t>(rootLength));
  const std::string value = "glyph" + std::to_string(aGlyph);
  const TIdAttribute id = FindIdAttribute(tag, &value);
  if (id.Start != std::string_view::npos) {
    const auto begin = out.begin() + rootStart + static_cast<ptrdiff_t>(id.Start);
    out.erase(begin, begin + static_cast<ptrdiff_t>(id.Length));
  }
  return out;
}

std::vector<uint8_t> TagSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed) {
  std::vector<uint8_t> out(aDocument.begin(), aDocument.end());
  int64_t rootStart = 0, rootLength = 0;
  aParsed = ParseRoot(aDocument, rootStart, rootLength);
  if (!aParsed) return out;
  const std::string_view tag(reinterpret_cast<const char*>(out.data()) + rootStart, static_cast<size_t>(rootLength));
  const std::string value = "glyph" + std::to_string(aGlyph);
  const TIdAttribute id = FindIdAttribute(tag, nullptr);
  if (id.Start != std::string_view::npos) {
    const auto begin = out.begin() + rootStart + static_cast<ptrdiff_t>(id.ValueStart);
    out.insert(out.erase(begin, begin + static_cast<ptrdiff_t>(id.ValueLength)), value.begin(), value.end());
    return out;
  }
  // After the element's name: "<svg" and the blanks or the end of the tag that follow it.
  size_t name = 1;
  while (name < tag.size() && !IsBlank(tag[name]) && tag[name] != '>' && tag[name] != '/') ++name;
  const std::string attribute = " id=\"" + value + "\"";
  out.insert(out.begin() + rootStart + static_cast<ptrdiff_t>(name), attribute.begin(), attribute.end());
  return out;
}

}  // namespace vm::fe
