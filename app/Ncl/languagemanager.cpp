/*
 * Holds the loaded translations, chooses among them by language code, and puts their texts into
 * the running user interface. TrySetLang picks a country and a language translation, then sets the
 * layout direction, walks the forms and data modules, and notifies the subscribers. The walk
 * builds a dotted path from class and object names, looks it up and hands the item found to the
 * handlers. Code asks for its own texts through snippets, whose built-in text is used when no
 * translation has them. Load has to run before TrySetLang, which finds only what is already in the
 * list.
 */
#include "app/Ncl/languagemanager.h"

#include <QApplication>
#include <QLocale>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "app/Ncl/languageextended.h"
#include "app/Ncl/languagehandlers.h"
#include "common/utils/initializer.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

// Indexed by the value of TMsgDlgBtn, both in ButtonSnippet and in GetCustomButtonCaptions, so the
// entries must stay in the order of that enumeration. An "&" marks the shortcut letter.
const TSnippetRec kButtonSnippets[12] = {
    {"GlobalMsgDlgYes", "&Yes"},         {"GlobalMsgDlgNo", "&No"},         {"GlobalMsgDlgOK", "OK"},
    {"GlobalMsgDlgCancel", "Cancel"},    {"GlobalMsgDlgAbort", "&Abort"},   {"GlobalMsgDlgRetry", "&Retry"},
    {"GlobalMsgDlgIgnore", "&Ignore"},   {"GlobalMsgDlgAll", "&All"},       {"GlobalMsgDlgNoToAll", "N&o to All"},
    {"GlobalMsgDlgYesToAll", "Yes to &All"}, {"GlobalMsgDlgHelp", "&Help"}, {"GlobalMsgDlgClose", "&Close"},
};
// The order in which the button snippets are registered.
constexpr int kButtonRegistrationOrder[12] = {0, 1, 2, 3, 10, 4, 5, 6, 7, 8, 9, 11};

std::unique_ptr<TLanguageManager> gInstance;

bool IsFrame(const QObject* aObject) { return aObject->inherits("vm::app::TVMBaseFrame"); }
bool IsDataModule(const QObject* aObject) { return aObject->inherits("vm::app::TVMDataModule"); }
bool IsForm(const QObject* aObject) {
  return aObject->inherits("vm::app::TVMBaseForm") || aObject->inherits("vm::app::TVMBaseMainForm");
}

// The data modules alive, in order of creation (see TVMDataModule).
std::vector<QObject*>& DataModules() {
  // Created at the first call, so a module can register no matter in which order globals are
  // initialized.
  static std::vector<QObject*> list;
  return list;
}

}  // namespace

// The result is part of every translation path, so renaming a class changes its keys.
// "vm::app::TVMDataModule" becomes "VMDataModule": the scope up to the last "::" goes first, then
// one leading "T".
std::string ClassNameWithoutT(const QObject* aObject) {
  std::string name = aObject->metaObject()->className();
  const size_t scope = name.rfind("::");
  if (scope != std::string::npos) name.erase(0, scope + 2);
  if (!name.empty() && name[0] == 'T') name.erase(0, 1);
  return name;
}

const TSnippetRec& ButtonSnippet(TMsgDlgBtn aButton) { return kButtonSnippets[static_cast<int>(aButton)]; }

void RegisterDataModuleObject(QObject* aModule) { DataModules().push_back(aModule); }
// The list holds plain pointers, so a module has to be removed before it is destroyed; otherwise
// the next language change would walk a dead object. An unknown pointer is ignored.
void UnregisterDataModuleObject(QObject* aModule) {
  auto& list = DataModules();
  list.erase(std::remove(list.begin(), list.end(), aModule), list.end());
}

TLanguageManager::TLanguageManager()
    : fTranslations(std::make_unique<TTranslations>()),
      fCollector(std::make_unique<TTranslationRepository>()),
      fStealthItem(std::make_unique<TDetailedTranslationItem>()) {
  // Done before any object can be localized through this manager, so toolbars and docks are
  // covered from the first walk on.
  RegisterExtendedLanguageHandlers();
  fStealthItem->fElement = "Stealth";
  fStealthItem->AddText("[====]");
  // Written straight into the collector: RegisterSnippet would call Instance() while gInstance is
  // still null, and so construct another manager without end.
  for (int i : kButtonRegistrationOrder) fCollector->fSnippetRecs.push_back(kButtonSnippets[i]);
}

