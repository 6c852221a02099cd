#pragma once
// Control translation handlers: how each family of Qt widgets shows its texts. The language
// manager asks the handlers, in ascending priority, to apply a translated item to a named object
// (SetProperties) until one answers that it is responsible; the collector asks them in the same
// way to read an object's current texts and size (AddProperties).
//
// The standard handlers (priority 500) and the Qt classes that play each control's part:
//   Form       base forms, dialogs, main windows        window title
//   Button     QAbstractButton (push, tool, check, radio) text, tool tip
//   Label      QLabel                                   text, tool tip, size, word wrap
//   Basic      QGroupBox, pages of a QTabWidget         title / tab text, tool tip
//   Edit       QLineEdit, QTextEdit, QPlainTextEdit     text, placeholder, tool tip
//   Combo      QComboBox                                placeholder, tool tip, items
//   RadioGroup QGroupBox with the property "vmRadioGroup" title, tool tip, its radio buttons' texts
//   Action     QAction                                  text, tool tip
//   ListView   QTreeWidget, QListWidget, QTableWidget   tool tip, header texts, item texts
//   Menu       QMenu                                    title, tool tip
// Buttons and labels placed on a QToolBar are left to the toolbar handlers (languageextended.h).
// All handlers run on the main thread.
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/Ncl/translations.h"

class QObject;
class QWidget;

namespace vm::app {

class TLocalizationProperties {
 public:
  TItemPropertyTypes fFound = 0;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  std::string fText;
  std::string fTextPrompt;
  std::string fHint;
  std::vector<std::string> fItems;
  std::vector<std::string> fColumns;

  bool Has(TItemPropertyType aType) const { return (fFound & aType) != 0; }
  // The size in 96-dpi units (halves rounded to even).
  void AddSize(double aScaleFactor, double aWidth, double aHeight);
  void AddWordWrap() { fFound |= iptWordWrap; }
  // Texts that are not translatable (empty, "\u25BE", "...") are ignored.
  void AddText(const std::string& aText);
  void AddTextPrompt(const std::string& aText);
  void AddHint(const std::string& aHint);
  void AddItems(const std::vector<std::string>& aItems);
  void AddItem(const std::string& aText);
  void AddColumn(const std::string& aText);
};

class TLocalizationHandler {
 public:
  explicit TLocalizationHandler(int32_t aPriority) : fPriority(aPriority) {}
  virtual ~TLocalizationHandler() = default;
  virtual bool AddProperties(QObject* aBase, TLocalizationProperties& aProperties);
  virtual bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aTranslation);
  int32_t Priority() const { return fPriority; }

 private:
  int32_t fPriority;
};

// The program-wide handler list, sorted by ascending priority. The standard handlers are in it
// from its first use on.
class TLocalizationHandlers {
 public:
  template <class H>
  static void AddHandler(int32_t aPriority) {
    AddHandler(std::make_unique<H>(aPriority));
  }
  static void AddHandler(std::unique_ptr<TLocalizationHandler> aHandler);
  // Removes and frees a handler added with AddHandler (for handlers of windows that go away).
  static void RemoveHandler(const TLocalizationHandler* aHandler);
  static size_t Count();
  // The first responsible handler applies aTranslation; false when none is responsible.
  static bool SetProperties(QObject* aBase, const TDetailedTranslationItem& aTranslation);
  static bool AddProperties(QObject* aBase, TLocalizationProperties& aProperties);
};

// The scale of a widget's pixels to the 96-dpi units that sizes are collected in.
double HandlerScale(const QWidget* aWidget);
// A toolbar's own widgets (its item buttons and text controls) are handled as toolbar items, by
// the handlers of languageextended.h, not by the standard ones.
bool OnToolbar(const QObject* aObject);

// Conversions at the Qt boundary.
QString ToQ(const std::string& aText);
std::string FromQ(const QString& aText);

}  // namespace vm::app
