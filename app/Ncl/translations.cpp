#include "app/Ncl/translations.h"

#include <algorithm>

#include "app/streams/textfile.h"
#include "common/utils/readerwriter.h"

namespace vm::app {

namespace {
constexpr std::string_view kPluralNames[kPluralFormsCount] = {"form1",  "form2a", "form2b", "form3a", "form3b", "form3c",
                                                              "form3d", "form3e", "form3f", "form3g", "form4",  "form6"};

bool StartsWith(std::string_view aText, std::string_view aPrefix) { return aText.substr(0, aPrefix.size()) == aPrefix; }
}  // namespace

std::string_view PluralFormsName(TPluralForms aForms) { return kPluralNames[static_cast<int>(aForms)]; }

TPluralForms PluralFormsByName(std::string_view aName) {
  for (int i = 0; i < kPluralFormsCount; ++i) {
    if (kPluralNames[i] == aName) return static_cast<TPluralForms>(i);
  }
  return TPluralForms::Form2a;
}

int PluralFormCount(TPluralForms aForms) {
  switch (aForms) {
    case TPluralForms::Form1: return 1;
    case TPluralForms::Form2a:
    case TPluralForms::Form2b: return 2;
    case TPluralForms::Form4: return 4;
    case TPluralForms::Form6: return 6;
    default: return 3;
  }
}

int PluralFormIndex(TPluralForms aForms, int64_t n) {
  if (n < 0) return -1;
  const int64_t m10 = n % 10, m100 = n % 100;
  switch (aForms) {
    case TPluralForms::Form1: return 0;
    case TPluralForms::Form2a: return n == 1 ? 0 : 1;
    case TPluralForms::Form2b: return n <= 1 ? 0 : 1;
    case TPluralForms::Form3a: return (m10 == 1 && m100 != 11) ? 0 : (n != 0 ? 1 : 2);
    case TPluralForms::Form3b: return n == 1 ? 0 : (n == 2 ? 1 : 2);
    case TPluralForms::Form3c: return n == 1 ? 0 : ((n == 0 || (m100 >= 1 && m100 <= 19)) ? 1 : 2);
    case TPluralForms::Form3d:
      return (m10 == 1 && m100 != 11) ? 0 : ((m10 >= 2 && (m100 < 10 || m100 >= 20)) ? 1 : 2);
    case TPluralForms::Form3e:
      return (m10 == 1 && m100 != 11) ? 0 : ((m10 >= 2 && m10 <= 4 && (m100 < 10 || m100 >= 20)) ? 1 : 2);
    case TPluralForms::Form3f: return n == 1 ? 0 : ((n >= 2 && n <= 4) ? 1 : 2);
    case TPluralForms::Form3g: return n == 1 ? 0 : ((m10 >= 2 && m10 <= 4 && (m100 < 10 || m100 >= 20)) ? 1 : 2);
    case TPluralForms::Form4: return m100 == 1 ? 0 : (m100 == 2 ? 1 : ((m100 == 3 || m100 == 4) ? 2 : 3));
    case TPluralForms::Form6:
      if (n == 0) return 0;
      if (n == 1) return 1;
      if (n == 2) return 2;
      if (m100 >= 3 && m100 <= 10) return 3;
      if (m100 >= 11) return 4;
      return 5;
  }
  return -1;
}

// ---- TDetailedTranslationItem ----

void TDetailedTranslationItem::AddText(std::string aText) {
  fText = std::move(aText);
  fAvailableProperties |= iptText;
}
void TDetailedTranslationItem::AddTextPrompt(std::string aText) {
  fTextPrompt = std::move(aText);
  fAvailableProperties |= iptTextPrompt;
}
void TDetailedTranslationItem::AddHint(std::string aText) {
  fHint = std::move(aText);
  fAvailableProperties |= iptHint;
}
void TDetailedTranslationItem::AddItem(std::string aText) {
  fItems.push_back(std::move(aText));
  fAvailableProperties |= iptItems;
}
void TDetailedTranslationItem::AddColumn(std::string aText) {
  fColumns.push_back(std::move(aText));
  fAvailableProperties |= iptColumns;
}
void TDetailedTranslationItem::Clear() {
  fAvailableProperties = 0;
  fText.clear();
  fTextPrompt.clear();
  fHint.clear();
  fItems.clear();
  fColumns.clear();
}

std::string BracketText(std::string_view aText) { return "[" + std::string(aText) + "]"; }

void TDetailedTranslationItem::AssignWithBrackets(const TDetailedTranslationItem& aSrc) {
  Clear();
  if (aSrc.Has(iptText)) AddText(BracketText(aSrc.fText));
  if (aSrc.Has(iptTextPrompt)) AddTextPrompt(BracketText(aSrc.fTextPrompt));
  if (aSrc.Has(iptHint)) AddHint(BracketText(aSrc.fHint));
  if (aSrc.Has(iptItems)) {
    for (const std::string& s : aSrc.fItems) AddItem(BracketText(s));
    fAvailableProperties |= iptItems;
  }
  if (aSrc.Has(iptColumns)) {
    for (const std::string& s : aSrc.fColumns) AddColumn(BracketText(s));
    fAvailableProperties |= iptColumns;
  }
}

// ---- Line format ----

bool IsTranslationCommentLine(std::string_view aLine) {
  const std::string t = TrimBlanks(aLine);
  return StartsWith(t, ";") || StartsWith(t, "#") || StartsWith(t, "/*") || StartsWith(t, "//");
}

std::string UnescapeTranslationText(std::string_view aText) {
  std::string out;
  for (size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '\\') {
      if (i + 1 >= aText.size()) break;
      const char n = aText[++i];
      switch (n) {
        case 'n': out += "\r\n"; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default: break;  // an unknown escape vanishes with its character
      }
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  return out;
}

std::string EscapeTranslationLine(std::string_view aLine) {
  std::string out;
  for (char c : aLine) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string EscapeTranslationText(std::string_view aText) {
  std::string out;
  const std::vector<std::string> lines = SplitLines(aText);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\\n";
    out += EscapeTranslationLine(lines[i]);
  }
  return out;
}

std::string NormalizeTranslationKey(std::string_view aKey) {
  std::string out(aKey);
  for (char& c : out) {
    if (c == ' ' || c == '=') c = '.';
  }
  return out;
}

bool IsTranslationPropertyName(std::string_view aKey, std::string_view aPart) {
  if (StartsWith(aKey, "Snippets.")) return false;
  if (StartsWith(aKey, "NumberSnippets.")) return StartsWith(aPart, "Forms[");
  return aPart == "Text" || aPart == "TextPrompt" || aPart == "Hint" || StartsWith(aPart, "Items[") ||
         StartsWith(aPart, "Columns[");
}

TSplit ParseTranslationLine(std::string_view aLine) {
  TSplit split;
  const size_t eq = aLine.find('=');
  if (eq == std::string_view::npos || eq == 0) return split;
  std::string key = TrimBlanks(aLine.substr(0, eq));
  const std::string value = TrimBlanks(aLine.substr(eq + 1));
  if (key.empty()) return split;
  if (value.size() <= 2 || value.front() != '"' || value.substr(value.size() - 2) != "\";") return split;
  split.Text = UnescapeTranslationText(std::string_view(value).substr(1, value.size() - 3));
  const size_t dot = key.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    const std::string part = key.substr(dot + 1);
    if (IsTranslationPropertyName(key, part)) {
      split.PropName = TrimBlanks(part);
      key = TrimBlanks(std::string_view(key).substr(0, dot));
    }
  }
  split.Name = std::move(key);
  split.Valid = true;
  return split;
}

// ---- TTranslation ----

TTranslation::TTranslation(std::string aLocale, std::string aDescription)
    : fLocale(std::move(aLocale)), fDescription(std::move(aDescription)) {}

void TTranslation::LoadFromFile(const std::string& aFileName) { LoadFromText(ReadTextFile(aFileName)); }

void TTranslation::LoadFromText(std::string_view aText) {
  for (const std::string& line : SplitLines(aText)) {
    if (IsTranslationCommentLine(line)) continue;
    const TSplit s = ParseTranslationLine(line);
    if (!s.Valid) continue;
    if (StartsWith(s.Name, "_meta.")) {
      // The metadata keys carry no property; rejoin a name that the property split cut.
      const std::string meta = s.PropName.empty() ? s.Name : s.Name + "." + s.PropName;
      if (meta == "_meta.locale") fLocale = s.Text;
      else if (meta == "_meta.language") fDescription = s.Text;
      else if (meta == "_meta.pluralforms") fPluralForms = PluralFormsByName(s.Text);
      continue;
    }
    TDetailedTranslationItem& item = ForceTranslation(s.Name);
    if (s.PropName.empty()) item.AddText(s.Text);
    else if (s.PropName == "TextPrompt") item.AddTextPrompt(s.Text);
    else if (s.PropName == "Hint") item.AddHint(s.Text);
    else if (StartsWith(s.PropName, "Items[") || StartsWith(s.PropName, "Forms[")) item.AddItem(s.Text);
    else if (StartsWith(s.PropName, "Columns[")) item.AddColumn(s.Text);
    // ".Text": the item exists, without a text.
  }
}

TDetailedTranslationItem* TTranslation::FindTranslation(std::string_view aElement) const {
  auto it = fDataByName.find(std::string(aElement));
  return it == fDataByName.end() ? nullptr : it->second;
}

TDetailedTranslationItem* TTranslation::FindTranslation(std::string_view aBase, std::string_view aSource) const {
  if (!aBase.empty()) {
    if (TDetailedTranslationItem* item = FindTranslation(std::string(aBase) + "." + std::string(aSource))) return item;
  }
  return FindTranslation("Globals." + std::string(aSource));
}

TDetailedTranslationItem& TTranslation::ForceTranslation(std::string_view aElement) {
  if (TDetailedTranslationItem* item = FindTranslation(aElement)) return *item;
  auto item = std::make_unique<TDetailedTranslationItem>();
  item->fElement = std::string(aElement);
  TDetailedTranslationItem* raw = item.get();
  fItems.push_back(std::move(item));
  fDataByName.emplace(raw->fElement, raw);
  return *raw;
}

std::string TTranslation::GetDescription() const {
  std::string text = fDescription.empty() ? fLocale : fDescription;
  if (fLocale != "auto") text += " (" + fLocale + ")";
  return text;
}

// ---- TTranslations ----

TTranslation* TTranslations::FindByCountry(std::string_view aLang) const {
  if (aLang.size() < 3) return nullptr;
  for (const auto& t : fList) {
    if (t->Lang() == aLang) return t.get();
  }
  return nullptr;
}

TTranslation* TTranslations::FindByLanguage(std::string_view aLang) const {
  const std::string_view language = aLang.substr(0, aLang.find('-'));
  for (const auto& t : fList) {
    if (t->Lang() == language) return t.get();
  }
  return nullptr;
}

void TTranslations::SortByDescription() {
  std::sort(fList.begin(), fList.end(),
            [](const auto& a, const auto& b) { return a->GetDescription() < b->GetDescription(); });
}

void TTranslations::CalcProgress() {
  const TTranslation* english = FindByLanguage("en");
  if (english == nullptr) return;
  for (const auto& t : fList) {
    t->SetProgress(english->Count() == 0 ? 1.0
                                         : static_cast<double>(t->Count()) / static_cast<double>(english->Count()));
  }
}

}  // namespace vm::app
