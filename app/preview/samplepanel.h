#pragma once
// The docked "Sample" panel: sample text in the font selected in the main window, in one of two
// modes. Memo mode is an editable text box in the font as the font cache loaded it, drawn by the
// system's text renderer, with the text samples to choose from. OpenType mode parses the font file
// on a loader thread and shapes the preview text with our own engine, with a chosen script,
// language, features, alternate and (for a variable font) location, drawn from the font's outlines.
//
// Everything here runs on the GUI thread; the loader posts its result back and a replaced loader
// is released to the garbage collector, never waited for.
#include <QColor>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/baseforms/vmbase.h"
#include "app/preview/opentypepreview.h"
#include "app/typara/actioncontrols.h"
#include "app/typara/selectedfont.h"
#include "common/otspec/features.h"
#include "fontengine/variations/variationbase.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPainter;
class QPrinter;
class QScrollBar;
class QSpinBox;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class QAction;

namespace vm {
class TFontSummary;
}
namespace vm::fe {
class TFontContainer;
class TOpenTypeFeatureSet;
class TVarCoordinates;
class TVarInstance;
}  // namespace vm::fe
namespace vm::typara {
class TTyparaClientModules;
class TSampleList;
}  // namespace vm::typara

namespace vm::app {

class TColorButton;
class TFontLoader;
class TSharedModule;
class TVariationBox;
class TVmcPaintBox;

enum class TLoadedFontStatus : uint8_t { lfsNoFont, lfsSafeMode, lfsFontNotSupported, lfsFontLoading, lfsFontLoaded, lfsFontInvalid };
enum class TSettingsState : uint8_t { ssIdle, ssLoad, ssSave };

// The OpenType mode's text for a state ("" for a loaded font).
std::string LoadedFontStatusText(TLoadedFontStatus aStatus);

class TSampleFrame : public TVMBaseFrame {
  Q_OBJECT

 public:
  // With aShared, the memo takes the shared edit commands (its Copy asks first for a font that is
  // neither installed nor loaded, and puts RTF beside the text) and its menu lists them.
  explicit TSampleFrame(typara::TTyparaClientModules* aModules, TSharedModule* aShared = nullptr,
                        QWidget* aParent = nullptr);
  ~TSampleFrame() override;

  // The selected-font handler's news.
  void SelectedFontReady(const TFontSummary* aSummary, int32_t aCollectionId, typara::TFontUsageStatus aStatus,
                         const std::string& aFullNameLoad);
  void LoadSettings();
  void SaveSettings();
  // Drops the listeners (also when the main window drops every pending request).
  void UnRegisterEvents(TObjectEx* aSender = nullptr);
  // The samples go to the settings once typing has paused (SaveSamplesNow writes at once).
  void SaveSamples();
  void SaveSamplesNow();
  bool SamplesSavePending() const { return fSamplesTimer.isActive(); }
  bool SettingsSavePending() const { return fSettingsTimer.isActive(); }

  int32_t SampleTextSize() const { return fSampleTextSize; }
  void SetSampleTextSize(int32_t aValue);
  void ResetFontSize() { SetSampleTextSize(14); }
  int32_t SampleAlignment() const { return fSampleAlignment; }
  void SetSampleAlignment(int32_t aValue);
  QColor SampleFGColor() const;
  QColor SampleBGColor() const;
  void StyleChanged();
  void FixScrollbarIssue() {}
  // From the character grid: appended to the preview text (OpenType mode) or the memo.
  void AddToSample(const std::u16string& aText);
  void AddToSampleUtf8(const std::string& aText);
  // The OpenType card is shown.
  bool OpenTypeMode() const;
  void SetOpenTypeMode(bool aOn);

  TLoadedFontStatus LoadedFontStatus() const { return fLoadedFontStatus; }
  fe::TFontContainer* FontContainer() const { return fFontContainer.get(); }
  TFontLoader* FontLoader() const { return fFontLoader.get(); }
  fe::TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }
  const TOpenTypeFeatureTagRecList& FeatureTags() const { return fFeatureTags; }
  bool LayoutMode() const { return fOpenTypeDesignerLayoutMode; }
  const fe::TBaseLayer* CurrentLayer() const { return fBaseLayerInstance.Layer(); }
  const std::string& FullNameLoad() const { return fFullNameLoad; }
  // The memo's font as set for the selected font.
  QFont MemoFont() const;
  // The options the next repaint shapes with (text, size, script, features, layer).
  TPreviewOptions PreviewOptions() const;
  // How often the preview was shaped (scrolling reuses the last one).
  int64_t PreviewShapeCount() const { return fPreview.ShapeCount(); }
  // The OpenType-mode image as the paint box shows it.
  QImage PreviewImage() const;
  // Prints the memo's text in the memo's font, size, style and alignment.
  void PrintMemo(QPrinter& aPrinter);
  // The preview as an image on the clipboard, at most 4096 by 4096 pixels.
  void CopyPreviewImage();
  void CopyMemoSelection();
  // The shared Copy on the memo: the question for an inactive font, then CopyMemoSelection.
  void MemoCopy();
  // The edit commands the memo offers now.
  TCtrlActions MemoSupportedActions() const;
  // The font is installed or loaded, so other programs show text copied in it.
  bool CurrentFontActive() const { return fCurrentFontStatusLoaded; }

