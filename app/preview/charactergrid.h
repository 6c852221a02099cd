#pragma once
// The docked "Characters" panel: every character of the selected font by Unicode block (or every
// glyph by index) in a TCharacterListView, with a block toolbar (character/glyph mode, block
// chooser with "(n of m)" counts, previous/next block, search bar toggle, glyph size), a search bar
// (by code point, by character, by Unicode name), a notification bar for fonts that are not
// available or too complex, a floating zoom pop-up of the pressed cell, and actions that copy the
// selected character as text (with RTF) or as an image, add it to the sample text or hand it to the
// application behind the main window. Options live in the settings section "charactergrid".
// Everything runs on the GUI thread.
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <string>

#include "app/baseforms/vmbase.h"
#include "app/preview/characterlistview.h"

namespace vm {
class TFontSummary;
}

namespace vm::typara {
class TTyparaClientModules;
}

namespace vm::app {

class TSharedModule;
class TVmcPaintBox;
class TZoomFrame;

// Where "add to background application" types a character: the window next below the main
// window. The default is the X desktop's (platform/desktopinput.h): that window is activated, the
// character typed as a key of its own (aAsPlain) or pasted from the clipboard with Ctrl+V, and the
// main window comes back to the front; this goes on, on the GUI thread's timers, after Insert has
// answered. Where the desktop has no such input (Wayland alone, offscreen) Insert says so.
class TBackgroundApplication {
 public:
  enum class TResult : uint8_t { brStarted, brNoTarget, brUnavailable };
  virtual ~TBackgroundApplication() = default;
  // Starts handing aCodePoint to the application behind aOwner's window; aCopy puts the character
  // on the clipboard for the paste.
  virtual TResult Insert(QWidget* aOwner, char32_t aCodePoint, bool aAsPlain, const std::function<void()>& aCopy);
  // Why the desktop offers no typing (after brUnavailable).
  virtual std::string Unavailable() const { return fUnavailable; }
  // The title of the window the last Insert went to (empty: none).
  const std::string& TargetTitle() const { return fTargetTitle; }

 protected:
  std::string fUnavailable;
  std::string fTargetTitle;

 private:
  struct TDesktop;
  std::shared_ptr<TDesktop> fDesktop;
};

class TCharacterGridFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  // The largest image a copy makes, either way.
  static constexpr int kMaxImageDimension = 10000;

  TCharacterGridFrame(typara::TTyparaClientModules* aModules, TSharedModule* aShared, QWidget* aParent = nullptr);
  ~TCharacterGridFrame() override;

  TCharacterListView* CharacterListView() const { return fCharacterListView; }
  // The zoom panel that shows the selected character (null: none); its visibility also decides
  // the pop-up in mode 2.
  void SetZoomFrame(TZoomFrame* aZoom) { fZoomFrame = aZoom; }
  // Where Add to Sample sends the selected character.
  std::function<void(const std::string& aText)> OnAddToSample;
  // Where Add to Background Application sends it (null: the default that finds no window).
  void SetBackgroundApplication(std::unique_ptr<TBackgroundApplication> aTarget);

  // The selected-font handler's news.
  void SelectedFontReady(const TFontSummary* aSummary, int32_t aCollectionId, typara::TFontUsageStatus aStatus,
                         const std::string& aFullNameLoad);
  void ApplySettings();
  void StyleChanged();
  void ResetFontSize();
  // The dock's caption for the last font ("Characters" or "Characters (%d)").
  const std::string& Caption() const { return fCaption; }

  // Handlers, public for the toolbar and the tests.
  void acGlyphToggleExecute();
  void acPreviousBlockExecute();
  void acNextBlockExecute();
  void cmbPreviewSizeSelect();
  void acSearchFindExecute();
  void acSearchNextExecute();
  void acSearchPreviousExecute();
  // 0 code point, 1 character, 2 name.
  void SetSearchBy(int aMode);
  void CopySelectedCharacter();
  // The image a copy puts on the clipboard (null image: out of resources, after the message).
  QImage CharacterImage() const;
  void CopyCharacterAsImage();
  void acAddToSampleExecute();
  void acAddToBackgroundApplicationExecute();
  void acEditSettingsExecute();
  // Asks for a code point with the go-to dialog and selects it (or its nearest neighbour).
  void GoToCodepointDialog();
  void btnShowAnywayClick();
  void RebuildBlockList();
  void UpdateBlockActions();
  // The pop-up's image as last drawn.
  const QImage& ZoomPopupImage() const { return fPopupImage; }
  bool ZoomPopupShown() const;
  int ZoomPopupMode() const { return fZoomPopupMode; }
  // Copy-as-image dimensions as used (after the defaults and the cap).
  QSize CopyImageSize() const;

  QWidget* tbCharacterGridPanel;
  // The block chooser's own line below the bar, shown while the panel is too narrow for the
  // chooser's designed width beside the buttons.
  QWidget* pnlBlocksLine;
  QWidget* tbCharacterSearch;
  QComboBox* cmbUnicodeBlocks;
  QComboBox* cmbPreviewSize;
  QComboBox* edSearch;
  QToolButton* miSearchBy;
  QAction *miSearchCodepoint, *miSearchCharacter, *miSearchName;
  QFrame* pnlNotificationBar;
  QLabel* lblNotification;
  QPushButton* btnShowAnyway;
  QWidget* twCharacterPreview;
  TVmcPaintBox* imCharacterPreview;
  QAction *acGlyphToggle, *acPreviousBlock, *acNextBlock, *acGoToCodepoint, *acCopyToClipboard,
      *acCopyAsImageToClipboard, *acAddToSample, *acAddToBackgroundApplication, *acEditSettings, *acSearchFind,
      *acSearchPrevious, *acSearchNext, *acGoToCodepointDialog;
  QMenu* PopupMenu1;
  // Whether the block chooser has its own line (the panel is narrower than the bar needs).
  bool BlocksOnOwnLine() const;

  bool CopyCharIncludeRTF = true;
  int32_t CopyCharImageDimensionWidth = 400;
  int32_t CopyCharImageDimensionHeight = 300;
  bool InsertCharAsPlain = false;

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  void CreateActions();
  void ConnectListView();
  void ArrangeBlockChooser();
  void ViewModeChanged();
  void SwitchViewMode(bool aGlyphMode);
  bool InGlyphModeAskSwitch();
  void SelectionChanged();
  void ListMouseDown(QMouseEvent* aEvent);
  void HideZoomPopup();
  void ShowZoomPopup();
  void PaintZoomPopup(QPainter& aCanvas);
  void SearchByName(bool aBackward);
  void UpdateActionStates();
  void WriteSetting(const char* aName, int32_t aValue);
  bool AllowCopy(const std::string& aCaption) const;

  typara::TTyparaClientModules* fModules;
  TSharedModule* fShared;
  TCharacterListView* fCharacterListView;
  TZoomFrame* fZoomFrame = nullptr;
  std::unique_ptr<TBackgroundApplication> fBackground;
  int fSearchBy = 0;
  int32_t fZoomPopupMode = 0;
  bool fShowZoomPopup = false;
  bool fApplying = false;
  QImage fPopupImage;
  std::string fCaption = "Characters";
  std::string fFullNameLoad;
  std::string fCurrentFontFamily;
  std::string fCurrentFontFullFontName;
  bool fCurrentFontStatusLoaded = false;
  int32_t fCurrentFontWeight = 0;
  bool fCurrentFontItalic = false;
  bool fZoomShowCodePoint = true, fZoomShowLatin1 = true, fZoomShowName = true, fHex = true;
};

}  // namespace vm::app