TLanguageManager::~TLanguageManager() = default;

// Creation is not locked, so the first call must not come from two threads at once; the
// initializer at the end makes it at program start.
TLanguageManager& TLanguageManager::Instance() {
  if (!gInstance) gInstance = std::make_unique<TLanguageManager>();
  return *gInstance;
}

void TLanguageManager::FreeInstance() { gInstance.reset(); }

std::string TLanguageManager::GetSystemLanguage() {
  std::string name = FromQ(QLocale::system().name());
  // "C" is Qt's neutral locale and names no language, so the result is empty. Otherwise "de_DE"
  // becomes "de-DE", the form in which codes are looked up.
  if (name == "C") return {};
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void TLanguageManager::Load(const std::string& aPath) {
  std::error_code ec;
  // The overload with an error code gives false for a missing directory instead of throwing; the
  // built-in entries are then still added below.
  if (!aPath.empty() && std::filesystem::is_directory(aPath, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(aPath, ec)) {
      const std::string name = entry.path().filename().string();
      // True only for names that begin with "lang.": "lang.de" passes, "mylang.de" does not.
      if (name.rfind("lang.", 0) == 0 && !entry.is_directory(ec)) files.push_back(entry.path());
    }
    // Directory order is unspecified. Since the first file for a language code wins below, sorting
    // makes the winner the same on every run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      auto translation = std::make_unique<TTranslation>();
      try {
        translation->LoadFromFile(file.string());
      } catch (const std::exception&) {
        continue;  // an unreadable file is dropped without a message
      }
      if (translation->Lang().empty() || fTranslations->FindByCountry(translation->Lang())) continue;
      fTranslations->Add(std::move(translation));
    }
  }
  // The built-in English is always there, beside whatever translation files were found.
  if (!fTranslations->FindByLanguage("en")) fTranslations->Add(std::make_unique<TTranslation>("en", "English"));
  // Sorting and progress come before the insertion of "auto", so that entry stays at the top
  // whatever its description and takes no part in either.
  fTranslations->SortByDescription();
  fTranslations->CalcProgress();
  fTranslations->Insert(0, std::make_unique<TTranslation>(
                               "auto", SafeFormat("System language (%s)", {GetSystemLanguage()})));
}

bool TLanguageManager::TrySetLang(const std::string& aLang, bool aSync) {
  // "auto" is resolved only for the lookups. fLang below keeps the word "auto", so a later text
  // request for fLang takes the translations chosen here and not the empty "auto" entry.
  const std::string code = aLang == "auto" ? GetSystemLanguage() : aLang;
  const bool rightToLeft = code == "ar" || code == "he";
  fCountry = fTranslations->FindByCountry(code);
  fLanguage = fTranslations->FindByLanguage(code);
  const bool found = fCountry != nullptr || fLanguage != nullptr;
  // An unknown code keeps the previous fLang and returns false, but fCountry and fLanguage are
  // already overwritten and the language is still applied.
  if (found) fLang = aLang;
  // With aSync the work is queued to the application's event loop, so this returns before the
  // controls change. The lambda holds this, so the manager must live until it has run. Without an
  // application object the work is done at once.
  if (aSync && qApp != nullptr) {
    QMetaObject::invokeMethod(qApp, [this, rightToLeft] { ApplyLanguage(rightToLeft); }, Qt::QueuedConnection);
  } else {
    ApplyLanguage(rightToLeft);
  }
  return found;
}

void TLanguageManager::ApplyLanguage(bool aRightToLeft) {
  if (fUpdateBiDi && qApp != nullptr) {
    QApplication::setLayoutDirection(aRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  }
  PerformGlobalLocalization();
}

void TLanguageManager::PerformGlobalLocalization() {
  // PerformLocalization skips the roots recorded here; without clearing them, a second language
  // change would leave every form in the old language.
  fMainControls.clear();
  if (qApp != nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (IsForm(w)) PerformLocalization(static_cast<QObject*>(w));
    }
  }
  // A copy, so a module registered or unregistered during the walk does not disturb the loop.
  const std::vector<QObject*> modules = DataModules();
  for (QObject* m : modules) PerformLocalization(m);
  // Last, so that subscribers run when the controls already show the new texts.
  NotifySubscribers();
}

