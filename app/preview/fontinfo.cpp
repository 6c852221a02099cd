/*
 * Shows the properties of one or more fonts side by side in a tree and colours the rows in which
 * they agree or differ. The rows come from the fixed table InformationRows(), and each column's
 * values come from a comparison item, which is handed a summary or requests one by font id. When
 * an item changes, the frame resolves its tags, compares the texts of the columns again and has
 * the model announce new data. Pins decide which column the next selected font goes to.
 * Notifications about groups, tags, user data and settings come in through the client modules, and
 * the destructor must take back every registration.
 */
#include "app/preview/fontinfo.h"

#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/fonttreeview/fontpainting.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/typara/changenotifier.h"
#include "app/typara/clientmodules.h"
#include "app/typara/selectedfont.h"
#include "app/typara/settings.h"
#include "app/typara/summarygenerator.h"
#include "app/typara/tagmanager.h"
#include "common/tallowmere/changenotifier.h"
#include "common/tallowmere/summarygenerator/summary.h"

namespace vm::app {

namespace {

using typara::TSummaryGeneratorReadyCallback;

constexpr uint32_t kAllBlocks = 255;       // information, status, integrity, cmap, resources, groups, tags, naming
// 96 is 32 + 64, the bits of groups and tags in the list above.
constexpr uint32_t kGroupsAndTags = 96;    // a refresh of the same font
constexpr const char* kSection = "fontinfo";
constexpr const char* kCollapsedKey = "sections.collapsed";

QString Q(const std::string& aText) { return QString::fromStdString(aText); }

// Rows are addressed by their index in InformationRows(); a section's children follow it.
struct TRowIndex {
  std::vector<int> sections;             // row index of each section
  std::vector<std::vector<int>> children;  // row indexes below each section
  std::vector<int> sectionOf;            // per row: its section's number (-1 for a section)
};

// Built once, on first use, from a table that must begin with a section, because a property is
// appended to the section last seen. Rows of section, property, property, section, property give
// sections {0, 3}, children {{1, 2}, {4}} and sectionOf {-1, 0, 0, -1, 1}.
const TRowIndex& Rows() {
  static const TRowIndex index = [] {
    TRowIndex r;
    const auto& rows = InformationRows();
    r.sectionOf.assign(rows.size(), -1);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].NodeType == TNodeType::ntSection) {
        r.sections.push_back(static_cast<int>(i));
        r.children.emplace_back();
      } else {
        r.sectionOf[i] = static_cast<int>(r.sections.size()) - 1;
        r.children.back().push_back(static_cast<int>(i));
      }
    }
    return r;
  }();
  return index;
}