  // The OpenType mode's handlers (also called by the tests).
  void cbFeaturesChange();
  void clbFeaturesClickCheck(QListWidgetItem* aItem);
  void cbOTLFScriptsChange();
  void VariationCoordinatesChanged(const fe::TVarCoordinates& aCoordinates);
  void cbNamedInstancesChange();

  QToolButton* btnOpenTypeToggle;
  QComboBox* cmbSampleText;
  QComboBox* edPreviewText;
  QComboBox* cmbPreviewSize;
  TColorButton* btnColorForeground;
  TColorButton* btnColorBackground;
  QToolButton* btnSwapColors;
  QComboBox* cbOTLFScripts;
  QComboBox* cbOTLFLanguages;
  QComboBox* cbFeatures;
  QSpinBox* seAlternates;
  QStackedWidget* CardPanel1;
  QWidget* CardMemo;
  QWidget* CardOpenType;
  QLabel* lblSampleInfo;
  QTextEdit* mmoSample;
  QWidget* pnlVariations;
  QComboBox* cbNamedInstances;
  TVariationBox* fVariationBox;
  QListWidget* clbFeatures;
  QWidget* pnlImage;
  TVmcPaintBox* pbPreview;
  QScrollBar* sbPreview;
  QAction* acRightToLeftReadingOrder;
  QAction* acAlignmentLeft;
  QAction* acAlignmentCenter;
  QAction* acAlignmentRight;

 protected:
  void wheelEvent(QWheelEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void BuildControls();
  void ShowMemoMenu(const QPoint& aAt);
  void SetFontInfo(const std::string& aFullFontName, int32_t aWeight, bool aItalic, const std::string& aFullNameLoad);
  void SetFontStatus(typara::TFontUsageStatus aStatus);
  void UpdateMemoFont();
  void UpdateSampleControls();
  void LoadSamples();
  void ShowSampleInfo(const std::string& aText);
  void CheckFontLoader();
  void UpdateDisplayMode();
  void ApplyReadingOrderAndMode();
  void OnFontLoaded(TFontLoader* aSender);
  void ApplyVarInstance(fe::TVarInstance& aInstance);
  void FillScripts(const std::string& aScript, const std::string& aLanguage);
  void FillLanguages(const std::string& aLanguage);
  void FillFeatures();
  // The feature list's columns for its width aWidth (pixels): one for every 100 pixels at 96 pixels
  // per inch, and one more, sharing the width; fewer where a column would be narrower than the
  // widest feature's label.
  void UpdateFeatureColumns(int32_t aWidth);
  void ReleaseFont();
  void PaintPreview(QPainter& aCanvas);
  void UpdatePreview();
  void mmoSampleChange();
  void cmbSampleTextChange(int aIndex);
  void cmbPreviewSizeSelect();
  void ColorChanged(bool aForeground);
  void ApplyColors();
  QColor DefaultForeground() const;
  QColor DefaultBackground() const;

  typara::TTyparaClientModules* fModules;
  TSharedModule* fShared;
  int32_t fSampleTextSize = 20;
  int32_t fSampleAlignment = 0;
  typara::TFontUsageStatus fFontStatus = typara::TFontUsageStatus::fsNoFontSelected;
  int32_t fPreviewQuality = 0;
  std::unique_ptr<typara::TSampleList> fSamples;
  std::string fCurrentFontFamily;
  std::string fCurrentFontSubFamily;
  uint8_t fCurrentFontStyle = 0;
  bool fCurrentIsSymbol = false;
  bool fCurrentFontStatusLoaded = false;
  std::string fFullNameLoad;
  std::string fCurrentFontFullFontName;
  int32_t fCurrentFontWeight = 400;
  bool fCurrentFontItalic = false;
  TSettingsState fSettingsState = TSettingsState::ssIdle;
  std::unique_ptr<TFontLoader> fFontLoader;
  // The selected font's bytes, shared with its summary (fFontStreamSize of them), until its loader
  // takes them.
  std::shared_ptr<const uint8_t[]> fFontStream;
  size_t fFontStreamSize = 0;
  TLoadedFontStatus fLoadedFontStatus = TLoadedFontStatus::lfsNoFont;
  std::unique_ptr<fe::TFontContainer> fFontContainer;
  fe::TOpenTypeFeatureSet* fFeatureSet = nullptr;
  TOpenTypeFeatureTagRecList fFeatureTags;
  bool fOpenTypeDesignerLayoutMode = true;
  fe::TBaseLayerInstance fBaseLayerInstance;
  bool fUpdatingUI = false;
  TPreviewRenderer fPreview;  // the laid-out preview, kept while only the scroll position changes
  bool fDestroying = false;
  bool fControlsBuilt = false;
  bool fListening = false;
  QTimer fSamplesTimer;
  QTimer fSettingsTimer;  // the preview text, once typing pauses
};

}  // namespace vm::app
