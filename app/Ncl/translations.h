#pragma once
// Language files ("lang.*") and the translations they become.
//
// A language file is UTF-8 text (a byte-order mark decides otherwise), one entry a line:
//   key = "escaped value";
// Comments begin with ";", "#", "/*" or "//" after leading blanks; other lines are ignored. A key
// ending in ".Text", ".TextPrompt", ".Hint", ".Items[i]" or ".Columns[i]" (".Forms[i]" for keys
// under "NumberSnippets.") carries a property; snippet keys ("Snippets.") never do. List entries
// take their place from their order in the file, not from the number in brackets. Keys under
// "_meta." carry the locale, the display name and the plural rule.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/utils/exceptions.h"
#include "common/utils/nameeqcomp.h"

namespace vm::app {

VM_EXCEPTION(ETranslationException, Exception);

// A text that code asks for by name; Text is the built-in (English) default.
struct TSnippetRec {
  std::string Name;
  std::string Text;
};
// A count text: Text0 is the default for the count 1, Text1 for every other count.
struct TNumberSnippetRec {
  std::string Name;
  std::string Text0;
  std::string Text1;
};

// The plural rules: how a count picks one of a translation's count forms.
enum class TPluralForms : uint8_t { Form1, Form2a, Form2b, Form3a, Form3b, Form3c, Form3d, Form3e, Form3f, Form3g, Form4, Form6 };
inline constexpr int kPluralFormsCount = 12;

std::string_view PluralFormsName(TPluralForms aForms);
// The rule named aName ("form3e"); Form2a for any other name.
TPluralForms PluralFormsByName(std::string_view aName);
int PluralFormCount(TPluralForms aForms);
// The form index of a count under a rule; -1 for a negative count.
int PluralFormIndex(TPluralForms aForms, int64_t aCount);

// Properties of a translated item (and, with Size and WordWrap, of a collected control).
enum TItemPropertyType : uint32_t {
  iptSize = 1, iptWordWrap = 2, iptText = 4, iptTextPrompt = 8, iptHint = 16, iptItems = 32, iptColumns = 64
};
using TItemPropertyTypes = uint32_t;

class TTranslationItem {
 public:
  virtual ~TTranslationItem() = default;
  std::string fElement;  // the key
  std::string fText;
};

class TDetailedTranslationItem : public TTranslationItem {
 public:
  TItemPropertyTypes fAvailableProperties = 0;
  std::string fTextPrompt;
  std::string fHint;
  std::vector<std::string> fItems;
  std::vector<std::string> fColumns;

  bool Has(TItemPropertyType aType) const { return (fAvailableProperties & aType) != 0; }
  void AddText(std::string aText);
  void AddTextPrompt(std::string aText);
  void AddHint(std::string aText);
  void AddItem(std::string aText);
  void AddColumn(std::string aText);
  void Clear();
  // Copies aSrc with every list entry enclosed as "[" + text + "]".
  void AssignWithBrackets(const TDetailedTranslationItem& aSrc);
};

std::string BracketText(std::string_view aText);

// One parsed line of a language file.
struct TSplit {
  bool Valid = false;
  std::string Name;
  std::string PropName;
  std::string Text;
};

bool IsTranslationCommentLine(std::string_view aLine);
TSplit ParseTranslationLine(std::string_view aLine);
bool IsTranslationPropertyName(std::string_view aKey, std::string_view aPart);
std::string UnescapeTranslationText(std::string_view aText);
std::string EscapeTranslationLine(std::string_view aLine);
std::string EscapeTranslationText(std::string_view aText);
std::string NormalizeTranslationKey(std::string_view aKey);

class TTranslation : public TObjectEx {
  VM_CLASS(TTranslation, ETranslationException)

  TTranslation() = default;
  TTranslation(std::string aLocale, std::string aDescription);

  // Raises ETextFileError for an unreadable file; bad lines never raise.
  void LoadFromFile(const std::string& aFileName);
  void LoadFromText(std::string_view aText);

  TDetailedTranslationItem* FindTranslation(std::string_view aElement) const;
  // aBase + "." + aSource, else "Globals." + aSource.
  TDetailedTranslationItem* FindTranslation(std::string_view aBase, std::string_view aSource) const;
  TDetailedTranslationItem& ForceTranslation(std::string_view aElement);
  int GetPluralFormIndex(int64_t aCount) const { return PluralFormIndex(fPluralForms, aCount); }
  std::string GetDescription() const;

  const std::string& Lang() const { return fLocale; }
  const std::string& Description() const { return fDescription; }
  TPluralForms PluralForms() const { return fPluralForms; }
  double Progress() const { return fTranslationProgress; }
  void SetProgress(double aProgress) { fTranslationProgress = aProgress; }
  size_t Count() const { return fItems.size(); }
  const TDetailedTranslationItem& Item(size_t aIndex) const { return *fItems.at(aIndex); }

 private:
  std::vector<std::unique_ptr<TDetailedTranslationItem>> fItems;  // in order of first appearance
  std::string fLocale;
  TPluralForms fPluralForms = TPluralForms::Form2a;
  std::string fDescription;
  std::unordered_map<std::string, TDetailedTranslationItem*, TNameEqComp> fDataByName;
  double fTranslationProgress = 0;
};

class TTranslations : public TObjectEx {
  VM_CLASS(TTranslations, ETranslationException)

  TTranslation* FindByCountry(std::string_view aLang) const;
  TTranslation* FindByLanguage(std::string_view aLang) const;
  void SortByDescription();
  void CalcProgress();

  void Add(std::unique_ptr<TTranslation> aTranslation) { fList.push_back(std::move(aTranslation)); }
  void Insert(size_t aIndex, std::unique_ptr<TTranslation> aTranslation) {
    fList.insert(fList.begin() + static_cast<std::ptrdiff_t>(aIndex), std::move(aTranslation));
  }
  void Clear() { fList.clear(); }
  size_t Count() const { return fList.size(); }
  TTranslation& Item(size_t aIndex) const { return *fList.at(aIndex); }

 private:
  std::vector<std::unique_ptr<TTranslation>> fList;
};

}  // namespace vm::app