// The padlock of a comparison column's header: open when unpinned.
QPixmap LockGlyph(int aSize, bool aLocked, const QColor& aColor) {
  QPixmap pixmap(aSize, aSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = aSize;
  QPen pen(aColor, std::max<qreal>(1, s / 10));
  p.setPen(pen);
  const QRectF body(s * 0.2, s * 0.45, s * 0.6, s * 0.45);
  const QRectF shackle(s * 0.3, s * 0.1, s * 0.4, s * 0.6);
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle. The open
  // shackle is shifted to the right and its arc starts 20 degrees later, which leaves one end free
  // of the body.
  if (aLocked) p.drawArc(shackle, 0, 180 * 16);
  else p.drawArc(shackle.translated(s * 0.18, -s * 0.05), 20 * 16, 160 * 16);
  p.fillRect(body, aColor);
  return pixmap;
}

// The header of the tree: comparison columns 1 to 4 show a pin glyph at their right end; a left
// click on it, or a middle click anywhere on the column, toggles the pin.
class TInfoHeader : public QHeaderView {
 public:
  TInfoHeader(TFontInfoFrame& aFrame) : QHeaderView(Qt::Horizontal), fFrame(aFrame) {
    setSectionsClickable(true);
    setMinimumHeight(20);
  }

  // Painting and hit testing both use this rectangle, so the click area stays where the pin is
  // seen. A column at 160 that is 200 wide has its right end at 356; a glyph of 14 then starts at
  // 342.
  QRect GlyphRect(int aColumn) const {
    const int size = std::max(12, fontMetrics().height() - 2);
    const int right = sectionViewportPosition(aColumn) + sectionSize(aColumn) - 4;
    return QRect(right - size, (height() - size) / 2, size, size);
  }

 protected:
  void paintSection(QPainter* aPainter, const QRect& aRect, int aColumn) const override {
    // Saved and restored so that whatever the base drawing changes in the painter does not reach
    // the pin.
    aPainter->save();
    QHeaderView::paintSection(aPainter, aRect, aColumn);
    aPainter->restore();
    if (aColumn < 1 || aColumn > 4) return;
    const QRect glyph = GlyphRect(aColumn);
    // The pin is drawn at full strength only under the mouse and partly transparent otherwise.
    const bool hot = glyph.contains(mapFromGlobal(QCursor::pos()));
    QColor colour = palette().color(QPalette::ButtonText);
    if (!hot) colour.setAlpha(170);
    aPainter->drawPixmap(glyph, LockGlyph(glyph.width(), fFrame.Item(aColumn).Locked, colour));
  }

  void mouseReleaseEvent(QMouseEvent* aEvent) override {
    const int column = logicalIndexAt(aEvent->position().toPoint());
    const bool onGlyph = aEvent->button() == Qt::LeftButton && GlyphRect(column).contains(aEvent->position().toPoint());
    // A point beyond the last section gives column -1, which the range check drops. For a toggle
    // the base handler is not called, so the header does not report a section click as well.
    if (column >= 1 && column <= 4 && (onGlyph || aEvent->button() == Qt::MiddleButton)) {
      fFrame.ToggleLock(column);
      aEvent->accept();
      return;
    }
    QHeaderView::mouseReleaseEvent(aEvent);
  }

 private:
  TFontInfoFrame& fFrame;
};


// The rating row of a comparison column with a summary: five stars as the shared rating drawing
// makes them, left-aligned, in the row's selection state. Every other cell as the tree draws it.
class TInfoDelegate : public QStyledItemDelegate {
 public:
  TInfoDelegate(TFontInfoFrame& aFrame, const TFontInfoModel& aModel) : QStyledItemDelegate(&aFrame), fFrame(aFrame), fModel(aModel) {}

  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    const TInformationRow* row = fModel.RowOf(aIndex);
    const int column = aIndex.column();
    // Without a summary there is no rating to draw, so such a cell takes the normal path, as do
    // the caption column and section rows.
    if (!row || row->Field != TSummaryField::sfRating || column < 1 || !fFrame.Item(column).Summary()) {
      QStyledItemDelegate::paint(aPainter, aOption, aIndex);
      return;
    }
    // The cell's background, focus and selection as usual, without the number.
    QStyleOptionViewItem option = aOption;
    initStyleOption(&option, aIndex);
    // initStyleOption has put the rating in as text; it is emptied here so that the style draws
    // the cell without it and the stars do not lie over a number.
    option.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, aPainter, widget);
    const bool selected = option.state & QStyle::State_Selected;
    const TFontSummary* summary = fFrame.Item(column).Summary();
    aPainter->save();
    // The stars are drawn in a canvas whose origin is the row's top.
    aPainter->translate(0, option.rect.top());
    // The top is 0 because the painter was moved down to the row, while left is still the cell's
    // own x: only the vertical origin was shifted. The clip cuts the stars off in a narrow column.
    const QRect cell(option.rect.left() + 2, 0, option.rect.width() - 4, option.rect.height());
    aPainter->setClipRect(cell);
    DrawRating(*aPainter, fFrame.RatingImages(), cell, TRatingAlignment::raLeft, summary->FontStatus().Rating, selected);
    aPainter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(aOption, aIndex);
    const TInformationRow* row = fModel.RowOf(aIndex);
    if (row && row->Field == TSummaryField::sfRating && fFrame.RatingImages()) {
      // The images are measured in device pixels and the hint in logical ones. A 32 pixel star at
      // ratio 2 asks for 32 / 2 + 2 = 18 in height and 5 * 32 / 2 + 4 = 84 in width.
      const qreal ratio = fFrame.devicePixelRatioF();
      size.setHeight(std::max(size.height(), static_cast<int>(fFrame.RatingImages()->Height() / ratio) + 2));
      size.setWidth(std::max(size.width(), static_cast<int>(5 * fFrame.RatingImages()->Width() / ratio) + 4));
    }
    return size;
  }

 private:
  TFontInfoFrame& fFrame;
  const TFontInfoModel& fModel;
};

}  // namespace

// ---- comparison items --------------------------------------------------------------------------

TComparisonItem::TComparisonItem(typara::TTyparaSummaryGenerator* aGenerator) : fGenerator(aGenerator) {}

// A request may be waiting under either callback, depending on how Request sent it, so both are
// aborted; otherwise the generator could call into a destroyed item.
TComparisonItem::~TComparisonItem() {
  if (fGenerator) {
    fGenerator->AbortRequests(TSummaryGeneratorReadyCallback::Of<&TComparisonItem::SummaryReady>(this));
    fGenerator->AbortRequests(TSummaryGeneratorReadyCallback::Of<&TComparisonItem::SummaryUpdateReady>(this));
  }
}

