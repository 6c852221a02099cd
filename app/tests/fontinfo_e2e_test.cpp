// The information panel against the real service with an indexed library: dropped fonts' values
// beside fontTools' readings of the same files, the selection's column and the pins, the row
// colours and the copied texts, and the collapsed sections kept in the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <sstream>

#include "app/fonttreeview/fonttreeview.h"
#include "app/preview/fontinfo.h"
#include "app/tests/moduleservice.h"
#include "app/tests/viewcatcher.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "app/typara/viewgenerator.h"
#include "platform/testsupport/process.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TCompareState;
using app::TFontInfoFrame;
using app::TSummaryField;
using moduletest::TMainLoop;
namespace vt = vm::testing;

// Both paths lie in folders that SetUp indexes, because the tests look their ids up by path and
// hand the same files to fontTools.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Matches on node type as well as field, so a row of another kind carrying the same field is
// passed over. Null means no property row shows the field.
const app::TInformationRow* RowOf(TSummaryField aField) {
  for (const auto& row : app::InformationRows()) {
    if (row.Field == aField && row.NodeType == app::TNodeType::ntProperty) return &row;
  }
  return nullptr;
}

class FontInfoE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    // A skip or a fatal failure returns from the function it happens in, not from its caller, so
    // the base's outcome has to be checked here before the service is used.
    if (IsSkipped() || HasFatalFailure()) return;
    IndexFontFolders({"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2"});
    if (HasFatalFailure()) return;
    fDejaVu = FontIdOf(kDejaVu);
    fLiberation = FontIdOf(kLiberation);
    // The tests cast these ids to uint32_t, and an id left at -1 would turn into a huge number
    // there. Stopping here names the font that was not indexed.
    ASSERT_GT(fDejaVu, 0);
    ASSERT_GT(fLiberation, 0);
  }
  // Each call builds a new frame over the same client modules, so a second frame sees the settings
  // an earlier one stored. The frame is not shown; a test that needs it on screen calls show
  // itself.
  std::unique_ptr<TFontInfoFrame> Open() {
    auto frame = std::make_unique<TFontInfoFrame>(&fClient.Modules);
    frame->resize(700, 500);
    return frame;
  }
  // Drops aIds at column aColumn and waits for their summaries.
  void Drop(TFontInfoFrame& aFrame, std::vector<uint32_t> aIds, int aColumn) {
    TCardinalList ids;
    for (uint32_t id : aIds) ids.Add(id);
    aFrame.DropFontIds(ids, aColumn);
    // Summaries arrive while the main loop runs. Id i is expected in column aColumn + i, so two
    // ids dropped at 1 are awaited in columns 1 and 2; ids that would fall past the last column
    // are not awaited. On a timeout the assertion leaves this helper, not the test that called it.
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      for (size_t i = 0; i < aIds.size() && aColumn + static_cast<int>(i) < TFontInfoFrame::kColumns; ++i) {
        const TFontSummary* s = aFrame.Item(aColumn + static_cast<int>(i)).Summary();
        // The id is compared too, because the column may still hold the summary of an earlier
        // font.
        if (s == nullptr || s->FontId() != static_cast<int32_t>(aIds[i])) return false;
      }
      return true;
    }));
  }
  std::string Text(TFontInfoFrame& aFrame, int aColumn, TSummaryField aField) {
    return app::SummaryFieldText(aFrame.Item(aColumn).Summary(), aField);
  }

  int32_t fDejaVu = -1, fLiberation = -1;
};