void TLanguageManager::NotifySubscribers() {
  // Copied so that a listener may subscribe or unsubscribe from its own callback without
  // invalidating this loop.
  const std::vector<TLangChangeListenerMethod> listeners = fSubscribers;
  for (const auto& l : listeners) {
    if (l.Method) l.Method(fLang);
  }
}

std::string TLanguageManager::RootPath(const QObject* aObject) {
  if (IsFrame(aObject)) return "Frames." + ClassNameWithoutT(aObject);
  if (IsDataModule(aObject)) return "DataModules." + ClassNameWithoutT(aObject);
  if (IsForm(aObject)) return "Forms." + ClassNameWithoutT(aObject);
  return {};
}

// Localizes a form, frame or data module once per language change; further calls for the same root
// return at once, until the list is cleared or CancelLocalization takes the root out.
void TLanguageManager::PerformLocalization(QObject* aRoot) {
  if (aRoot == nullptr) return;
  // The entries are QPointers and turn null when their object dies, so a new form at a reused
  // address is not taken for one already done.
  for (const auto& done : fMainControls) {
    if (done == aRoot) return;
  }
  fMainControls.emplace_back(aRoot);
  const char* prefix = IsFrame(aRoot) ? "Frames" : IsDataModule(aRoot) ? "DataModules" : "Forms";
  PerformLocalization(prefix, aRoot);
}

// For a single control, such as one created later. Its path starts directly under the form,
// whatever containers lie between, and the list of finished roots is not consulted.
void TLanguageManager::PerformLocalization(QWidget* aForm, QObject* aBase) {
  PerformLocalization("Forms." + ClassNameWithoutT(aForm), aBase);
}

// Only forgets that aRoot was done, so the next call localizes it again; texts already set remain.
// Entries of deleted objects are dropped on the way.
void TLanguageManager::CancelLocalization(QObject* aRoot) {
  fMainControls.erase(std::remove_if(fMainControls.begin(), fMainControls.end(),
                                     [aRoot](const QPointer<QObject>& p) { return p.isNull() || p == aRoot; }),
                      fMainControls.end());
}

void TLanguageManager::PerformLocalization(const std::string& aPrefix, QObject* aBase) {
  std::string name;
  if (IsForm(aBase) || IsFrame(aBase) || IsDataModule(aBase)) {
    name = ClassNameWithoutT(aBase);
    if (fCollect) fTouchList.insert(aPrefix + "." + name);
  } else {
    name = FromQ(aBase->objectName());
  }
  // An unnamed object ends the walk for its whole subtree, so every container above a translated
  // control needs an object name.
  if (name.empty()) return;
  // The prefix is passed on unchanged. A page "Page1" of the tab widget "Tabs" is thus found under
  // "Tabs.Page1", without the name of the inner stack between them.
  if (name.rfind("qt_", 0) == 0) {
    // Qt's own helper objects (scroll area viewports, tab page stacks) are passed through.
    for (QObject* child : aBase->children()) {
      if (!IsForm(child) && !IsDataModule(child)) {
        // A frame starts a new path under "Frames", so its translation is the same in every form
        // that hosts it.
        if (IsFrame(child)) PerformLocalization(child);
        else PerformLocalization(aPrefix, child);
      }
    }
    return;
  }
  const std::string path = aPrefix + "." + name;
  // Collects before the lines below overwrite the object's texts with a translation.
  if (fCollect) fCollector->Collect(path, aBase);
  if (const TDetailedTranslationItem* item = FindControlTranslation(aPrefix, name)) {
    TLocalizationHandlers::SetProperties(aBase, *item);
  }
  // Works on a copy of the list, since setting texts may add or remove children.
  const QObjectList children = aBase->children();
  for (QObject* child : children) {
    if (IsFrame(child)) PerformLocalization(child);
    else if (IsForm(child) || IsDataModule(child)) continue;
    else PerformLocalization(path, child);
  }
}

const TDetailedTranslationItem* TLanguageManager::FindControlTranslation(const std::string& aPrefix,
                                                                         const std::string& aName) {
  const TTranslation* english = fTranslations->FindByLanguage("en");
  if (BracketMode()) {
    const TDetailedTranslationItem* item = english ? english->FindTranslation(aPrefix, aName) : nullptr;
    if (item == nullptr) return nullptr;
    // The one stealth item is reused, so the returned pointer holds this control's texts only
    // until the next lookup in bracket mode.
    fStealthItem->AssignWithBrackets(*item);
    return fStealthItem.get();
  }
  // Country first, then language, then English, which is left out when it is the current language
  // anyway. The first item found is used whole: a property that it lacks is not filled in from the
  // next translation.
  for (const TTranslation* t : {static_cast<const TTranslation*>(fCountry), static_cast<const TTranslation*>(fLanguage),
                                fLang != "en" ? english : nullptr}) {
    if (t == nullptr) continue;
    if (const TDetailedTranslationItem* item = t->FindTranslation(aPrefix, aName)) return item;
  }
  return nullptr;
}

