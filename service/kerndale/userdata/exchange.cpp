/*
 * Writes a list of fonts with their notes, ratings and tags as XML text, and reads such text back
 * through expat. When reading, each start tag gets a kind from its parent's kind and goes on a
 * stack, character data gathers in the top frame, and the end tag hands the finished text to the
 * exchanger or to its newest item. The callbacks share one state object and never throw through
 * expat: a failure is kept there, stops the parser and is raised after the parse call returns.
 * Writing goes straight from the item list to a string, in the layout the reader accepts.
 */
#include "service/kerndale/userdata/exchange.h"

#include <expat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>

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
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative there, count as below 0x20 and be dropped.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        r.push_back(c);
    }
  }
  return r;
}

// What an open element is to the reader.
enum class TKind : uint8_t {
  Ignored,     // an element the format does not read, and everything inside it
  Data,        // the top-level "Data"
  TyparaData,  // "TyparaData" inside it
  Version,
  Name,
  FontItems,
  FontItem,
  Uid,
  Note,
  Rating,
  Tags,
  Inner,  // an element inside a value element: its text is not the value's
};

struct TFrame {
  TKind Kind = TKind::Ignored;
  std::string Text;  // character data directly inside a value element
};

// The reader's state: the file is read as it is parsed, element by element, and only the open
// elements (at most kMaxDepth) and the items read so far are kept.
struct TParseState {
  XML_Parser Parser = nullptr;
  TFontDataExchanger* Owner = nullptr;
  std::vector<TFrame> Open;
  size_t Elements = 0;
  std::string Refusal;
  std::exception_ptr Error;  // raised while reading a value; raised again once the parser has stopped
};

// Stops the parse for good (XML_FALSE means it cannot be resumed). The first reason is kept,
// because expat may still deliver a callback after the stop.
void Refuse(TParseState& aState, std::string aWhy) {
  if (aState.Refusal.empty()) aState.Refusal = std::move(aWhy);
  XML_StopParser(aState.Parser, XML_FALSE);
}

// Runs aStep of a parser callback; what it raises stops the parser and is raised again after it.
template <class F>
void Guarded(TParseState& aState, F&& aStep) {
  // An exception must not unwind through expat's C frames, so it is parked in the state here and
  // LoadFromString rethrows it.
  try {
    aStep();
  } catch (...) {
    if (!aState.Error) aState.Error = std::current_exception();
    XML_StopParser(aState.Parser, XML_FALSE);
  }
}

[[noreturn]] void UnknownAttribute(const char* aRawName) {
  RaiseErrorOf<TFontDataExchanger>(SafeFormat("Unknown attribute <%s>.", {std::string(aRawName)}));
}

// The kind of a new element named aName (lower case) inside an element of kind aParent; raises
// for an element the format does not allow there.
TKind ChildKind(TKind aParent, const std::string& aName, const char* aRawName) {
  // Strict inside TyparaData and FontItem, where an unexpected name raises, and lenient inside
  // Data and FontItems, where it is skipped with its contents. UnknownAttribute does not return,
  // so those cases do not fall through.
  switch (aParent) {
    case TKind::Data: return aName == "typaradata" ? TKind::TyparaData : TKind::Ignored;
    case TKind::TyparaData:
      if (aName == "version") return TKind::Version;
      if (aName == "name") return TKind::Name;
      if (aName == "fontitems") return TKind::FontItems;
      UnknownAttribute(aRawName);
    case TKind::FontItems: return aName == "fontitem" ? TKind::FontItem : TKind::Ignored;
    case TKind::FontItem:
      if (aName == "uid") return TKind::Uid;
      if (aName == "note") return TKind::Note;
      if (aName == "rating") return TKind::Rating;
      if (aName == "tags") return TKind::Tags;
      UnknownAttribute(aRawName);
    case TKind::Version:
    case TKind::Name:
    case TKind::Uid:
    case TKind::Note:
    case TKind::Rating:
    case TKind::Tags:
    // Markup inside a value is passed over but the text around it is kept: a Note holding "a",
    // then an element with "x", then "c" reads as "ac".
    case TKind::Inner: return TKind::Inner;
    default: return TKind::Ignored;
  }
}

