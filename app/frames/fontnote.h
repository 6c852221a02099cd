#pragma once
// The note panel ("Note"): one free text that is stored as the note of every font selected in the
// font list. The memo shows the selection's note; what the user types is saved once typing pauses
// (kSaveDelay ms), and at once when the memo loses the focus or the selection changes, to the
// fonts that were selected when the edit began. An edit that affects 100 fonts or more asks once,
// at its first keystroke; refused, the memo shows the stored note again. Notes are cut to 4096
// characters.
//
// Main thread only: the selection handler and the tag module call their listeners on it.
#include <QPlainTextEdit>
#include <QTimer>
#include <string>

#include "app/baseforms/vmbase.h"
#include "common/lists/cardinallist.h"

namespace vm {
class TFontSummary;
class TObjectEx;
}  // namespace vm

namespace vm::typara {
class TTyparaClientModules;
class TTyparaTagManager;
}  // namespace vm::typara

namespace vm::app {

class TFontViewFrame;
class TSharedModule;

class TNoteFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  static constexpr int32_t kConfirmCount = 100;
  static constexpr size_t kMaxNoteLength = 4096;
  static constexpr int kSaveDelay = 800;

  // aModules, aFontViews and aShared may be null (a panel without the service).
  TNoteFrame(typara::TTyparaClientModules* aModules, TFontViewFrame* aFontViews, TSharedModule* aShared,
             QWidget* aParent = nullptr);
  ~TNoteFrame() override;

  // The selected-font handler's reports: a new focused font's summary, and every change of the
  // selection (which may keep the focused font).
  void SelectionReady(const TFontSummary* aSummary);
  void SelectionCountChanged(int32_t aTotalSelected, int32_t aValidSelected);
  // Fills the memo with the selection's note (no note is sent back).
  void ShowNote();
  // Sends a pending edit now.
  void SaveNote();
  bool EditPending() const { return fEditing; }

  QPlainTextEdit* mmoUserNote;
  QTimer* tmrSave;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void NoteChanged();
  void TagsChanged(typara::TTyparaTagManager* aSender);
  void ReleaseListeners(TObjectEx* aSender = nullptr);
  TCardinalList SelectedFonts() const;

  typara::TTyparaClientModules* fModules;
  TFontViewFrame* fFontViews;
  TSharedModule* fShared;
  bool fUpdating = false;
  bool fListening = false;
  bool fAsking = false;       // the question of an edit is open
  bool fEditing = false;      // typed text not saved yet
  TCardinalList fEditFonts;   // the fonts of the edit under way
};

}  // namespace vm::app