bool TLanguageManager::TryGetTranslation(const std::string& aLang, const std::string& aKey, int64_t aCount,
                                         std::string& aText) const {
  const TTranslation* translation = nullptr;
  if (aLang != fLang) {
    translation = fTranslations->FindByCountry(aLang);
    if (translation == nullptr) translation = fTranslations->FindByLanguage(aLang);
  } else {
    // Only one translation is asked before English: the country's if there is one, otherwise the
    // language's.
    translation = fCountry != nullptr ? fCountry : fLanguage;
  }
  if (translation == nullptr) return false;
  const TDetailedTranslationItem* item = translation->FindTranslation(aKey);
  if (item == nullptr && aLang != "en") {
    // Replaces translation as well as item, because the plural index below has to follow the
    // English rules when the forms are the English ones.
    translation = fTranslations->FindByLanguage("en");
    item = translation ? translation->FindTranslation(aKey) : nullptr;
  }
  if (item == nullptr) return false;
  // A negative count asks for the plain text; GetSnippet passes -1 for this.
  if (aCount < 0) {
    aText = item->fText;
    return true;
  }
  const int index = translation->GetPluralFormIndex(aCount);
  // An item may have fewer forms than the language's plural rule can ask for. False then leaves
  // aText untouched and lets the caller use its built-in text.
  if (index < 0 || index >= static_cast<int>(item->fItems.size())) return false;
  aText = item->fItems[static_cast<size_t>(index)];
  return true;
}

// Chooses the translation as TryGetTranslation does but does not fall back to English, so false
// shows that this language lacks the element.
bool TLanguageManager::TryGetText(const std::string& aLang, const std::string& aElement, std::string& aText) const {
  const TTranslation* translation = nullptr;
  if (aLang != fLang) {
    translation = fTranslations->FindByCountry(aLang);
    if (translation == nullptr) translation = fTranslations->FindByLanguage(aLang);
  } else {
    translation = fCountry != nullptr ? fCountry : fLanguage;
  }
  const TDetailedTranslationItem* item = translation ? translation->FindTranslation(aElement) : nullptr;
  if (item == nullptr) return false;
  aText = item->fText;
  return true;
}

std::string TLanguageManager::GetSnippet(const TSnippetRec& aSnippet) {
  if (fCollect) fCollector->CollectSnippet(aSnippet);
  const std::string key = NormalizeTranslationKey("Snippets." + aSnippet.Name);
  if (BracketMode()) {
    const TTranslation* english = fTranslations->FindByLanguage("en");
    const TDetailedTranslationItem* item = english ? english->FindTranslation(key) : nullptr;
    // Shows where a text comes from: "[OK]" if the English translation has the key, "!OK!" if only
    // the built-in text exists.
    return item ? "[" + item->fText + "]" : "!" + aSnippet.Text + "!";
  }
  std::string text;
  return TryGetTranslation(fLang, key, -1, text) ? text : aSnippet.Text;
}

// aSnippet serves both as the last part of the key and as the default text: "Menu" and "Open" look
// up "Snippets.Menu.Open" and give "Open" when nothing is found.
std::string TLanguageManager::GetSnippet(const std::string& aCategory, const std::string& aSnippet) {
  return GetSnippet(TSnippetRec{aCategory + "." + aSnippet, aSnippet});
}

std::string TLanguageManager::GetNumberSnippet(const TNumberSnippetRec& aSnippet, int32_t aNumber) {
  if (fCollect) fCollector->CollectNumberSnippet(aSnippet);
  if (BracketMode()) return "!" + aSnippet.Text0 + "!";
  std::string text;
  if (TryGetTranslation(fLang, NormalizeTranslationKey("NumberSnippets." + aSnippet.Name), aNumber, text)) return text;
  // The built-in texts know two forms: 1 takes Text0, while 0, 2 and the rest take Text1.
  return aNumber == 1 ? aSnippet.Text0 : aSnippet.Text1;
}