// Does not run OnChange: the frame's methods that call this compare the columns themselves
// afterwards. A null summary leaves the item without a font, with id -1.
void TComparisonItem::SetSummary(std::unique_ptr<TFontSummary> aSummary) {
  fSummary = std::move(aSummary);
  fFontId = fSummary ? fSummary->FontId() : -1;
}

void TComparisonItem::DoChange() {
  if (OnChange) OnChange(*this);
}

// At most one request is under way for an item, and only the newest id waits behind it. With font
// 7 requested, calls for 8 and then 9 leave just 9 to be fetched once the answer is in. A negative
// id empties the item at once and forgets the waiting id.
void TComparisonItem::SetFontId(int32_t aId) {
  if (aId < 0) {
    fSummary.reset();
    fDoRequest = false;
    fFontId = -1;
    DoChange();
    return;
  }
  if (fPending) {
    fLastId = aId;
    fDoRequest = true;
    return;
  }
  Request(aId);
}

void TComparisonItem::Request(int32_t aId) {
  if (fGenerator == nullptr) return;
  // Must be worked out before fFontId is overwritten. The font already held needs only its groups
  // and tags again and keeps its summary; another font needs every block and a new summary.
  const bool same = aId == fFontId;
  fFontId = aId;
  const auto callback = same ? TSummaryGeneratorReadyCallback::Of<&TComparisonItem::SummaryUpdateReady>(this)
                             : TSummaryGeneratorReadyCallback::Of<&TComparisonItem::SummaryReady>(this);
  fRequestId = fGenerator->RequestSummary(static_cast<uint32_t>(aId),
                                          TSummaryBlocks::FromBits(same ? kGroupsAndTags : kAllBlocks), callback);
  fPending = true;
}

void TComparisonItem::TakeDeferred() {
  if (!fDoRequest) return;
  // The flag is cleared first because SetFontId may set it again, when a newer request is still
  // under way.
  fDoRequest = false;
  SetFontId(fLastId);
}

// Request ids are expected to rise: an answer older than the last one taken is dropped, and the
// item stays pending until the answer to its newest request is in. An answer without summaries
// leaves the column empty.
void TComparisonItem::SummaryReady(typara::TSummaryGeneratorReadyParams* aParams, bool& aAccepted) {
  if (aParams->RequestId() < fCurrRequestId) return;
  fCurrRequestId = aParams->RequestId();
  fPending = fCurrRequestId != fRequestId;
  auto summaries = aParams->Summaries().TakeAll();
  fSummary = summaries.empty() ? nullptr : std::move(summaries.front());
  // The summaries have been taken out of the parameters and now belong to this item, hence the
  // acceptance.
  aAccepted = true;
  DoChange();
  TakeDeferred();
}

void TComparisonItem::SummaryUpdateReady(typara::TSummaryGeneratorReadyParams* aParams, bool&) {
  if (aParams->RequestId() < fCurrRequestId) return;
  // The answer holds nothing, or a font this item no longer shows, so the summary stays untouched
  // and no change is reported. A waiting id must still be taken up here, or it would never be
  // requested.
  if (aParams->Summaries().Count() == 0 || aParams->Summaries()[0].FontId() != fFontId) {
    if (aParams->RequestId() == fRequestId) fPending = false;
    TakeDeferred();
    return;
  }
  fCurrRequestId = aParams->RequestId();
  fPending = fCurrRequestId != fRequestId;
  // The existing summary is updated in place, not replaced, and the answer is not marked as
  // accepted, because its contents are only copied.
  if (fSummary) fSummary->Assign(aParams->Summaries()[0]);
  DoChange();
  TakeDeferred();
}

// ---- model -------------------------------------------------------------------------------------

TFontInfoModel::TFontInfoModel(TFontInfoFrame& aFrame) : QAbstractItemModel(&aFrame), fFrame(aFrame) {}

// The tree has two levels: sections at the top and properties below them. Each index carries its
// row number in InformationRows() as internal id, which the other methods use to find the row
// without walking the tree. With sections at rows 0 and 3, the first child of the second section
// carries id 4.
QModelIndex TFontInfoModel::index(int aRow, int aColumn, const QModelIndex& aParent) const {
  const TRowIndex& rows = Rows();
  if (aColumn < 0 || aColumn >= TFontInfoFrame::kColumns || aRow < 0) return {};
  if (!aParent.isValid()) {
    if (aRow >= static_cast<int>(rows.sections.size())) return {};
    return createIndex(aRow, aColumn, static_cast<quintptr>(rows.sections[static_cast<size_t>(aRow)]));
  }
  const int section = aParent.row();
  // A parent that has a parent itself is a property, and properties have no children.
  if (aParent.parent().isValid() || section >= static_cast<int>(rows.children.size())) return {};
  const auto& children = rows.children[static_cast<size_t>(section)];
  if (aRow >= static_cast<int>(children.size())) return {};
  return createIndex(aRow, aColumn, static_cast<quintptr>(children[static_cast<size_t>(aRow)]));
}

