#include "service/kerndale/userdata/exchange.h"

#include <expat.h>

#include <cctype>
#include <charconv>
#include <cstdio>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

// Escapes the five XML specials; drops characters XML 1.0 cannot hold (controls other than tab,
// line feed and carriage return), so that the file always parses.
std::string Escape(std::string_view aText) {
  std::string r;
  r.reserve(aText.size());
  for (char c : aText) {
    switch (c) {
      case '"': r += "&quot;"; break;
      case '&': r += "&amp;"; break;
      case '\'': r += "&apos;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        r.push_back(c);
    }
  }
  return r;
}

struct TNode {
  std::string Name;
  std::string Text;  // character data directly inside
  std::vector<std::unique_ptr<TNode>> Children;
  TNode* Parent = nullptr;
};

struct TParseState {
  XML_Parser Parser = nullptr;
  TNode Root;
  TNode* Current = &Root;
  int Depth = 0;
  size_t Elements = 0;
  std::string Refusal;
};

void Refuse(TParseState& aState, std::string aWhy) {
  if (aState.Refusal.empty()) aState.Refusal = std::move(aWhy);
  XML_StopParser(aState.Parser, XML_FALSE);
}

void XMLCALL OnStart(void* aData, const XML_Char* aName, const XML_Char**) {
  auto& s = *static_cast<TParseState*>(aData);
  if (++s.Depth > TFontDataExchanger::kMaxDepth) return Refuse(s, "The file nests elements too deeply");
  if (++s.Elements > TFontDataExchanger::kMaxElements) return Refuse(s, "The file holds too many elements");
  auto node = std::make_unique<TNode>();
  node->Name = aName;
  node->Parent = s.Current;
  TNode* raw = node.get();
  s.Current->Children.push_back(std::move(node));
  s.Current = raw;
}

void XMLCALL OnEnd(void* aData, const XML_Char*) {
  auto& s = *static_cast<TParseState*>(aData);
  --s.Depth;
  if (s.Current->Parent != nullptr) s.Current = s.Current->Parent;
}

void XMLCALL OnText(void* aData, const XML_Char* aText, int aLen) {
  auto& s = *static_cast<TParseState*>(aData);
  s.Current->Text.append(aText, static_cast<size_t>(aLen));
}

void XMLCALL OnDoctype(void* aData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Refuse(*static_cast<TParseState*>(aData), "The file declares a document type, which is not allowed");
}

void XMLCALL OnEntityDecl(void* aData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  Refuse(*static_cast<TParseState*>(aData), "The file declares entities, which is not allowed");
}

int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;  // never read
}

// Line feeds become CR LF.
std::string ElementText(const TNode& aNode) {
  std::string r;
  for (char c : aNode.Text) {
    if (c == '\n') r.push_back('\r');
    if (c != '\r') r.push_back(c);
  }
  return r;
}

uint32_t Hex(std::string_view aText) {
  uint32_t v = 0;
  const auto [ptr, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), v, 16);
  return ec == std::errc() && ptr == aText.data() + aText.size() ? v : 0;
}

int32_t ToInteger(const std::string& aText, std::string_view aWhat) {
  const std::string t = TrimAscii(aText);
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    RaiseErrorOf<TFontDataExchanger>(SafeFormat("'%s' is not a valid integer value (%s)", {t.substr(0, 40), aWhat}));
  return v;
}

void ReadItem(const TNode& aNode, TFontDataItem& aItem) {
  for (const auto& child : aNode.Children) {
    const std::string name = LowerCaseAscii(child->Name);
    if (name == "uid") {
      const std::string uid = ElementText(*child);
      const size_t a = uid.find('-');
      if (a == std::string::npos || a == 0) continue;
      aItem.Sig2 = Hex(std::string_view(uid).substr(0, a));
      const size_t b = uid.find('-', a + 1);
      if (b == std::string::npos) continue;
      aItem.Size = Hex(std::string_view(uid).substr(a + 1, b - a - 1));
      const size_t c = uid.find('-', b + 1);
      if (c == std::string::npos) continue;
      aItem.Modified = Hex(std::string_view(uid).substr(b + 1, c - b - 1));
      aItem.FileIndex = Hex(std::string_view(uid).substr(c + 1));
    } else if (name == "note") {
      aItem.Comment = ElementText(*child);
    } else if (name == "rating") {
      aItem.Rating = ToInteger(ElementText(*child), "Rating");
    } else if (name == "tags") {
      aItem.Tags = ElementText(*child);
    } else {
      RaiseErrorOf<TFontDataExchanger>(SafeFormat("Unknown attribute <%s>.", {child->Name}));
    }
  }
}

}  // namespace

