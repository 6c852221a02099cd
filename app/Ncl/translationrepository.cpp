#include "app/Ncl/translationrepository.h"

#include <expat.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/Ncl/languagehandlers.h"
#include "app/streams/textfile.h"
#include "common/utils/strings.h"

namespace vm::app {

// Deploy writes this into each language file as the "_meta.contribute" entry.
const char* const kContributeInvitation =
    "Help us bring Velmora to more people: corrections and new languages are welcome.";

namespace {

// Written to the meta block of the master file for information; LoadFromMasterFile does not read
// it back.
constexpr const char* kToolName = "Velmora Translation Manager";
constexpr const char* kToolVersion = "1.0.26";

// substr cuts at the end of a short text, so a text shorter than the prefix compares unequal
// instead of failing.
bool StartsWith(std::string_view aText, std::string_view aPrefix) { return aText.substr(0, aPrefix.size()) == aPrefix; }

std::string PathIn(const std::string& aFolder, const std::string& aName) {
  return (std::filesystem::path(aFolder) / aName).string();
}

std::string EntryLine(const std::string& aKey, const std::string& aText) {
  return NormalizeTranslationKey(aKey) + " = \"" + EscapeTranslationText(aText) + "\";";
}

// Entry lines in ordinal order of the keys; with aGlobalsFirst, the "Globals." keys come first
// and each group is in that order.
std::vector<std::string> SortedEntries(std::vector<std::pair<std::string, std::string>> aEntries, bool aGlobalsFirst) {
  // Keys compare byte by byte, not by number: "X.Items[10]" comes before "X.Items[2]" because '1'
  // is less than '2'. The sort is stable, so equal keys keep the order in which they were added.
  std::stable_sort(aEntries.begin(), aEntries.end(), [aGlobalsFirst](const auto& a, const auto& b) {
    const bool ga = StartsWith(a.first, "Globals."), gb = StartsWith(b.first, "Globals.");
    if (aGlobalsFirst && ga != gb) return ga;
    return a.first < b.first;
  });
  std::vector<std::string> lines;
  for (const auto& [key, text] : aEntries) lines.push_back(EntryLine(key, text));
  return lines;
}

// The position between the brackets of "Forms[i]"; -1 when it is not a number.
int FormsPosition(std::string_view aName) {
  // The prefix test comes first and guarantees a non-empty name, which back() needs. "Forms[3]"
  // has 8 characters, so substr(6, 1) yields "3" and the result is 3; "Forms[]" leaves no digits
  // and yields -1.
  if (!StartsWith(aName, "Forms[") || aName.back() != ']') return -1;
  const std::string_view digits = aName.substr(6, aName.size() - 7);
  // Six digits at most keep the value at or below 999999, so the sum below cannot overflow an int.
  if (digits.empty() || digits.size() > 6) return -1;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "Text" is the default property and is left out of the key: element "Forms.Main.Ok" gives
// "Forms.Main.Ok" for Text and "Forms.Main.Ok.Hint" for Hint. LoadCompletedTranslations does the
// reverse by reading an empty property name as "Text".
std::string KeyOf(const TTranslationElement& aElement, const TTranslationProperty& aProperty) {
  return aProperty.fName == "Text" ? aElement.fName : aElement.fName + "." + aProperty.fName;
}

std::string Lower(std::string_view aText) { return LowerCaseAscii(aText); }

// ---- XML ----

std::string XmlEscape(std::string_view aText, bool aAttribute) {
  // A carriage return is written as a reference in both cases, because an XML parser turns a
  // literal CR or CR LF into a single LF. Inside attributes LF and tab need references too, since
  // attribute normalization would turn them into spaces.
  std::string out;
  for (char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += aAttribute ? "&quot;" : "\""; break;
      case '\r': out += aAttribute ? "&#13;" : "&#13;"; break;
      case '\n': out += aAttribute ? "&#10;" : "\n"; break;
      case '\t': out += aAttribute ? "&#9;" : "\t"; break;
      default:
        // XML 1.0 has no other control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

// One element of the parsed master file; it owns its children. The text field gathers the
// character data directly inside the element, so for a container it holds the white space between
// its children.
struct XmlNode {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<std::unique_ptr<XmlNode>> children;

  // Returns the first child with exactly this name, or null. The node stays owned by the tree.
  const XmlNode* Child(std::string_view aName) const {
    for (const auto& c : children) {
      if (c->name == aName) return c.get();
    }
    return nullptr;
  }
  // A missing attribute reads as an empty string; callers that must tell the two apart ask
  // HasAttribute first, as the loader does for "pluralforms".
  std::string Attribute(const std::string& aName) const {
    auto it = attributes.find(aName);
    return it == attributes.end() ? std::string() : it->second;
  }
  bool HasAttribute(const std::string& aName) const { return attributes.count(aName) != 0; }
  std::string ChildText(std::string_view aName) const {
    const XmlNode* c = Child(aName);
    return c ? c->text : std::string();
  }
};

// State that the expat callbacks share through the user data pointer. The stack holds the open
// elements, outermost first, as plain pointers into the tree owned by root; they stay valid when a
// child list grows because the nodes themselves are on the heap.
struct XmlParse {
  XML_Parser parser = nullptr;
  std::unique_ptr<XmlNode> root;
  std::vector<XmlNode*> stack;
  bool refused = false;
};

void XMLCALL OnStart(void* aData, const XML_Char* aName, const XML_Char** aAttributes) {
  auto* p = static_cast<XmlParse*>(aData);
  auto node = std::make_unique<XmlNode>();
  node->name = aName;
  // Expat passes names and values alternately in one array that ends with a null pointer, hence
  // the step of two.
  for (int i = 0; aAttributes[i] != nullptr; i += 2) node->attributes[aAttributes[i]] = aAttributes[i + 1];
  // Taken before the move below empties node; the stack needs the address after ownership has gone
  // to the tree.
  XmlNode* raw = node.get();
  if (p->stack.empty()) {
    // Keeps the first root: a further top-level element would be dropped here without going on the
    // stack.
    if (p->root) return;
    p->root = std::move(node);
  } else {
    p->stack.back()->children.push_back(std::move(node));
  }
  p->stack.push_back(raw);
}

void XMLCALL OnEnd(void* aData, const XML_Char*) {
  auto* p = static_cast<XmlParse*>(aData);
  if (!p->stack.empty()) p->stack.pop_back();
}

void XMLCALL OnText(void* aData, const XML_Char* aText, int aLength) {
  auto* p = static_cast<XmlParse*>(aData);
  // Expat may deliver the text of one element in several pieces, for example around line breaks
  // and references, so each piece is appended. The piece has no terminating zero; aLength gives
  // its end.
  if (!p->stack.empty()) p->stack.back()->text.append(aText, static_cast<size_t>(aLength));
}

// Entity declarations (internal or external) are refused outright: the project file needs none.
void XMLCALL OnEntityDecl(void* aData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  auto* p = static_cast<XmlParse*>(aData);
  // Stopping the parser makes XML_Parse report a plain error, so this flag is what lets ParseXml
  // give the real reason.
  p->refused = true;
  XML_StopParser(p->parser, XML_FALSE);
}

// Parses the whole document in one call and hands the tree to the caller. Any failure is thrown as
// an ETranslationRepositoryException, so a caller never receives null.
std::unique_ptr<XmlNode> ParseXml(const std::string& aBytes) {
  XmlParse p;
  p.parser = XML_ParserCreate("UTF-8");
  if (p.parser == nullptr) throw ETranslationRepositoryException("Cannot create the XML parser");
  XML_SetUserData(p.parser, &p);
  XML_SetElementHandler(p.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p.parser, OnText);
  XML_SetEntityDeclHandler(p.parser, OnEntityDecl);
  XML_SetParamEntityParsing(p.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status = XML_Parse(p.parser, aBytes.data(), static_cast<int>(aBytes.size()), XML_TRUE);
  std::string error;
  // Tested before the status, because a refused document also ends with an error status and would
  // otherwise be reported as malformed.
  if (p.refused) {
    error = "The project file declares entities";
  } else if (status != XML_STATUS_OK) {
    error = Format("The project file is not well-formed XML (line %d): %s",
                   {static_cast<int64_t>(XML_GetCurrentLineNumber(p.parser)), XML_ErrorString(XML_GetErrorCode(p.parser))});
  }
  // The message above is built while the parser still exists, since line number and error code are
  // read from it. The throw waits until after this call, so that the parser is released on failure
  // too.
  XML_ParserFree(p.parser);
  if (!error.empty()) throw ETranslationRepositoryException(error);
  if (!p.root) throw ETranslationRepositoryException("The project file is empty");
  // p.root is a member and not a local variable, so it is not moved implicitly; without std::move
  // this would try to copy a unique_ptr and not compile.
  return std::move(p.root);
}

// Used has no name: SaveToMasterFile omits the attribute for it, and ItemStateByName turns a
// missing or unknown name back into Used. The two functions must be changed together.
std::string_view ItemStateName(TItemState aState) {
  return aState == TItemState::Unused ? "unused" : aState == TItemState::Ignored ? "ignored" : "";
}
TItemState ItemStateByName(std::string_view aName) {
  if (aName == "unused") return TItemState::Unused;
  if (aName == "ignored") return TItemState::Ignored;
  return TItemState::Used;
}
// The inverse of LangSetStateByName. "included" is the default on both sides: it is not written to
// the master file, and an absent or unknown name is read as Included.
std::string_view LangSetStateName(TLangSetState aState) {
  switch (aState) {
    case TLangSetState::Default: return "default";
    case TLangSetState::Excluded: return "excluded";
    case TLangSetState::Dangling: return "dangling";
    default: return "included";
  }
}
TLangSetState LangSetStateByName(std::string_view aName) {
  if (aName == "default") return TLangSetState::Default;
  if (aName == "excluded") return TLangSetState::Excluded;
  if (aName == "dangling") return TLangSetState::Dangling;
  return TLangSetState::Included;
}

std::string IsoTime(const QDateTime& aTime) {
  // The stored local time is written as it stands, marked "Z".
  return FromQ(aTime.toString("yyyy-MM-ddTHH:mm:ss.zzz")) + "Z";
}

// Gives 0 for an empty or non-numeric text: "120" becomes 120, "12px" becomes 0. For the width and
// height attributes 0 means that no size is recorded.
int32_t WholeNumber(const std::string& aText) {
  bool ok = false;
  const int value = ToQ(aText).toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

// ---- Properties and elements ----

const TLanguageTranslation* TTranslationProperty::FindByLang(std::string_view aLang) const {
  // Returns null when the language has no entry. An entry with an empty text is still found, so
  // ExportPendingTranslations treats it as translated.
  for (const auto& t : fTranslations) {
    if (t.fLang == aLang) return &t;
  }
  return nullptr;
}

// Replaces the text of a language or adds it, which keeps a single entry per language.
void TTranslationProperty::ForceSet(const std::string& aLang, const std::string& aText) {
  for (auto& t : fTranslations) {
    if (t.fLang == aLang) {
      t.fText = aText;
      return;
    }
  }
  fTranslations.push_back({aLang, aText});
}

// Called by ForceElement alone here. Loading the master file does not pass through it, so an
// element restored from there still counts as untouched when it is first collected.
void TTranslationElement::MarkAsAccessed() {
  fLastAccessed = QDateTime::currentDateTime();
  ++fTouched;
}

// Property names are compared with case, unlike element names, which FindElement looks up in lower
// case.
TTranslationProperty* TTranslationElement::FindByName(std::string_view aName) const {
  for (const auto& p : fProperties) {
    if (p->fName == aName) return p.get();
  }
  return nullptr;
}

// Returns the existing property or adds an empty one with this name. The reference outlasts later
// additions because the list holds pointers to the properties, not the properties themselves.
TTranslationProperty& TTranslationElement::ForceProperty(std::string_view aName) {
  if (TTranslationProperty* p = FindByName(aName)) return *p;
  fProperties.push_back(std::make_unique<TTranslationProperty>());
  fProperties.back()->fName = std::string(aName);
  return *fProperties.back();
}

// Sets the source text and brings an unused property back into use. Translations already stored
// for it are left as they are, even when the source text differs from before.
void TTranslationElement::ForceUsed(const std::string& aName, const std::string& aText) {
  TTranslationProperty& p = ForceProperty(aName);
  p.fText = aText;
  p.fItemState = TItemState::Used;
}

void TTranslationElement::ForceUsed(const std::string& aName, const std::vector<std::string>& aList) {
  // First retires the previous entries, then revives those that still exist. If Items had three
  // entries and now has two, Items[0] and Items[1] become Used again while Items[2] stays Unused
  // and keeps its translations.
  MarkUnused(aName);
  for (size_t i = 0; i < aList.size(); ++i) ForceUsed(Format("%s[%d]", {aName, static_cast<int64_t>(i)}), aList[i]);
}

void TTranslationElement::ForceUsed(const std::string& aName, const std::string& aForm0, const std::string& aForm1) {
  // Six forms are stored whatever the language, which covers the largest plural rule: Forms[0]
  // gets aForm0, Forms[1] to Forms[5] all get aForm1. Deploy and ExportPendingTranslations then
  // leave out positions a language does not have.
  for (int i = 0; i < 6; ++i) ForceUsed(Format("%s[%d]", {aName, i}), i == 0 ? aForm0 : aForm1);
}

void TTranslationElement::MarkUnused(const std::string& aName) {
  // Lists are stored as one property per entry, such as "Items[0]", so these two names are matched
  // as prefixes. Other names must match exactly, and a property that does not exist is not created
  // just to be marked.
  if (aName == "Items" || aName == "Columns") {
    for (auto& p : fProperties) {
      if (StartsWith(p->fName, aName)) p->fItemState = TItemState::Unused;
    }
  } else if (TTranslationProperty* p = FindByName(aName)) {
    p->fItemState = TItemState::Unused;
  }
}

// ---- Repository ----

TTranslationRepository::TTranslationRepository() : fCreationTimestamp(QDateTime::currentDateTime()) {}

// "Forms.Main" and "forms.main" find the same element. Returns null when there is none.
TTranslationElement* TTranslationRepository::FindElement(std::string_view aName) const {
  auto it = fByLowerName.find(Lower(aName));
  return it == fByLowerName.end() ? nullptr : it->second;
}

TTranslationElement& TTranslationRepository::ForceElement(const std::string& aName) {
  TTranslationElement* e = FindElement(aName);
  if (e == nullptr) {
    // The index holds plain pointers, which remain valid as fElements grows because each element
    // is allocated on its own.
    fElements.push_back(std::make_unique<TTranslationElement>());
    e = fElements.back().get();
    fByLowerName[Lower(aName)] = e;
  }
  // Takes over the spelling of the latest caller. The index needs no update, as the lower-case
  // form is the same.
  e->fName = aName;
  e->MarkAsAccessed();
  if (e->fItemState != TItemState::Ignored) e->fItemState = TItemState::Used;
  return *e;
}

// Creates the element if needed, so that an exclusion can be loaded before the object is ever
// collected. It is not counted as an access, and the spelling of an existing element is kept.
TTranslationElement& TTranslationRepository::ForceIgnored(const std::string& aName) {
  TTranslationElement* e = FindElement(aName);
  if (e == nullptr) {
    fElements.push_back(std::make_unique<TTranslationElement>());
    e = fElements.back().get();
    e->fName = aName;
    fByLowerName[Lower(aName)] = e;
  }
  e->fItemState = TItemState::Ignored;
  return *e;
}

TLanguageInfo* TTranslationRepository::FindLanguage(std::string_view aLang) const {
  for (const auto& l : fLanguageDefinitions) {
    if (l->fLang == aLang) return l.get();
  }
  return nullptr;
}

// Does not look for duplicates; both calls in LoadFromMasterFile check FindLanguage first. The
// returned reference stays valid when more languages are added.
TLanguageInfo& TTranslationRepository::AddLanguage(std::string aLang, std::string aDescription, TPluralForms aForms,
                                                   TLangSetState aState, std::string aContributors) {
  auto info = std::make_unique<TLanguageInfo>();
  info->fLang = std::move(aLang);
  info->fDescription = std::move(aDescription);
  info->fPluralForms = aForms;
  info->fState = aState;
  info->fContributors = std::move(aContributors);
  fLanguageDefinitions.push_back(std::move(info));
  return *fLanguageDefinitions.back();
}

// Records the translatable texts of one object. Properties the object no longer offers are marked
// Unused and not removed, so their translations are still there if the property returns.
void TTranslationRepository::Collect(const std::string& aElement, QObject* aBase) {
  TLocalizationProperties props;
  TLocalizationHandlers::AddProperties(aBase, props);
  // Leaves before ForceElement, so objects without any translatable text never become elements. A
  // size or word wrap alone does not count.
  if ((props.fFound & (iptText | iptTextPrompt | iptHint | iptItems | iptColumns)) == 0) return;
  TTranslationElement& e = ForceElement(aElement);
  // The first touch records the object; later passes over the same name leave what was stored
  // then.
  if (e.fTouched != 1) return;
  e.fWordWrap = props.Has(iptWordWrap);
  // Size and wrapping serve ExportOverflowedTranslations, which passes over elements whose width
  // or height is 0.
  e.fWidth = props.Has(iptSize) ? props.fWidth : 0;
  e.fHeight = props.Has(iptSize) ? props.fHeight : 0;
  if (props.Has(iptText)) e.ForceUsed("Text", props.fText);
  else e.MarkUnused("Text");
  if (props.Has(iptTextPrompt)) e.ForceUsed("TextPrompt", props.fTextPrompt);
  else e.MarkUnused("TextPrompt");
  if (props.Has(iptHint)) e.ForceUsed("Hint", props.fHint);
  else e.MarkUnused("Hint");
  if (props.Has(iptItems)) e.ForceUsed("Items", props.fItems);
  else e.MarkUnused("Items");
  if (props.Has(iptColumns)) e.ForceUsed("Columns", props.fColumns);
  else e.MarkUnused("Columns");
}

void TTranslationRepository::CollectSnippet(const TSnippetRec& aSnippet) {
  // Snippets share the element store with controls; the "Snippets." prefix keeps their names
  // apart. As in Collect, the text of the first touch is the one kept.
  TTranslationElement& e = ForceElement(NormalizeTranslationKey("Snippets." + aSnippet.Name));
  if (e.fTouched == 1) e.ForceUsed("Text", aSnippet.Text);
}

void TTranslationRepository::CollectNumberSnippet(const TNumberSnippetRec& aSnippet) {
  TTranslationElement& e = ForceElement(NormalizeTranslationKey("NumberSnippets." + aSnippet.Name));
  // Expands into the properties Forms[0] to Forms[5] of one element, so each plural form can carry
  // its own translations.
  if (e.fTouched == 1) e.ForceUsed("Forms", aSnippet.Text0, aSnippet.Text1);
}

// Builds the whole document in memory and then replaces the file. Values equal to the loader's
// defaults are omitted: plural forms Form2a, language state Included, item state Used and property
// name "Text". Changing a default in the loader would therefore change the meaning of files
// already written.
void TTranslationRepository::SaveToMasterFile(const std::string& aFileName) const {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n  <meta>\n";
  auto tag = [&](const char* aName, const std::string& aValue) {
    x += std::string("    <") + aName + ">" + XmlEscape(aValue, false) + "</" + aName + ">\n";
  };
  tag("version", fVersion);
  tag("created", IsoTime(fCreationTimestamp));
  tag("modified", IsoTime(QDateTime::currentDateTime()));
  tag("application", fApplication);
  tag("author", fAuthor);
  tag("tool", kToolName);
  tag("toolversion", kToolVersion);
  x += "  </meta>\n  <project>\n    <langsets>\n";
  for (const auto& l : fLanguageDefinitions) {
    x += "      <langset lang=\"" + XmlEscape(l->fLang, true) + "\" description=\"" + XmlEscape(l->fDescription, true) + "\"";
    if (l->fPluralForms != TPluralForms::Form2a) x += " pluralforms=\"" + std::string(PluralFormsName(l->fPluralForms)) + "\"";
    if (!l->fContributors.empty()) x += " contributors=\"" + XmlEscape(l->fContributors, true) + "\"";
    if (l->fState != TLangSetState::Included) x += " state=\"" + std::string(LangSetStateName(l->fState)) + "\"";
    x += "/>\n";
  }
  x += "    </langsets>\n    <items>\n";
  // Sorts pointers and not the elements, as the method is const. The file order thus depends on
  // the names and not on the order of collection; properties keep their stored order.
  std::vector<const TTranslationElement*> sorted;
  for (const auto& e : fElements) sorted.push_back(e.get());
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->fName < b->fName; });
  for (const TTranslationElement* e : sorted) {
    x += "      <item name=\"" + XmlEscape(e->fName, true) + "\"";
    if (e->fWidth > 0) x += Format(" width=\"%d\"", {e->fWidth});
    if (e->fHeight > 0) x += Format(" height=\"%d\"", {e->fHeight});
    if (e->fWordWrap) x += " wordwrap=\"true\"";
    if (e->fItemState != TItemState::Used) x += " state=\"" + std::string(ItemStateName(e->fItemState)) + "\"";
    x += ">\n        <properties>\n";
    for (const auto& p : e->fProperties) {
      x += "          <property";
      if (p->fName != "Text") x += " name=\"" + XmlEscape(p->fName, true) + "\"";
      if (p->fItemState != TItemState::Used) x += " state=\"" + std::string(ItemStateName(p->fItemState)) + "\"";
      x += ">\n            <value>" + XmlEscape(p->fText, false) + "</value>\n            <translations>\n";
      for (const auto& t : p->fTranslations) {
        x += "              <translation lang=\"" + XmlEscape(t.fLang, true) + "\">" + XmlEscape(t.fText, false) +
             "</translation>\n";
      }
      x += "            </translations>\n          </property>\n";
    }
    x += "        </properties>\n      </item>\n";
  }
  x += "    </items>\n  </project>\n</data>";
  std::ofstream out(aFileName, std::ios::binary | std::ios::trunc);
  out << x;
  // Pushes buffered data out before the test below, so that a failure during the final write is
  // noticed as well.
  out.flush();
  if (!out) RaiseError("SaveToMasterFile: Cannot write \"" + aFileName + "\"");
}

// Merges the file into the repository. A missing file is not an error and leaves everything as it
// is, while malformed XML throws. Languages and translations already present win over those in the
// file, but texts, states and sizes of elements are taken from the file.
void TTranslationRepository::LoadFromMasterFile(const std::string& aFileName) {
  if (!std::filesystem::exists(aFileName)) return;
  std::ifstream in(aFileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::unique_ptr<XmlNode> root = ParseXml(bytes);
  if (!SameTextAscii(root->name, "data")) RaiseError("LoadFromMasterFile: The project file has no data element");
  if (const XmlNode* meta = root->Child("meta")) {
    if (const XmlNode* created = meta->Child("created")) {
      QString text = ToQ(created->text);
      // The "Z" is cut off because IsoTime puts it behind a local time; left in place, Qt would
      // read the value as UTC and shift it. An invalid date keeps the creation time set by the
      // constructor.
      if (text.endsWith('Z')) text.chop(1);
      const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
      if (t.isValid()) fCreationTimestamp = t;
    }
    // A missing tag keeps the current value, whereas a tag that is present but empty clears it.
    if (meta->Child("version")) fVersion = meta->ChildText("version");
    if (meta->Child("application")) fApplication = meta->ChildText("application");
    if (meta->Child("author")) fAuthor = meta->ChildText("author");
  }
  const XmlNode* project = root->Child("project");
  if (project == nullptr) return;
  // Languages must be read before the items, because a translation whose language is not yet known
  // is treated as dangling further down.
  if (const XmlNode* sets = project->Child("langsets")) {
    for (const auto& s : sets->children) {
      if (s->name != "langset") continue;
      const std::string lang = s->Attribute("lang");
      if (lang.empty() || FindLanguage(lang)) continue;
      AddLanguage(lang, s->Attribute("description"),
                  s->HasAttribute("pluralforms") ? PluralFormsByName(s->Attribute("pluralforms")) : TPluralForms::Form2a,
                  LangSetStateByName(s->Attribute("state")), s->Attribute("contributors"));
    }
  }
  const XmlNode* items = project->Child("items");
  if (items == nullptr) return;
  for (const auto& item : items->children) {
    if (item->name != "item") continue;
    const std::string name = item->Attribute("name");
    if (name.empty()) continue;
    // Uses FindElement and not ForceElement, since loading must neither count as an access nor
    // turn an Unused element into a Used one.
    TTranslationElement* e = FindElement(name);
    if (e == nullptr) {
      fElements.push_back(std::make_unique<TTranslationElement>());
      e = fElements.back().get();
      e->fName = name;
      fByLowerName[Lower(name)] = e;
    }
    e->fWidth = WholeNumber(item->Attribute("width"));
    e->fHeight = WholeNumber(item->Attribute("height"));
    e->fWordWrap = item->Attribute("wordwrap") == "true";
    e->fItemState = ItemStateByName(item->Attribute("state"));
    const XmlNode* props = item->Child("properties");
    if (props == nullptr) continue;
    for (const auto& p : props->children) {
      if (p->name != "property") continue;
      std::string pname = p->Attribute("name");
      // The saver leaves the name out for the default property.
      if (pname.empty()) pname = "Text";
      TTranslationProperty& prop = e->ForceProperty(pname);
      prop.fText = p->ChildText("value");
      prop.fItemState = ItemStateByName(p->Attribute("state"));
      const XmlNode* translations = p->Child("translations");
      if (translations == nullptr) continue;
      for (const auto& t : translations->children) {
        if (t->name != "translation") continue;
        const std::string lang = t->Attribute("lang");
        // A translation without a matching langset gets a Dangling language. Its texts are thereby
        // kept and saved again, but Deploy and ExportPendingTranslations skip it.
        if (!FindLanguage(lang)) AddLanguage(lang, "unknown", TPluralForms::Form2a, TLangSetState::Dangling);
        // With two entries for one language the first is kept.
        if (!prop.FindByLang(lang)) prop.fTranslations.push_back({lang, t->text});
      }
    }
  }
}

// Accepts bare keys as well as complete entry lines: for Forms.Main.Ok = "OK"; the part before the
// first '=' is cut out and trimmed to Forms.Main.Ok. The key is taken whole as an element name and
// is not split into element and property.
void TTranslationRepository::LoadExcludesFromFile(const std::string& aFileName) {
  for (const std::string& raw : SplitLines(ReadTextFile(aFileName))) {
    std::string line = TrimBlanks(raw);
    if (StartsWith(line, "_meta.") || IsTranslationCommentLine(line)) continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) line = TrimBlanks(std::string_view(line).substr(0, eq));
    if (!line.empty()) ForceIgnored(line);
  }
}

// Writes one "lang." file for each Default or Included language. The Default language gets the
// source texts, the others get just the texts that have a translation, so gaps are left out of the
// file and not filled with source text.
void TTranslationRepository::Deploy(const std::string& aFolder) const {
  for (const auto& set : fLanguageDefinitions) {
    if (set->fState != TLangSetState::Default && set->fState != TLangSetState::Included) continue;
    const int forms = PluralFormCount(set->fPluralForms);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : fElements) {
      if (e->fItemState != TItemState::Used) continue;
      for (const auto& p : e->fProperties) {
        if (p->fItemState != TItemState::Used) continue;
        if (StartsWith(p->fName, "Forms[")) {
          const int i = FormsPosition(p->fName);
          // With a language of two forms, Forms[0] and Forms[1] pass and Forms[2] to Forms[5] are
          // dropped.
          if (i < 0 || i >= forms) continue;
        }
        if (set->fState == TLangSetState::Default) {
          entries.emplace_back(KeyOf(*e, *p), p->fText);
        } else if (const TLanguageTranslation* t = p->FindByLang(set->fLang)) {
          entries.emplace_back(KeyOf(*e, *p), t->fText);
        }
      }
    }
    // Without entries no file is written, and one from an earlier run is left as it is.
    if (entries.empty()) continue;
    std::vector<std::string> lines = {EntryLine("_meta.for", fApplication), EntryLine("_meta.author", fAuthor)};
    if (!set->fContributors.empty()) lines.push_back(EntryLine("_meta.contributors", set->fContributors));
    lines.push_back(EntryLine("_meta.contribute", kContributeInvitation));
    lines.push_back(EntryLine("_meta.language", set->fDescription));
    lines.push_back(EntryLine("_meta.locale", set->fLang));
    if (set->fPluralForms != TPluralForms::Form2a) {
      lines.push_back(EntryLine("_meta.pluralforms", std::string(PluralFormsName(set->fPluralForms))));
    }
    lines.emplace_back();
    for (std::string& l : SortedEntries(std::move(entries), true)) lines.push_back(std::move(l));
    WriteTextFile(PathIn(aFolder, "lang." + set->fLang), lines);
  }
}

void TTranslationRepository::ExportPendingTranslations(const std::string& aFolder) const {
  for (const auto& set : fLanguageDefinitions) {
    if (set->fState != TLangSetState::Included) continue;
    const int forms = PluralFormCount(set->fPluralForms);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : fElements) {
      if (e->fItemState != TItemState::Used) continue;
      for (const auto& p : e->fProperties) {
        if (p->fItemState != TItemState::Used || p->FindByLang(set->fLang)) continue;
        const std::string key = KeyOf(*e, *p);
        if (StartsWith(key, "NumberSnippets")) {
          const size_t dot = key.rfind('.');
          // The position is read from the part after the last dot: "NumberSnippets.Files.Forms[3]"
          // gives "Forms[3]" and then 3. Keys without a valid position yield -1 and are left out.
          const int k = dot == std::string::npos ? -1 : FormsPosition(std::string_view(key).substr(dot + 1));
          if (k < 0 || k > 5 || k >= forms) continue;
        }
        entries.emplace_back(key, p->fText);
      }
    }
    const std::string todo = PathIn(aFolder, "todo." + set->fLang);
    if (entries.empty()) {
      std::error_code ec;
      std::filesystem::remove(todo, ec);
      continue;
    }
    std::vector<std::string> lines = {EntryLine("_meta.for", fApplication), EntryLine("_meta.language", set->fDescription),
                                      EntryLine("_meta.locale", set->fLang), ""};
    lines.push_back("Please translate every text between double quotes below into " + set->DisplayText() +
                    ". Keep the layout of each line as it is: only the quoted text changes. An '&' in a text marks "
                    "the letter of a keyboard shortcut; keep one '&' in the translated text, in front of a suitable "
                    "letter.");
    lines.emplace_back();
    // Under these rules 5 and 110 (last digits 05 and 10) belong to Forms[3], 111 (11) to Forms[4]
    // and 200 (00) to Forms[5].
    if (set->fPluralForms == TPluralForms::Form6) {
      lines.push_back("Count texts (the keys that start with NumberSnippets) need six forms in " + set->fLang +
                      ", one for each kind of count:");
      lines.emplace_back();
      lines.push_back("Forms[0] for no items, Forms[1] for one, Forms[2] for two,");
      lines.push_back("Forms[3] when the last two digits of the count are 03 to 10, Forms[4] when they are 11 to 99,");
      lines.push_back("Forms[5] for every other count (100, 101 or 102, for example).");
      lines.emplace_back();
      lines.push_back("Write each count text in the form that matches its kind of count.");
      lines.emplace_back();
    }
    for (std::string& l : SortedEntries(std::move(entries), false)) lines.push_back(std::move(l));
    WriteTextFile(todo, lines);
    const std::string done = PathIn(aFolder, "done." + set->fLang);
    // Creates an empty file for the answers if there is none; an existing one is not touched, as
    // it may hold translations that are not yet loaded.
    if (!std::filesystem::exists(done)) WriteTextFile(done, {});
  }
}

// Reads the "done." file of each defined language, whatever its state. Keys of unknown elements
// are skipped and not created, so the elements must have been loaded or collected beforehand.
void TTranslationRepository::LoadCompletedTranslations(const std::string& aFolder) {
  for (const auto& set : fLanguageDefinitions) {
    const std::string done = PathIn(aFolder, "done." + set->fLang);
    if (!std::filesystem::exists(done)) continue;
    for (const std::string& line : SplitLines(ReadTextFile(done))) {
      const TSplit s = ParseTranslationLine(line);
      if (!s.Valid || StartsWith(s.Name, "_meta.")) continue;
      TTranslationElement* e = FindElement(s.Name);
      if (e == nullptr) continue;
      // The text from the file replaces a translation stored earlier, unlike in
      // LoadFromMasterFile, where the stored one wins.
      e->ForceProperty(s.PropName.empty() ? "Text" : s.PropName).ForceSet(set->fLang, s.Text);
    }
  }
}

// Lists translations whose measured size exceeds the recorded size of their control. It measures
// with the application font, so the result depends on the font set at the time of the call.
void TTranslationRepository::ExportOverflowedTranslations(const std::string& aFolder) const {
  // Measured at 96 dpi, so that sizes come out in the units the collector records.
  QImage surface(1200, 200, QImage::Format_ARGB32);
  // 96 dots per inch divided by 0.0254 metres per inch is 3779.5, rounded to 3780. Both values
  // must be set before the metrics are created, as these take their resolution from the image.
  surface.setDotsPerMeterX(3780);
  surface.setDotsPerMeterY(3780);
  const QFontMetrics metrics(QApplication::font(), &surface);

  struct Overflow {
    std::string key, text;
    int32_t width = 0, height = 0;
    std::vector<std::string> noFits;
  };
  std::vector<Overflow> items;
  for (const auto& e : fElements) {
    if (e->fItemState != TItemState::Used || e->fWidth <= 0 || e->fHeight <= 0) continue;
    const TTranslationProperty* text = e->FindByName("Text");
    if (text == nullptr || text->fItemState != TItemState::Used) continue;
    // Created at the first translation that does not fit, so elements without a problem are not
    // listed. The pointer into items holds because nothing else is added until the next element,
    // where it starts as null again.
    Overflow* item = nullptr;
    for (const auto& t : text->fTranslations) {
      const QString s = ToQ(t.fText);
      // Wrapped text is broken at the recorded width and given 200 extra units of height; a single
      // line gets the extra in width. A control of 80 by 20 with a German text measured at 95 by
      // 16 fails on width and is noted as "de 95 16 -> " plus the text.
      const QRect r = e->fWordWrap ? metrics.boundingRect(QRect(0, 0, e->fWidth, e->fHeight + 200), Qt::TextWordWrap, s)
                                   : metrics.boundingRect(QRect(0, 0, e->fWidth + 200, e->fHeight), Qt::TextSingleLine, s);
      if (e->fWidth >= r.width() && e->fHeight >= r.height()) continue;
      if (item == nullptr) {
        items.push_back({e->fName, text->fText, e->fWidth, e->fHeight, {}});
        item = &items.back();
      }
      item->noFits.push_back(Format("%s %d %d -> %s", {t.fLang, r.width(), r.height(), t.fText}));
    }
  }
  const std::string file = PathIn(aFolder, "lang.nofit");
  // No overflow means no file, so a report from an earlier run is removed.
  if (items.empty()) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return;
  }
  std::sort(items.begin(), items.end(), [](const Overflow& a, const Overflow& b) { return a.key < b.key; });
  std::vector<std::string> lines;
  for (const Overflow& o : items) {
    lines.push_back(EntryLine(o.key, o.text));
    // The "en" line shows the recorded size of the control, the limit against which the measured
    // sizes in the lines after it are compared.
    lines.push_back(Format("// %s %d %d -> %s", {"en", o.width, o.height, EscapeTranslationText(o.text)}));
    for (const std::string& n : o.noFits) lines.push_back("// " + n);
    lines.emplace_back();
  }
  WriteTextFile(file, lines);
}

}  // namespace vm::app