QModelIndex TFontInfoModel::parent(const QModelIndex& aChild) const {
  if (!aChild.isValid()) return {};
  const int section = Rows().sectionOf[aChild.internalId()];
  if (section < 0) return {};
  // Parents are given in column 0, the only column for which rowCount reports children.
  return createIndex(section, 0, static_cast<quintptr>(Rows().sections[static_cast<size_t>(section)]));
}

int TFontInfoModel::rowCount(const QModelIndex& aParent) const {
  if (!aParent.isValid()) return static_cast<int>(Rows().sections.size());
  if (aParent.column() != 0 || Rows().sectionOf[aParent.internalId()] >= 0) return 0;
  return static_cast<int>(Rows().children[static_cast<size_t>(aParent.row())].size());
}

int TFontInfoModel::columnCount(const QModelIndex&) const { return TFontInfoFrame::kColumns; }

// Null for a section as well as for an invalid index, so callers need one test to know that they
// have a property.
const TInformationRow* TFontInfoModel::RowOf(const QModelIndex& aIndex) const {
  if (!aIndex.isValid()) return nullptr;
  const TInformationRow& row = InformationRows()[aIndex.internalId()];
  return row.NodeType == TNodeType::ntProperty ? &row : nullptr;
}

QVariant TFontInfoModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid()) return {};
  const TInformationRow& row = InformationRows()[aIndex.internalId()];
  const int column = aIndex.column();
  switch (aRole) {
    case Qt::DisplayRole:
      if (column == 0) return Q(fFrame.RowCaption(row));
      if (row.NodeType != TNodeType::ntProperty) return {};
      return Q(SummaryFieldText(fFrame.Item(column).Summary(), row.Field)).replace("\r\n", "\n");
    case Qt::FontRole:
      if (row.NodeType == TNodeType::ntSection) {
        QFont bold = fFrame.font();
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::BackgroundRole: {
      // The column is not looked at, so a compared row is coloured across its whole width, caption
      // included. Larger and lesser share the colour for a difference.
      const TCompareState state = fFrame.CompareState(&row);
      if (state != TCompareState::ntEqual && state != TCompareState::ntLargerThan && state != TCompareState::ntLesserThan)
        return {};
      const QColor window = fFrame.palette().color(QPalette::Window);
      // A weighted brightness: the weights 61, 174 and 21 add up to 256, so a grey of 240 gives
      // 240 and counts as light, while a grey of 53 gives 53 and counts as dark. The row colours
      // are chosen to suit the background.
      const bool dark = (61 * window.red() + 174 * window.green() + 21 * window.blue()) / 256 <= 160;
      const bool equal = state == TCompareState::ntEqual;
      if (dark) return equal ? QColor(0, 0x80, 0) : QColor(0x80, 0, 0x80);
      return equal ? QColor(0xC0, 0xDC, 0xC0) : QColor(0xFF, 0xCC, 0xCC);
    }
    case Qt::ToolTipRole:
      if (column > 0 && row.NodeType == TNodeType::ntProperty && IsMultiLineField(row.Field)) return data(aIndex, Qt::DisplayRole);
      return {};
    default: return {};
  }
}

QVariant TFontInfoModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole) return {};
  if (aSection == 0) return Q(TSharedModule::TranslateInformationRowText("Property"));
  const TFontSummary* summary = fFrame.Item(aSection).Summary();
  if (summary == nullptr) return QStringLiteral(" ! NIL ! ");
  // A summary without font information has an empty header, which differs from the text for a
  // column without a summary.
  return Q(summary->FontInfo() ? summary->FontInfo()->fFullFontName : std::string());
}

