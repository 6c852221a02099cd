/*
 * Ties forms to the language manager and converts fonts and sizes between pixel densities.
 * AfterConstruction localizes a form and subscribes it, and sets the flag that tells the
 * destructor to undo both. The frameless main form repeats this pattern because it has a different
 * Qt base class. The scaling helpers round through MulDiv, except for the floating-point ones.
 */
#include "app/baseforms/vmbase.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <functional>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"

namespace vm::app {

void RegisterDataModuleObject(QObject* aModule);
void UnregisterDataModuleObject(QObject* aModule);

namespace {

// A form's translation, now and after every language switch (then aChanged is called).
void LocalizeForm(QWidget* aForm, std::function<void(const std::string&)> aChanged) {
  // Set before localization runs, so that the class name cannot overwrite a title assigned there.
  if (aForm->windowTitle().isEmpty()) aForm->setWindowTitle(ToQ(ClassNameWithoutT(aForm)));
  TLanguageManager& manager = TLanguageManager::Instance();
  manager.PerformLocalization(static_cast<QObject*>(aForm));
  manager.Subscribe({aForm, std::move(aChanged)});
}

void EndLocalization(QWidget* aForm) {
  TLanguageManager::Instance().Unsubscribe(aForm);
  TLanguageManager::Instance().CancelLocalization(aForm);
}

}  // namespace

TVMBaseForm::TVMBaseForm(QWidget* aParent) : QWidget(aParent, Qt::Window) {
  resize(630, 448);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

// The subscribed callback captures this, so it has to be withdrawn before the form is gone.
TVMBaseForm::~TVMBaseForm() {
  if (fConstructed) EndLocalization(this);
}

void TVMBaseForm::AfterConstruction() {
  // A second call would subscribe the form twice.
  if (fConstructed) return;
  fConstructed = true;
  // The virtual call is resolved when the language switches, so a derived form's override runs.
  LocalizeForm(this, [this](const std::string& aLang) { LanguageChanged(aLang); });
}

void TVMBaseForm::LanguageChanged(const std::string&) {}

TVMBaseMainForm::TVMBaseMainForm(QWidget* aParent) : QMainWindow(aParent) {}

TVMBaseMainForm::~TVMBaseMainForm() {
  if (fConstructed) EndLocalization(this);
}

void TVMBaseMainForm::AfterConstruction() {
  if (fConstructed) return;
  fConstructed = true;
  LocalizeForm(this, [this](const std::string& aLang) { LanguageChanged(aLang); });
}

void TVMBaseMainForm::LanguageChanged(const std::string&) {}

// Registration runs before the derived constructor's body, so the objects a derived module creates
// there do not exist yet.
TVMDataModule::TVMDataModule(QObject* aParent) : QObject(aParent) { RegisterDataModuleObject(this); }
TVMDataModule::~TVMDataModule() { UnregisterDataModuleObject(this); }

// Adds half the divisor to the magnitude and restores the sign last: 2 * 120 / 96 is 2.5, computed
// as (240 + 48) / 96 = 3, and -2 gives -3. The 64-bit product keeps large factors from overflowing
// before the division.
int MulDiv(int aValue, int aNumerator, int aDenominator) {
  if (aDenominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(aValue) * aNumerator;
  const int64_t half = (aDenominator > 0 ? aDenominator : -aDenominator) / 2;
  const bool negative = (product < 0) != (aDenominator < 0);
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (aDenominator > 0 ? aDenominator : -aDenominator);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int ScreenPPI() {
  const QScreen* screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
  return screen ? static_cast<int>(screen->logicalDotsPerInch() + 0.5) : 96;
}

int ScaleFromScreenPPI(int aValue, int aPpi) { return MulDiv(aValue, aPpi, ScreenPPI()); }
int ScaleFrom96(int aValue, int aPpi) { return MulDiv(aValue, aPpi, 96); }
double ScaleFloatFrom96(double aValue, int aPpi) { return aValue * aPpi / 96.0; }

void AssignSystemFont(QFont& aFont, int aPpi) {
  QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // A font sized in points reports a pixel size of -1 and is scaled in points, keeping fractions:
  // 9 points become 13.5 for 144 on a 96 ppi screen.
  if (system.pixelSize() > 0) {
    system.setPixelSize(ScaleFromScreenPPI(system.pixelSize(), aPpi));
  } else {
    system.setPointSizeF(system.pointSizeF() * aPpi / ScreenPPI());
  }
  aFont = system;
}

void ApplySystemFont(QWidget* aControl, int aPpi) {
  QFont font = aControl->font();
  AssignSystemFont(font, aPpi == 0 ? aControl->logicalDpiY() : aPpi);
  aControl->setFont(font);
  aControl->setBackgroundRole(QPalette::Button);
}

// A control wider than aWidth gets a negative left edge: 140 in 100 gives 50 - 70 = -20.
void CenterHorizontally(QWidget* aControl, int aWidth) { aControl->move(aWidth / 2 - aControl->width() / 2, aControl->y()); }

}  // namespace vm::app
