#pragma once
// The integrity issues of one font, one row each with the icon of its severity. An integrity text
// has one issue per line, each starting with "[" letter "]" and a blank; the letter gives the
// level: O 0 (no problem), H or I 1 (hint), W 2 (warning), E 3 (error), anything else -1. Lines of
// four characters or fewer are left out.
#include <QTreeWidget>
#include <string>
#include <utility>
#include <vector>

#include "app/baseforms/vmbase.h"

namespace vm {
class TFontSummary;
}

namespace vm::app {

class TFontIntegrityFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  // The data role of a row's icon number: 105 unknown, 106 no problem ... 109 error.
  static constexpr int kIconIndexRole = Qt::UserRole + 1;

  explicit TFontIntegrityFrame(QWidget* aParent = nullptr);

  // The level of a line's letter.
  static int IntegrityLevel(char aLetter);

  // Shows aItemData, or the empty text when it is empty.
  void SetIntegrity(const std::string& aItemData);
  // Shows the summary's integrity text; null clears the list.
  void SetSummary(const TFontSummary* aSummary);
  const TFontSummary* Summary() const { return fSummary; }
  const std::string& EmptyIntegrityText() const { return fEmptyIntegrityText; }
  void SetEmptyIntegrityText(std::string aText) { fEmptyIntegrityText = std::move(aText); }

  // The issues shown: text without its prefix, and level.
  const std::vector<std::pair<std::string, int>>& Items() const { return fItems; }

  QTreeWidget* vstIntegrity;

 private:
  std::vector<std::pair<std::string, int>> fItems;
  const TFontSummary* fSummary = nullptr;
  std::string fEmptyIntegrityText = "[O] No integrity issues found";
};

}  // namespace vm::app