Qt::ItemFlags TFontInfoModel::flags(const QModelIndex& aIndex) const {
  return aIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TFontInfoModel::Changed() {
  // Every value and caption may have changed; the rows themselves never do.
  for (int section = 0; section < rowCount(); ++section) {
    const QModelIndex parentIndex = index(section, 0);
    emit dataChanged(index(section, 0), index(section, TFontInfoFrame::kColumns - 1));
    const int rows = rowCount(parentIndex);
    if (rows > 0) emit dataChanged(index(0, 0, parentIndex), index(rows - 1, TFontInfoFrame::kColumns - 1, parentIndex));
  }
  emit headerDataChanged(Qt::Horizontal, 0, TFontInfoFrame::kColumns - 1);
}

// ---- panel -------------------------------------------------------------------------------------

TFontInfoFrame::TFontInfoFrame(typara::TTyparaClientModules* aModules, QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules) {
  setObjectName("FontInfoFrame");
  // Runs parallel to InformationRows(), one state per row. Rows that are not compared keep
  // ntIgnore for good, since ReCompare passes over them.
  fCompare.assign(InformationRows().size(), TCompareState::ntIgnore);
  for (size_t i = 0; i < fCompare.size(); ++i) {
    if (InformationRows()[i].Compared) fCompare[i] = TCompareState::ntCompare;
  }
  typara::TTyparaSummaryGenerator* generator = aModules ? aModules->fSummaryGenerator : nullptr;
  // The items are made before the header, the model and the delegate, all of which ask the frame
  // for them when they draw. A null generator gives items that can hold a summary but cannot
  // request one.
  for (auto& item : fItems) {
    item = std::make_unique<TComparisonItem>(generator);
    item->OnChange = [this](TComparisonItem& aSender) { ComparisonChanged(aSender); };
  }

  vdtInformation = new QTreeView(this);
  vdtInformation->setObjectName("vdtInformation");
  vdtInformation->setFrameShape(QFrame::NoFrame);
  vdtInformation->setHeader(new TInfoHeader(*this));
  vdtInformation->setUniformRowHeights(false);
  vdtInformation->setWordWrap(true);
  vdtInformation->setAllColumnsShowFocus(true);
  vdtInformation->setSelectionBehavior(QAbstractItemView::SelectRows);
  vdtInformation->setExpandsOnDoubleClick(true);
  vdtInformation->setContextMenuPolicy(Qt::CustomContextMenu);
  fModel = new TFontInfoModel(*this);
  vdtInformation->setModel(fModel);
  vdtInformation->setItemDelegate(new TInfoDelegate(*this, *fModel));
  ReinitDPIAwareness();
  vdtInformation->header()->setStretchLastSection(false);
  vdtInformation->setColumnWidth(0, 160);
  // The header has columns only once the model is set, so widths and hidden states have to follow
  // setModel. A comparison column stays hidden until a font is selected for it or dropped on it.
  for (int c = 1; c < kColumns; ++c) {
    vdtInformation->setColumnWidth(c, 200);
    vdtInformation->setColumnHidden(c, true);
  }
  vdtInformation->expandAll();
  // Drops from the font list: handled here, before the tree's own drag handling.
  vdtInformation->viewport()->setAcceptDrops(true);
  vdtInformation->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vdtInformation);

  acCopyToClipboard = new QAction("&Copy to Clipboard", this);
  acCopyToClipboard->setObjectName("acCopyToClipboard");
  acCopyToClipboard->setToolTip("Copy text to the clipboard");
  acCopyToClipboard->setShortcut(QKeySequence::Copy);
  // The focus is usually in the tree and not in this frame, so the shortcut has to work for child
  // widgets too.
  acCopyToClipboard->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(acCopyToClipboard);
  connect(acCopyToClipboard, &QAction::triggered, this, [this] { acCopyToClipboardExecute(); });
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu1->addAction(acCopyToClipboard);
  connect(vdtInformation, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aAt) { PopupMenu1->popup(vdtInformation->viewport()->mapToGlobal(aAt)); });
  // Each change of a section is stored at once. LoadCollapse also triggers these signals and holds
  // the saving back with fLoadingCollapse.
  connect(vdtInformation, &QTreeView::collapsed, this, [this] { SaveCollapse(); });
  connect(vdtInformation, &QTreeView::expanded, this, [this] { SaveCollapse(); });

  // Each service may be missing on its own. What is registered here must be removed in the
  // destructor with the same method and object, so a new registration needs its counterpart there.
  if (fModules) {
    if (fModules->fChangeNotifier) {
      fModules->fChangeNotifier->AddUserDataChangeNotifier(
          typara::TUserDataChangedEvent::Of<&TFontInfoFrame::OnUserDataChange>(this));
      fModules->fChangeNotifier->AddGroupChangeNotifier(typara::TGroupChangedEvent::Of<&TFontInfoFrame::GroupsChanged>(this));
    }
    if (fModules->fSettings) fModules->fSettings->RegisterNotifier(typara::TOnSettingsChange::Of<&TFontInfoFrame::SettingsChanged>(this));
    if (fModules->fTagManager) {
      fModules->fTagManager->AddChangeNotifier(typara::tagmanager::TTagManagerChangedEvent::Of<&TFontInfoFrame::TagsChanged>(this));
    }
    SettingsChanged();
  }
}

