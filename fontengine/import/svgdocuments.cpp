/*
 * Checks an SVG document with expat and returns a copy whose root start tag has lost one id
 * attribute. The start handler records where the root tag lies in the input, and the entity
 * handler aborts the parse; both reach the same TParse through expat's user data. FindIdAttribute
 * then searches that recorded range only, so an equal id deeper in the document stays. Whatever
 * stops the parse, the caller still gets the full copy, with aParsed false.
 */
#include "fontengine/import/svgdocuments.h"

#include <expat.h>

#include <limits>
#include <string>
#include <string_view>

namespace vm::fe {

namespace {

struct TParse {
  XML_Parser Parser = nullptr;
  bool Refused = false;
  // Byte offsets into the input; RootStart stays -1 until a start tag has been seen.
  int64_t RootStart = -1, RootLength = 0;
};

void XMLCALL OnStart(void* aData, const XML_Char*, const XML_Char**) {
  auto* p = static_cast<TParse*>(aData);
  // The first start tag is the root's; without this return each nested element would overwrite its
  // range.
  if (p->RootStart >= 0) return;
  p->RootStart = XML_GetCurrentByteIndex(p->Parser);
  p->RootLength = XML_GetCurrentByteCount(p->Parser);
}

void XMLCALL OnEntityDecl(void* aData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  auto* p = static_cast<TParse*>(aData);
  p->Refused = true;
  // XML_FALSE makes the stop final, so XML_Parse returns an error; a declaration is enough, even
  // if the entity is never used.
  XML_StopParser(p->Parser, XML_FALSE);
}

// The position of the attribute id="<aValue>" (either quote) in a start tag, with the blanks
// before it, and its length; npos when there is none.
std::pair<size_t, size_t> FindIdAttribute(std::string_view aTag, std::string_view aValue) {
  for (size_t at = aTag.find("id"); at != std::string_view::npos; at = aTag.find("id", at + 2)) {
    // A blank has to come before the name, so the "id" inside xml:id or data-id does not match.
    if (at == 0 || (aTag[at - 1] != ' ' && aTag[at - 1] != '\t' && aTag[at - 1] != '\n' && aTag[at - 1] != '\r')) continue;
    size_t p = at + 2;
    while (p < aTag.size() && (aTag[p] == ' ' || aTag[p] == '\t' || aTag[p] == '\n' || aTag[p] == '\r')) ++p;
    if (p >= aTag.size() || aTag[p] != '=') continue;
    ++p;
    while (p < aTag.size() && (aTag[p] == ' ' || aTag[p] == '\t' || aTag[p] == '\n' || aTag[p] == '\r')) ++p;
    if (p >= aTag.size() || (aTag[p] != '"' && aTag[p] != '\'')) continue;
    const char quote = aTag[p];
    const size_t end = aTag.find(quote, p + 1);
    if (end == std::string_view::npos) return {std::string_view::npos, 0};
    // The whole value is compared: looking for glyph1 passes over glyph12.
    if (aTag.substr(p + 1, end - p - 1) != aValue) continue;
    size_t start = at;
    while (start > 0 && (aTag[start - 1] == ' ' || aTag[start - 1] == '\t' || aTag[start - 1] == '\n' || aTag[start - 1] == '\r')) --start;
    // In <svg id="glyph5" x="1"> the name is at 5 and the closing quote at 15, so start is 4 and
    // the length 12, which leaves <svg x="1">.
    return {start, end + 1 - start};
  }
  return {std::string_view::npos, 0};
}

}  // namespace

std::vector<uint8_t> PrepareSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed) {
  std::vector<uint8_t> out(aDocument.begin(), aDocument.end());
  aParsed = false;
  // XML_Parse takes its length as an int.
  if (aDocument.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return out;
  TParse p;
  p.Parser = XML_ParserCreate(nullptr);
  if (!p.Parser) return out;
  XML_SetUserData(p.Parser, &p);
  XML_SetStartElementHandler(p.Parser, OnStart);
  XML_SetEntityDeclHandler(p.Parser, OnEntityDecl);
  XML_SetParamEntityParsing(p.Parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status =
      XML_Parse(p.Parser, reinterpret_cast<const char*>(aDocument.data()), static_cast<int>(aDocument.size()), XML_TRUE);
  XML_ParserFree(p.Parser);
  if (p.Refused || status != XML_STATUS_OK || p.RootStart < 0) return out;
  aParsed = true;
  // The offsets were measured on aDocument but hold for out while it is still an unedited copy;
  // the view must not be used after the erase below.
  const std::string_view tag(reinterpret_cast<const char*>(out.data()) + p.RootStart, static_cast<size_t>(p.RootLength));
  const auto [at, length] = FindIdAttribute(tag, "glyph" + std::to_string(aGlyph));
  if (at != std::string_view::npos) {
    const auto begin = out.begin() + p.RootStart + static_cast<ptrdiff_t>(at);
    out.erase(begin, begin + static_cast<ptrdiff_t>(length));
  }
  return out;
}

}  // namespace vm::fe