TEST_F(FontInfoE2ETest, DroppedFontsShowWhatFontToolsReads) {
  auto frame = Open();
  Drop(*frame, {static_cast<uint32_t>(fDejaVu), static_cast<uint32_t>(fLiberation)}, 1);
  EXPECT_EQ(frame->LastVisibleColumn(), 2);
  EXPECT_TRUE(frame->Item(1).Locked);
  EXPECT_TRUE(frame->Item(2).Locked);
  int status = -1;
  // Prints nine lines per file, in the order of the fields array below. Cap height and x-height
  // fall back to 0 because older OS/2 table versions lack them.
  const std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\nfor f in sys.argv[1:]:\n"
      "  t = TTFont(f); o = t['OS/2']; n = t['name']\n"
      "  print(n.getBestFamilyName()); print(t['head'].unitsPerEm); print(t['maxp'].numGlyphs)\n"
      "  print(o.sTypoAscender); print(o.sTypoDescender); print(o.sTypoLineGap); print(o.version)\n"
      "  print(getattr(o, 'sCapHeight', 0)); print(getattr(o, 'sxHeight', 0))\n";
  // The script holds newlines, quotes and brackets, so it is quoted for the shell. Standard error
  // joins the output, which puts a Python traceback into the failure message below.
  std::istringstream out(vt::RunCommand("/usr/bin/python3 -c " + vt::ShellQuote(script) + " " + kDejaVu + " " +
                                        kLiberation + " 2>&1", &status));
  ASSERT_EQ(status, 0) << out.str();
  // The order must follow the script's print calls, since values are matched by position and not
  // by name.
  const TSummaryField fields[] = {TSummaryField::sfFamily,        TSummaryField::sfUnitsPerEm,
                                  TSummaryField::sfGlyphs,        TSummaryField::sfTypoAscender,
                                  TSummaryField::sfTypoDescender, TSummaryField::sfTypoLineGap,
                                  TSummaryField::sfContentsLayoutVersion, TSummaryField::sfCapHeight,
                                  TSummaryField::sfxHeight};
  for (int column : {1, 2}) {
    for (TSummaryField field : fields) {
      std::string expected;
      std::getline(out, expected);
      EXPECT_EQ(Text(*frame, column, field), expected) << column << " field " << static_cast<int>(field);
    }
  }
  // Differing texts, DejaVu Sans beside Liberation Sans, count as ntLargerThan even though the
  // field is not a number.
  EXPECT_EQ(frame->CompareState(RowOf(TSummaryField::sfFamily)), TCompareState::ntLargerThan);
  EXPECT_EQ(frame->CompareState(RowOf(TSummaryField::sfInstalled)), TCompareState::ntEqual);
  EXPECT_EQ(frame->CompareState(RowOf(TSummaryField::sfNote)), TCompareState::ntIgnore);  // not compared
}

TEST_F(FontInfoE2ETest, TheSelectionTakesTheFirstUnpinnedColumnAndUnpinningClosesAColumn) {
  auto frame = Open();
  Drop(*frame, {static_cast<uint32_t>(fDejaVu)}, 1);  // column 1, pinned
  TFontSummary selected;
  // A separate copy of column 1's font, so the selection shows the same values and the comparison
  // below comes out equal.
  selected.Assign(*frame->Item(1).Summary());
  frame->SetSelectedSummary(&selected);  // goes to column 2
  EXPECT_EQ(frame->LastVisibleColumn(), 2);
  EXPECT_EQ(Text(*frame, 2, TSummaryField::sfFamily), "DejaVu Sans");
  EXPECT_EQ(frame->CompareState(RowOf(TSummaryField::sfFamily)), TCompareState::ntEqual);
  const QModelIndex general = frame->vdtInformation->model()->index(0, 0);
  frame->vdtInformation->setCurrentIndex(frame->vdtInformation->model()->index(1, 0, general));  // Family
  frame->acCopyToClipboardExecute();
  // The row's texts are joined in column order, one per visible font column.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "DejaVu Sans | DejaVu Sans");

  // Sets the pins directly, without ToggleLock, so no column is closed or filled. Columns 3 and 4
  // are pinned while still empty.
  for (int c = 2; c <= 4; ++c) frame->Item(c).Locked = true;
  frame->SetSelectedSummary(&selected);  // every other column pinned: the fifth
  EXPECT_EQ(frame->LastVisibleColumn(), 5);
  frame->SetSelectedSummary(nullptr);  // hides it again
  // Column 2 keeps the font it was pinned with; the pinned but empty columns 3 and 4 do not count
  // as visible.
  EXPECT_EQ(frame->LastVisibleColumn(), 2);

  frame->ToggleLock(2);  // unpinned among two: closed, the other stays
  EXPECT_EQ(frame->LastVisibleColumn(), 1);
  EXPECT_EQ(frame->Item(1).Summary()->FontId(), fDejaVu);
  frame->ToggleLock(1);  // the only column: unpinned, still shown
  EXPECT_FALSE(frame->Item(1).Locked);
  EXPECT_EQ(frame->LastVisibleColumn(), 1);
  // With a single font there is nothing to compare against, so the state is ntCompare and not
  // ntEqual.
  EXPECT_EQ(frame->CompareState(RowOf(TSummaryField::sfFamily)), TCompareState::ntCompare);
}