TFontInfoFrame::~TFontInfoFrame() {
  // The tree outlives this part of the panel: nothing it still signals may reach it.
  QObject::disconnect(vdtInformation, nullptr, this, nullptr);
  vdtInformation->setModel(nullptr);  // the model asks for the comparison items, which go first
  if (fModules) {
    if (fModules->fChangeNotifier) {
      fModules->fChangeNotifier->RemoveUserDataChangeNotifier(
          typara::TUserDataChangedEvent::Of<&TFontInfoFrame::OnUserDataChange>(this));
      fModules->fChangeNotifier->RemoveGroupChangeNotifier(
          typara::TGroupChangedEvent::Of<&TFontInfoFrame::GroupsChanged>(this));
    }
    if (fModules->fSettings) {
      fModules->fSettings->UnRegisterNotifier(typara::TOnSettingsChange::Of<&TFontInfoFrame::SettingsChanged>(this));
    }
    if (fModules->fTagManager) {
      fModules->fTagManager->RemoveChangeNotifier(typara::tagmanager::TTagManagerChangedEvent::Of<&TFontInfoFrame::TagsChanged>(this));
    }
  }
  // The items are destroyed after this body, so their way back into the frame is cut first.
  for (auto& item : fItems) item->OnChange = nullptr;
}

std::string TFontInfoFrame::RowCaption(const TInformationRow& aRow) const {
  // The first PANOSE digit, the family type, decides what the other nine mean, so their captions
  // depend on the selected font. The index needs sfPanose2 to sfPanose10 to be consecutive:
  // sfPanose2 takes caption 0 and sfPanose10 takes caption 8.
  if (fHasPanoseNames && aRow.Field >= TSummaryField::sfPanose2 && aRow.Field <= TSummaryField::sfPanose10) {
    return fPanoseNames[static_cast<size_t>(static_cast<int>(aRow.Field) - static_cast<int>(TSummaryField::sfPanose2))];
  }
  return TSharedModule::TranslateInformationRowText(aRow.Caption);
}

TCompareState TFontInfoFrame::CompareState(const TInformationRow* aRow) const {
  if (aRow == nullptr) return TCompareState::ntIgnore;
  // The distance from the start of the table is the row's number, so aRow must point into
  // InformationRows() itself; the address of a copied row would give a meaningless index.
  return fCompare[static_cast<size_t>(aRow - InformationRows().data())];
}

// Gaps do not matter: with columns 1 and 3 shown the result is 3, and with none shown it is 0.
int TFontInfoFrame::LastVisibleColumn() const {
  int last = 0;
  for (int c = 1; c < kColumns; ++c) {
    if (!vdtInformation->isColumnHidden(c)) last = c;
  }
  return last;
}

// Also serves as the general refresh, because it ends by announcing every value as changed. The
// texts run from column 1 to the last visible one, including a hidden column in between.
void TFontInfoFrame::ReCompare() {
  const auto& rows = InformationRows();
  const int last = LastVisibleColumn();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].NodeType != TNodeType::ntProperty || !rows[i].Compared) continue;
    std::vector<std::string> texts;
    for (int c = 1; c <= std::max(last, 1); ++c) texts.push_back(SummaryFieldText(Item(c).Summary(), rows[i].Field));
    // A single column has nothing to be compared with, so its rows go back to the neutral state
    // and lose their colour.
    fCompare[i] = last <= 1 ? TCompareState::ntCompare : CompareTexts(texts);
  }
  fModel->Changed();
}

void TFontInfoFrame::ComparisonChanged(TComparisonItem& aSender) {
  // The tags must be resolved first, because the comparison works on the displayed texts.
  if (aSender.Summary()) ResolveTags(*aSender.Summary());
  ReCompare();
}

void TFontInfoFrame::LanguageChange(const std::string& /*aLang*/) {
  // The captions are stored as finished texts, so they have to be built again in the new language;
  // the others are translated whenever they are asked for.
  if (fHasPanoseNames) fPanoseNames = PanoseCaptions(fPanoseFamily);
  fModel->Changed();
}

void TFontInfoFrame::ResolveTags(TFontSummary& aSummary) {
  // HasTags marks a summary whose tag ids have been turned into text, so the work is not repeated
  // at the next change.
  if (aSummary.HasTags() || fModules == nullptr || fModules->fTagManager == nullptr) return;
  aSummary.SetTagsDirty(fModules->fTagManager->IdsToStrings(aSummary.TagString, aSummary.TagIds()));
  aSummary.SetHasTags(true);
}

// Works on its own copy, because the caller keeps aSummary. The copy goes to the first unpinned
// column: with 1 and 2 pinned that is 3, and with all four pinned it is the last column. Null
// empties and hides that same column.
void TFontInfoFrame::SetSelectedSummary(const TFontSummary* aSummary) {
  std::unique_ptr<TFontSummary> copy;
  if (aSummary) {
    fPanoseFamily = aSummary->FontInfo() ? aSummary->FontInfo()->fPanose.FamilyType : 0;
    fPanoseNames = PanoseCaptions(fPanoseFamily);
    fHasPanoseNames = true;
    copy = std::make_unique<TFontSummary>();
    copy->Assign(*aSummary);
    ResolveTags(*copy);
  } else {
    fHasPanoseNames = false;
  }
  int target = kColumns - 1;
  for (int c = 1; c <= 4; ++c) {
    if (!Item(c).Locked) {
      target = c;
      break;
    }
  }
  // Has to be read before the copy is moved into the item, after which the pointer is null.
  const bool shown = copy != nullptr;
  Item(target).SetSummary(std::move(copy));
  vdtInformation->setColumnHidden(target, !shown);
  ReCompare();
}

