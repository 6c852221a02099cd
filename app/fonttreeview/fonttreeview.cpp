/*
 * Shows the rows of a font query as a tree of categories, families and fonts, and turns mouse,
 * keyboard and drop input into selection, sorting and callbacks. SetViewData takes over the row
 * set and the info set; Rebuild groups them, builds the nodes and sorts each level, and the
 * delegate paints from the nodes behind the model's indexes. Nodes hold plain pointers into both
 * sets, so the sets must outlive them, and the tree is changed only inside the model's Reset or
 * Relayout. Capture before a rebuild and Restore at its end carry selection, expansion, focus and
 * scroll offset across by key.
 */
#include "app/fonttreeview/fonttreeview.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/fonttreeview/fontpainting.h"
#include "app/fonttreeview/headerpopup.h"
#include "app/fonttreeview/sorting.h"
#include "app/typara/fontcacheaccess.h"
#include "app/utils/previewtext.h"
#include "common/debug/logging.h"
#include "common/filesystem.h"
#include "common/utils/garbagecollector.h"
#include "service/db.h"

namespace vm::app {

namespace {

constexpr Qt::Alignment L = Qt::AlignLeft, C = Qt::AlignHCenter, R = Qt::AlignRight;

// The font list's columns, indexed by TFontTreeViewColumns.
constexpr TFontTreeViewColumnDef kColumns[ctColumnCount] = {
    {"State", 40, L, C, true},           {"Preview", 200, L, L, true},      {"Full Font Name", 200, L, L, false},
    {"Family", 150, L, L, true},         {"Style", 100, L, L, true},        {"Type", 25, L, L, true},
    {"Regular", 50, C, C, false},        {"Italic", 50, C, C, false},       {"Symbol", 50, C, C, false},
    {"Mono", 50, C, C, false},           {"Embedding", 90, L, L, false},    {"Glyphs", 90, L, R, false},
    {"Characters", 90, L, R, true},      {"Kerning", 90, L, L, true},       {"Features", 90, L, C, false},
    {"Classification", 90, L, L, false}, {"Sample Text", 150, L, L, false}, {"Weight", 90, L, L, false},
    {"Width", 100, L, L, false},         {"Version", 60, L, L, true},       {"Foundry", 200, L, L, true},
    {"Rating", 93, L, C, true},          {"Note", 120, L, L, true},         {"Tags", 100, L, L, true},
    {"Grouped", 50, C, C, true},         {"Date Created", 120, L, L, false}, {"Date Modified", 120, L, L, false},
    {"Date Added", 120, L, L, false},    {"File Size", 90, L, R, false}};

// The returned pointer belongs to a string kept per thread and holds only until the next call on
// that thread, so the caller has to copy the text at once.
const char* CategoryWord(uint8_t aCategory, const TNodeInfo& aNode) {
  static thread_local std::string text;
  const int64_t key = CategoryKey(aCategory, *aNode.Data, *aNode.Info);
  switch (aCategory) {
    // The suffix goes so that the caption covers variable and static fonts alike: "X (VAR)"
    // becomes "X". Without the suffix, find answers npos and the whole text stays.
    case 0: text = FontCellText(*aNode.Data, *aNode.Info, ctFontType); text = text.substr(0, text.find(" (VAR)")); break;
    case 1: text = WidthText(key); break;
    case 2: text = EmbeddingText(key); break;
    case 3: text = WeightText(key); break;
    case 4: text = aNode.Info->Foundry; break;
    case 5: {
      static constexpr const char* kWords[] = {"Not rated", "Very bad", "Bad", "Average", "Good", "Very good"};
      // The clamp keeps a key outside 0 to 5 from reading past the six words.
      text = kWords[std::clamp<int64_t>(key, 0, 5)];
      break;
    }
    default: text.clear();
  }
  return text.c_str();
}

QString CountText(uint32_t aCount, bool aFull, const char* aOne, const char* aMany) {
  // The short form is the bare number. The long form chooses the word by count: 1 gives "1 font",
  // 0 and 3 give "0 fonts" and "3 fonts".
  if (!aFull) return QString::number(aCount);
  return aCount == 1 ? QStringLiteral("1 %1").arg(aOne) : QStringLiteral("%1 %2").arg(aCount).arg(aMany);
}

// The column that sorts categories of a code.
int32_t CategoryColumn(uint8_t aCategory) {
  // Indexed by category code in the order of CategoryWord's cases, so a new category needs an
  // entry in both. This local table hides the column table of the same name, and codes from 6 on
  // sort by the preview column.
  static constexpr int32_t kColumns[] = {ctFontType, ctWidth, ctEmbedding, ctWeight, ctFoundry, ctRating};
  return aCategory < 6 ? kColumns[aCategory] : ctPreview;
}

int StateImage(const TNodeInfo& aNode) {
  return FontStateImage(aNode.Info->FontId >= 0, aNode.Info->Installed, aNode.Info->Loaded);
}

int TypeImage(const TNodeInfo& aNode) {
  return FontTypeImageIndex(ViewNumber(*aNode.Data, kViewFontType, 0), ViewText(*aNode.Data, kViewVariation) == "Y");
}

// An image list's images in the painter's logical pixels.
int LogicalSize(const TImageList& aList, const QPainter& aPainter) {
  const qreal ratio = aPainter.device() ? aPainter.device()->devicePixelRatioF() : 1.0;
  // A list 32 pixels wide is 16 logical pixels at a ratio of 2. The cast drops fractions: 20
  // pixels at 1.5 give 13.
  return static_cast<int>(aList.Width() / ratio);
}

// Draws image aIndex of aList at the left edge, the centre or the right edge (less the margin) of
// aArea, centred vertically; answers the image's width (0 without a list or an image).
int DrawImage(QPainter& aPainter, const TImageList* aList, int aIndex, const QRect& aArea, Qt::Alignment aAlignment,
              int aMargin) {
  // A negative index is a normal case: FontTypeImageIndex answers -1 for a type without an icon.
  if (!aList || aIndex < 0) return 0;
  const int size = LogicalSize(*aList, aPainter);
  int x = aArea.left();
  // QRect::right() is the last pixel inside, hence the + 1 for the right edge. For an area from 10
  // with width 40, an image of 16 and a margin of 4, the centred x is 22 and the right aligned one
  // 50 - 4 - 16 = 30.
  if (aAlignment & Qt::AlignHCenter) x = aArea.left() + (aArea.width() - size) / 2;
  else if (aAlignment & Qt::AlignRight) x = aArea.right() + 1 - aMargin - size;
  aList->Draw(aPainter, x, aArea.top() + (aArea.height() - size) / 2, aIndex);
  return size;
}

// Paints the rows: category captions across the row, previews in the fonts themselves, state and
// type icons, rating stars and the cell texts.
class TFontTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TFontTreeDelegate(TVirtualFontTreeView* aTree) : QStyledItemDelegate(aTree), fTree(aTree) {}