TEST_F(FontInfoE2ETest, CollapsedSectionsAreKeptAndAPaletteChangeRecolours) {
  {
    // The inner block destroys this frame before the setting is read, so the second frame can know
    // the collapsed sections only from the settings.
    auto frame = Open();
    QTreeView* tree = frame->vdtInformation;
    tree->collapse(tree->model()->index(1, 0));  // Properties
    tree->collapse(tree->model()->index(3, 0));  // PANOSE
  }
  EXPECT_EQ(Settings().ReadString("fontinfo", "sections.collapsed", ""), "Properties\r\nPANOSE");
  auto frame = Open();
  QTreeView* tree = frame->vdtInformation;
  EXPECT_TRUE(tree->isExpanded(tree->model()->index(0, 0)));
  EXPECT_FALSE(tree->isExpanded(tree->model()->index(1, 0)));
  EXPECT_FALSE(tree->isExpanded(tree->model()->index(3, 0)));

  Drop(*frame, {static_cast<uint32_t>(fDejaVu), static_cast<uint32_t>(fLiberation)}, 1);
  const QModelIndex general = tree->model()->index(0, 0);
  // Column 0 holds the captions, so the first font's cell is column 1.
  const QModelIndex family = tree->model()->index(1, 1, general);
  EXPECT_EQ(tree->model()->data(family, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xCC, 0xCC));
  QPalette dark = frame->palette();
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  frame->setPalette(dark);
  // The same cell changes colour with no font dropped again: the colour follows the frame's
  // palette, not the data loaded earlier.
  EXPECT_EQ(tree->model()->data(family, Qt::BackgroundRole).value<QColor>(), QColor(0x80, 0, 0x80));
}

using vt::TViewCatcher;

