/*
 * Holds the two modal dialogs for a group and the helper that keeps their icons sharp when the
 * screen scale changes. The group form keeps the chosen icon in fIconIndex, presets the icon grid
 * with it and takes the grid's cell back on OK. FromGroupItem fills the group form and ToGroupItem
 * reads it out. Both forms draw their icons in the constructor, again on each show, and whenever
 * their window changes screen.
 */
#include "app/forms/groupdialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/messagedialog.h"

namespace vm::app {

// Meant to be called from showEvent, since a widget has no window handle until its native window
// exists. Without a handle aFollowing stays false and the next show tries again; once it is true,
// later shows only rescale and no second connection is made. The lambda holds its own copy of
// aRescale because it outlives this call, and aForm as context ends the connection when the form
// is destroyed.
void FollowScreenScale(QWidget& aForm, bool& aFollowing, const std::function<void()>& aRescale) {
  aRescale();
  if (aFollowing) return;
  if (QWindow* window = aForm.windowHandle()) {
    aFollowing = true;
    QObject::connect(window, &QWindow::screenChanged, &aForm, [aRescale] { aRescale(); });
  }
}

namespace {
constexpr int kCellSize = 32;

// The global module is looked up once, while the form is constructed. It may be null too, which is
// why LoadIcons and ShowIcon test fResources.
const TResourceModule* ResourcesOrGlobal(const TResourceModule* aResources) {
  return aResources ? aResources : ResourceModule;
}
}  // namespace

TSelectIconForm::TSelectIconForm(QWidget* aParent, const TResourceModule* aResources)
    : TModalForm(aParent), fResources(ResourcesOrGlobal(aResources)) {
  setObjectName("SelectIconForm");
  setWindowTitle("Select Group Icon");
  ApplySystemFont(this, 0);
  vstIcons = new QTableWidget(kGroupIconRows, kGroupIconColumns, this);
  vstIcons->setObjectName("vstIcons");
  vstIcons->horizontalHeader()->hide();
  vstIcons->verticalHeader()->hide();
  // A header does not shrink a section below its minimum, whose default comes from the style, so
  // the minimum is set before the widths and heights.
  vstIcons->horizontalHeader()->setMinimumSectionSize(kCellSize);
  vstIcons->verticalHeader()->setMinimumSectionSize(kCellSize);
  for (int c = 0; c < kGroupIconColumns; ++c) vstIcons->setColumnWidth(c, kCellSize);
  for (int r = 0; r < kGroupIconRows; ++r) vstIcons->setRowHeight(r, kCellSize);
  vstIcons->setShowGrid(true);
  vstIcons->setSelectionMode(QAbstractItemView::SingleSelection);
  vstIcons->setSelectionBehavior(QAbstractItemView::SelectItems);
  vstIcons->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstIcons->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vstIcons->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  vstIcons->setIconSize(QSize(24, 24));
  const int frame = 2 * vstIcons->frameWidth();
  // With both scroll bars off, the whole grid must fit: 6 * 32 = 192 by 5 * 32 = 160, plus the
  // frame on both sides and one pixel.
  vstIcons->setFixedSize(kGroupIconColumns * kCellSize + frame + 1, kGroupIconRows * kCellSize + frame + 1);
  // Each cell needs an item, because LoadIcons uses item(r, c) unchecked and that is null for an
  // empty cell.
  for (int r = 0; r < kGroupIconRows; ++r)
    for (int c = 0; c < kGroupIconColumns; ++c) {
      auto* item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignCenter);
      vstIcons->setItem(r, c, item);
    }
  QHBoxLayout* buttons = NewButtonRow(btnOK, "btnOK", "&OK", btnCancel, "&Cancel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(vstIcons, 0, Qt::AlignHCenter);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(vstIcons, &QTableWidget::cellDoubleClicked, this, [this](int, int) { SetModalResult(mrOk); });
  LoadIcons();
}

void TSelectIconForm::showEvent(QShowEvent* aEvent) {
  TModalForm::showEvent(aEvent);
  // rect().center() is half the dialog's own size, so the subtraction lays its centre on the
  // centre of the parent's window.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  FollowScreenScale(*this, fFollowsScreen, [this] { LoadIcons(); });
}

void TSelectIconForm::LoadIcons() {
  if (!fResources) return;
  const int scale = ScalePercentage(this);
  const TImageList& list = fResources->GetScaledIcons(scale, false);
  // Turns the list's pixels into Qt's logical size: a list 48 pixels wide at scale 200 gives 48 *
  // 100 / 200 = 24.
  vstIcons->setIconSize(QSize(list.Width(), list.Height()) * 100 / scale);
  for (int r = 0; r < kGroupIconRows; ++r)
    for (int c = 0; c < kGroupIconColumns; ++c) {
      // Cells count row by row: row 2, column 3 is index 2 * 6 + 3 = 15, shown with shared icon
      // 139.
      const QPixmap image = list.ScaledPixmap(GroupIconImage(r * kGroupIconColumns + c), scale);
      QIcon icon;
      icon.addPixmap(image, QIcon::Normal);
      // Without a pixmap for the selected state, Qt would tint the normal one in the selected
      // cell.
      icon.addPixmap(image, QIcon::Selected);
      vstIcons->item(r, c)->setIcon(icon);
    }
}

void TSelectIconForm::SetIconIndex(int32_t aIconIndex) {
  const int row = aIconIndex / kGroupIconColumns, column = aIconIndex % kGroupIconColumns;
  // Division truncates toward zero, so -1 would give row 0 and needs its own test. Index 30 gives
  // row 5 and is ignored, leaving the current cell as it was.
  if (aIconIndex < 0 || row >= kGroupIconRows) return;
  vstIcons->setCurrentCell(row, column);
}

int32_t TSelectIconForm::GetIconIndex() const {
  const QModelIndex focused = vstIcons->currentIndex();
  if (!focused.isValid()) return 0;
  return focused.row() * kGroupIconColumns + focused.column();
}

TNewGroupForm::TNewGroupForm(QWidget* aParent, TNewGroupFormStyle aStyle, const TResourceModule* aResources)
    : TModalForm(aParent), fResources(ResourcesOrGlobal(aResources)) {
  setObjectName("NewGroupForm");
  ApplySystemFont(this, 0);
  lblGroupName = new QLabel("Group name", this);
  lblGroupName->setObjectName("lblGroupName");
  edGroupName = new QLineEdit(this);
  edGroupName->setObjectName("edGroupName");
  lblGroupName->setBuddy(edGroupName);
  lblDescription = new QLabel("Description", this);
  lblDescription->setObjectName("lblDescription");
  mmoDescription = new QPlainTextEdit(this);
  mmoDescription->setObjectName("mmoDescription");
  mmoDescription->setFixedHeight(72);
  // Tab moves on to the next control instead of typing a tab into the description.
  mmoDescription->setTabChangesFocus(true);
  lblDescription->setBuddy(mmoDescription);
  lblIcon = new QLabel("Icon", this);
  lblIcon->setObjectName("lblIcon");
  imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setFixedSize(21, 21);
  imgIcon->setAlignment(Qt::AlignCenter);
  btnSelect = new QPushButton("Select...", this);
  btnSelect->setObjectName("btnSelect");
  QHBoxLayout* buttons = NewButtonRow(btnOK, "btnOK", "&OK", btnCancel, "&Cancel");

  auto* fields = new QGridLayout;
  fields->addWidget(lblGroupName, 0, 0);
  fields->addWidget(edGroupName, 0, 1);
  fields->addWidget(lblDescription, 1, 0, Qt::AlignTop);
  fields->addWidget(mmoDescription, 1, 1);
  auto* icon = new QHBoxLayout;
  icon->addWidget(imgIcon);
  icon->addWidget(btnSelect);
  icon->addStretch();
  fields->addWidget(lblIcon, 2, 0);
  fields->addLayout(icon, 2, 1);
  fields->setColumnMinimumWidth(1, 300);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(edGroupName, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
  connect(btnSelect, &QPushButton::clicked, this, [this] { SelectIcon(); });
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (btnOK->isEnabled()) SetModalResult(mrOk);
  });
  setWindowTitle(aStyle == TNewGroupFormStyle::fsNew ? "New Group" : "Edit Group");
  // Gives a valid start without FromGroupItem: icon 0 is shown, and OK is disabled while the name
  // is empty.
  ShowIcon();
  UpdateOK();
}

