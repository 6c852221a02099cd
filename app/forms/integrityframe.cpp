/*
 * Turns an integrity text into a flat list of issues with severity icons. SetSummary takes the
 * text from a font summary and SetIntegrity takes it directly; both end in fItems, which Items()
 * returns, and in the tree rows built from it.
 */
#include "app/forms/integrityframe.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>
#include <sstream>

#include "app/Ncl/languagehandlers.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {

namespace {
// The severity icons of the icon numbers 105 (unknown) to 109 (error), from the style.
QIcon SeverityIcon(int aIconIndex) {
  QStyle* style = QApplication::style();
  switch (aIconIndex) {
    case 106: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case 107: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case 108: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 109: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 105: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    // Not reached from SetIntegrity, whose levels -1 to 3 give 105 to 109.
    default: return {};
  }
}
}  // namespace

TFontIntegrityFrame::TFontIntegrityFrame(QWidget* aParent) : TVMBaseFrame(aParent) {
  setObjectName("FontIntegrityFrame");
  vstIntegrity = new QTreeWidget(this);
  vstIntegrity->setObjectName("vstIntegrity");
  vstIntegrity->setHeaderHidden(true);
  vstIntegrity->setColumnCount(1);
  vstIntegrity->setRootIsDecorated(false);
  vstIntegrity->setIconSize(QSize(16, 16));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vstIntegrity);
}

int TFontIntegrityFrame::IntegrityLevel(char aLetter) {
  switch (aLetter) {
    case 'O': return 0;
    case 'H':
    case 'I': return 1;
    case 'W': return 2;
    case 'E': return 3;
    default: return -1;
  }
}

void TFontIntegrityFrame::SetIntegrity(const std::string& aItemData) {
  fItems.clear();
  std::istringstream in(aItemData.empty() ? fEmptyIntegrityText : aItemData);
  for (std::string line; std::getline(in, line);) {
    // getline cuts at the line feed and leaves the carriage return of a CR LF text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Also guards line[1] and substr(4) below. "[E] Bad table" has its letter at index 1 and its
    // text from index 4, giving "Bad table" with level 3.
    if (line.size() <= 4) continue;
    fItems.emplace_back(line.substr(4), IntegrityLevel(line[1]));
  }
  vstIntegrity->setUpdatesEnabled(false);
  vstIntegrity->clear();
  for (const auto& [text, level] : fItems) {
    auto* item = new QTreeWidgetItem(vstIntegrity, {ToQ(text)});
    // The unknown level -1 becomes 105, and an error, 3, becomes 109.
    const int icon = level + 106;
    item->setData(0, kIconIndexRole, icon);
    item->setIcon(0, SeverityIcon(icon));
  }
  vstIntegrity->setUpdatesEnabled(true);
}

void TFontIntegrityFrame::SetSummary(const TFontSummary* aSummary) {
  // The pointer is kept, not owned, so the summary must live as long as Summary() may be used. The
  // rows are a copy of its text and do not follow later changes.
  fSummary = aSummary;
  if (aSummary != nullptr) {
    SetIntegrity(aSummary->Integrity());
  } else {
    // Null leaves the list blank, unlike an empty integrity text, which shows the fallback line.
    fItems.clear();
    vstIntegrity->clear();
  }
}

}  // namespace vm::app