void TFontDataExchanger::AddFontExportData(int32_t aFontId, std::string aFullFontName, uint32_t aFileIndex, uint32_t aSig2,
                                           uint32_t aSize, uint32_t aModified, std::string aComment, int32_t aRating,
                                           std::string aTags) {
  fItems.push_back({aFontId, std::move(aFullFontName), aFileIndex, aSig2, aSize, aModified, std::move(aComment), aRating,
                    std::move(aTags)});
}

void TFontDataExchanger::SetName(std::string_view aName) {
  const std::u16string wide = Utf8ToUtf16(aName);
  fName = TrimAscii(Utf16ToUtf8(wide.substr(0, 32)));
}

std::string TFontDataExchanger::SaveToString() {
  Version = 2;
  std::string out = "\xEF\xBB\xBF";
  auto line = [&](const std::string& aText) { out += aText + "\r\n"; };
  line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line("<DATA>");
  line("  <TyparaData>");
  line("      <Version>" + std::to_string(Version) + "</Version>");
  line("      <Name>" + Escape(fName) + "</Name>");
  line("      <FontItems>");
  for (const TFontDataItem& item : fItems) {
    char uid[64];
    std::snprintf(uid, sizeof uid, "%.8X-%.8X-%.8X-%.4X", item.Sig2, item.Size, item.Modified, item.FileIndex);
    line("        <FontItem>");
    line(std::string("          <UID>") + uid + "</UID>");
    line("          <Note>" + Escape(item.Comment) + "</Note>");
    line("          <Rating>" + std::to_string(item.Rating) + "</Rating>");
    line("          <Tags>" + Escape(item.Tags) + "</Tags>");
    line("        </FontItem>");
  }
  line("      </FontItems>");
  line("  </TyparaData>");
  line("</DATA>");
  return out;
}

void TFontDataExchanger::LoadFromString(std::string_view aData) {
  Clear();
  if (aData.size() > kMaxFileSize) RaiseError("The file is larger than %d bytes", {static_cast<int64_t>(kMaxFileSize)});
  TParseState state;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) RaiseError("Out of memory for the XML parser");
  state.Parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  if (XML_Parse(parser.get(), aData.data(), static_cast<int>(aData.size()), XML_TRUE) != XML_STATUS_OK) {
    if (!state.Refusal.empty()) RaiseError(state.Refusal);
    RaiseError("The file is not valid XML: %s (line %d)",
               {std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))),
                static_cast<int64_t>(XML_GetCurrentLineNumber(parser.get()))});
  }
  if (!state.Refusal.empty()) RaiseError(state.Refusal);
  for (const auto& top : state.Root.Children) {
    if (LowerCaseAscii(top->Name) != "data") continue;
    for (const auto& data : top->Children) {
      if (LowerCaseAscii(data->Name) != "typaradata") continue;
      for (const auto& child : data->Children) {
        const std::string name = LowerCaseAscii(child->Name);
        if (name == "version") {
          Version = ToInteger(ElementText(*child), "Version");
        } else if (name == "name") {
          SetName(ElementText(*child));
        } else if (name == "fontitems") {
          for (const auto& item : child->Children) {
            if (LowerCaseAscii(item->Name) != "fontitem") continue;
            fItems.emplace_back();
            ReadItem(*item, fItems.back());
          }
        } else {
          RaiseError("Unknown attribute <%s>.", {child->Name});
        }
      }
    }
  }
}

}  // namespace vm
