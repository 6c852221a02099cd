// The layout manager over the real settings module and service: a saved layout writes its keys and
// loads back the same window, shortcuts follow their layouts, and a layout whose docks cannot be
// read keeps the panels and applies the rest. The main window is a small window with named docks.
#include "app/tests/fakemainwindow.h"
#include "app/tests/moduleservice.h"
#include "app/typara/layoutmanager.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using vm::moduletest::TMainLoop;

class LayoutManagerE2ETest : public SettingsE2ETest {
 protected:
  // Waits until the manager has read the lists again after a save.
  void ListsRead(TLayoutManager& aManager, size_t aLayouts) {
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aManager.Layouts().Items().size() == aLayouts; }));
  }
};

TEST_F(LayoutManagerE2ETest, ASavedLayoutWritesItsKeysAndLoadsBackTheSameWindow) {
  TTyparaSettings& s = Settings();
  TFakeMainWindow main;
  TLayoutManager layouts(s, main.window, main.toolbar);
  s.WriteInteger("fontlist", "preview.size", 22);
  s.WriteString("fontlist", "columns.order", "2,0,1,");
  const QByteArray saved = main.window.saveState();
  const QRect placed = main.window.geometry();
  layouts.SaveLayout("", "Work");
  ASSERT_NO_FATAL_FAILURE(ListsRead(layouts, 1));

  // The new layout's id, shortcut and keys.
  EXPECT_EQ(layouts.Layouts().IdByName("Work"), "layout1");
  EXPECT_EQ(s.ReadInteger("layouts", "uuid", 0), 1);
  EXPECT_EQ(s.ReadString("layouts", "list", ""), "layout1");
  EXPECT_EQ(s.ReadString("layouts", "shortcuts", ""), "layout1||||");
  EXPECT_EQ(s.ReadString("layout.layout1", "name", ""), "Work");
  EXPECT_EQ(s.ReadInteger("layout.layout1", "layout.version", 0), 8);
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(s.ReadString("layout.layout1", "dockpositions", ""))), saved);
  EXPECT_TRUE(s.ReadBool("layout.layout1", "maintoolbar.visible", false));
  EXPECT_EQ(s.ReadInteger("layout.layout1", "mainform.width", 0), placed.width());
  EXPECT_FALSE(s.ReadBool("layout.layout1", "mainform.maximized", true));
  EXPECT_EQ(s.ReadInteger("layout.layout1", "fontlist.preview.size", 0), 22);
  EXPECT_EQ(s.ReadString("layout.layout1", "fontlist.columns.order", ""), "2,0,1,");
  EXPECT_EQ(s.ReadInteger("layout.layout1", "charactergrid.charsize", 0), 20);
  EXPECT_EQ(s.ReadInteger("layout.layout1", "zoompanel.zoomsize1", 0), -1);

  // Loading it, by name and by its shortcut, brings the window and the live values back.
  for (const char* how : {"name", "shortcut"}) {
    main.Rearrange();
    s.WriteInteger("fontlist", "preview.size", 9);
    ASSERT_NE(main.window.saveState(), saved);
    EXPECT_TRUE(std::string(how) == "name" ? layouts.LoadLayoutByName("Work") : layouts.LoadLayoutByShortCutIndex(0)) << how;
    EXPECT_EQ(main.window.saveState(), saved) << how;
    EXPECT_EQ(main.window.geometry(), placed) << how;
    EXPECT_TRUE(main.toolbar->isVisible()) << how;
    EXPECT_EQ(s.ReadInteger("fontlist", "preview.size", 0), 22) << how;
  }
  EXPECT_FALSE(s.ReadBool("fontlist", "ReInitializeColumns", false));

  // Shortcuts: moved, removed by an index past the last, padded when fewer are stored.
  std::string name;
  layouts.SetLayoutShortcut("layout1", 3);
  EXPECT_EQ(layouts.GetShortcutIndex("layout1"), 3);
  EXPECT_TRUE(layouts.GetShortCutName(3, name));
  EXPECT_EQ(name, "Work");
  EXPECT_FALSE(layouts.GetShortCutName(0, name));
  layouts.SetLayoutShortcut("layout1", 5);
  EXPECT_EQ(layouts.GetShortcutIndex("layout1"), -1);
  EXPECT_EQ(s.ReadString("layouts", "shortcuts", ""), "||||");
  s.WriteString("layouts", "shortcuts", "layout1|gone");
  TLayoutManager reread(s, main.window, main.toolbar);
  EXPECT_EQ(reread.ShortCuts(), (std::vector<std::string>{"layout1", "gone", "", "", ""}));
  // A shortcut whose layout is gone: the window is placed automatically and nothing is applied.
  EXPECT_FALSE(reread.LoadLayoutByShortCutIndex(1));

  layouts.DeleteLayoutById("layout1");
  EXPECT_FALSE(layouts.LayoutExists("layout1"));
  EXPECT_TRUE(layouts.Layouts().Items().empty());
}

TEST_F(LayoutManagerE2ETest, DocksThatCannotBeReadKeepThePanelsAndTheRestApplies) {
  TTyparaSettings& s = Settings();
  TFakeMainWindow main;
  const QByteArray state = main.window.saveState();
  TLayoutManager layouts(s, main.window, main.toolbar);
  struct TCase {
    const char* name;
    std::string docks;
  } cases[] = {
      {"not base64", "%%% not a layout %%%"},
      {"base64 of no window state", QByteArray("hello, world").toBase64().toStdString()},
      {"a cut state", state.left(state.size() / 2).toBase64().toStdString()},
  };
  int size = 30;
  for (const TCase& c : cases) {
    s.WriteInteger("layout.broken", "layout.version", 8);
    s.WriteString("layout.broken", "dockpositions", c.docks);
    s.WriteBool("layout.broken", "maintoolbar.visible", true);
    s.WriteInteger("layout.broken", "fontlist.preview.size", ++size);
    main.Rearrange();  // the toolbar hidden too
    std::string expected = main.Arrangement();
    const std::string hidden = "toolbar hidden";
    ASSERT_TRUE(expected.ends_with(hidden)) << expected;
    expected.replace(expected.size() - hidden.size(), hidden.size(), "toolbar shown");
    EXPECT_TRUE(layouts.LoadLayoutById("broken")) << c.name;
    EXPECT_EQ(main.Arrangement(), expected) << c.name;
    EXPECT_EQ(s.ReadInteger("fontlist", "preview.size", 0), size) << c.name;
  }
}

}  // namespace
}  // namespace vm::typara
