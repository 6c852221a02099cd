#pragma once
// The language manager: the one program-wide object that holds the translations read from the
// "lang.*" files, knows the current language, translates every form, frame and data module by
// walking its object tree, and answers code that asks for texts by name (snippets), with plural
// forms for counts. While collecting is on, every text it meets goes into the collector.
//
// Keys: a form "Forms." + its class name without the leading T, then one "." + objectName per
// level of ownership; frames (TVMBaseFrame) "Frames." + class name; data modules (TVMDataModule)
// "DataModules." + class name; snippets "Snippets." + name; count texts "NumberSnippets." + name.
// Objects without a name end the walk (their children stay untranslated); Qt's own helper objects
// (names beginning with "qt_") are passed through, their children walked under the same path.
//
// The special languages: "auto" follows the system locale; "[--]" (available when a language file
// has that locale) shows every English text of the "en" file in brackets, and snippets missing
// from it between exclamation marks.
//
// Main thread only. TrySetLang with aSync applies the language after the caller's event handler
// has returned (a queued call on the main thread's event loop).
#include <QPointer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Ncl/translationrepository.h"
#include "app/Ncl/translations.h"
#include "common/utils/messagedialog.h"

class QObject;
class QWidget;

namespace vm::app {

// A language-change listener; the id identifies it for Unsubscribe (the object of a method pointer).
struct TLangChangeListenerMethod {
  const void* Object = nullptr;
  std::function<void(const std::string& aLang)> Method;
};

using TButtonCaptions = std::vector<std::string>;

class TLanguageManager : public TObjectEx {
  VM_CLASS(TLanguageManager, ETranslationException)

  TLanguageManager();
  ~TLanguageManager() override;

  // The program-wide instance (created on first use, freed by FreeInstance).
  static TLanguageManager& Instance();
  static void FreeInstance();

  void Load(const std::string& aPath);
  bool TrySetLang(const std::string& aLang, bool aSync);
  void PerformGlobalLocalization();
  void PerformLocalization(QObject* aRoot);  // a form, frame or data module, once per pass
  void PerformLocalization(QWidget* aForm, QObject* aBase);
  void PerformLocalization(const std::string& aPrefix, QObject* aBase);
  void CancelLocalization(QObject* aRoot);
  void Subscribe(TLangChangeListenerMethod aMethod);
  void Unsubscribe(const void* aObject);
  bool TryGetText(const std::string& aLang, const std::string& aElement, std::string& aText) const;
  bool TryGetText(const std::string& aElement, std::string& aText) const { return TryGetText(fLang, aElement, aText); }
  std::string GetSnippet(const TSnippetRec& aSnippet);
  std::string GetSnippet(const std::string& aCategory, const std::string& aSnippet);
  std::string GetNumberSnippet(const TNumberSnippetRec& aSnippet, int32_t aNumber);
  TButtonCaptions GetCustomButtonCaptions(TMsgDlgButtons aButtons);
  void InitCollect(const std::string& aFolderDevSrc, const std::string& aFolderDevDst);
  void BeginInterception() {}
  void EndInterception() {}

  // The system's locale name with "-" separators ("de-AT"); empty when unknown.
  static std::string GetSystemLanguage();
  // The root key of a form, frame or data module ("Forms.Main"), or empty for other objects.
  static std::string RootPath(const QObject* aObject);

  bool Collect() const { return fCollect; }
  void SetCollect(bool aCollect) { fCollect = aCollect; }
  bool UpdateBiDi() const { return fUpdateBiDi; }
  void SetUpdateBiDi(bool aValue) { fUpdateBiDi = aValue; }
  TTranslations& Translations() { return *fTranslations; }
  TTranslationRepository& Collector() { return *fCollector; }
  const std::set<std::string>& TouchList() const { return fTouchList; }
  const std::string& Lang() const { return fLang; }
  const TTranslation* Country() const { return fCountry; }
  const TTranslation* Language() const { return fLanguage; }

 private:
  void ApplyLanguage(bool aRightToLeft);
  void NotifySubscribers();
  const TDetailedTranslationItem* FindControlTranslation(const std::string& aPrefix, const std::string& aName);
  bool TryGetTranslation(const std::string& aLang, const std::string& aKey, int64_t aCount, std::string& aText) const;
  bool BracketMode() const { return fLang == "[--]"; }

  std::unique_ptr<TTranslations> fTranslations;
  TTranslation* fCountry = nullptr;
  TTranslation* fLanguage = nullptr;
  std::string fLang = "en";
  bool fUpdateBiDi = false;
  bool fCollect = true;
  std::unique_ptr<TTranslationRepository> fCollector;
  std::set<std::string> fTouchList;
  std::unique_ptr<TDetailedTranslationItem> fStealthItem;
  std::vector<TLangChangeListenerMethod> fSubscribers;
  std::vector<QPointer<QObject>> fMainControls;
};

// The name of a form, frame or data module: its class name without the namespace and the leading
// T. Its key and, for a form without one of its own, its caption.
std::string ClassNameWithoutT(const QObject* aObject);

// The message-dialog button snippets, in bit order of TMsgDlgBtn.
const TSnippetRec& ButtonSnippet(TMsgDlgBtn aButton);

// Functions over the program-wide instance.
std::string TranslateSnippet(const TSnippetRec& aSnippet);
std::string TranslateNumberSnippet(const TNumberSnippetRec& aSnippet, int32_t aCount);
std::string FormatSnippet(const TSnippetRec& aSnippet, FormatArgs aArgs);
std::string FormatNumberSnippet(const TNumberSnippetRec& aSnippet, int32_t aCount, FormatArgs aArgs);
std::string FormatCountSnippet(const TNumberSnippetRec& aSnippet, int32_t aCount);
void RegisterSnippet(const TSnippetRec& aSnippet);
void RegisterNumberSnippet(const TNumberSnippetRec& aSnippet);

}  // namespace vm::app
