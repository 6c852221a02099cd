// The font views panel against the real service, its library and a private session bus, after
// the service has indexed Debian's DejaVu, Liberation and URW folders: captions of each kind of
// view with the loading note and the count, the answer of a superseded request dropped, the same
// view not asked twice, a refresh that keeps the selection, the switch between the details tree
// and the preview grid carrying the selected and focused fonts, and the grid's Ctrl+wheel sizes
// written to the settings. The fonts shown are checked against sqlite3 on the service's database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QWheelEvent>
#include <algorithm>
#include <set>
#include <utility>

#include "app/frames/fontviews.h"
#include "app/tests/moduleservice.h"
#include "app/typara/settings.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TFontViewFrame;
using app::TViewMode;

std::string FamilyDefinition(const std::string& aLike) {
  return "[fields]\r\nfamilyop=like\r\nfamily=" + aLike;
}

// The font ids the shown presentation lists, one a line, ascending.
std::string ShownIds(TFontViewFrame& aFrame) {
  app::TBasicFontList fonts;
  aFrame.Controller().GetSortedFontList(&fonts, true, true, false, 0);
  std::set<int32_t> ids;
  for (const app::TBasicFontInfo& font : fonts) ids.insert(static_cast<int32_t>(font.fFontId));
  std::string text;
  for (const int32_t id : ids) text += std::to_string(id) + "\n";
  return text;
}

std::set<int32_t> SelectedIds(app::IFontStatusController& aController) {
  TCardinalList ids;
  aController.GetSelectedFontIds(&ids, 0, true);
  std::set<int32_t> out;
  for (size_t i = 0; i < ids.Count(); ++i) out.insert(static_cast<int32_t>(ids[i]));
  return out;
}

std::string FamilyIds(const std::string& aLike) {
  return Sql("SELECT T2.font_id FROM fonts_data T2, families T3 WHERE T2.family_id = T3.id AND T3.name LIKE '%" +
             aLike + "%' ORDER BY 1;");
}

size_t Lines(const std::string& aText) { return static_cast<size_t>(std::count(aText.begin(), aText.end(), '\n')); }

