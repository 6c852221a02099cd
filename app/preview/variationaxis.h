#pragma once
// The variation-axis sliders: a scrollable stack of rows, one per used axis of a variable font, each
// with the axis name, its range and default, a slider and a number box that follow each other. The
// sample panel fills the box from the font's axes and a location, and hears of every change the
// user makes with the coordinates of all used axes (in design space). Filling the box, and a row
// updating its own second control, report nothing.
#include <QScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDoubleSpinBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace vm::fe {
class TVariationAxes;
class TVarCoordinates;
class TVarTuple;
}  // namespace vm::fe

namespace vm::app {

// Design-space values, or the user-space values of the axis records (converted through the maps).
enum class TDisplayMode : uint8_t { dmDesign, dmUser };

// Slider steps per unit: 1, multiplied by 10 while the range has fewer than 256 steps, up to 1000.
int32_t SliderFactor(double aMinimum, double aMaximum);
// A number as "0.#####" writes it: at most five decimals, no trailing zeros.
std::string AxisNumberText(double aValue);
// "<name> [<minimum> - <maximum>] (<default>)".
std::string AxisLabel(const std::string& aName, double aMinimum, double aMaximum, double aDefault);

class TVariationBox;

class TVariationPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TVariationPanel(TVariationBox* aBox);
  void SetValues(const std::string& aName, double aMinimum, double aDefault, double aMaximum, double aValue);
  double Value() const;
  int32_t Factor() const { return fFactor; }

  QLabel* fLabel;
  QSlider* fTrackbar;
  QDoubleSpinBox* fEdit;

 private:
  void TrackbarChanged();
  void EditChanged();

  TVariationBox* fVariationBox;
  int32_t fPosition = 0;
  int32_t fFactor = 1;
};

class TVariationBox : public QScrollArea {
  Q_OBJECT

 public:
  using TOnCoordinatesChanged = std::function<void(TVariationBox* aSender, const fe::TVarCoordinates& aCoordinates)>;

  explicit TVariationBox(QWidget* aParent = nullptr);

  TDisplayMode DisplayMode() const { return fDisplayMode; }
  void SetDisplayMode(TDisplayMode aMode) { fDisplayMode = aMode; }
  // One row per used axis at the given design coordinates; ignored while a change is reported.
  void SetData(const fe::TVarCoordinates& aCoordinates, const fe::TVariationAxes* aAxes);
  // From a normalised location.
  void SetData(const fe::TVarTuple& aTuple, const fe::TVariationAxes* aAxes);
  // The rows disappear (they are kept for the next SetData).
  void HideData();
  // Rows shown now.
  int32_t VisibleRows() const;
  TVariationPanel* Row(int32_t aIndex) const { return fVariationPanels.at(static_cast<size_t>(aIndex)); }
  int32_t RowCount() const { return static_cast<int32_t>(fVariationPanels.size()); }
  int32_t StackHeight() const;

  TOnCoordinatesChanged OnCoordinatesChanged;

 private:
  friend class TVariationPanel;
  void PanelValueChanged();

  QWidget* fMainPanel;
  QVBoxLayout* fStack;
  std::vector<TVariationPanel*> fVariationPanels;
  TDisplayMode fDisplayMode = TDisplayMode::dmDesign;
  const fe::TVariationAxes* fVariationAxes = nullptr;
  int32_t fUpdateStatus = 0;  // 1 filling, 2 a row syncing its controls, 3 reporting
};

}  // namespace vm::app