// OnText and OnEnd both ask this, so the kinds whose text is gathered are exactly those handed to
// TakeValue. A new value kind must be added here, in ChildKind and in TakeValue.
bool CollectsText(TKind aKind) {
  return aKind == TKind::Version || aKind == TKind::Name || aKind == TKind::Uid || aKind == TKind::Note ||
         aKind == TKind::Rating || aKind == TKind::Tags;
}

void StartElement(TParseState& aState, const XML_Char* aName) {
  TKind kind = TKind::Ignored;
  if (aState.Open.empty()) {
    // A root with another name is not an error: its whole tree is ignored and no fonts are read.
    kind = LowerCaseAscii(aName) == "data" ? TKind::Data : TKind::Ignored;
  } else if (aState.Open.back().Kind != TKind::Ignored) {
    kind = ChildKind(aState.Open.back().Kind, LowerCaseAscii(aName), aName);
  }
  if (kind == TKind::FontItem) {
    if (aState.Owner->FontDataList().size() >= TFontDataExchanger::kMaxItems)
      RaiseErrorOf<TFontDataExchanger>(
          SafeFormat("The file holds more than %d fonts", {static_cast<int64_t>(TFontDataExchanger::kMaxItems)}));
    // The item is added at the start tag, so that the values inside it find it as the last one in
    // the list.
    aState.Owner->FontDataList().emplace_back();
  }
  aState.Open.push_back(TFrame{kind, {}});
}

void XMLCALL OnStart(void* aData, const XML_Char* aName, const XML_Char**) {
  auto& s = *static_cast<TParseState*>(aData);
  // Counts the elements already open, before this one is pushed, so the stack never grows beyond
  // kMaxDepth. Ignored elements count towards both limits.
  if (s.Open.size() >= static_cast<size_t>(TFontDataExchanger::kMaxDepth))
    return Refuse(s, "The file nests elements too deeply");
  if (++s.Elements > TFontDataExchanger::kMaxElements) return Refuse(s, "The file holds too many elements");
  Guarded(s, [&] { StartElement(s, aName); });
}

void XMLCALL OnText(void* aData, const XML_Char* aText, int aLen) {
  auto& s = *static_cast<TParseState*>(aData);
  // Appends, because expat may deliver one run of text in several pieces, for instance around line
  // ends and character references. The text is not null-terminated.
  if (!s.Open.empty() && CollectsText(s.Open.back().Kind)) s.Open.back().Text.append(aText, static_cast<size_t>(aLen));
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
std::string ElementText(const std::string& aText) {
  // Every carriage return is dropped and one is put before each line feed, so LF and CR LF both
  // end as CR LF. This restores the line ends that XML parsing reduces to LF.
  std::string r;
  for (char c : aText) {
    if (c == '\n') r.push_back('\r');
    if (c != '\r') r.push_back(c);
  }
  return r;
}

// Gives 0 for anything but a complete 32-bit hex number: "1F" is 31, while an empty text, "1G", a
// leading space or a ninth significant digit gives 0.
uint32_t Hex(std::string_view aText) {
  uint32_t v = 0;
  const auto [ptr, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), v, 16);
  return ec == std::errc() && ptr == aText.data() + aText.size() ? v : 0;
}

int32_t ToInteger(const std::string& aText, std::string_view aWhat) {
  const std::string t = TrimAscii(aText);
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole trimmed text must be a number: "80" passes, while an empty text, "+80" and "80.5"
  // raise and so end the load. Negative numbers pass, as no range is checked here.
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    RaiseErrorOf<TFontDataExchanger>(SafeFormat("'%s' is not a valid integer value (%s)", {t.substr(0, 40), aWhat}));
  return v;
}

