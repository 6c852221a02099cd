/*
 * Measures whether the visible texts and child widgets of a Qt window fit their boxes, and saves
 * the window as PNG files in its own palette and a dark one. TakeScreenshots drives it: it shows
 * the window, lets Qt settle the layout, then checks and grabs once per palette. TextFitProblems
 * walks the widget tree and hands each visible widget to the check for its kind, which appends one
 * line per misfit to a shared list. ExpectScreenshots turns that list into gtest expectations.
 * Widgets and pixmaps need a live QApplication on the calling thread.
 */
#include "app/tests/screenshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QToolButton>
#include <cstdlib>

#ifndef VELMORA_SCREENSHOT_DIR
#define VELMORA_SCREENSHOT_DIR "screenshots"
#endif

namespace vm::testing {

namespace {

std::string Describe(const QWidget* aWidget, const QString& aText) {
  return (aWidget->metaObject()->className() + std::string(" ") + aWidget->objectName().toStdString() + " \"" +
          aText.toStdString() + "\"");
}

// The text as drawn: a mnemonic '&' takes no room ("&&" is one '&').
QString Shown(QString aText) {
  // The private-use character holds the place of each "&&" while single '&' are removed. "Save &&
  // &Close" thus ends as "Save & Close"; removing '&' first would lose the literal one.
  aText.replace("&&", QChar(0xE000));
  aText.remove('&');
  aText.replace(QChar(0xE000), '&');
  return aText;
}

int TextWidth(const QWidget* aWidget, const QString& aText) {
  int width = 0;
  // The widest line decides, so a two-line text is not measured as one long line.
  for (const QString& line : Shown(aText).split('\n')) width = std::max(width, aWidget->fontMetrics().horizontalAdvance(line));
  return width;
}

void CheckLabel(const QLabel* aLabel, std::vector<std::string>& aOut) {
  if (aLabel->text().isEmpty() || aLabel->textFormat() == Qt::RichText) return;
  const QRect box = aLabel->contentsRect().adjusted(aLabel->margin(), aLabel->margin(), -aLabel->margin(), -aLabel->margin());
  if (aLabel->wordWrap()) {
    // The height of 100000 leaves wrapping limited by width alone, so the result is the height the
    // text really needs. Its width can still exceed the box when a single word is too long to
    // break.
    const QRect needed = aLabel->fontMetrics().boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, Shown(aLabel->text()));
    if (needed.height() > box.height() || needed.width() > box.width()) aOut.push_back(Describe(aLabel, aLabel->text()) + " needs more height than its box");
  } else if (TextWidth(aLabel, aLabel->text()) > box.width()) {
    aOut.push_back(Describe(aLabel, aLabel->text()) + " is wider than its box");
  }
}

// A tool button that shows its icon only draws no text (its text is the tool tip); without an icon
// it draws the text after all.
bool DrawsText(const QAbstractButton* aButton) {
  const auto* tool = qobject_cast<const QToolButton*>(aButton);
  return !tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull();
}

void CheckButton(QAbstractButton* aButton, std::vector<std::string>& aOut) {
  if (aButton->text().isEmpty() || !DrawsText(aButton)) return;
  QRect contents;
  if (auto* push = qobject_cast<QPushButton*>(aButton)) {
    QStyleOptionButton option;
    // initFrom copies the widget's rectangle, state and font metrics, from which the style
    // computes the contents rectangle.
    option.initFrom(push);
    option.text = push->text();
    option.icon = push->icon();
    option.iconSize = push->iconSize();
    contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
  } else if (qobject_cast<QCheckBox*>(aButton) || qobject_cast<QRadioButton*>(aButton)) {
    QStyleOptionButton option;
    option.initFrom(aButton);
    option.text = aButton->text();
    const bool check = qobject_cast<QCheckBox*>(aButton) != nullptr;
    contents = aButton->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                &option, aButton);
  } else {
    contents = aButton->contentsRect();
  }
  // An icon takes its width plus 4 pixels from the text: with a 16 pixel icon, a 70 pixel text
  // needs contents 90 wide.
  const int iconWidth = aButton->icon().isNull() ? 0 : aButton->iconSize().width() + 4;
  if (TextWidth(aButton, aButton->text()) + iconWidth > contents.width()) {
    aOut.push_back(Describe(aButton, aButton->text()) + " is wider than its box");
  }
}

void CheckGroupBox(QGroupBox* aBox, std::vector<std::string>& aOut) {
  if (aBox->title().isEmpty()) return;
  QStyleOptionGroupBox option;
  option.initFrom(aBox);
  option.text = aBox->title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  const QRect label = aBox->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, aBox);
  // The style may report a label wide enough for the title yet reaching past the box, so the right
  // edge is compared too.
  if (TextWidth(aBox, aBox->title()) > label.width() || label.right() > aBox->rect().right()) {
    aOut.push_back(Describe(aBox, aBox->title()) + " title is wider than its box");
  }
}