void TFontInfoFrame::Refresh() {
  for (auto& item : fItems) {
    // Asking again for the id an item already holds fetches only groups and tags, and waits its
    // turn if a request is under way.
    if (item->Visible() && item->FontId() >= 0) item->SetFontId(item->FontId());
  }
}

void TFontInfoFrame::ToggleLock(int aColumn) {
  if (aColumn < 1 || aColumn > 4) return;
  TComparisonItem& item = Item(aColumn);
  if (!item.Locked) {
    item.Locked = true;
  } else {
    item.Locked = false;
    // Unpinning the only shown column just frees it for the next selection. With more columns
    // shown, unpinning closes the column.
    if (LastVisibleColumn() > 1) {
      // Closed: the column goes to the end, where an unpinned column waits.
      item.SetSummary(nullptr);
      vdtInformation->setColumnHidden(aColumn, true);
      // Items A, B, C, D with B closed become A, C, D, B; the emptied item is reused at the end.
      std::rotate(fItems.begin() + (aColumn - 1), fItems.begin() + aColumn, fItems.end());
      // Goes upwards, so each column reads its right neighbour's state before that one is
      // overwritten. The hidden states thus move along with the items.
      for (int c = aColumn; c < kColumns - 1; ++c) vdtInformation->setColumnHidden(c, vdtInformation->isColumnHidden(c + 1));
      vdtInformation->setColumnHidden(kColumns - 1, true);
    }
  }
  ReCompare();
}

void TFontInfoFrame::DropFontIds(const TCardinalList& aIds, int aColumn) {
  int column = aColumn;
  // A drop on the caption column or beside the columns goes to the last visible comparison column,
  // or to column 1 when none is shown.
  if (column < 1 || column >= kColumns) column = std::max(1, LastVisibleColumn());
  for (size_t i = 0; i < aIds.Count() && i < 5 && column < kColumns; ++i, ++column) {
    Item(column).SetFontId(static_cast<int32_t>(aIds[i]));
    vdtInformation->setColumnHidden(column, false);
    // Pinned so that the next selection in the font list does not replace the dropped font. Two
    // ids dropped on column 3 fill and pin 3 and 4; ids that run past the last column are left
    // out.
    if (column < kColumns - 1) Item(column).Locked = true;
  }
  ReCompare();
}

// Keeps only dropped ids that are also selected in the font list, in the order they were dropped:
// 4 and 9 against a selection of 4 and 5 leave 4. Without a FontListSelection callback nothing can
// be dropped.
TCardinalList TFontInfoFrame::CheckedDropIds(const QMimeData* aData) const {
  TCardinalList taken;
  if (!FontListSelection) return taken;
  const TCardinalList dropped = FontIdsFromMimeData(aData, 5);
  if (dropped.Count() == 0) return taken;
  const TCardinalList selected = FontListSelection();
  for (uint32_t id : dropped) {
    if (std::find(selected.begin(), selected.end(), id) != selected.end()) taken.Add(id);
  }
  return taken;
}

bool TFontInfoFrame::DropMimeData(const QMimeData* aData, const QPoint& aPos) {
  const TCardinalList ids = CheckedDropIds(aData);
  if (ids.Count() == 0) return false;
  const int column = vdtInformation->header()->logicalIndexAt(aPos.x());
  DropFontIds(ids, column);
  return true;
}

bool TFontInfoFrame::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched != vdtInformation->viewport()) return TVMBaseFrame::eventFilter(aWatched, aEvent);
  switch (aEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Serves both cases, since Qt's drag enter event derives from the drag move event.
      auto* drag = static_cast<QDragMoveEvent*>(aEvent);
      if (CheckedDropIds(drag->mimeData()).Count() > 0) {
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      // True even for a refused drag: the event ends here and does not reach the tree.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(aEvent);
      if (DropMimeData(drop->mimeData(), drop->position().toPoint())) {
        drop->setDropAction(Qt::IgnoreAction);  // nothing moves in the list
        drop->accept();
      } else {
        drop->ignore();
      }
      return true;
    }
    default:
      return TVMBaseFrame::eventFilter(aWatched, aEvent);
  }
}