// Takes the value of a closed element of kind aKind into the exchanger or its last item.
void TakeValue(TFontDataExchanger& aOwner, TKind aKind, const std::string& aRawText) {
  if (aKind == TKind::Version) {
    aOwner.Version = ToInteger(ElementText(aRawText), "Version");
    return;
  }
  if (aKind == TKind::Name) {
    aOwner.SetName(ElementText(aRawText));
    return;
  }
  // The remaining kinds occur only inside a FontItem, so the list is not empty here. If an element
  // is repeated within an item, the later value replaces the earlier one.
  TFontDataItem& item = aOwner.FontDataList().back();
  if (aKind == TKind::Uid) {
    const std::string uid = ElementText(aRawText);
    const size_t a = uid.find('-');
    // "0000001A-00000400-0000000F-0002" gives Sig2 26, Size 1024, Modified 15 and FileIndex 2. A
    // field is stored only once the dash after it is found, so "1A-400" sets Sig2 alone and leaves
    // the others as they were.
    if (a == std::string::npos || a == 0) return;
    item.Sig2 = Hex(std::string_view(uid).substr(0, a));
    const size_t b = uid.find('-', a + 1);
    if (b == std::string::npos) return;
    item.Size = Hex(std::string_view(uid).substr(a + 1, b - a - 1));
    const size_t c = uid.find('-', b + 1);
    if (c == std::string::npos) return;
    item.Modified = Hex(std::string_view(uid).substr(b + 1, c - b - 1));
    // Takes everything after the third dash, so a further dash makes the index 0.
    item.FileIndex = Hex(std::string_view(uid).substr(c + 1));
  } else if (aKind == TKind::Note) {
    item.Comment = ElementText(aRawText);
  } else if (aKind == TKind::Rating) {
    item.Rating = ToInteger(ElementText(aRawText), "Rating");
  } else if (aKind == TKind::Tags) {
    item.Tags = ElementText(aRawText);
  }
}

void XMLCALL OnEnd(void* aData, const XML_Char*) {
  auto& s = *static_cast<TParseState*>(aData);
  if (s.Open.empty()) return;
  TFrame frame = std::move(s.Open.back());
  s.Open.pop_back();
  if (CollectsText(frame.Kind)) Guarded(s, [&] { TakeValue(*s.Owner, frame.Kind, frame.Text); });
}

}  // namespace

void TFontDataExchanger::AddFontExportData(int32_t aFontId, std::string aFullFontName, uint32_t aFileIndex, uint32_t aSig2,
                                           uint32_t aSize, uint32_t aModified, std::string aComment, int32_t aRating,
                                           std::string aTags) {
  // Filled by position: the order must match the members of TFontDataItem. The four neighbouring
  // numbers share a type, so a swap would compile unnoticed.
  fItems.push_back({aFontId, std::move(aFullFontName), aFileIndex, aSig2, aSize, aModified, std::move(aComment), aRating,
                    std::move(aTags)});
}

void TFontDataExchanger::SetName(std::string_view aName) {
  // The limit counts UTF-16 units, not UTF-8 bytes. Trimming comes after the cut, so leading
  // blanks use up part of the 32.
  const std::u16string wide = Utf8ToUtf16(aName);
  fName = TrimAscii(Utf16ToUtf8(wide.substr(0, 32)));
}

std::string TFontDataExchanger::SaveToString() {
  // Replaces whatever version an earlier load left in the object.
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
    // The widths are minimums, and four 32-bit values with three dashes need at most 35
    // characters, which fits the buffer. TakeValue splits this text at the dashes.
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
  // Items are added while parsing, so after a failure the list still holds the fonts read up to
  // that point.
  Clear();
  if (aData.size() > kMaxFileSize) RaiseError("The file is larger than %d bytes", {static_cast<int64_t>(kMaxFileSize)});
  TParseState state;
  state.Owner = this;
  // Declared after the state it points to, so the parser is freed first. The encoding given here
  // overrides the one the file declares.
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
  const bool parsed = XML_Parse(parser.get(), aData.data(), static_cast<int>(aData.size()), XML_TRUE) == XML_STATUS_OK;
  // A stopped parser also reports failure, so the kept exception and the refusal are looked at
  // first; otherwise the message would only say that parsing was aborted.
  if (state.Error) std::rethrow_exception(state.Error);
  if (!state.Refusal.empty()) RaiseError(state.Refusal);
  if (!parsed) {
    RaiseError("The file is not valid XML: %s (line %d)",
               {std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))),
                static_cast<int64_t>(XML_GetCurrentLineNumber(parser.get()))});
  }
}

}  // namespace vm
