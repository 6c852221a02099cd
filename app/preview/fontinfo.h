#pragma once
// The docked "Information" panel: the selected font's summary as a two-level table of sections and
// property rows, with up to five fonts side by side in comparison columns whose rows are coloured
// green where every shown font agrees and red where they differ. The selection goes to the first
// comparison column that is not pinned (the fifth when the first four are); a column's header
// glyph pins it, and unpinning one of several columns closes it. Summaries of pinned fonts are
// asked of the summary generator on their own; everything runs on the GUI thread.
#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/preview/fontinfotexts.h"
#include "common/lists/cardinallist.h"

class QMimeData;

namespace vm {
class TFontSummary;
class TChangeNotificationList;
}  // namespace vm

namespace vm::typara {
class TTyparaClientModules;
class TTyparaSummaryGenerator;
class TSummaryGeneratorReadyParams;
class TTyparaSettings;
class TTyparaTagManager;
}  // namespace vm::typara

namespace vm::app {

class TImageList;

// One comparison column: its font, its summary and the one request it may have outstanding (a
// further font id waits, the last one wins).
class TComparisonItem {
 public:
  explicit TComparisonItem(typara::TTyparaSummaryGenerator* aGenerator);
  ~TComparisonItem();
  TComparisonItem(const TComparisonItem&) = delete;
  TComparisonItem& operator=(const TComparisonItem&) = delete;

  const TFontSummary* Summary() const { return fSummary.get(); }
  TFontSummary* Summary() { return fSummary.get(); }
  // Takes aSummary (null: none) and its font id; no request, no change event.
  void SetSummary(std::unique_ptr<TFontSummary> aSummary);
  int32_t FontId() const { return fFontId; }
  // -1 drops the summary; another font asks for its whole summary, the same font for its groups
  // and tags only; while an answer is outstanding the id waits.
  void SetFontId(int32_t aId);
  bool Visible() const { return fFontId >= 0 || fPending; }
  bool Locked = false;
  std::function<void(TComparisonItem& aSender)> OnChange;

  // The generator's answers (public for the callbacks).
  void SummaryReady(typara::TSummaryGeneratorReadyParams* aParams, bool& aAccepted);
  void SummaryUpdateReady(typara::TSummaryGeneratorReadyParams* aParams, bool& aAccepted);

 private:
  void DoChange();
  void Request(int32_t aId);
  void TakeDeferred();

  typara::TTyparaSummaryGenerator* fGenerator;
  std::unique_ptr<TFontSummary> fSummary;
  int32_t fFontId = -1;
  int32_t fRequestId = 0;      // of the last request sent
  int32_t fCurrRequestId = 0;  // of the last answer taken
  bool fPending = false;       // the last request's answer has not been taken
  int32_t fLastId = -1;
  bool fDoRequest = false;
};

class TFontInfoFrame;

// The table as Qt's tree sees it: sections at the top level, property rows below them; column 0
// the captions, columns 1 to 5 the comparison columns.
class TFontInfoModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TFontInfoModel(TFontInfoFrame& aFrame);

  QModelIndex index(int aRow, int aColumn, const QModelIndex& aParent = {}) const override;
  QModelIndex parent(const QModelIndex& aChild) const override;
  int rowCount(const QModelIndex& aParent = {}) const override;
  int columnCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override;
  Qt::ItemFlags flags(const QModelIndex& aIndex) const override;

  // The row of a property index (null for sections).
  const TInformationRow* RowOf(const QModelIndex& aIndex) const;
  void Changed();

 private:
  TFontInfoFrame& fFrame;
};

class TFontInfoFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  static constexpr int kColumns = 6;  // "Property" and five comparison columns

  explicit TFontInfoFrame(typara::TTyparaClientModules* aModules, QWidget* aParent = nullptr);
  ~TFontInfoFrame() override;

  // The selected font's summary (null: none); the panel keeps a copy.
  void SetSelectedSummary(const TFontSummary* aSummary);
  // Asks again for the summary of every visible comparison column.
  void Refresh();
  // Pins or unpins comparison column aColumn (1 to 4) as its header glyph does.
  void ToggleLock(int aColumn);
  // Shows aIds in the comparison columns from aColumn on (at most five, pinning those below 5).
  void DropFontIds(const TCardinalList& aIds, int aColumn);
  // The font list's selected fonts. Dropped ids are taken only when they are among them; without
  // it every drop is refused.
  std::function<TCardinalList()> FontListSelection;
  // The ids of the font list's drag data in aData that the font list has selected (at most five).
  TCardinalList CheckedDropIds(const QMimeData* aData) const;
  // A drop at aPos of the tree's viewport: the checked ids from the column under it on; false
  // when nothing was taken.
  bool DropMimeData(const QMimeData* aData, const QPoint& aPos);
  // The value texts of the visible comparison columns of the current row, joined by " | ", to the
  // clipboard (an empty text clears it).
  void acCopyToClipboardExecute();
  void OnUserDataChange(const TChangeNotificationList& aList);
  // The program's language is now aLang: the row captions (the PANOSE ones included) and the
  // header in it.
  void LanguageChange(const std::string& aLang);

  TComparisonItem& Item(int aColumn) { return *fItems[static_cast<size_t>(aColumn - 1)]; }
  const TComparisonItem& Item(int aColumn) const { return *fItems[static_cast<size_t>(aColumn - 1)]; }
  // The state of a property row as last compared.
  TCompareState CompareState(const TInformationRow* aRow) const;
  // The caption of column 0 for a row (translated; PANOSE digits by the family kind).
  std::string RowCaption(const TInformationRow& aRow) const;
  // The last visible column (0 when only the captions show).
  int LastVisibleColumn() const;
  void ReCompare();
  // The stars of the rating row (and the header's image list): the shared menu-sized icons of the
  // panel's display scale, taken again after a change of scale.
  void ReinitDPIAwareness();
  const TImageList* RatingImages() const { return fRatingImages; }

  QTreeView* vdtInformation;
  QAction* acCopyToClipboard;
  QMenu* PopupMenu1;

 protected:
  void changeEvent(QEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void ComparisonChanged(TComparisonItem& aSender);
  void LoadCollapse();
  void SaveCollapse() const;
  void SettingsChanged();
  void GroupsChanged(uint32_t aSourceGroup, uint32_t aDestGroup);
  void TagsChanged(typara::TTyparaTagManager* aSender);
  void ResolveTags(TFontSummary& aSummary);

  typara::TTyparaClientModules* fModules;
  std::array<std::unique_ptr<TComparisonItem>, 5> fItems;
  std::array<std::string, 9> fPanoseNames;
  bool fHasPanoseNames = false;
  uint8_t fPanoseFamily = 0;  // the family kind fPanoseNames were taken for
  std::vector<TCompareState> fCompare;  // per row of InformationRows()
  TFontInfoModel* fModel;
  const TImageList* fRatingImages = nullptr;
  bool fLoadingCollapse = false;
};

}  // namespace vm::app
