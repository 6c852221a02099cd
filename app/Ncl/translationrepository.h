#pragma once
// The translation collector and project. While collecting is on, the language manager records
// here every translatable text it meets (key, current texts, the control's size in 96-dpi units)
// and every snippet code asks for. The same object holds a translation project: its language sets
// and, per key and property, the source text and the translations, read from and written to the
// XML project file. Around it sit the working files of translators:
//   lang.<code>    deployed language file of every Default or Included set
//   todo.<code>    texts of an Included set that still lack a translation
//   done.<code>    the translators' answers, read back
//   lang.nofit     translations too large for the control they belong to
// and an excludes file of keys that are not translated.
//
// Project file (UTF-8):
//   <data><meta><version/><created/><modified/><application/><author/><tool/><toolversion/></meta>
//     <project><langsets><langset lang= description= pluralforms= contributors= state=/></langsets>
//       <items><item name= width= height= wordwrap= state=><properties>
//         <property name= state=><value>source</value><translations>
//           <translation lang="de">text</translation></translations></property>
//       </properties></item></items></project></data>
// The file is read with expat; a document that declares entities is refused.
// Main thread only.
#include <QDateTime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Ncl/translations.h"

class QObject;

namespace vm::app {

VM_EXCEPTION(ETranslationRepositoryException, Exception);

enum class TItemState : uint8_t { Used, Unused, Ignored };
enum class TLangSetState : uint8_t { Default, Included, Excluded, Dangling };

struct TLanguageTranslation {
  std::string fLang;
  std::string fText;
};

class TTranslationProperty {
 public:
  std::string fName;  // Text, TextPrompt, Hint, Items[i], Columns[i], Forms[i]
  std::string fText;  // the source text
  std::vector<TLanguageTranslation> fTranslations;
  TItemState fItemState = TItemState::Used;

  const TLanguageTranslation* FindByLang(std::string_view aLang) const;
  void ForceSet(const std::string& aLang, const std::string& aText);
};

class TTranslationElement {
 public:
  std::string fName;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  QDateTime fLastAccessed;
  int32_t fTouched = 0;
  TItemState fItemState = TItemState::Used;
  bool fWordWrap = false;
  std::vector<std::unique_ptr<TTranslationProperty>> fProperties;

  void MarkAsAccessed();
  TTranslationProperty* FindByName(std::string_view aName) const;
  TTranslationProperty& ForceProperty(std::string_view aName);
  void ForceUsed(const std::string& aName, const std::string& aText);
  void ForceUsed(const std::string& aName, const std::vector<std::string>& aList);
  void ForceUsed(const std::string& aName, const std::string& aForm0, const std::string& aForm1);
  void MarkUnused(const std::string& aName);
};

class TLanguageInfo {
 public:
  std::string fLang;
  std::string fDescription;
  TPluralForms fPluralForms = TPluralForms::Form2a;
  std::string fContributors;
  TLangSetState fState = TLangSetState::Included;

  std::string DisplayText() const { return fDescription.empty() ? fLang : fDescription; }
};

class TTranslationRepository : public TObjectEx {
  VM_CLASS(TTranslationRepository, ETranslationRepositoryException)

  TTranslationRepository();

  // Records what the handlers read of aBase under the key aElement (first meeting in a run only).
  void Collect(const std::string& aElement, QObject* aBase);
  void CollectSnippet(const TSnippetRec& aSnippet);
  void CollectNumberSnippet(const TNumberSnippetRec& aSnippet);

  void LoadFromMasterFile(const std::string& aFileName);
  void SaveToMasterFile(const std::string& aFileName) const;
  void LoadExcludesFromFile(const std::string& aFileName);
  void Deploy(const std::string& aFolder) const;
  void ExportPendingTranslations(const std::string& aFolder) const;
  void LoadCompletedTranslations(const std::string& aFolder);
  void ExportOverflowedTranslations(const std::string& aFolder) const;

  // Found ignoring letter case.
  TTranslationElement* FindElement(std::string_view aName) const;
  TTranslationElement& ForceElement(const std::string& aName);
  TTranslationElement& ForceIgnored(const std::string& aName);
  size_t Count() const { return fElements.size(); }
  const TTranslationElement& Item(size_t aIndex) const { return *fElements.at(aIndex); }

  TLanguageInfo* FindLanguage(std::string_view aLang) const;
  TLanguageInfo& AddLanguage(std::string aLang, std::string aDescription, TPluralForms aForms, TLangSetState aState,
                             std::string aContributors = {});
  size_t LanguageCount() const { return fLanguageDefinitions.size(); }
  const TLanguageInfo& Language(size_t aIndex) const { return *fLanguageDefinitions.at(aIndex); }

  std::vector<TSnippetRec> fSnippetRecs;
  std::vector<TNumberSnippetRec> fNumberSnippetRecs;
  QDateTime fCreationTimestamp;
  std::string fVersion = "1.0";
  std::string fApplication;
  std::string fAuthor;

 private:
  std::vector<std::unique_ptr<TTranslationElement>> fElements;
  std::unordered_map<std::string, TTranslationElement*> fByLowerName;
  std::vector<std::unique_ptr<TLanguageInfo>> fLanguageDefinitions;
};

// The text with which deployed language files invite contributions.
extern const char* const kContributeInvitation;

}  // namespace vm::app