TEST_F(FontInfoE2ETest, FontsDraggedFromTheFontListShowInTheirColumnsOnlyWhenTheListHasThemSelected) {
  TViewCatcher view;
  // A weight above -1 is meant to let each indexed font into the view, so both test fonts can be
  // selected in the list.
  fClient.Modules.fViewGenerator->CompileView("Every font", "[ident]\ndispname=Every font\n[fields]\nweight=-1\nweightop=above\n",
                                              TViewGeneratorReadyCallBack::Of<&TViewCatcher::Ready>(&view));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return view.data != nullptr; }));
  app::TVirtualFontTreeView list;
  list.SetViewData(std::move(view.data), std::move(view.info));
  list.SelectFontIds({static_cast<uint32_t>(fDejaVu), static_cast<uint32_t>(fLiberation)});
  TCardinalList selected;
  list.GetSelectedFontIds(&selected, 0, false);
  ASSERT_EQ(selected.Count(), 2u);

  auto frame = Open();
  frame->show();
  QWidget* target = frame->vdtInformation->viewport();
  // A drag that enters the tree and drops at aAt (on the captions unless told); true when both
  // are taken.
  const auto drop = [&](const QMimeData* aData, QPoint aAt = QPoint(20, 20)) {
    QDragEnterEvent enter(aAt, Qt::CopyAction | Qt::MoveAction, aData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(aAt, Qt::CopyAction | Qt::MoveAction, aData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    // False also covers a drag where just one of the two events was taken, which is why the
    // refusals below are followed by a check that no column opened.
    return enter.isAccepted() == event.isAccepted() && event.isAccepted();
  };
  std::unique_ptr<QMimeData> data(list.SelectionMimeData());
  EXPECT_FALSE(drop(data.get()));  // no font list to check the ids against: refused
  // Asks the list at the time of the call, so the check uses its current selection. The list is
  // captured by reference and declared before the frame, so it outlives it.
  frame->FontListSelection = [&] {
    TCardinalList ids;
    list.GetSelectedFontIds(&ids, 0, false);
    return ids;
  };
  // Refused: ids the list has not selected, data of a broken length, data of another kind.
  std::unique_ptr<QMimeData> forged(app::FontListMimeData({static_cast<uint32_t>(fDejaVu) + 1000}));
  EXPECT_FALSE(drop(forged.get()));
  QMimeData broken;
  // The length is passed explicitly because the zero bytes would otherwise end the data early.
  // Five bytes cannot be a whole number of 32-bit ids.
  broken.setData(app::kFontListMimeType, QByteArray("\x01\x00\x00\x00\x02", 5));
  EXPECT_FALSE(drop(&broken));
  QMimeData text;
  // The text is the id of a font that is selected, so the refusal comes from the kind of data and
  // not from the id.
  text.setText(QString::number(fDejaVu));
  EXPECT_FALSE(drop(&text));
  EXPECT_EQ(frame->LastVisibleColumn(), 0);

  // The two selected fonts: dropped on the captions, they go to columns 1 and 2.
  ASSERT_TRUE(drop(data.get()));
  // An accepted drop does not mean the summaries are there yet; they are awaited separately.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    return frame->Item(1).Summary() && frame->Item(2).Summary() && frame->Item(1).Summary()->FontId() == fDejaVu &&
           frame->Item(2).Summary()->FontId() == fLiberation;
  }));
  EXPECT_EQ(frame->LastVisibleColumn(), 2);
  EXPECT_FALSE(frame->vdtInformation->isColumnHidden(1));
  EXPECT_FALSE(frame->vdtInformation->isColumnHidden(2));
  EXPECT_EQ(Text(*frame, 1, TSummaryField::sfFamily), "DejaVu Sans");
  EXPECT_EQ(Text(*frame, 2, TSummaryField::sfFamily), "Liberation Sans");
  // Only what the list has selected: a forged id beside a selected one is left out.
  std::unique_ptr<QMimeData> mixed(app::FontListMimeData({static_cast<uint32_t>(fDejaVu) + 1000, static_cast<uint32_t>(fLiberation)}));
  // The position comes from the header because column widths are not fixed; 5 pixels more lands
  // inside the column and off its edge.
  const int x = frame->vdtInformation->header()->sectionViewportPosition(1) + 5;  // on column 1
  EXPECT_TRUE(drop(mixed.get(), QPoint(x, 20)));
  // The forged id comes first in the data. Had it taken a place, Liberation would have gone to
  // column 2 and column 1 would not have changed from DejaVu to Liberation.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame->Item(1).Summary() && frame->Item(1).Summary()->FontId() == fLiberation; }));
  EXPECT_EQ(frame->LastVisibleColumn(), 2);
}

TEST_F(FontInfoE2ETest, ScreenshotComparingTwoFonts) {
  auto frame = Open();
  Drop(*frame, {static_cast<uint32_t>(fDejaVu), static_cast<uint32_t>(fLiberation)}, 1);
  // Drop has already waited for both summaries, so the pictures show filled columns.
  const std::vector<std::string> problems = vt::TakeScreenshots(frame.get(), "FontInfoFrame");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::typara
