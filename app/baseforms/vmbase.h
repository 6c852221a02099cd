#pragma once
// The base form of every window of the desktop programs, the frame and data-module bases that the
// language manager recognises, and helpers for fonts and pixel densities.
//
// A form is translated as soon as it has been constructed and again after every language switch,
// and then told of the switch through LanguageChanged. C++ has no step after the most-derived
// constructor, so forms are made with CreateForm<T>(...), which runs AfterConstruction; a form
// made otherwise must call AfterConstruction() itself.
#include <QFont>
#include <QMainWindow>
#include <QObject>
#include <QWidget>
#include <memory>
#include <string>

namespace vm::app {

class TVMBaseForm : public QWidget {
  Q_OBJECT

 public:
  explicit TVMBaseForm(QWidget* aParent = nullptr);
  ~TVMBaseForm() override;

  // Translates the form and subscribes LanguageChanged; the first call only counts.
  void AfterConstruction();
  // Called after every language switch, once all open forms have been re-translated.
  virtual void LanguageChanged(const std::string& aLang);

  template <class T, class... Args>
  static T* CreateForm(Args&&... aArgs) {
    T* form = new T(std::forward<Args>(aArgs)...);
    form->AfterConstruction();
    return form;
  }

 private:
  bool fConstructed = false;
};

// The base of a program's main window: a QMainWindow translated and told of language switches as
// TVMBaseForm is ("Forms." + its class name); the window calls AfterConstruction at the end of its
// constructor.
class TVMBaseMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TVMBaseMainForm(QWidget* aParent = nullptr);
  ~TVMBaseMainForm() override;

  void AfterConstruction();
  virtual void LanguageChanged(const std::string& aLang);

 private:
  bool fConstructed = false;
};

// A reusable panel, translated under "Frames." + its class name wherever it is placed.
class TVMBaseFrame : public QWidget {
  Q_OBJECT

 public:
  explicit TVMBaseFrame(QWidget* aParent = nullptr) : QWidget(aParent) {}
};

// A non-visual container of actions and other objects, translated under "DataModules.".
class TVMDataModule : public QObject {
  Q_OBJECT

 public:
  explicit TVMDataModule(QObject* aParent = nullptr);
  ~TVMDataModule() override;
};

// The system's general font, its pixel size scaled from the screen's density to aPpi.
void AssignSystemFont(QFont& aFont, int aPpi);
// AssignSystemFont on the widget's font (aPpi 0: the widget's own density).
void ApplySystemFont(QWidget* aControl, int aPpi);
// The screen's logical pixels per inch (96 without a screen).
int ScreenPPI();
// aValue * aPpi / screen ppi, rounded to nearest (halves away from zero).
int ScaleFromScreenPPI(int aValue, int aPpi);
int ScaleFrom96(int aValue, int aPpi);
double ScaleFloatFrom96(double aValue, int aPpi);
// Places the control's left edge so that it is centred in aWidth.
void CenterHorizontally(QWidget* aControl, int aWidth);
// MulDiv of the system: aValue * aNumerator / aDenominator rounded halves away from zero; -1 for a
// zero denominator.
int MulDiv(int aValue, int aNumerator, int aDenominator);

}  // namespace vm::app