// Copies the current row's values in column order, such as "Bold | Regular" for two columns. With
// a section selected, or with no text to copy, the clipboard is emptied.
void TFontInfoFrame::acCopyToClipboardExecute() {
  const TInformationRow* row = fModel->RowOf(vdtInformation->currentIndex());
  std::string text;
  if (row) {
    const int last = LastVisibleColumn();
    for (int c = 1; c <= last; ++c) {
      if (c > 1) text += " | ";
      text += SummaryFieldText(Item(c).Summary(), row->Field);
    }
  }
  if (text.empty()) QApplication::clipboard()->clear();
  else QApplication::clipboard()->setText(Q(text));
}

// Every visible column is checked against every change, so a font shown twice is updated in both
// places. The rows are compared once at the end, however many changes matched.
void TFontInfoFrame::OnUserDataChange(const TChangeNotificationList& aList) {
  bool matched = false;
  for (int c = 1; c < kColumns; ++c) {
    TComparisonItem& item = Item(c);
    TFontSummary* summary = item.Summary();
    if (vdtInformation->isColumnHidden(c) || summary == nullptr) continue;
    for (size_t i = 0; i < aList.Count(); ++i) {
      if (aList[i].FontId() != summary->FontId()) continue;
      matched = true;
      switch (typara::ApplyUserDataChange(*summary, aList[i])) {
        // A change of groups needs data from the generator, so it is requested; the new texts
        // appear when the answer comes in. Tags are resolved here and now.
        case typara::TSummaryChange::scGroups: item.SetFontId(item.FontId()); break;
        case typara::TSummaryChange::scTags: ResolveTags(*summary); break;
        default: break;
      }
    }
  }
  if (matched) ReCompare();
}

void TFontInfoFrame::GroupsChanged(uint32_t, uint32_t) { Refresh(); }

void TFontInfoFrame::TagsChanged(typara::TTyparaTagManager*) { Refresh(); }

void TFontInfoFrame::SettingsChanged() { LoadCollapse(); }

void TFontInfoFrame::LoadCollapse() {
  if (fModules == nullptr || fModules->fSettings == nullptr) return;
  std::string text;
  // With no stored value the sections stay as they are.
  if (!fModules->fSettings->ReadStringEx(kSection, kCollapsedKey, text)) return;
  const QStringList collapsed = Q(text).replace("\r\n", "\n").split('\n');
  fLoadingCollapse = true;
  for (int s = 0; s < fModel->rowCount(); ++s) {
    // The caption from the table is used, not its translation, so the stored state still fits
    // after a change of language. SaveCollapse writes the same form.
    const QString caption = InformationRows()[static_cast<size_t>(Rows().sections[static_cast<size_t>(s)])].Caption;
    const bool closed = collapsed.contains(caption);
    vdtInformation->setExpanded(fModel->index(s, 0), !closed);
  }
  fLoadingCollapse = false;
}

void TFontInfoFrame::SaveCollapse() const {
  if (fLoadingCollapse || fModules == nullptr || fModules->fSettings == nullptr) return;
  std::string text;
  for (int s = 0; s < fModel->rowCount(); ++s) {
    if (vdtInformation->isExpanded(fModel->index(s, 0))) continue;
    // Captions are separated by line breaks and have none at the end; LoadCollapse splits at the
    // same place.
    if (!text.empty()) text += "\r\n";
    text += InformationRows()[static_cast<size_t>(Rows().sections[static_cast<size_t>(s)])].Caption;
  }
  fModules->fSettings->WriteString(kSection, kCollapsedKey, text);
}

void TFontInfoFrame::changeEvent(QEvent* aEvent) {
  TVMBaseFrame::changeEvent(aEvent);
  // The row colours depend on the brightness of the window colour, so the cells have to be asked
  // for again.
  if (aEvent->type() == QEvent::PaletteChange || aEvent->type() == QEvent::StyleChange) ReCompare();
  if (aEvent->type() == QEvent::ScreenChangeInternal) ReinitDPIAwareness();
}

void TFontInfoFrame::resizeEvent(QResizeEvent* aEvent) {
  TVMBaseFrame::resizeEvent(aEvent);
  // Called on every resize, which costs little because an unchanged image list ends the call
  // early.
  ReinitDPIAwareness();
}

void TFontInfoFrame::ReinitDPIAwareness() {
  // Without the program's resource module (a panel on its own) the panel draws its own list.
  static const TImageList kOwnStars(16);
  const TImageList* images = ResourceModule ? &ResourceModule->GetScaledIcons(ScalePercentage(this), true) : &kOwnStars;
  // Compares addresses, not contents: the same list means the same star size, and no repaint is
  // needed.
  if (images == fRatingImages) return;
  fRatingImages = images;
  vdtInformation->viewport()->update();
}

}  // namespace vm::app