  // The height of the row's kind; the width a header double click sizes the column to.
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    const TFontNode* node = TFontTreeModel::Node(aIndex);
    // The clamp keeps the column a valid index into the column table.
    const int column = std::clamp(aIndex.column(), 0, ctColumnCount - 1);
    if (!node) return {fTree->Scaled(kColumns[column].Width), 20};
    const int height = fTree->RowHeight(node->Node.Kind);
    // A category's caption spans the row, so its length must not widen the column it happens to
    // start in.
    if (node->Node.Kind == TNodeKind::nkCategory) return {fTree->Scaled(kColumns[column].Width), height};
    int width = 2 * TVirtualFontTreeView::kTextMargin;
    switch (column) {
      case ctState: width += fTree->Scaled(20); break;
      case ctPreview: if (fTree->PreviewVisible()) width += fTree->Scaled(200); break;
      case ctRating: width += fTree->Scaled(80); break;
      default: {
        if (column == ctFontType && fTree->ForceShowTypeIcon()) width += fTree->Scaled(20);
        QFont font = aOption.font;
        // Measured in bold because paint draws families in bold; measured in the plain font, a
        // column sized to its content would still cut them off.
        font.setBold(node->Node.Kind == TNodeKind::nkFamily);
        width += QFontMetrics(font).horizontalAdvance(aIndex.data(Qt::DisplayRole).toString());
      }
    }
    return {width, height};
  }

  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    const TFontNode* node = TFontTreeModel::Node(aIndex);
    if (!node) return;
    const TNodeInfo& info = node->Node;
    // Remembers the row being painted in the tree itself.
    fTree->fCurrentNodeData = &info;
    const QPalette& palette = aOption.palette;
    const bool selected = aOption.state & QStyle::State_Selected;
    // Selected rows in the focused or the unfocused selection colours.
    const QPalette::ColorGroup group = fTree->hasFocus() ? QPalette::Active : QPalette::Inactive;
    QColor background = palette.color(QPalette::Base);
    // Row is the position below the node's own parent, so the stripes start afresh in each group:
    // its rows 1, 3, 5 are shaded.
    if (info.Kind != TNodeKind::nkCategory && node->Row % 2 == 1 && fTree->RowStriping())
      background = ShadeColor(background, 15);
    QColor text = palette.color(QPalette::Text);
    if (selected) {
      background = palette.color(group, QPalette::Highlight);
      text = palette.color(group, QPalette::HighlightedText);
    }
    // The background goes first, then the content, and after the restore the grid lines, which the
    // background would otherwise cover. The pen and font set in between must not leak into the
    // next cell.
    aPainter->save();
    aPainter->fillRect(aOption.rect, background);
    aPainter->setPen(text);
    const int margin = TVirtualFontTreeView::kTextMargin;
    if (info.Kind == TNodeKind::nkCategory) {
      PaintCategory(*aPainter, aOption, aIndex, *node, selected ? text : fTree->Theme().CategoryRowFontColor[0]);
    } else {
      QFont font = aOption.font;
      font.setBold(info.Kind == TNodeKind::nkFamily);
      aPainter->setFont(font);
      const int column = aIndex.column();
      const TFontTreeViewColumnDef& def = kColumns[column];
      // One pixel is left out at the bottom, where the horizontal grid line runs.
      QRect area = aOption.rect.adjusted(margin, 0, -margin, -1);
      // Under categories the leftmost column leaves room for the category's expander.
      const bool leftmost = column == fTree->FirstVisibleColumn() && fTree->Categorization();
      // PaintCell gets the area by reference and may narrow it, for example past a type icon, so
      // the text below has to use the area as it comes back.
      if (PaintCell(*aPainter, aOption, *node, column, area, leftmost, selected, background, text)) {
        const QString value = aIndex.data(Qt::DisplayRole).toString();
        // Elided with the painter's font and the narrowed width. The width can fall below 0 in a
        // very narrow column, hence the lower limit.
        aPainter->drawText(area, def.Cells | Qt::AlignVCenter | Qt::TextSingleLine,
                           QFontMetrics(aPainter->font()).elidedText(value, Qt::ElideRight, std::max(0, area.width())));
      }
    }
    aPainter->restore();
    DrawGridLines(aPainter, aOption.rect, palette);
  }

 private:
  // One spanned cell: the expander, then the category's caption and counts.
  void PaintCategory(QPainter& aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex,
                     const TFontNode& aNode, const QColor& aColor) const {
    QFont font = aOption.font;
    // UpdateRowHeights measures the category row with the same two extra points; the two must
    // change together or captions get clipped.
    font.setPointSizeF(font.pointSizeF() + 2);
    aPainter.setFont(font);
    aPainter.setPen(aColor);
    QRect area = aOption.rect.adjusted(0, 0, -TVirtualFontTreeView::kTextMargin, 0);
    // Expansion is kept for the index in column 0, so that sibling is asked whichever column is
    // being painted.
    const int expander = DrawImage(aPainter, fTree->TreeExpanderImages(), fTree->isExpanded(aIndex.siblingAtColumn(0)) ? 64 : 63,
                                   area, Qt::AlignLeft, 0);
    // At least the scaled expander width is reserved even when no image was drawn. ExpanderHit
    // uses the same width for clicks, so the caption stays clear of the clickable part.
    area.setLeft(area.left() + std::max(expander, fTree->Scaled(TVirtualFontTreeView::kExpanderWidth)) +
                 TVirtualFontTreeView::kTextMargin);
    aPainter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fTree->Model().CategoryText(aNode));
  }

  // The column's own drawing of a font or family cell; true when the cell text is to follow.
  bool PaintCell(QPainter& aPainter, const QStyleOptionViewItem& aOption, const TFontNode& aNode, int aColumn,
                 QRect& aArea, bool aLeftmost, bool aSelected, const QColor& aBackground, const QColor& aText) const {
    const TNodeInfo& info = aNode.Node;
    const bool family = info.Kind == TNodeKind::nkFamily;
    const int margin = TVirtualFontTreeView::kTextMargin;
    // Only font rows are shifted here; PaintPreviewCell makes room for a family's expander itself.
    if (aLeftmost && !family) aArea.setLeft(aArea.left() + fTree->Scaled(16));
    switch (aColumn) {
      case ctState: {
        int image = StateImage(info);
        if (family) {
          // Here 0 means that no child has been looked at yet, and 100 is the icon for a mixed
          // family. Children with the images 102, 105, 102 give 102, then 100, and stay at 100.
          image = 0;
          for (const auto& child : aNode.Children) {
            const int childImage = StateImage(child->Node);
            image = image == 0 || image == childImage ? childImage : 100;
          }
        }
        const TImageList* large = fTree->StateImages();
        // The large icons are used only when they fit the row with a pixel to spare: icons of 32
        // logical pixels need a font row of at least 34.
        const TImageList* list = large && LogicalSize(*large, aPainter) + 1 < fTree->RowHeight(TNodeKind::nkFont)
                                     ? large
                                     : fTree->StateImagesSmall();
        DrawImage(aPainter, list, image, aOption.rect, kColumns[ctState].Cells, margin);
        return false;
      }
      case ctPreview: return PaintPreviewCell(aPainter, aOption, aNode, aArea, aLeftmost, aBackground, aText);
      case ctFontType: {
        int image = TypeImage(info);
        if (family) {
          // The family starts with its representative's image, and a child with another one turns
          // it into -2. That value sticks, because TypeImage answers -1 or 42 to 49. A mixed
          // family then gets the text path, and its text is empty unless all its fonts share it.
          for (const auto& child : aNode.Children) image = TypeImage(child->Node) == image ? image : -2;
          if (image == -2) return true;
        }
        const TImageList* types = fTree->FontTypeImages();
        if (!types || image < 0) return true;
        const int icon = LogicalSize(*types, aPainter);
        // In a column narrower than two icons and the margin there is no room for text: the icon
        // alone is centred and the text left out.
        if (aOption.rect.width() < 2 * icon + margin) {
          DrawImage(aPainter, types, image, aOption.rect, Qt::AlignHCenter, 0);
          return false;
        }
        if (fTree->ForceShowTypeIcon()) {
          // Centred in the row's height, as the narrow column's icon is.
          DrawImage(aPainter, types, image, QRect(aArea.left(), aOption.rect.top(), aArea.width(), aOption.rect.height()),
                    kColumns[ctFontType].Cells, margin);
          // Moves the text past the icon; the caller draws it in what remains of the area.
          aArea.setLeft(aArea.left() + icon + margin);
        }
        return true;
      }
      case ctRating: {
        int32_t rating = info.Info->Rating;
        bool selected = aSelected;
        if (family) {
          // A family shows stars only when all its fonts have its representative's rating;
          // otherwise the cell stays empty.
          for (const auto& child : aNode.Children)
            if (child->Node.Info->Rating != rating) return false;
          // Without the selected flag DrawRating leaves out empty stars, which on a font row
          // invite a click: mousePressEvent starts a rating on font rows only.
          selected = false;
        } else if (const int32_t dragged = fTree->RatingBeingDragged(&aNode); dragged >= 0) {
          // While the mouse sets a rating, the row shows the value under the pointer instead of
          // the stored one.
          rating = dragged;
        }
        // The stars are placed in a rectangle whose origin is the row's top.
        aPainter.save();
        aPainter.translate(0, aOption.rect.top());
        // A negative rating has to become 0 before the cast: as an unsigned number -1 would be
        // 4294967295 and draw five full stars.
        DrawRating(aPainter, fTree->RatingImages(), QRect(aOption.rect.left(), 0, aOption.rect.width(), aOption.rect.height()),
                   TRatingAlignment::raCenter, static_cast<uint32_t>(std::max(rating, 0)), selected);
        aPainter.restore();
        return false;
      }
      default: return true;
    }
  }

  bool PaintPreviewCell(QPainter& aPainter, const QStyleOptionViewItem& aOption, const TFontNode& aNode, QRect& aArea,
                        bool aLeftmost, const QColor& aBackground, const QColor& aText) const {
    const TNodeInfo& info = aNode.Node;
    // The custom text may hold placeholders that are filled in per font, so two rows can show
    // different texts for the same setting.
    const QString preview = ToQ(ExpandFontPlaceholders(fTree->PreviewCustomText(), *info.Data, *info.Info));
    if (info.Kind == TNodeKind::nkFamily) {
      const int expanderWidth = fTree->Scaled(TVirtualFontTreeView::kExpanderWidth);
      QRect expander = aOption.rect;
      // ExpanderHit makes the same shift when the preview is the first visible column and
      // categories are on. If the two differ, clicks miss the drawn expander.
      if (aLeftmost) expander.setLeft(expander.left() + expanderWidth);
      expander.setWidth(expanderWidth);
      DrawImage(aPainter, fTree->TreeExpanderImages(), fTree->isExpanded(fTree->Model().IndexOf(&aNode)) ? 64 : 63,
                expander, Qt::AlignLeft, 0);
      aArea.setLeft(expander.right() + 1 + TVirtualFontTreeView::kTextMargin);
      // Cells narrower than 100 scaled pixels keep their whole width for the preview and show no
      // count.
      if (aOption.rect.width() >= fTree->Scaled(100)) {
        const QString count = QStringLiteral("(%1)").arg(CountText(info.FontCount, fTree->FullSubCountFamily(), "font", "fonts"));
        aPainter.drawText(aArea, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
        // The preview ends 7 pixels before the count, so a long text does not run into it.
        aArea.setRight(aArea.right() - 7 - aPainter.fontMetrics().horizontalAdvance(count));
      }
      if (fTree->PreviewVisible() && info.Info->Available && DrawPreview(aPainter, aArea, info, preview, aBackground, aText))
        return false;
      // The family's preview text as it is.
      aPainter.drawText(aArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        aPainter.fontMetrics().elidedText(preview, Qt::ElideRight, std::max(0, aArea.width())));
      return false;
    }
    if (fTree->FamilyGrouping()) {
      const int images = fTree->Images() ? LogicalSize(*fTree->Images(), aPainter) : fTree->Scaled(16);
      // Fonts under a family are indented by one and a half images, so 16 pixels give 24.
      aArea.setLeft(aArea.left() + static_cast<int>(std::lround(1.5 * images)));
    }
    if (fTree->PreviewVisible() && info.Info->Available && DrawPreview(aPainter, aArea, info, preview, aBackground, aText))
      return false;
    // Not drawable yet: the text in the control's face, at the preview size and in grey.
    QFont fallback = aOption.font;
    if (fTree->PreviewVisible()) {
      fallback.setPointSize(fTree->PreviewSize());
      aPainter.setPen(aOption.palette.color(QPalette::Disabled, QPalette::Text));
    }
    aPainter.setFont(fallback);
    aPainter.drawText(aArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(fallback).elidedText(preview, Qt::ElideRight, std::max(0, aArea.width())));
    return false;
  }

  // The lines at the cell's bottom and right edges, as the tree's options ask.
  void DrawGridLines(QPainter* aPainter, const QRect& aRect, const QPalette& aPalette) const {
    if (!fTree->HorzGridLines() && !fTree->VertGridLines()) return;
    aPainter->save();
    // A shade of the list's background, faint in light and dark themes alike.
    aPainter->setPen(ShadeColor(aPalette.color(QPalette::Base), 40));
    if (fTree->HorzGridLines()) aPainter->drawLine(aRect.bottomLeft(), aRect.bottomRight());
    if (fTree->VertGridLines()) aPainter->drawLine(aRect.topRight(), aRect.bottomRight());
    aPainter->restore();
  }

  // The preview in the font itself (PreviewFont), from the preview cache when its bitmap is
  // current; characters the font lacks turn the text red when asked, and a font that lacks most
  // of them shows a text it has (ShownPreviewText). False when the font cannot be drawn yet.
  bool DrawPreview(QPainter& aPainter, const QRect& aArea, const TNodeInfo& aNode, const QString& aText,
                   const QColor& aBackground, const QColor& aColor) const {
    // Answers true although nothing is drawn: false would make the caller paint the grey fallback
    // text into an area without room.
    if (aArea.width() <= 0 || aArea.height() <= 0) return true;
    const qreal ratio = aPainter.device() ? aPainter.device()->devicePixelRatioF() : 1.0;
    // The bitmap is sized in device pixels and rounded up so that it covers the cell at fractional
    // ratios: 101 logical pixels at 1.5 are 151.5, so 152.
    typara::TCachedFontPreview& entry =
        fTree->FontPreviewCache().Force(aNode.Info->FontId, aText, aBackground, static_cast<int32_t>(std::ceil(aArea.width() * ratio)),
                                        static_cast<int32_t>(std::ceil(aArea.height() * ratio)));
    // With the ratio set on the bitmap, the drawing below can use logical coordinates and still
    // fill its device pixels.
    entry.Bitmap().setDevicePixelRatio(ratio);
    if (entry.Draw(aPainter, aArea)) return true;
    QFont font;
    // Leaves before anything is painted into the entry, so a later paint, after the font cache has
    // the font, tries again.
    if (!PreviewFont(*aNode.Data, *aNode.Info, fTree->FontCache(), fTree->PreviewPixelSize(), font)) return false;
    ApplyFontQuality(font, fTree->PreviewQuality());
    // A font without glyphs for most of the text shows a text of its own script instead, unless
    // the user asked to see which fonts lack characters of the text.
    const QString shown =
        fTree->MissingInRed() ? aText : ShownPreviewText(font, aText, ToQ(ViewText(*aNode.Data, kViewSampleText)));
    entry.InitBitmap();
    {
      // The inner block ends this painter before the entry is drawn to the screen; a bitmap should
      // not be read while a painter is still active on it.
      QPainter bitmap(&entry.Bitmap());
      bitmap.setFont(font);
      bitmap.setPen(fTree->MissingInRed() && HasMissingGlyphs(font, shown) ? fTree->Theme().MissingInRedFontColor : aColor);
      bitmap.drawText(QRect(0, 0, aArea.width(), aArea.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    entry.Draw(aPainter, aArea);
    return true;
  }

  TVirtualFontTreeView* fTree;
};

// Owns a replaced info set until the garbage collector frees it.
class TInfoSetHolder : public TObjectEx {
 public:
  explicit TInfoSetHolder(std::unique_ptr<TFontInfoSet> aSet) : fSet(std::move(aSet)) {}

 private:
  std::unique_ptr<TFontInfoSet> fSet;
};

}  // namespace

const TFontTreeViewColumnDef& FontTreeViewColumn(int32_t aColumn) {
  // A column out of range answers the nearest one: -1 gives the first column and too large a
  // number the last, so the reference is valid for any argument.
  return kColumns[std::clamp(aColumn, 0, ctColumnCount - 1)];
}

// Types 4, 6 and 7 share one pair of images, and types 1 and 5 have a single image whether the
// font is variable or not. Unknown types answer -1, which DrawImage takes as nothing to draw.
int FontTypeImageIndex(int64_t aFontType, bool aVariable) {
  switch (aFontType) {
    case 1: return 43;
    case 2: return aVariable ? 45 : 44;
    case 3: return aVariable ? 47 : 46;
    case 4:
    case 6:
    case 7: return aVariable ? 49 : 48;
    case 5: return 42;
    default: return -1;
  }
}

// Reads nothing but Data and Info, which lets GetSortedFontList pass a node that is not part of
// the tree. Ids become unsigned here: an id of -1 turns into 4294967295.
TBasicFontInfo BasicFontInfo(const TNodeInfo& aNode) {
  const TDBRow& data = *aNode.Data;
  const TFontInfoRow& info = *aNode.Info;
  return TBasicFontInfo(static_cast<uint32_t>(info.FontId), static_cast<uint32_t>(info.CollectionId),
                        ViewText(data, kViewFullFontName), ViewText(data, kViewFamily),
                        RowFontType(data), ViewText(data, kViewItalic) == "Y",
                        static_cast<int32_t>(ViewNumber(data, kViewWeight, 0)), info.Loaded);
}

int CompareFontNodes(int32_t aColumn, const TNodeInfo& aNode1, const TNodeInfo& aNode2) {
  return CompareFontRows({aNode1.Data, aNode1.Info}, {aNode2.Data, aNode2.Info}, aColumn);
}

// The icon is taken as 16 pixels wide with 4 pixels of tolerance on either side. In a centred cell
// 40 wide it starts at 12, so offsets 8 to 32 count as hits.
bool StateIconHit(int aOffset, int aCellWidth, Qt::Alignment aAlignment, int aTextMargin) {
  int left = 0;
  if (aAlignment & Qt::AlignHCenter) left = aCellWidth / 2 - 8;
  else if (aAlignment & Qt::AlignRight) left = aCellWidth - aTextMargin - 16;
  return aOffset >= left - 4 && aOffset <= left + 20;
}

// Rounds up to whole stars, so a click inside a star includes it; half stars cannot be set this
// way. With stars of 16 in a centred cell 100 wide, the first starts at 10: offset 10 gives 0,
// offsets 11 to 26 give 20, 27 gives 40, and far to the right it stays at 100. aStarWidth must be
// above 0.
int32_t RatingAtOffset(int aOffset, int aCellWidth, Qt::Alignment aAlignment, int aStarWidth, int aTextMargin) {
  double start = 0;
  if (aAlignment & Qt::AlignHCenter) start = aCellWidth / 2.0 - 2.5 * aStarWidth;
  else if (aAlignment & Qt::AlignRight) start = aCellWidth - aTextMargin - 5.0 * aStarWidth;
  const int stars = static_cast<int>(std::floor((aOffset - start + aStarWidth - 1) / aStarWidth));
  return std::clamp(stars * 20, 0, 100);
}

// ---------------------------------------------------------------------------------------------
// TFontTreeModel

QModelIndex TFontTreeModel::index(int aRow, int aColumn, const QModelIndex& aParent) const {
  const TFontNode* parent = aParent.isValid() ? Node(aParent) : &fRoot;
  if (aRow < 0 || aColumn < 0 || aColumn >= ctColumnCount || static_cast<size_t>(aRow) >= parent->Children.size())
    return {};
  // The index carries the node's address, which Node reads back. An index therefore lives no
  // longer than its node, and nodes may be freed only inside a model reset.
  return createIndex(aRow, aColumn, parent->Children[static_cast<size_t>(aRow)].get());
}

QModelIndex TFontTreeModel::parent(const QModelIndex& aIndex) const {
  if (!aIndex.isValid()) return {};
  // Top level nodes have fRoot as their parent, which has no index of its own, so they answer the
  // invalid index. Qt expects a parent index to be in column 0.
  const TFontNode* parent = Node(aIndex)->Parent;
  return parent == &fRoot || !parent ? QModelIndex() : createIndex(parent->Row, 0, const_cast<TFontNode*>(parent));
}

int TFontTreeModel::rowCount(const QModelIndex& aParent) const {
  // Only column 0 has children, as Qt's tree models do it; otherwise the same rows would hang
  // below each cell.
  if (aParent.column() > 0) return 0;
  const TFontNode* parent = aParent.isValid() ? Node(aParent) : &fRoot;
  return static_cast<int>(parent->Children.size());
}

int TFontTreeModel::columnCount(const QModelIndex&) const { return ctColumnCount; }

QModelIndex TFontTreeModel::IndexOf(const TFontNode* aNode, int aColumn) const {
  // The root and a null node map to the invalid index, which Qt reads as the top level.
  if (!aNode || aNode == &fRoot) return {};
  return createIndex(aNode->Row, aColumn, const_cast<TFontNode*>(aNode));
}

// Runs a change that only reorders nodes and keeps the selection, the expanded rows and the
// current row, which Qt holds in persistent indexes. The nodes behind these are noted first and
// their new rows looked up afterwards. This works only if aChange keeps all nodes alive at their
// addresses, as SortLevels does; a change that adds or removes nodes needs Reset.
void TFontTreeModel::Relayout(const std::function<void()>& aChange) {
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<TFontNode*> nodes;
  for (const QModelIndex& index : before) nodes.push_back(Node(index));
  aChange();
  QModelIndexList after;
  // The new list must match the old one position by position, and the column is taken over because
  // only rows move.
  for (int i = 0; i < before.size(); ++i) after.push_back(IndexOf(nodes[static_cast<size_t>(i)], before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

void TFontTreeModel::RowChanged(const TFontNode* aNode) {
  emit dataChanged(IndexOf(aNode, 0), IndexOf(aNode, ctColumnCount - 1));
}

QString TFontTreeModel::CategoryText(const TFontNode& aNode) const {
  QString counts;
  // Families are counted only when fonts are grouped by them: "Good (3 families / 7 fonts)" in the
  // long form, "Good (3 / 7)" in the short one, and "Good (7 fonts)" without grouping.
  if (fFamilyGrouping) counts = CountText(aNode.Node.FamilyCount, fFullSubCountCat, "family", "families") + " / ";
  counts += CountText(aNode.Node.FontCount, fFullSubCountCat, "font", "fonts");
  return QStringLiteral("%1 (%2)").arg(ToQ(CategoryWord(fCategory, aNode.Node)), counts);
}

QVariant TFontTreeModel::data(const QModelIndex& aIndex, int aRole) const {
  const TFontNode* node = Node(aIndex);
  // Only text is answered here; fonts, colours and icons are the delegate's business.
  if (!node || aRole != Qt::DisplayRole) return {};
  const TNodeInfo& info = node->Node;
  // The row is spanned, so the caption belongs to column 0 and the other columns stay empty.
  if (info.Kind == TNodeKind::nkCategory) return aIndex.column() == 0 ? CategoryText(*node) : QVariant();
  if (info.Kind == TNodeKind::nkFont) return ToQ(FontCellText(*info.Data, *info.Info, aIndex.column(), fTagNames));
  // A family shows what all its fonts show, or nothing.
  std::string shared;
  // The children are asked rather than the family's own Data, which belongs to just one of them.
  // The first difference ends the search with an empty text.
  for (size_t i = 0; i < node->Children.size(); ++i) {
    const TNodeInfo& font = node->Children[i]->Node;
    const std::string text = FontCellText(*font.Data, *font.Info, aIndex.column(), fTagNames);
    if (i == 0) shared = text;
    else if (text != shared) return QString();
  }
  return ToQ(shared);
}

QVariant TFontTreeModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aSection < 0 || aSection >= ctColumnCount) return {};
  if (aRole == Qt::DisplayRole)
    return fCaptions.empty() ? QString(kColumns[aSection].Caption) : fCaptions[static_cast<size_t>(aSection)];
  if (aRole == Qt::TextAlignmentRole) return QVariant::fromValue(kColumns[aSection].CaptionAlignment | Qt::AlignVCenter);
  return {};
}

void TFontTreeModel::TranslateColumns() {
  fCaptions.clear();
  for (const TFontTreeViewColumnDef& column : kColumns)
    fCaptions.push_back(ToQ(TranslateViewColumnText(column.Caption)));
  emit headerDataChanged(Qt::Horizontal, 0, ctColumnCount - 1);
}

Qt::ItemFlags TFontTreeModel::flags(const QModelIndex& aIndex) const {
  return aIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------------------------
// TVirtualFontTreeView

TVirtualFontTreeView::TVirtualFontTreeView(QWidget* aParent, typara::IFontCacheAccess* aFontCache)
    : QTreeView(aParent), fFontCache(aFontCache) {
  // This comes first: setModel creates the selection model that is connected below and gives the
  // header its sections.
  setModel(&fModel);
  // The view does not own its delegate; the delegate is freed as a child of the tree, which its
  // constructor takes as parent.
  setItemDelegate(new TFontTreeDelegate(this));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Qt's own branch decoration and indentation are off: the delegate draws the expanders and
  // ExpanderHit handles the clicks on them.
  setRootIsDecorated(false);
  setIndentation(0);
  setItemsExpandable(true);
  setExpandsOnDoubleClick(true);
  // The focus-change scrolling is the list's own (ScrollFocusChange).
  setAutoScroll(false);
  setAcceptDrops(true);
  setDragEnabled(true);
  setFrameShape(QFrame::NoFrame);
  // No focus rectangle: the focused cell's focus goes to the delegate, which draws none.
  setAllColumnsShowFocus(false);
  // Categories and fonts differ in height, so Qt must ask sizeHint per row instead of reusing the
  // first row's height.
  setUniformRowHeights(false);
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(true);
  header()->setHighlightSections(false);
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(ctPreview, Qt::AscendingOrder);
  header()->setStretchLastSection(false);
  header()->setMinimumHeight(21);
  // Mouse events of the header arrive at its viewport, so the filter has to sit there and not on
  // the header.
  header()->viewport()->installEventFilter(this);
  // The captions come before the columns, whose widths are measured from them.
  fModel.TranslateColumns();
  ReInitializeColumns();
  fHeaderPopup = new TTreeViewHeaderPopup(this);
  fHeaderPopup->OnRestoreColumns = [this] { ReInitializeColumns(); };
  InitFontTreeViewTheme(fTheme);
  // Scrolling, expanding and resizing start this timer instead of asking for fonts directly, so
  // the requests wait until 200 ms have passed and are made outside those events.
  fCacheTimer = new QTimer(this);
  fCacheTimer->setSingleShot(true);
  fCacheTimer->setInterval(200);
  connect(fCacheTimer, &QTimer::timeout, this, &TVirtualFontTreeView::CacheVisibleFonts);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { StartCacheTimer(); });
  connect(this, &QTreeView::expanded, this, [this] { StartCacheTimer(); });
  connect(this, &QTreeView::collapsed, this, [this] { StartCacheTimer(); });
  fCacheListener = std::make_unique<TFontCacheListener>(
      fFontCache, typara::TFontCacheReadyEvent::Of<&TVirtualFontTreeView::FontsReady>(this));
  connect(header(), &QHeaderView::sectionClicked, this, &TVirtualFontTreeView::HeaderClicked);
  // Sections are also resized by code. Only a change made while a mouse button is down in the
  // header is noted, and eventFilter reports it on release.
  connect(header(), &QHeaderView::sectionResized, this, [this](int aColumn) {
    if (fHeaderTracking) fTrackedColumn = aColumn;
  });
  connect(header(), &QHeaderView::sectionMoved, this, [this] {
    if (OnHeaderDragged) OnHeaderDragged();
  });
  // Both signals are needed, because the current row can move without changing the selection, and
  // SelectionNotifyNode depends on both. One click can therefore notify twice.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { NotifySelection(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { NotifySelection(); });
  UpdateRowHeights();
}

TVirtualFontTreeView::~TVirtualFontTreeView() {
  // The event is bound to this object, so the registration has to end before the members that its
  // handler may use are destroyed.
  fCacheListener.reset();
  // Cleared within a reset so that the view lets go of its indexes before the nodes they point to
  // are freed.
  fModel.Reset([&] { fModel.Root().Children.clear(); });
}

// Converts lengths given for 96 dpi: 20 pixels become 30 at 144 dpi.
int TVirtualFontTreeView::Scaled(int aPixels) const { return MulDiv(aPixels, logicalDpiX(), 96); }

int TVirtualFontTreeView::StarWidth() const {
  if (!fRatingImages) return Scaled(16);
  // Logical pixels, like the offsets that RatingAtOffset compares with. Without images 16 scaled
  // pixels stand in, so the column width and the hit test still agree.
  return static_cast<int>(fRatingImages->Width() / std::max<qreal>(1.0, devicePixelRatioF()));
}

// Walks the sections in displayed order, which differs from the column numbers once the user has
// dragged a header. Answers -1 when all columns are hidden.
int TVirtualFontTreeView::FirstVisibleColumn() const {
  for (int v = 0; v < header()->count(); ++v) {
    const int column = header()->logicalIndex(v);
    if (!header()->isSectionHidden(column)) return column;
  }
  return -1;
}

void TVirtualFontTreeView::ReInitializeColumns() {
  // A column is never narrower than its caption (the 96 dpi widths cut some in other fonts), and
  // the rating column holds its five stars.
  const int captionMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header()) + 2;
  for (int c = 0; c < ctColumnCount; ++c) {
    const QString caption = fModel.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    int width = std::max(Scaled(kColumns[c].Width), header()->fontMetrics().horizontalAdvance(caption) + captionMargin);
    if (c == ctRating) width = std::max(width, 5 * StarWidth() + 2 * kTextMargin);
    // Going upwards, the positions below c are already in place and the move does not disturb
    // them, so the loop ends in the default order.
    header()->moveSection(header()->visualIndex(c), c);
    header()->resizeSection(c, width);
    setColumnHidden(c, !kColumns[c].Visible);
  }
  // eventFilter reports the one column the user resized; here -1 stands for no single column.
  if (OnAfterColumnWidthTracking) OnAfterColumnWidthTracking(-1);
}

void TVirtualFontTreeView::TranslateColumns() { fModel.TranslateColumns(); }

void TVirtualFontTreeView::SetRatingImages(const TImageList* aImages) {
  fRatingImages = aImages;
  // Five stars always fit.
  const int stars = 5 * StarWidth() + 2 * kTextMargin;
  // Only widens; a column the user made larger keeps its width.
  if (header()->sectionSize(ctRating) < stars) header()->resizeSection(ctRating, stars);
  viewport()->update();
}

void TVirtualFontTreeView::SetForceShowTypeIcon(bool aValue) {
  fForceShowTypeIcon = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::InvalidateFull() {
  // A bitmap is looked up by font id, text, background and cell size alone. Anything else that
  // changes how a preview looks, such as its size, quality or missing characters in red, has to
  // drop all bitmaps here or old ones stay on screen.
  fFontPreviewCache = typara::TFontPreviewCache();
  StartCacheTimer();
  viewport()->update();
}

int TVirtualFontTreeView::PreviewPixelSize() const {
  // A point is 1/72 inch: 14 points at 96 dpi are 18.67, rounded to 19 pixels.
  return std::max(1, static_cast<int>(fPreviewSize * logicalDpiY() / 72.0 + 0.5));
}

void TVirtualFontTreeView::SetRowStriping(bool aValue) {
  fRowStriping = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::SetPreviewQuality(int32_t aValue) {
  fPreviewQuality = aValue;
  InvalidateFull();
}

void TVirtualFontTreeView::SetHorzGridLines(bool aValue) {
  fHorzGridLines = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::SetVertGridLines(bool aValue) {
  fVertGridLines = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::SetFullSubCountCat(bool aValue) {
  fModel.fFullSubCountCat = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::SetFullSubCountFamily(bool aValue) {
  fFullSubCountFamily = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::resizeEvent(QResizeEvent* aEvent) {
  QTreeView::resizeEvent(aEvent);
  StartCacheTimer();
}

void TVirtualFontTreeView::CacheVisibleFonts() {
  fCacheTimer->stop();
  if (!fPreviewVisible || !OnCacheFont) return;
  // Reaches beyond the visible part so that fonts just below are requested before they are
  // scrolled to: with a viewport 400 high, rows whose top lies within 1200 are included.
  const int limit = 3 * viewport()->height();
  // indexBelow follows the rows as displayed, so fonts inside a collapsed family are passed over
  // and the family's row asks for its representative.
  for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
    if (visualRect(index).top() > limit) break;
    const TFontNode* node = TFontTreeModel::Node(index);
    if (!node || node->Node.Kind == TNodeKind::nkCategory) continue;
    const TFontInfoRow& info = *node->Node.Info;
    // Fonts that are active, unavailable or without a collection id need no private copy. The
    // check also makes the cast of the collection id below valid.
    if (!WantsPrivateCopy(info)) continue;
    OnCacheFont(static_cast<uint32_t>(info.CollectionId), ViewText(*node->Node.Data, kViewFullFontName),
                RowFontType(*node->Node.Data));
  }
}

int TVirtualFontTreeView::RowHeight(TNodeKind aKind) const {
  switch (aKind) {
    case TNodeKind::nkCategory: return fCategoryNodeHeight;
    case TNodeKind::nkFamily: return fFamilyNodeHeight;
    default: return fFontNodeHeight;
  }
}

// Works out the row heights from the control's font, the preview size and the size factor. It must
// run after any of these change, since sizeHint only reads the stored results. No row gets lower
// than 20 scaled pixels.
void TVirtualFontTreeView::UpdateRowHeights() {
  const int least = Scaled(20);
  const QFontMetrics metrics(font());
  fDefaultRowHeight = std::max(least, metrics.boundingRect("VFIOGORTJ$tgkfdvs4~##)MF_=").height() + Scaled(2));
  // The header follows the control's font.
  header()->setMinimumHeight(fDefaultRowHeight > Scaled(20) ? fDefaultRowHeight : Scaled(21));
  fFontNodeHeight = fDefaultRowHeight;
  if (fPreviewVisible) {
    QFont preview = font();
    // The factor stretches the row without changing the drawn sample: a preview of 14 points with
    // a factor of 1.5 gets rows measured for 21 points.
    preview.setPointSize(std::max(1, static_cast<int>(std::lround(fPreviewSize * fSizeFactor))));
    fFontNodeHeight = QFontMetrics(preview).boundingRect("ABCDEFGHIJKLMNOPQRSTUVWXYZ").height();
  }
  fFontNodeHeight = std::max(least, fFontNodeHeight);
  fFamilyNodeHeight = fFontNodeHeight;
  QFont category = font();
  category.setPointSizeF(category.pointSizeF() + 2);
  fCategoryNodeHeight = std::max(least, QFontMetrics(category).boundingRect("ABCDEFGHIJKLMNOPQRSTUVWXYZ").height() + Scaled(2));
  // Room for a few rows below the header, whatever else shares the window (a notification bar, a
  // large scale): the panels beside the list give way instead.
  constexpr int kLeastVisibleRows = 2;
  // Two rows, but no more than 40 scaled pixels for each: at 96 dpi rows of 100 ask for min(200,
  // 80) = 80. Without the limit a large preview would force the whole window to grow.
  const int rows = std::min(kLeastVisibleRows * fFontNodeHeight, Scaled(kLeastVisibleRows * 40));
  setMinimumHeight(header()->minimumHeight() + rows + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth());
  // The view caches item heights and has to lay out again before the new ones show.
  scheduleDelayedItemsLayout();
  viewport()->update();
  StartCacheTimer();
}

void TVirtualFontTreeView::SetPreviewSize(int aSize) {
  aSize = std::clamp(aSize, 5, 256);
  // Compared after the clamp, so zooming on at either limit does nothing and triggers no callback.
  if (aSize == fPreviewSize) return;
  fPreviewSize = aSize;
  // The row at the top stays at the top.
  const QPersistentModelIndex top = indexAt(QPoint(0, 0));
  UpdateRowHeights();
  if (top.isValid()) {
    // scrollTo works with row positions, and the layout requested by UpdateRowHeights is still
    // pending; it is carried out now so that the scroll uses the new heights.
    executeDelayedItemsLayout();
    scrollTo(top, QAbstractItemView::PositionAtTop);
  }
  if (OnZoomChange) OnZoomChange();
  InvalidateFull();
}

void TVirtualFontTreeView::SetSizeFactor(double aFactor) {
  if (aFactor == fSizeFactor) return;
  fSizeFactor = aFactor;
  // The rows are the preview size times the factor high.
  UpdateRowHeights();
  if (OnSizeFactorChanged) OnSizeFactorChanged();
  InvalidateFull();
}

void TVirtualFontTreeView::SetPreviewVisible(bool aValue) {
  fPreviewVisible = aValue;
  UpdateRowHeights();
}

void TVirtualFontTreeView::SetPreviewCustomText(const std::string& aText) {
  // A text that is empty or holds just blanks and tabs would leave the previews blank, so a
  // default takes its place. The cached bitmaps can stay, since the text is part of their lookup.
  fPreviewCustomText = aText.find_first_not_of(" \t") == std::string::npos ? "The quick brown fox" : aText;
  viewport()->update();
}

void TVirtualFontTreeView::SetMissingInRed(bool aValue) {
  fMissingInRed = aValue;
  InvalidateFull();
}

void TVirtualFontTreeView::ResetFontSize() {
  SetSizeFactor(1.0);
  SetPreviewSize(14);
}

void TVirtualFontTreeView::SetHideUnavailable(bool aValue) {
  if (aValue == fHideUnavailable) return;
  fHideUnavailable = aValue;
  // The state has to be taken while the old nodes still exist; Rebuild hands it to Restore and
  // then drops it.
  Capture(true);
  Rebuild();
}

void TVirtualFontTreeView::SetHideNotActive(bool aValue) {
  // The next rebuild applies it: the view that asks for it is on its way.
  fHideNotActive = aValue;
  viewport()->update();
}

void TVirtualFontTreeView::InfoSetChanged(bool aAvailChange, bool aActiveChange) {
  if (aAvailChange || aActiveChange) StartCacheTimer();
  // Rows appear or vanish only when the changed state is one the list filters by. In other cases
  // the nodes stay and a repaint is enough.
  if ((aAvailChange && fHideUnavailable) || (aActiveChange && fHideNotActive)) {
    Capture(true);
    Rebuild();
  } else {
    // Being active is the last criterion for the font that represents a family, so the choice may
    // turn out differently now.
    if (aActiveChange && FamilyGrouping()) ChooseFamilyRepresentatives();
    viewport()->update();
  }
}

void TVirtualFontTreeView::SetViewData(std::unique_ptr<TDBResultSet> aFontData,
                                       std::unique_ptr<TFontInfoSet> aFontInfo) {
  // A set with another number of columns is refused before anything is touched, and both sets go
  // to the garbage collector, as this method owns them already. A null row set is accepted and
  // empties the list.
  if (aFontData && aFontData->ColumnCount() != kViewColumnCount) {
    // An answer of another shape: the list stays as it is.
    TLogCollector::LogError("TVirtualFontTreeView.SetViewData: %d columns", {aFontData->ColumnCount()});
    TGarbageCollector::Collect(std::move(aFontData));
    if (aFontInfo) TGarbageCollector::Collect(std::make_unique<TInfoSetHolder>(std::move(aFontInfo)));
    return;
  }
  // Tells mouseReleaseEvent, which may be waiting for its handler further up the call stack, that
  // its node is gone. A click or rating in progress ends here for the same reason.
  fNodeStillValid = false;
  fWorkingNode = nullptr;
  fWorkingStatus = wsIdle;
  // The old sets are held in locals until Rebuild has replaced the nodes pointing into them; only
  // then may they be given away to be freed.
  std::unique_ptr<TDBResultSet> oldData = std::move(fDataSet);
  std::unique_ptr<TFontInfoSet> oldInfo = std::move(fInfoSet);
  fDataSet = std::move(aFontData);
  fInfoSet = std::move(aFontInfo);
  Rebuild();
  // The nodes no longer refer to the old rows.
  if (oldData && oldData != fDataSet) TGarbageCollector::Collect(std::move(oldData));
  if (oldInfo && oldInfo != fInfoSet) TGarbageCollector::Collect(std::make_unique<TInfoSetHolder>(std::move(oldInfo)));
}

void TVirtualFontTreeView::UpdateViewData(std::unique_ptr<TDBResultSet> aFontData,
                                          std::unique_ptr<TFontInfoSet> aFontInfo) {
  Capture(true);
  SetViewData(std::move(aFontData), std::move(aFontInfo));
  // When SetViewData refuses the data it returns without a rebuild. The captured state must not
  // wait for a later, unrelated one, where its mere presence would switch Restore from scrolling
  // to the top to restoring.
  fUpdateInfo.reset();
}

void TVirtualFontTreeView::SetCategory(uint8_t aCategory) {
  if (aCategory == fModel.fCategory) return;
  // The old scroll offset means nothing in a list grouped in another way, so it is not kept; with
  // an offset of 0 Restore brings the focused row into view instead.
  Capture(false);
  fModel.fCategory = aCategory;
  Rebuild();
}

void TVirtualFontTreeView::SetFamilyGrouping(bool aValue) {
  if (aValue == fModel.fFamilyGrouping) return;
  Capture(false);
  fModel.fFamilyGrouping = aValue;
  Rebuild();
}

// Visits a node before its children and siblings in their sorted order, collapsed ones included,
// but not the root. aVisit must not add, remove or reorder nodes, because the loops run over the
// child lists themselves.
void TVirtualFontTreeView::ForEachNode(const std::function<void(TFontNode&)>& aVisit) const {
  std::function<void(const TFontNode&)> walk = [&](const TFontNode& aParent) {
    for (const auto& child : aParent.Children) {
      aVisit(*child);
      walk(*child);
    }
  };
  walk(const_cast<TFontTreeModel&>(fModel).Root());
}

// Notes the state by key, since the nodes themselves are about to be freed. Keys are kept apart by
// kind, because a font id, a family id and a category key may be the same number.
void TVirtualFontTreeView::Capture(bool aKeepOffset) {
  auto update = std::make_unique<TFontTreeViewUpdate>();
  update->OffsetY = aKeepOffset ? verticalScrollBar()->value() : 0;
  const QItemSelectionModel* selection = selectionModel();
  const TFontNode* focused = FocusedNode();
  ForEachNode([&](TFontNode& aNode) {
    const QModelIndex index = fModel.IndexOf(&aNode);
    const bool selected = selection->isSelected(index);
    switch (aNode.Node.Kind) {
      case TNodeKind::nkFont:
        // Fonts unknown to the service have a negative id that does not tell them apart, so
        // neither their selection nor their focus is noted.
        if (aNode.Key < 0) return;
        if (selected) update->FontSelection.insert(aNode.Key);
        break;
      case TNodeKind::nkFamily:
        if (selected) update->FamilySelection.insert(aNode.Key);
        if (isExpanded(index)) update->FamilyExpand.insert(aNode.Key);
        break;
      case TNodeKind::nkCategory:
        if (selected) update->CategorySelection.insert(aNode.Key);
        if (isExpanded(index)) update->CategoryExpand.insert(aNode.Key);
        break;
    }
    if (&aNode == focused) {
      update->Focused = aNode.Key;
      update->FocusType = aNode.Node.Kind;
      update->HasFocus = true;
    }
  });
  fUpdateInfo = std::move(update);
}

void TVirtualFontTreeView::BuildNodes(TSortSet& aSet) {
  TFontNode& root = fModel.Root();
  root.Children.clear();
  fFontCount = 0;
  const bool categories = Categorization();
  const bool families = FamilyGrouping();
  const auto visible = [&](const TFontInfoRow& aInfo) {
    // Each filter hides a font on its own; with both on, a font must be active and available to
    // show.
    return !(fHideNotActive && !aInfo.Loaded) && !(!aInfo.Available && fHideUnavailable);
  };
  // Adds a node at the end of aParent's children. Its Row is the count before the insertion and
  // thus its index. The returned reference stays good while the list grows, since the nodes live
  // on the heap and only their pointers move.
  const auto makeNode = [&root](TFontNode& aParent, TNodeKind aKind, const TSortSetEntry& aEntry) -> TFontNode& {
    auto node = std::make_unique<TFontNode>();
    node->Node.Level = &aParent == &root ? 0 : static_cast<uint8_t>(aParent.Node.Level + 1);
    node->Node.Kind = aKind;
    node->Node.Data = aEntry.Data;
    node->Node.Info = aEntry.Info;
    node->Parent = &aParent;
    node->Row = static_cast<int>(aParent.Children.size());
    // The key identifies the node across rebuilds: the font id, the family id or the category's
    // sort key, depending on the kind.
    node->Key = aKind == TNodeKind::nkFont     ? aEntry.Info->FontId
                : aKind == TNodeKind::nkFamily ? aEntry.FamilyId
                                               : aEntry.Key;
    aParent.Children.push_back(std::move(node));
    return *aParent.Children.back();
  };
  // Only groups with a visible font get a node; their first visible font represents them.
  for (size_t c = 0; c < aSet.GetCategoryCount(); ++c) {
    TFontNode* categoryNode = nullptr;
    for (size_t f = 0; f < aSet.GetFamilyCount(c); ++f) {
      TFontNode* familyNode = nullptr;
      for (size_t i = 0; i < aSet.GetFontCount(c, f); ++i) {
        const TSortSetEntry* entry = aSet.GetNode(c, f, i);
        if (!entry || !visible(*entry->Info)) continue;
        TFontNode* parent = &root;
        if (categories) {
          // Made when the first visible font turns up, so a category whose fonts are all hidden
          // leaves no empty row, and the counts cover visible fonts only.
          if (!categoryNode) categoryNode = &makeNode(root, TNodeKind::nkCategory, *entry);
          parent = categoryNode;
          ++categoryNode->Node.FontCount;
        }
        if (families) {
          if (!familyNode) {
            familyNode = &makeNode(*parent, TNodeKind::nkFamily, *entry);
            if (categoryNode) ++categoryNode->Node.FamilyCount;
          }
          parent = familyNode;
          ++familyNode->Node.FontCount;
        }
        makeNode(*parent, TNodeKind::nkFont, *entry);
        ++fFontCount;
      }
    }
  }
}

// Sorts each level by its own column and direction: categories by their column, families by name,
// and the fonts by the column chosen in the header. It moves nodes but does not create or free
// them, which is what Relayout needs.
void TVirtualFontTreeView::SortLevels() {
  // Each row's values are read once into its sort key; the order is CompareFontNodes's.
  ITagNameSource* tags = fModel.fTagNames;
  const auto sortChildren = [tags](TFontNode& aParent, int32_t aColumn, Qt::SortOrder aOrder) {
    auto& children = aParent.Children;
    std::vector<TFontSortKey> keys;
    keys.reserve(children.size());
    // A key is computed once per row rather than in each comparison, which matters in long lists.
    for (const auto& child : children) keys.push_back(FontSortKey({child->Node.Data, child->Node.Info}, aColumn, tags));
    std::vector<uint32_t> order(children.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The positions are sorted, not the nodes: rows C, A, B give the order 1, 2, 0. Descending
    // order tests for > 0 instead of reversing the result, so equal rows keep their relative order
    // in both directions.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const int result = CompareFontSortKeys(keys[a], keys[b]);
      return aOrder == Qt::AscendingOrder ? result < 0 : result > 0;
    });
    std::vector<std::unique_ptr<TFontNode>> sorted;
    sorted.reserve(children.size());
    // Moving the owning pointers leaves each node at its address, so the node pointers in the
    // model's indexes and in Relayout stay valid.
    for (const uint32_t i : order) sorted.push_back(std::move(children[i]));
    children = std::move(sorted);
    // Row must match the new position: index, parent and IndexOf depend on it, and so does the
    // striping.
    for (size_t i = 0; i < children.size(); ++i) children[i]->Row = static_cast<int>(i);
  };
  TFontNode& root = fModel.Root();
  const bool categories = Categorization();
  const bool families = FamilyGrouping();
  if (categories) sortChildren(root, CategoryColumn(fModel.fCategory), fCatSortDir);
  std::vector<TFontNode*> familyParents;
  if (families) {
    if (categories) {
      for (auto& category : root.Children) familyParents.push_back(category.get());
    } else {
      familyParents.push_back(&root);
    }
    for (TFontNode* parent : familyParents) sortChildren(*parent, ctFontFamilyName, fFamGrpSortDir);
  }
  // Fonts under their lowest group.
  std::vector<TFontNode*> fontParents;
  // The fonts hang below the root without groups, below its children with one kind of group, and
  // one level deeper with both.
  if (!categories && !families) {
    fontParents.push_back(&root);
  } else if (categories != families) {
    for (auto& group : root.Children) fontParents.push_back(group.get());
  } else {
    for (auto& category : root.Children) {
      for (auto& family : category->Children) fontParents.push_back(family.get());
    }
  }
  for (TFontNode* parent : fontParents) sortChildren(*parent, fSortColumn, fSortOrder);
  // After the fonts are sorted, because among equally good ones the first child wins.
  if (families) ChooseFamilyRepresentatives();
}

namespace {

// What makes a font represent its family, read once per font: upright, then the width class
// nearest to normal, the weight class nearest to 400, the higher version, the style "Regular",
// then active; the first difference decides.
struct TRepresentativeKey {
  std::string Italic;
  int64_t WidthDistance, WeightDistance, Version;
  bool Regular, Loaded;

  explicit TRepresentativeKey(const TNodeInfo& aNode)
      : Italic(ViewText(*aNode.Data, kViewItalic)),
        WidthDistance(std::abs(ViewNumber(*aNode.Data, kViewWidth, 0) - 5)),
        WeightDistance(std::abs(ViewNumber(*aNode.Data, kViewWeight, 0) - 400)),
        Version(ViewNumber(*aNode.Data, kViewVersion, 0)),
        Regular(ViewText(*aNode.Data, kViewStyle) == "Regular"),
        Loaded(aNode.Info->Loaded) {}

  // Strictly better: two equal keys answer false in both directions, so the earlier font keeps its
  // place.
  bool BetterThan(const TRepresentativeKey& b) const {
    if (const int c = Italic.compare(b.Italic)) return c < 0;
    if (WidthDistance != b.WidthDistance) return WidthDistance < b.WidthDistance;
    if (WeightDistance != b.WeightDistance) return WeightDistance < b.WeightDistance;
    if (Version != b.Version) return Version > b.Version;
    if (Regular != b.Regular) return Regular;
    return Loaded && !b.Loaded;
  }
};

}  // namespace

void TVirtualFontTreeView::ChooseFamilyRepresentatives() {
  ForEachNode([](TFontNode& aNode) {
    // A family with a single font already has that font's data from BuildNodes.
    if (aNode.Node.Kind != TNodeKind::nkFamily || aNode.Children.size() < 2) return;
    const TNodeInfo* chosen = &aNode.Children.front()->Node;
    TRepresentativeKey best(*chosen);
    for (size_t i = 1; i < aNode.Children.size(); ++i) {
      TRepresentativeKey key(aNode.Children[i]->Node);
      if (!key.BetterThan(best)) continue;
      best = std::move(key);
      chosen = &aNode.Children[i]->Node;
    }
    // From here on the family's row takes its preview, foundry, rating and availability from this
    // font. The pointers lead into the same sets, so ownership does not change.
    aNode.Node.Data = chosen->Data;
    aNode.Node.Info = chosen->Info;
  });
}

// Replaces the whole tree within one model reset: group, build, sort, then restore what Capture
// noted. Callbacks come last, when the list is complete and can be asked for its selection.
void TVirtualFontTreeView::Rebuild() {
  try {
    fModel.Reset([&] {
      fModel.Root().Children.clear();
      if (!fDataSet) {
        fFontCount = 0;
        return;
      }
      // Needed for grouping only: the nodes keep the Data and Info pointers of its entries and not
      // the set.
      TSortSet set(fDataSet.get(), fInfoSet.get());
      set.Sort(fModel.fCategory, fModel.fFamilyGrouping);
      BuildNodes(set);
      SortLevels();
    });
    for (auto& node : fModel.Root().Children) {
      // Has to follow the reset, which makes the view forget its spanned rows, and needs the new
      // rows to exist.
      if (node->Node.Kind == TNodeKind::nkCategory) setFirstColumnSpanned(node->Row, QModelIndex(), true);
    }
    Restore();
  } catch (...) {
    // A state left behind would be applied by the next rebuild, whose data it does not describe.
    fUpdateInfo.reset();
    throw;
  }
  fUpdateInfo.reset();
  StartCacheTimer();
  if (OnFontCountChange) OnFontCountChange(static_cast<int32_t>(fFontCount));
  // The model's reset let the old selection go without a word: the panels hear of the new one
  // (or of none).
  NotifySelection();
}

void TVirtualFontTreeView::Restore() {
  if (!fUpdateInfo) {
    // Without a captured state the data are new, and the list starts at its top.
    scrollToTop();
    return;
  }
  const TFontTreeViewUpdate& update = *fUpdateInfo;
  // Gathered into one selection and applied in a single call, so the listeners hear of one change
  // instead of one per row.
  QItemSelection selection;
  TFontNode* focus = nullptr;
  ForEachNode([&](TFontNode& aNode) {
    const QModelIndex index = fModel.IndexOf(&aNode);
    bool selected = false;
    switch (aNode.Node.Kind) {
      case TNodeKind::nkFont: selected = update.FontSelection.count(aNode.Key) > 0; break;
      case TNodeKind::nkFamily:
        // A family split over several categories has the same key in each, so it comes back
        // selected or expanded in all of them.
        selected = update.FamilySelection.count(aNode.Key) > 0;
        if (update.FamilyExpand.count(aNode.Key)) setExpanded(index, true);
        break;
      case TNodeKind::nkCategory:
        selected = update.CategorySelection.count(aNode.Key) > 0;
        if (update.CategoryExpand.count(aNode.Key)) setExpanded(index, true);
        break;
    }
    if (selected) selection.select(index, fModel.IndexOf(&aNode, ctColumnCount - 1));
    // The first node with the same kind and key gets the focus; if it was filtered out, no row
    // does.
    if (update.HasFocus && !focus && aNode.Node.Kind == update.FocusType && aNode.Key == update.Focused) focus = &aNode;
  });
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (focus) {
    // A current row inside a collapsed group could not be seen, so its ancestors are opened
    // whatever their noted state.
    for (TFontNode* parent = focus->Parent; parent && parent != &fModel.Root(); parent = parent->Parent)
      setExpanded(fModel.IndexOf(parent), true);
    // The offset is restored below: no focus-change scrolling.
    fRestoringFocus = true;
    // NoUpdate moves the focus and leaves the selection made above alone.
    selectionModel()->setCurrentIndex(fModel.IndexOf(focus), QItemSelectionModel::NoUpdate);
    fRestoringFocus = false;
  }
  // Until the rows are laid out the scroll bar still has its old range and would cut the offset to
  // it.
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(update.OffsetY);
  // An offset of 0 means that none was kept or that the list was at its top; the focused row is
  // then scrolled to.
  if (focus && update.OffsetY == 0) scrollTo(fModel.IndexOf(focus));
}

void TVirtualFontTreeView::SetCategorySortDirection(Qt::SortOrder aOrder) {
  if (aOrder == fCatSortDir) return;
  fCatSortDir = aOrder;
  // Sorting inside Relayout keeps selection, expansion and the current row. That row may have
  // moved far away, so it is scrolled to afterwards.
  fModel.Relayout([&] { SortLevels(); });
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

void TVirtualFontTreeView::SetFamilyGroupingDirection(Qt::SortOrder aOrder) {
  if (aOrder == fFamGrpSortDir) return;
  fFamGrpSortDir = aOrder;
  fModel.Relayout([&] { SortLevels(); });
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

// Sets the order from code: unlike HeaderClicked it does not call OnSortColumnChange, so a handler
// that stores the order is not called back with it.
void TVirtualFontTreeView::SetSortColumn(int32_t aColumn, Qt::SortOrder aOrder) {
  fSortColumn = aColumn;
  fSortOrder = aOrder;
  header()->setSortIndicator(aColumn, aOrder);
  SortByColumn();
}

void TVirtualFontTreeView::SortByColumn() {
  fModel.Relayout([&] { SortLevels(); });
}

void TVirtualFontTreeView::ExpandLevel(TNodeKind aKind, bool aExpand) {
  if ((aKind == TNodeKind::nkCategory && !Categorization()) || (aKind == TNodeKind::nkFamily && !FamilyGrouping()))
    return;
  ForEachNode([&](TFontNode& aNode) {
    if (aNode.Node.Kind != aKind) return;
    const QModelIndex index = fModel.IndexOf(&aNode);
    setExpanded(index, aExpand);
    // Only column 0 is given, and the Rows flag extends the deselection to the whole category row.
    if (!aExpand && aKind == TNodeKind::nkCategory)
      selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  });
}

void TVirtualFontTreeView::HeaderClicked(int aSection) {
  if (aSection < 0 || aSection >= ctColumnCount) return;
  // Reads and clears the flag that eventFilter sets on a double click, so just the click belonging
  // to it is ignored and the next one sorts again.
  if (std::exchange(fHeaderDoubleClick, false)) return;
  if (aSection == fSortColumn) {
    fSortOrder = fSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  } else {
    fSortColumn = aSection;
    // Ratings start with the best on top, other columns ascending. A second click on the same
    // header turns the order round.
    fSortOrder = aSection == ctRating ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  header()->setSortIndicator(fSortColumn, fSortOrder);
  SortByColumn();
  if (currentIndex().isValid()) scrollTo(currentIndex());
  StartCacheTimer();
  if (OnSortColumnChange) OnSortColumnChange(fSortColumn, fSortOrder);
}

// Answers nodes of all kinds in tree order. The pointers hold only until the next rebuild, so
// callers must not keep them.
std::vector<TFontNode*> TVirtualFontTreeView::SelectedNodes() const {
  std::vector<TFontNode*> nodes;
  const QItemSelectionModel* selection = selectionModel();
  ForEachNode([&](TFontNode& aNode) {
    if (selection->isSelected(fModel.IndexOf(&aNode))) nodes.push_back(&aNode);
  });
  return nodes;
}

TFontNode* TVirtualFontTreeView::FocusedNode() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? TFontTreeModel::Node(index) : nullptr;
}

void TVirtualFontTreeView::ForEachQualifyingFont(bool aAll, bool aIncludeUnknown, bool aFamilyMembers,
                                                 const std::function<bool(TFontNode&)>& aVisit) const {
  // The one place that decides which fonts a selection stands for. A font counts when its own row
  // is selected or, with aFamilyMembers, its family's row, and it is visited once even if both
  // are. A selected category does not bring in its fonts.
  const QItemSelectionModel* selection = selectionModel();
  const TFontNode* root = &const_cast<TFontTreeModel&>(fModel).Root();
  bool stopped = false;
  ForEachNode([&](TFontNode& aNode) {
    // ForEachNode cannot be broken off, so after a stop the remaining nodes are passed over here.
    if (stopped || aNode.Node.Kind != TNodeKind::nkFont) return;
    if (!aIncludeUnknown && aNode.Node.Info->FontId < 0) return;
    bool qualifies = aAll || selection->isSelected(fModel.IndexOf(&aNode));
    // Without groups a font's parent is the root, which is no row and has no index to test.
    if (!qualifies && aFamilyMembers && aNode.Parent != root && aNode.Parent->Node.Kind == TNodeKind::nkFamily)
      qualifies = selection->isSelected(fModel.IndexOf(aNode.Parent));
    if (qualifies) stopped = !aVisit(aNode);
  });
}

void TVirtualFontTreeView::GetSelectedFontIds(TCardinalList* aList, int32_t aLimit,
                                              bool aIncludeAllFontsInFamily) const {
  if (!aList) throw std::invalid_argument("TVirtualFontTreeView.GetSelectedFontIds received null list");
  aList->Clear();
  ForEachQualifyingFont(false, false, aIncludeAllFontsInFamily, [&](TFontNode& aNode) {
    aList->Add(static_cast<uint32_t>(aNode.Node.Info->FontId));
    // Tested after adding: a limit of 3 stops the walk with the third id, and 0 or less means no
    // limit.
    return aLimit <= 0 || aList->Count() < static_cast<size_t>(aLimit);
  });
}

void TVirtualFontTreeView::GetSelectedCollectionids(TCardinalList* aList, int32_t aLimit) const {
  if (!aList) throw std::invalid_argument("TVirtualFontTreeView.GetSelectedCollectionids received null list");
  aList->Clear();
  // Fonts of selected families count, as they do for the selection's font count.
  ForEachQualifyingFont(false, false, true, [&](TFontNode& aNode) {
    // Skips the font but goes on with the walk; skipped fonts do not count towards the limit.
    if (aNode.Node.Info->CollectionId < 0) return true;
    aList->Add(static_cast<uint32_t>(aNode.Node.Info->CollectionId));
    return aLimit <= 0 || aList->Count() < static_cast<size_t>(aLimit);
  });
}

void TVirtualFontTreeView::GetSelectedFontCount(int32_t& aSelected, int32_t& aSelectedValid) const {
  aSelected = aSelectedValid = 0;
  ForEachQualifyingFont(false, true, true, [&](TFontNode& aNode) {
    ++aSelected;
    // aSelectedValid counts those of the selected fonts that have a collection id, so it is at
    // most aSelected.
    if (aNode.Node.Info->CollectionId >= 0) ++aSelectedValid;
    return true;
  });
}

void TVirtualFontTreeView::GetSelectedFontList(TBasicFontList* aList) const {
  if (!aList) throw std::invalid_argument("TVirtualFontTreeView.GetSelectedFontList received null list");
  aList->clear();
  ForEachQualifyingFont(false, true, true, [&](TFontNode& aNode) {
    aList->push_back(BasicFontInfo(aNode.Node));
    return true;
  });
}

void TVirtualFontTreeView::GetSortedFontList(TBasicFontList* aList, bool aAll, bool aIncludeUnknown, bool aSort,
                                             int32_t aSortColumn) const {
  if (!aList) throw std::invalid_argument("TVirtualFontTreeView.GetBasicFontList received null list");
  aList->clear();
  std::vector<TFontListNode> fonts;
  ForEachQualifyingFont(aAll, aIncludeUnknown, true, [&](TFontNode& aNode) {
    fonts.push_back({aNode.Node.Data, aNode.Node.Info});
    return true;
  });
  // Without sorting the fonts come in the order of the tree.
  if (aSort) SortFontRows(fonts, aSortColumn);
  aList->reserve(fonts.size());
  // A temporary node with nothing but the two pointers set is enough, as BasicFontInfo reads no
  // other field.
  for (const TFontListNode& font : fonts) aList->push_back(BasicFontInfo({.Data = font.Data, .Info = font.Info}));
}

void TVirtualFontTreeView::SelectFontIds(const TCardinalList& aList) {
  std::unordered_set<int64_t> ids;
  for (size_t i = 0; i < aList.Count(); ++i) ids.insert(aList[i]);
  QItemSelection selection;
  ForEachNode([&](TFontNode& aNode) {
    // Compared as unsigned numbers, the form the list holds. Ids without a row in the tree are
    // passed over, and the new selection replaces the old one.
    if (aNode.Node.Kind == TNodeKind::nkFont && ids.count(static_cast<uint32_t>(aNode.Node.Info->FontId)))
      selection.select(fModel.IndexOf(&aNode), fModel.IndexOf(&aNode, ctColumnCount - 1));
  });
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TVirtualFontTreeView::SelectFirstFont() {
  TFontNode& root = fModel.Root();
  if (fFontCount == 0 || root.Children.empty()) return;
  TFontNode* node = root.Children.front().get();
  // Steps below the category; with family grouping on, the row chosen is then a family and not a
  // font. scrollTo opens a collapsed category.
  if (node->Node.Kind == TNodeKind::nkCategory && !node->Children.empty()) node = node->Children.front().get();
  const QModelIndex index = fModel.IndexOf(node);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void TVirtualFontTreeView::SelectDuplicates() {
  if (!fDataSet) return;
  // A set of its own, so that the search for duplicates does not disturb the order of the tree.
  // Fonts hidden by the filters have no node and stay unselected.
  TSortSet set(fDataSet.get(), fInfoSet.get());
  set.SortDupes();
  QItemSelection selection;
  ForEachNode([&](TFontNode& aNode) {
    if (aNode.Node.Kind == TNodeKind::nkFont && set.IsDupe(aNode.Node.Info->FontId))
      selection.select(fModel.IndexOf(&aNode), fModel.IndexOf(&aNode, ctColumnCount - 1));
  });
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TVirtualFontTreeView::FocusFont(int32_t aFontId) {
  ForEachNode([&](TFontNode& aNode) {
    if (aNode.Node.Kind != TNodeKind::nkFont || aNode.Node.Info->FontId != aFontId) return;
    const QModelIndex index = fModel.IndexOf(&aNode);
    // Only the focus moves; the selection stays as it is.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
  });
}

void TVirtualFontTreeView::keyboardSearch(const QString& aSearch) {
  if (aSearch.isEmpty()) {
    fSearchText.clear();
    return;
  }
  // After a pause longer than the system's typing interval the letters start a new search instead
  // of extending the last.
  if (!fSearchTime.isValid() || fSearchTime.elapsed() > QApplication::keyboardInputInterval()) fSearchText.clear();
  fSearchTime.start();
  // A growing text may still match the current font; a new one starts after it.
  const bool extending = !fSearchText.isEmpty();
  fSearchText += aSearch;
  std::vector<TFontNode*> fonts;
  ForEachNode([&](TFontNode& aNode) {
    if (aNode.Node.Kind == TNodeKind::nkFont) fonts.push_back(&aNode);
  });
  if (fonts.empty()) return;
  const TFontNode* current = FocusedNode();
  // Stays 0 when the focus is on a group or nowhere, and the search then starts at the top.
  size_t start = 0;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (fonts[i] == current) {
      // Typing "a" and soon "b" tests "ab" from the current font on, which may stay current. A
      // lone "a" after a pause starts behind it, so repeated presses step through the fonts with
      // that letter.
      start = extending ? i : i + 1;
      break;
    }
  }
  for (size_t n = 0; n < fonts.size(); ++n) {
    // Wraps round at the end and tries each font once, the starting one first.
    TFontNode* node = fonts[(start + n) % fonts.size()];
    const QString name = ToQ(FontName(*node->Node.Data, *node->Node.Info));
    if (!name.startsWith(fSearchText, Qt::CaseInsensitive)) continue;
    for (TFontNode* parent = node->Parent; parent && parent != &fModel.Root(); parent = parent->Parent)
      setExpanded(fModel.IndexOf(parent), true);
    const QModelIndex index = fModel.IndexOf(node);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    return;
  }
}

// Answers the distance of aPos from the left edge of its column, horizontal scrolling included.
// Right of the last column it answers -1 with a negative aColumn and leaves aCellWidth unset, so
// callers give it a start value.
int TVirtualFontTreeView::CellOffset(const QPoint& aPos, int& aColumn, int& aCellWidth) const {
  try {
    aColumn = header()->logicalIndexAt(aPos.x());
    if (aColumn < 0) return -1;
    aCellWidth = header()->sectionSize(aColumn);
    return aPos.x() - header()->sectionViewportPosition(aColumn);
  } catch (const std::exception& e) {
    const QModelIndex index = indexAt(aPos);
    throw std::runtime_error(SafeFormat("GetHitTestInfoAt (%d %d %d %d %d) raised an exception: %s",
                                        {aPos.x(), aPos.y(), reinterpret_cast<intptr_t>(index.internalPointer()),
                                         static_cast<int>(fWorkingStatus), aColumn, std::string(e.what())}));
  }
}

// Does more than test: a hit also opens or closes the group, and the caller then has nothing left
// to do.
bool TVirtualFontTreeView::ExpanderHit(const QPoint& aPos, const TFontNode& aNode) {
  int column = -1, width = 0;
  int offset = CellOffset(aPos, column, width);
  const int size = Scaled(kExpanderWidth);
  if (aNode.Node.Kind == TNodeKind::nkCategory) {
    // The category's cell starts in the first visible column.
    const int first = FirstVisibleColumn();
    if (first < 0) return false;
    offset = aPos.x() - header()->sectionViewportPosition(first);
  } else {
    if (column != ctPreview) return false;
    // Under categories the delegate draws a family's expander one width further in, and the offset
    // has to follow.
    if (column == FirstVisibleColumn() && Categorization()) offset -= size;
  }
  if (offset < 0 || offset >= size) return false;
  const QModelIndex index = fModel.IndexOf(&aNode);
  setExpanded(index, !isExpanded(index));
  return true;
}

void TVirtualFontTreeView::mousePressEvent(QMouseEvent* aEvent) {
  const QPoint pos = aEvent->position().toPoint();
  const QModelIndex index = indexAt(pos);
  TFontNode* node = index.isValid() ? TFontTreeModel::Node(index) : nullptr;
  // A click on an expander ends here, so it does not select the row or start a drag.
  if (node && aEvent->button() == Qt::LeftButton && node->Node.Kind != TNodeKind::nkFont && ExpanderHit(pos, *node))
    return;
  if (fWorkingStatus == wsIdle && node && node->Node.Kind == TNodeKind::nkFont && aEvent->button() == Qt::LeftButton) {
    int column = -1, width = 0;
    const int offset = CellOffset(pos, column, width);
    const bool selected = selectionModel()->isSelected(index);
    // The state for a plain press; the cases below replace it, and the release sets it back to
    // idle.
    fWorkingStatus = wsBusy;
    if (node->Node.Info->FontId > 0 && column == ctState &&
        StateIconHit(offset, width, kColumns[ctState].Cells, kTextMargin)) {
      // On a row not yet selected the press goes on to the base class, which selects it, and the
      // release toggles the font.
      fWorkingStatus = wsInstallTogglePending;
      fWorkingNode = node;
      if (selected) {
        // A click on the icon of a selected row leaves the selection alone.
        fWorkingStatus = wsInstallToggleStarted;
        return;
      }
    } else if (node->Node.Info->FontId > 0 && column == ctRating && selected) {
      fWorkingStatus = wsRatingPending;
      fWorkingNode = node;
      // The button is held on the selected row: the edit starts and shows at once.
      fWorkingStatus = wsRatingStarted;
      fNewRating = RatingAtOffset(offset, width, kColumns[ctRating].Cells, StarWidth(), kTextMargin);
      fModel.RowChanged(node);
      // The base class does not see this press, so holding and moving the mouse sets stars instead
      // of starting a drag.
      return;
    }
  }
  QTreeView::mousePressEvent(aEvent);
}

void TVirtualFontTreeView::mouseMoveEvent(QMouseEvent* aEvent) {
  if (fWorkingStatus == wsRatingStarted && fWorkingNode) {
    int column = -1, width = 0;
    const int offset = CellOffset(aEvent->position().toPoint(), column, width);
    if (column == ctRating) fNewRating = RatingAtOffset(offset, width, kColumns[ctRating].Cells, StarWidth(), kTextMargin);
    else fNewRating = header()->visualIndex(column) > header()->visualIndex(ctRating) ? 100 : 0;
    fModel.RowChanged(fWorkingNode);
    return;
  }
  QTreeView::mouseMoveEvent(aEvent);
}

void TVirtualFontTreeView::mouseReleaseEvent(QMouseEvent* aEvent) {
  const TWorkingStatus status = fWorkingStatus;
  TFontNode* working = fWorkingNode;
  // Cleared before any handler runs, since a handler may bring new data or further events and must
  // find the list idle.
  fWorkingStatus = wsIdle;
  fWorkingNode = nullptr;
  const QModelIndex index = indexAt(aEvent->position().toPoint());
  TFontNode* node = index.isValid() ? TFontTreeModel::Node(index) : nullptr;
  // The release must be on the row that was pressed; sliding off it cancels the toggle. The last
  // test rules out two null pointers comparing equal.
  if ((status == wsInstallTogglePending || status == wsInstallToggleStarted) && node == working && working) {
    // Passes the wanted state, the opposite of the present one. The node is not changed here.
    if (OnFontStateToggle) OnFontStateToggle(working->Node.Info->FontId, !working->Node.Info->Loaded);
    // The press of a selected row was kept from the base class, so its release is too. The pending
    // case goes on, as its press did.
    if (status == wsInstallToggleStarted) return;
  }
  if (status == wsRatingStarted && working) {
    if (node == working) {
      // Set just before the handler and cleared by SetViewData, so its value afterwards tells
      // whether this node survived the call.
      fNodeStillValid = true;
      bool abort = false;
      if (OnFontRateChange) OnFontRateChange(working->Node.Info->FontId, fNewRating, abort);
      // A handler that brought new view data has replaced the node.
      if (!abort && fNodeStillValid) working->Node.Info->Rating = fNewRating;
    }
    // Released on another row, the edit is dropped without calling the handler, and the repaint
    // removes the stars shown meanwhile.
    if (fNodeStillValid || node != working) fModel.RowChanged(working);
    return;
  }
  QTreeView::mouseReleaseEvent(aEvent);
}

void TVirtualFontTreeView::currentChanged(const QModelIndex& aCurrent, const QModelIndex& aPrevious) {
  QTreeView::currentChanged(aCurrent, aPrevious);
  // The keyboard's End, Page Down and the like bring the new focused row into view.
  if (fScrollFocusChange && !fRestoringFocus && aCurrent.isValid()) scrollTo(aCurrent);
}

const TFontNode* TVirtualFontTreeView::SelectionNotifyNode() const {
  const QItemSelectionModel* selection = selectionModel();
  const QModelIndex current = currentIndex();
  // The current index can lie in any column, while the rest of the class tests selection in column
  // 0; whole rows are selected, so that column speaks for the row.
  if (current.isValid() && selection->isSelected(current.siblingAtColumn(0))) return TFontTreeModel::Node(current);
  // When the focused row is not selected, the first selected one in tree order stands in, or null
  // without a selection.
  const TFontNode* first = nullptr;
  ForEachNode([&](TFontNode& aNode) {
    if (!first && selection->isSelected(fModel.IndexOf(&aNode))) first = &aNode;
  });
  return first;
}

void TVirtualFontTreeView::NotifySelection() {
  // A selected group below the top level that is open comes into view.
  if (const TFontNode* node = SelectionNotifyNode(); node && node->Node.Level > 0 && node->Node.Kind != TNodeKind::nkFont) {
    const QModelIndex index = fModel.IndexOf(node);
    if (isExpanded(index) && !fRestoringFocus) scrollTo(index);
  }
  emit SelectionNotify();
}

bool TVirtualFontTreeView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == header()->viewport()) {
    switch (aEvent->type()) {
      case QEvent::MouseButtonPress:
        // A double click reaches the header as press, release, double click, release. The press
        // clears what an earlier click left behind, so a double click on a divider, which leads to
        // no section click, cannot swallow a later one.
        fHeaderDoubleClick = false;
        fHeaderTracking = true;
        fTrackedColumn = -1;
        break;
      case QEvent::MouseButtonDblClick:
        // A double click sorts nothing (its first click did); on a divider it sizes the column.
        fHeaderDoubleClick = true;
        fHeaderTracking = true;
        break;
      case QEvent::MouseButtonRelease:
        fHeaderTracking = false;
        if (fTrackedColumn >= 0) {
          // Reported once on release and not for each step of the drag; the exchange keeps the
          // same column from being reported again.
          const int column = std::exchange(fTrackedColumn, -1);
          if (OnAfterColumnWidthTracking) OnAfterColumnWidthTracking(column);
        }
        break;
      default: break;
    }
  }
  return QTreeView::eventFilter(aWatched, aEvent);
}

void TVirtualFontTreeView::changeEvent(QEvent* aEvent) {
  QTreeView::changeEvent(aEvent);
  if (aEvent->type() == QEvent::FontChange) {
    header()->setFont(font());
    UpdateRowHeights();
  }
}

void TVirtualFontTreeView::wheelEvent(QWheelEvent* aEvent) {
  if (!(aEvent->modifiers() & Qt::ControlModifier) || !fPreviewVisible) {
    QTreeView::wheelEvent(aEvent);
    return;
  }
  // One wheel event changes the size by two points, within the limits that SetPreviewSize applies.
  const int size = std::clamp(fPreviewSize + (aEvent->angleDelta().y() > 0 ? 2 : -2), 5, 256);
  if (aEvent->modifiers() & Qt::ShiftModifier) {
    // With Shift the row height stays while the sample changes size, because size times factor is
    // kept: from 14 at 1.0 up to 16 the factor becomes 14 / 16 = 0.875. If the factor would leave
    // 0.2 to 5, neither value changes.
    const double factor = fSizeFactor * fPreviewSize / size;
    if (factor >= 0.2 && factor <= 5) {
      SetSizeFactor(factor);
      SetPreviewSize(size);
    }
  } else {
    SetPreviewSize(size);
  }
  aEvent->accept();
}

// Four bytes per id, lowest first, whatever the machine's byte order: 258 becomes 2, 1, 0, 0.
// FontIdsFromMimeData reads the same layout, so the two must change together. The caller owns the
// result.
QMimeData* FontListMimeData(const TCardinalList& aIds) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(aIds.Count() * 4));
  for (uint32_t id : aIds) {
    for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>((id >> shift) & 0xFF));
  }
  auto* data = new QMimeData;
  data->setData(kFontListMimeType, bytes);
  return data;
}

TCardinalList FontIdsFromMimeData(const QMimeData* aData, size_t aLimit) {
  TCardinalList ids;
  if (!aData || !aData->hasFormat(kFontListMimeType)) return ids;
  const QByteArray bytes = aData->data(kFontListMimeType);
  // A length that is no multiple of 4 cannot be a list of ids, and the whole of it is refused
  // rather than read in part.
  if (bytes.size() % 4 != 0) return ids;
  for (qsizetype at = 0; at + 4 <= bytes.size() && ids.Count() < aLimit; at += 4) {
    uint32_t id = 0;
    // The byte becomes unsigned before it is widened: where char is signed, 0xFF would otherwise
    // extend to 0xFFFFFFFF and overwrite the other bytes of the id.
    for (int i = 0; i < 4; ++i) id |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    ids.Add(id);
  }
  return ids;
}

QMimeData* TVirtualFontTreeView::SelectionMimeData() const {
  TCardinalList ids;
  // No limit, and only fonts whose own rows are selected; the members of a selected family are not
  // carried along.
  GetSelectedFontIds(&ids, 0, false);
  return FontListMimeData(ids);
}

void TVirtualFontTreeView::startDrag(Qt::DropActions) {
  if (!selectionModel()->hasSelection()) return;
  auto* drag = new QDrag(this);
  // The drag takes over the mime data, so it is not deleted here.
  drag->setMimeData(SelectionMimeData());
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// Every drag over the list is accepted; only dropped files do anything.
void TVirtualFontTreeView::dragEnterEvent(QDragEnterEvent* aEvent) { aEvent->acceptProposedAction(); }

void TVirtualFontTreeView::dragMoveEvent(QDragMoveEvent* aEvent) { aEvent->acceptProposedAction(); }

void TVirtualFontTreeView::dropEvent(QDropEvent* aEvent) {
  // Dropped paths are data: local regular files only; an outline file stands for its metrics
  // file, whose outline partner is added beside it when it exists.
  std::vector<std::string> files;
  const auto addUnique = [&](const QString& aPath) {
    const std::string path = FromQ(aPath);
    for (const std::string& f : files) {
      // Compared without regard to case, and the first spelling is kept. Dropping both files of a
      // PostScript pair thus lists each of them once.
      if (QString::compare(ToQ(f), aPath, Qt::CaseInsensitive) == 0) return;
    }
    files.push_back(path);
  };
  for (const QUrl& url : aEvent->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string path = PostScriptMetricsPath(FromQ(url.toLocalFile().trimmed()));
    // Tested after the mapping, so it is the metrics file that must exist; folders and missing
    // paths are left out.
    if (!QFileInfo(ToQ(path)).isFile()) continue;
    addUnique(ToQ(path));
    const std::string folder = pathparts::ExtractFilePath(path);
    std::string outline;
    if (IsPostScriptMetricsName(path) && FindPostScriptOutline(folder, path, outline)) addUnique(ToQ(folder + outline));
  }
  // Called once with all files of the drop, and not at all when none of them qualified.
  if (!files.empty() && OnFileDrop) OnFileDrop(files);
  aEvent->acceptProposedAction();
}

}  // namespace vm::app
