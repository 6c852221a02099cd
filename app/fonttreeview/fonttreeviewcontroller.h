#pragma once
// The font list's side of the selection interface that the font views panel asks through: the
// tree's selection commands and queries, and three summaries of the selection (the note, the tags
// and the rating that the selected fonts share).
#include <cstdint>
#include <string>
#include <vector>

#include "app/fonttreeview/fonttreeview.h"

namespace vm::typara {
class TTagList;
}

namespace vm::app {

// The tag ids of a font's tag text before its names are resolved (comma-separated decimal ids).
std::vector<uint32_t> TagIdsOfText(const std::string& aTagString);
// Each tag of aTagList: included when every font of aRows has it, excluded when some do, else
// normal.
void SetTagStatus(typara::TTagList& aTagList, const std::vector<const TFontInfoRow*>& aRows);

class IFontStatusController {
 public:
  virtual ~IFontStatusController() = default;
  virtual void SelectAll() = 0;
  virtual void InvertSelection() = 0;
  virtual void SelectDuplicates() = 0;
  virtual std::string GetNoteStatus() = 0;
  virtual void GetTagStatus(typara::TTagList& aTagList) = 0;
  virtual bool SelectedRating(int32_t& aRating) = 0;
  virtual int32_t SelectedCount() = 0;
  virtual void GetSelectedFontCount(int32_t& aSelected, int32_t& aSelectedValid) = 0;
  virtual void GetSelectedFontIds(TCardinalList* aList, int32_t aLimit, bool aIncludeAllFontsInFamily) = 0;
  virtual void GetSelectedFontList(TBasicFontList* aList) = 0;
  virtual void GetSortedFontList(TBasicFontList* aList, bool aAll, bool aIncludeUnknown, bool aSort,
                                 int32_t aSortColumn) = 0;
  virtual int32_t GetFocusedFont() = 0;
  virtual void ImportSelection(IFontStatusController& aSource) = 0;
};

class TFontTreeViewController : public IFontStatusController {
 public:
  void SetView(TVirtualFontTreeView* aView) { fTreeView = aView; }
  // A new view selects its first font; the same view refreshed keeps selection and position.
  void SetViewData(std::unique_ptr<TDBResultSet> aFontData, std::unique_ptr<TFontInfoSet> aFontInfo, bool aNew);

  void SelectAll() override { fTreeView->selectAll(); }
  void InvertSelection() override;
  void SelectDuplicates() override { fTreeView->SelectDuplicates(); }
  // The first note among the selected fonts.
  std::string GetNoteStatus() override;
  // Included: a tag every selected font or family has; excluded: some but not all; else normal.
  void GetTagStatus(typara::TTagList& aTagList) override;
  // False with -1 without a selected font or family; else the shared rating, -1 when they differ.
  bool SelectedRating(int32_t& aRating) override;
  int32_t SelectedCount() override { return static_cast<int32_t>(fTreeView->SelectedNodes().size()); }
  void GetSelectedFontCount(int32_t& aSelected, int32_t& aSelectedValid) override {
    fTreeView->GetSelectedFontCount(aSelected, aSelectedValid);
  }
  void GetSelectedFontIds(TCardinalList* aList, int32_t aLimit, bool aIncludeAllFontsInFamily) override {
    fTreeView->GetSelectedFontIds(aList, aLimit, aIncludeAllFontsInFamily);
  }
  void GetSelectedFontList(TBasicFontList* aList) override { fTreeView->GetSelectedFontList(aList); }
  void GetSortedFontList(TBasicFontList* aList, bool aAll, bool aIncludeUnknown, bool aSort,
                         int32_t aSortColumn) override {
    fTreeView->GetSortedFontList(aList, aAll, aIncludeUnknown, aSort, aSortColumn);
  }
  int32_t GetFocusedFont() override;
  void ImportSelection(IFontStatusController& aSource) override;

 private:
  TVirtualFontTreeView* fTreeView = nullptr;
};

}  // namespace vm::app