void CheckHeader(QHeaderView* aHeader, std::vector<std::string>& aOut) {
  if (!aHeader->model()) return;
  const int margin = aHeader->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, aHeader);
  for (int i = 0; i < aHeader->count(); ++i) {
    // A hidden section has size 0 and would be reported for its text.
    if (aHeader->isSectionHidden(i)) continue;
    const QString text = aHeader->model()->headerData(i, aHeader->orientation()).toString();
    // The margin counts on both sides: a 50 pixel text with margin 4 needs a section of 58.
    if (TextWidth(aHeader, text) + 2 * margin > aHeader->sectionSize(i)) {
      aOut.push_back(Describe(aHeader, text) + " header section is narrower than its text");
    }
  }
}

// Children of a scroll area's viewport may lie outside it: they scroll.
bool ScrollsInParent(const QWidget* aChild) {
  const QWidget* parent = aChild->parentWidget();
  // Scrolled widgets are children of the viewport, which is itself a child of the area, hence the
  // grandparent. Comparing with viewport() keeps widgets in the area's other containers under the
  // check.
  const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
  return area && area->viewport() == parent;
}

}  // namespace

std::filesystem::path ScreenshotDir() {
  const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR");
  // An empty variable counts as unset.
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(VELMORA_SCREENSHOT_DIR);
}

QPalette DarkPalette() {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 232), disabled(128, 128, 128);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(60, 60, 64));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(110, 170, 255));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabled);
  // The setColor calls above set a role for all colour groups at once, so the disabled colours
  // must come after them or be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabled);
  }
  return p;
}

// A main window keeps the tab bars of dock areas whose panels are no longer tabbed together; with
// fewer than two tabs Qt never shows them, wherever they were left.
static bool IsIdleDockTabBar(const QWidget* aWidget) {
  const auto* tabs = qobject_cast<const QTabBar*>(aWidget);
  // The tab bar of a QTabWidget has that widget as its parent, not the main window, and so stays
  // checked.
  return tabs && tabs->count() < 2 && qobject_cast<const QMainWindow*>(aWidget->parentWidget());
}

std::vector<std::string> TextFitProblems(QWidget* aWindow) {
  std::vector<std::string> problems;
  QList<QWidget*> widgets = aWindow->findChildren<QWidget*>();
  // findChildren returns descendants only; the window itself may be a label or button too.
  widgets.prepend(aWindow);
  for (QWidget* w : widgets) {
    // isVisibleTo asks whether the widget would show if aWindow did, so the check also works
    // before the window is shown. aWindow is exempt because it may itself be hidden.
    if (!w->isVisibleTo(aWindow) && w != aWindow) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) CheckLabel(label, problems);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) CheckButton(button, problems);
    else if (auto* box = qobject_cast<QGroupBox*>(w)) CheckGroupBox(box, problems);
    else if (auto* header = qobject_cast<QHeaderView*>(w)) CheckHeader(header, problems);
    // The first test guards parentWidget(), which may be null for aWindow. Child windows are left
    // out because their geometry is in screen coordinates, not the parent's.
    if (w != aWindow && !w->isWindow() && !ScrollsInParent(w) && !IsIdleDockTabBar(w) &&
        !w->parentWidget()->rect().contains(w->geometry())) {
      problems.push_back(Describe(w, QString()) + " lies outside its parent");
    }
  }
  return problems;
}

std::vector<std::string> TakeScreenshots(QWidget* aWindow, const std::string& aName) {
  // QPixmap::save does not create missing folders.
  std::filesystem::create_directories(ScreenshotDir());
  if (!aWindow->isVisible()) aWindow->show();
  QApplication::processEvents();
  const QPalette light = aWindow->palette();
  std::vector<std::string> problems;
  for (const bool dark : {false, true}) {
    if (dark) aWindow->setPalette(DarkPalette());
    // Lets pending layout, polish and palette events run before anything is measured or grabbed.
    QApplication::processEvents();
    for (const std::string& p : TextFitProblems(aWindow)) problems.push_back((dark ? "dark: " : "") + p);
    const QPixmap shot = aWindow->grab();
    const std::string file = aName + (dark ? "-dark" : "") + "@" + std::to_string(qRound(shot.devicePixelRatio())) + "x.png";
    // A failed write joins the list instead of ending the loop, so the other palette is still
    // tried.
    if (!shot.save(QString::fromStdString((ScreenshotDir() / file).string()))) problems.push_back("cannot write " + file);
  }
  // Puts the caller's palette back; the window stays shown.
  aWindow->setPalette(light);
  return problems;
}

void ExpectScreenshots(QWidget* aWindow, const std::string& aName) {
  const std::vector<std::string> problems = TakeScreenshots(aWindow, aName);
  EXPECT_TRUE(problems.empty()) << aName << ": " << ::testing::PrintToString(problems);
  // Must round as TakeScreenshots does, or the names looked for differ from those written.
  const std::string scale = std::to_string(qRound(aWindow->devicePixelRatioF()));
  EXPECT_TRUE(std::filesystem::exists(ScreenshotDir() / (aName + "@" + scale + "x.png"))) << aName;
  EXPECT_TRUE(std::filesystem::exists(ScreenshotDir() / (aName + "-dark@" + scale + "x.png"))) << aName;
}

}  // namespace vm::testing