TButtonCaptions TLanguageManager::GetCustomButtonCaptions(TMsgDlgButtons aButtons) {
  TButtonCaptions captions;
  // The captions come in enumeration order, so a caller has to match them to its buttons in that
  // order.
  for (int bit = 0; bit < 12; ++bit) {
    if (aButtons.Contains(static_cast<TMsgDlgBtn>(bit))) captions.push_back(GetSnippet(kButtonSnippets[bit]));
  }
  return captions;
}

// Collecting is a side effect of the ordinary walk: while fCollect is set, PerformLocalization
// hands each named object to the collector.
void TLanguageManager::InitCollect(const std::string&, const std::string&) { PerformGlobalLocalization(); }

void TLanguageManager::Subscribe(TLangChangeListenerMethod aMethod) { fSubscribers.push_back(std::move(aMethod)); }

// Removes the first entry of aObject only, so an object that subscribed twice has to unsubscribe
// twice. It must do so before it goes away, as NotifySubscribers calls every entry left.
void TLanguageManager::Unsubscribe(const void* aObject) {
  auto it = std::find_if(fSubscribers.begin(), fSubscribers.end(), [aObject](const auto& l) { return l.Object == aObject; });
  if (it != fSubscribers.end()) fSubscribers.erase(it);
}

// ---- Functions over the program-wide instance ----

std::string TranslateSnippet(const TSnippetRec& aSnippet) { return TLanguageManager::Instance().GetSnippet(aSnippet); }

std::string TranslateNumberSnippet(const TNumberSnippetRec& aSnippet, int32_t aCount) {
  return TLanguageManager::Instance().GetNumberSnippet(aSnippet, aCount);
}

// A translation whose placeholders do not fit the arguments must not break the caller: the
// built-in text is tried next, and "FormatError" is returned if that fails too.
std::string FormatSnippet(const TSnippetRec& aSnippet, FormatArgs aArgs) {
  const std::string text = TranslateSnippet(aSnippet);
  try {
    return Format(text, aArgs);
  } catch (const std::exception&) {
  }
  try {
    return Format(aSnippet.Text, aArgs);
  } catch (const std::exception&) {
    return "FormatError";
  }
}

// aCount only selects the plural form; the number appears in the text only if aArgs contains it as
// well.
std::string FormatNumberSnippet(const TNumberSnippetRec& aSnippet, int32_t aCount, FormatArgs aArgs) {
  const std::string text = TranslateNumberSnippet(aSnippet, aCount);
  try {
    return Format(text, aArgs);
  } catch (const std::exception&) {
  }
  try {
    return Format(aSnippet.Text0, aArgs);
  } catch (const std::exception&) {
    return "FormatError";
  }
}

// The count serves both as plural selector and as the only argument: with the form "%d files", 3
// gives "3 files".
std::string FormatCountSnippet(const TNumberSnippetRec& aSnippet, int32_t aCount) {
  return FormatNumberSnippet(aSnippet, aCount, {aCount});
}

void RegisterSnippet(const TSnippetRec& aSnippet) {
  TLanguageManager& m = TLanguageManager::Instance();
  // Without collecting, the record is simply dropped: translation needs no registration, as
  // GetSnippet gets name and text from its caller.
  if (m.Collect()) m.Collector().fSnippetRecs.push_back(aSnippet);
}

void RegisterNumberSnippet(const TNumberSnippetRec& aSnippet) {
  TLanguageManager& m = TLanguageManager::Instance();
  if (m.Collect()) m.Collector().fNumberSnippetRecs.push_back(aSnippet);
}

}  // namespace vm::app

namespace {
// The manager exists before any form (a first use creates it) and goes at the program's end.
void LanguageManagerUnitProc(vm::TInitializerEvent aEvent) {
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister: vm::TUnitInitializer::Register(&LanguageManagerUnitProc, 8); break;
    case vm::TInitializerEvent::ieInitialize: vm::app::TLanguageManager::Instance(); break;
    // A text requested after this event would create a fresh manager with no translation files
    // loaded.
    case vm::TInitializerEvent::ieFinalize: vm::app::TLanguageManager::FreeInstance(); break;
  }
}
}  // namespace

VM_INITIALIZER_UNIT(ncl_languagemanager, LanguageManagerUnitProc)
