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

namespace {

// The document's bytes and, when it parses, its root element's start tag within them.
struct TRooted {
  std::vector<uint8_t> Bytes;
  int64_t RootStart = 0, RootLength = 0;
  bool Parsed = false;
  std::string_view Tag() const {
    return {reinterpret_cast<const char*>(Bytes.data()) + RootStart, static_cast<size_t>(RootLength)};
  }
  std::vector<uint8_t>::iterator At(size_t aOffset) { return Bytes.begin() + RootStart + static_cast<ptrdiff_t>(aOffset); }
};

TRooted Root(std::span<const uint8_t> aDocument) {
  TRooted r;
  r.Bytes.assign(aDocument.begin(), aDocument.end());
  r.Parsed = ParseRoot(aDocument, r.RootStart, r.RootLength);
  return r;
}

}  // namespace

std::vector<uint8_t> PrepareSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed) {
  TRooted r = Root(aDocument);
  aParsed = r.Parsed;
  if (!aParsed) return std::move(r.Bytes);
  const std::string value = "glyph" + std::to_string(aGlyph);
  const TIdAttribute id = FindIdAttribute(r.Tag(), &value);
  if (id.Start != std::string_view::npos) r.Bytes.erase(r.At(id.Start), r.At(id.Start + id.Length));
  return std::move(r.Bytes);
}

std::vector<uint8_t> TagSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed) {
  TRooted r = Root(aDocument);
  aParsed = r.Parsed;
  if (!aParsed) return std::move(r.Bytes);
  const std::string value = "glyph" + std::to_string(aGlyph);
  const std::string_view tag = r.Tag();
  const TIdAttribute id = FindIdAttribute(tag, nullptr);
  if (id.Start != std::string_view::npos) {
    const size_t at = id.ValueStart, length = id.ValueLength;
    r.Bytes.insert(r.Bytes.erase(r.At(at), r.At(at + length)), value.begin(), value.end());
    return std::move(r.Bytes);
  }
  // After the element's name: "<svg" and the blanks or the end of the tag that follow it.
  size_t name = 1;
  while (name < tag.size() && !IsBlank(tag[name]) && tag[name] != '>' && tag[name] != '/') ++name;
  const std::string attribute = " id=\"" + value + "\"";
  r.Bytes.insert(r.At(name), attribute.begin(), attribute.end());
  return std::move(r.Bytes);
}

}  // namespace vm::fe