TEST_F(ModulesE2ETest, FontViewsCaptionsStaleAnswersAndRefresh) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TFontViewFrame frame(&fClient.Modules);
  frame.resize(900, 600);
  frame.show();
  EXPECT_EQ(frame.Caption().toStdString(), "(No view selected)");

  // Two requests for different views in a row: the first answer comes after the second request
  // and is dropped; the second shows.
  frame.SetCompileView("DejaVu", FamilyDefinition("DejaVu"), "By Family Name");
  EXPECT_EQ(frame.Caption().toStdString(), "DejaVu > By Family Name (loading...)");
  frame.SetCompileView("Liberation", FamilyDefinition("Liberation"), "");
  EXPECT_EQ(frame.Caption().toStdString(), "Liberation (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  EXPECT_EQ(frame.DroppedAnswers(), 1);
  const std::string liberation = FamilyIds("Liberation");
  ASSERT_FALSE(liberation.empty());
  EXPECT_EQ(ShownIds(frame), liberation);
  EXPECT_EQ(frame.Caption().toStdString(), "Liberation (" + std::to_string(Lines(liberation)) + ")");

  // A refresh asks again and keeps the selection: the answer is no new view.
  app::TVirtualFontTreeView& tree = *frame.Treeview();
  TCardinalList wanted;
  const std::vector<std::string> ids = [&] {
    std::vector<std::string> out;
    std::string line;
    for (const char c : liberation) {
      if (c != '\n') line += c;
      else out.push_back(std::exchange(line, ""));
    }
    return out;
  }();
  wanted.Add(static_cast<uint32_t>(std::stoi(ids[1])));
  wanted.Add(static_cast<uint32_t>(std::stoi(ids[3])));
  tree.SelectFontIds(wanted);
  const std::set<int32_t> selected = SelectedIds(frame.Controller());
  ASSERT_EQ(selected.size(), 2u);
  const int32_t requests = frame.Requests();
  frame.Refresh();
  EXPECT_EQ(frame.Caption().toStdString(), "Liberation (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  EXPECT_EQ(SelectedIds(frame.Controller()), selected);
  EXPECT_EQ(ShownIds(frame), liberation);
  EXPECT_EQ(frame.Requests(), requests);

  // A named view: translated display name in "View > %s"; asking for it again sends nothing.
  frame.SetNamedView("Active Fonts", "%active%");
  EXPECT_EQ(frame.Caption().toStdString(), "View > Active Fonts (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  EXPECT_EQ(frame.Caption().toStdString(), "View > Active Fonts (" + std::to_string(tree.FontCount()) + ")");
  EXPECT_EQ(std::to_string(tree.FontCount()) + "\n",
            Sql("SELECT COUNT(*) FROM fonts WHERE loaded = 'Y' AND available = 'Y';"));
  const int32_t sent = frame.Requests();
  frame.SetNamedView("Active Fonts", "%active%");
  EXPECT_EQ(frame.Requests(), sent);

  // A group: a kept-in-sync library's folder is a group of its fonts.
  const std::string group = Sql("SELECT id FROM groups WHERE name = 'dejavu';");
  ASSERT_FALSE(group.empty()) << Sql("SELECT id, name FROM groups;");
  TGroupViewData data;
  data.GroupId = std::stoi(group);
  data.Recursive = true;
  frame.SetGroupView("dejavu", data);
  EXPECT_EQ(frame.Caption().toStdString(), "Group > dejavu (loading...)");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  const std::string members = Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + group + " ORDER BY 1;");
  EXPECT_EQ(ShownIds(frame), members);
  EXPECT_EQ(frame.Caption().toStdString(), "Group > dejavu (" + std::to_string(Lines(members)) + ")");
  frame.SetGroupView("DejaVu fonts", data);  // the same group under another name: nothing sent
  EXPECT_EQ(frame.Requests(), sent + 1);

  // In a dock, the caption is the dock's title with "&" shown as itself.
  QDockWidget dock;
  TFontViewFrame docked(nullptr, &dock);
  dock.setWidget(&docked);
  docked.SetCompileView("Sans & Serif", "", "");
  EXPECT_EQ(dock.windowTitle().toStdString(), "Sans && Serif (loading...)");
}

TEST_F(ModulesE2ETest, FontViewsSwitchBetweenTreeAndGridKeepingTheSelection) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TFontViewFrame frame(&fClient.Modules);
  frame.resize(900, 600);
  frame.show();
  TAbstractSettings& settings = *fClient.Modules.fSettings->Wrapper();
  frame.SetViewMode(TViewMode::vmDetails);
  frame.SetCompileView("DejaVu", FamilyDefinition("DejaVu"), "");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return frame.Answered(); }));
  const std::string dejavu = FamilyIds("DejaVu");
  ASSERT_EQ(ShownIds(frame), dejavu);
  // A new view selects its first font in the tree.
  EXPECT_EQ(SelectedIds(frame.Controller()).size(), 1u);

  TCardinalList wanted;
  std::set<int32_t> expected;
  for (size_t i = 0, n = 0; i < dejavu.size() && n < 4; ++n) {
    const size_t end = dejavu.find('\n', i);
    const int32_t id = std::stoi(dejavu.substr(i, end - i));
    if (n % 2 == 0) {
      wanted.Add(static_cast<uint32_t>(id));
      expected.insert(id);
    }
    i = end + 1;
  }
  frame.Treeview()->SelectFontIds(wanted);
  frame.Treeview()->FocusFont(static_cast<int32_t>(wanted[1]));
  ASSERT_EQ(SelectedIds(frame.Controller()), expected);

  frame.acToggleView->trigger();
  EXPECT_EQ(frame.ViewMode(), TViewMode::vmGrid);
  EXPECT_TRUE(frame.Grid()->isVisible());
  EXPECT_FALSE(frame.Treeview()->isVisible());
  EXPECT_EQ(&frame.Controller(), static_cast<app::IFontStatusController*>(&frame.GridController()));
  EXPECT_EQ(SelectedIds(frame.Controller()), expected);
  EXPECT_EQ(frame.Controller().GetFocusedFont(), static_cast<int32_t>(wanted[1]));
  EXPECT_EQ(ShownIds(frame), dejavu);
  EXPECT_EQ(settings.ReadInteger("fontlist", "viewmode", 0), 2);

  // Ctrl+wheel over the grid: both presentations take the size, and the settings keep it.
  const int size = frame.GridController().FontSize();
  QWidget* viewport = frame.Grid()->viewport();
  QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_EQ(frame.GridController().FontSize(), size + 2);
  EXPECT_EQ(frame.Treeview()->PreviewSize(), size + 2);
  EXPECT_EQ(settings.ReadInteger("fontlist", "preview.size", 0), size + 2);

  // Back to the tree with a selection changed in the grid.
  frame.GridController().SelectAll();
  frame.SetViewMode(TViewMode::vmDetails);
  EXPECT_TRUE(frame.Treeview()->isVisible());
  EXPECT_EQ(SelectedIds(frame.Controller()).size(), Lines(dejavu));
  EXPECT_EQ(settings.ReadInteger("fontlist", "viewmode", 0), 1);
}

}  // namespace
}  // namespace vm::typara