void TNewGroupForm::showEvent(QShowEvent* aEvent) {
  TModalForm::showEvent(aEvent);
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  UpdateOK();
  FollowScreenScale(*this, fFollowsScreen, [this] { ShowIcon(); });
}

// The icon index is taken unchecked. One outside 0 to 29 shows the first icon, yet ToGroupItem
// writes the original number back unless SelectIcon has replaced it.
void TNewGroupForm::FromGroupItem(const TGroupItem& aItem) {
  mmoDescription->setPlainText(ToQ(aItem.Comment));
  edGroupName->setText(ToQ(aItem.Name));
  fIconIndex = aItem.IconIndex;
  ShowIcon();
  UpdateOK();
}

void TNewGroupForm::ToGroupItem(TGroupItem& aItem) const {
  aItem.Comment = FromQ(mmoDescription->toPlainText());
  aItem.Name = FromQ(edGroupName->text());
  aItem.IconIndex = fIconIndex;
}

void TNewGroupForm::SelectIcon() {
  TSelectIconForm select(this, fResources);
  select.AfterConstruction();
  select.SetIconIndex(fIconIndex);
  // Any result but mrOk leaves fIconIndex and the picture unchanged.
  if (select.ShowModal() != mrOk) return;
  fIconIndex = select.GetIconIndex();
  ShowIcon();
}

void TNewGroupForm::ShowIcon() {
  if (!fResources) return;
  const int scale = ScalePercentage(this);
  imgIcon->setPixmap(fResources->GetScaledIcons(scale, true).ScaledPixmap(GroupIconImage(fIconIndex), scale));
}

// A name of blanks alone counts as empty. Trimming is for this test only; the edit keeps its text.
void TNewGroupForm::UpdateOK() { btnOK->setEnabled(!edGroupName->text().trimmed().isEmpty()); }

}  // namespace vm::app
