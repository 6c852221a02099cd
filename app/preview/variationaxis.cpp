/*
 * Turns the axes of a variable font into rows of controls, and edits to those rows back into one
 * set of design-space coordinates. SetData runs first: it keeps the axes pointer, creates rows as
 * they are needed and fills them. A user's edit then enters through a row's slider or number box,
 * is copied to the other control, and ends in PanelValueChanged, which reads the rows again and
 * calls the listener. The box's fUpdateStatus is shared by all rows and tells a user's edit from a
 * change the code makes itself, so handlers stay silent while it is nonzero.
 */
#include "app/preview/variationaxis.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "common/utils/readerwriter.h"
#include "fontengine/variations/variationbase.h"
#include "fontengine/variations/vartuples.h"

namespace vm::app {

namespace {

constexpr int kRowHeight = 52;

// Holds a status for one scope and puts back the value it found, on early exits too.
class TGuard {
 public:
  TGuard(int32_t& aStatus, int32_t aValue) : fStatus(aStatus), fOld(aStatus) { fStatus = aValue; }
  ~TGuard() { fStatus = fOld; }

 private:
  int32_t& fStatus;
  int32_t fOld;
};

}  // namespace

// A range of 37.5 gives factor 10 (375 steps). A range of 1 is still short at 100 steps and ends
// at the cap of 1000. An empty range also ends at 1000.
int32_t SliderFactor(double aMinimum, double aMaximum) {
  int32_t factor = 1;
  while (factor * (aMaximum - aMinimum) < 256 && factor < 1000) factor *= 10;
  return factor;
}

std::string AxisNumberText(double aValue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", aValue);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.000001 rounds to "-0.00000" and is stripped to "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string AxisLabel(const std::string& aName, double aMinimum, double aMaximum, double aDefault) {
  return aName + " [" + AxisNumberText(aMinimum) + " - " + AxisNumberText(aMaximum) + "] (" + AxisNumberText(aDefault) + ")";
}

TVariationPanel::TVariationPanel(TVariationBox* aBox) : QWidget(aBox->fMainPanel), fVariationBox(aBox) {
  setFixedHeight(kRowHeight);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 4, 16, 4);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(2);
  fLabel = new QLabel(this);
  fLabel->setObjectName("lblAxis");
  fLabel->setContentsMargins(8, 0, 0, 0);
  fTrackbar = new QSlider(Qt::Horizontal, this);
  fTrackbar->setObjectName("tbAxis");
  fTrackbar->setTickPosition(QSlider::NoTicks);
  fEdit = new QDoubleSpinBox(this);
  fEdit->setObjectName("edAxis");
  fEdit->setDecimals(4);
  fEdit->setAlignment(Qt::AlignRight);
  fEdit->setFixedWidth(85);
  // Typing reports once the entry is finished, not at every key.
  fEdit->setKeyboardTracking(false);
  grid->addWidget(fLabel, 0, 0, 1, 2);
  grid->addWidget(fTrackbar, 1, 0);
  grid->addWidget(fEdit, 1, 1);
  connect(fTrackbar, &QSlider::valueChanged, this, [this] { TrackbarChanged(); });
  connect(fEdit, &QDoubleSpinBox::valueChanged, this, [this] { EditChanged(); });
}

double TVariationPanel::Value() const { return fEdit->value(); }

// Call this only with fUpdateStatus nonzero, as SetData does: the range and value setters below
// emit valueChanged, and the handlers would report half-filled rows as edits.
void TVariationPanel::SetValues(const std::string& aName, double aMinimum, double aDefault, double aMaximum,
                                double aValue) {
  show();
  fLabel->setText(QString::fromStdString(AxisLabel(aName, aMinimum, aMaximum, aDefault)));
  fFactor = SliderFactor(aMinimum, aMaximum);
  // Rounding outwards keeps fractional ends reachable: 100.5 to 900.5 at factor 1 gives a slider
  // from 100 to 901, and the number box clamps to the true limits.
  const int low = static_cast<int>(std::floor(fFactor * aMinimum)), high = static_cast<int>(std::ceil(fFactor * aMaximum));
  fTrackbar->setRange(std::min(low, high), std::max(low, high));
  fTrackbar->setValue(static_cast<int>(std::nearbyint(fFactor * aValue)));
  fTrackbar->setSingleStep(std::max(1, (high - low) / 100));
  fTrackbar->setPageStep(std::max(1, (high - low) / 10));
  fEdit->setRange(std::min(aMinimum, aMaximum), std::max(aMinimum, aMaximum));
  // The box steps by the same amount as the slider: 375 steps at factor 10 give a slider step of 3
  // and a box step of 0.3.
  fEdit->setSingleStep(1.0 / fFactor * std::max(1, (high - low) / 100));
  fEdit->setValue(aValue);
  fPosition = fTrackbar->value();
}

void TVariationPanel::TrackbarChanged() {
  if (fVariationBox->fUpdateStatus != 0 || fTrackbar->value() == fPosition) return;
  fPosition = fTrackbar->value();
  {
    TGuard guard(fVariationBox->fUpdateStatus, 2);
    fEdit->setValue(static_cast<double>(fPosition) / fFactor);
  }
  fVariationBox->PanelValueChanged();
}

// The slider only takes the nearest step while the box keeps the typed number: 437.3 at factor 1
// puts the slider at 437, and 437.3 is what gets reported, since Value reads the box.
void TVariationPanel::EditChanged() {
  if (fVariationBox->fUpdateStatus != 0) return;
  {
    TGuard guard(fVariationBox->fUpdateStatus, 2);
    fTrackbar->setValue(static_cast<int>(std::nearbyint(fFactor * fEdit->value())));  // halves to even
  }
  fVariationBox->PanelValueChanged();
}

TVariationBox::TVariationBox(QWidget* aParent) : QScrollArea(aParent) {
  setObjectName("VariationBox");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  fMainPanel = new QWidget(this);
  fMainPanel->setObjectName("pnlAxes");
  fStack = new QVBoxLayout(fMainPanel);
  fStack->setContentsMargins(0, 0, 0, 0);
  fStack->setSpacing(0);
  // The stretch stays the last item and keeps the rows at the top; SetData inserts new rows just
  // before it.
  fStack->addStretch(1);
  setWidget(fMainPanel);
}

void TVariationBox::SetData(const fe::TVarCoordinates& aCoordinates, const fe::TVariationAxes* aAxes) {
  // A listener that answers a report by filling the box again is turned away here, so the row
  // being edited is not overwritten.
  if (fUpdateStatus != 0) return;
  TGuard guard(fUpdateStatus, 1);
  // Only the pointer is kept and later edits read through it, so the axes must outlive their use
  // here or be replaced by another SetData call.
  fVariationAxes = aAxes;
  int32_t used = 0;
  if (aAxes) {
    for (int32_t a = 0; a < aAxes->Count(); ++a) {
      const fe::TVariationAxis& axis = (*aAxes)[a];
      if (!axis.axisUsed) continue;
      ++used;
      const int32_t index = axis.LocationIndex;
      // Rows are found by LocationIndex, not by the axis's place in the list; index 2 with no rows
      // yet creates three.
      while (index >= RowCount()) {
        auto* row = new TVariationPanel(this);
        fStack->insertWidget(fStack->count() - 1, row);
        fVariationPanels.push_back(row);
      }
      double value = index < aCoordinates.Count() ? aCoordinates[index] : axis.DesignSpaceDef();
      double minimum = axis.DesignSpaceMin(), def = axis.DesignSpaceDef(), maximum = axis.DesignSpaceMax();
      if (fDisplayMode == TDisplayMode::dmUser) {
        minimum = axis.minValue, def = axis.defaultValue, maximum = axis.maxValue;
        // The coordinates arrive in design space, so the value is converted along with the limits
        // to match them.
        value = axis.DesignSpaceToUser(value);
      }
      std::string name = Utf16ToUtf8(axis.Names.DefaultName());
      if (name.empty()) name = std::string(axis.AxisTag);
      Row(index)->SetValues(name, minimum, def, maximum, value);
    }
  }
  // Rows left from a font with more axes are hidden, not deleted: with three rows and two used
  // axes, row 2 disappears.
  for (int32_t r = used; r < RowCount(); ++r) Row(r)->hide();
  fMainPanel->show();
}

// Without axes the coordinates stay empty and the other overload hides all rows.
void TVariationBox::SetData(const fe::TVarTuple& aTuple, const fe::TVariationAxes* aAxes) {
  fe::TVarCoordinates coordinates;
  if (aAxes) aAxes->SetCoordinates(coordinates, aTuple, true);
  SetData(coordinates, aAxes);
}

void TVariationBox::HideData() {
  for (TVariationPanel* row : fVariationPanels) row->hide();
}

int32_t TVariationBox::VisibleRows() const {
  int32_t n = 0;
  // Asks whether the row is hidden within the panel, so the count holds even while the box itself
  // is not on screen.
  for (TVariationPanel* row : fVariationPanels) n += row->isVisibleTo(fMainPanel) ? 1 : 0;
  return n;
}

// Relies on the rows' fixed height and the stack's zero spacing and margins: two rows give 104.
int32_t TVariationBox::StackHeight() const { return VisibleRows() * kRowHeight; }

// Collects all used axes, not just the edited one, so the listener gets a complete location.
void TVariationBox::PanelValueChanged() {
  if (!fVariationAxes) return;
  fe::TVarCoordinates coordinates;
  for (int32_t a = 0; a < fVariationAxes->Count(); ++a) {
    const fe::TVariationAxis& axis = (*fVariationAxes)[a];
    if (!axis.axisUsed) continue;
    while (coordinates.Count() <= axis.LocationIndex) coordinates.Add(0);
    double value = axis.LocationIndex < RowCount() ? Row(axis.LocationIndex)->Value() : axis.DesignSpaceDef();
    if (fDisplayMode == TDisplayMode::dmUser) value = axis.UserToDesignSpace(value);
    coordinates.SetItem(axis.LocationIndex, value);
  }
  // Status 3 lasts for the whole callback. The coordinates are a local, so a listener must copy
  // what it wants to keep.
  TGuard guard(fUpdateStatus, 3);
  if (OnCoordinatesChanged) OnCoordinatesChanged(this, coordinates);
}

}  // namespace vm::app
