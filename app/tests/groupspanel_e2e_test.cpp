// The groups panel against the real service, client library and a private session bus, on a
// library of copies of Debian's DejaVu fonts kept in sync with its folders (a root with sub folders
// "A" and "B/C"): the tree as the service's groups and library tables hold it, groups added,
// edited, moved and deleted through the panel and read back with sqlite3, expansion and selection
// across the rebuilds, the font list following the selection and Show Recursive, fonts dropped
// from the font list by the copy and move matrix, and a recursive install that reaches the fonts
// below the group.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <filesystem>
#include <memory>
#include <string>

#include "app/datamodule/fontoperations.h"
#include "app/datamodule/shared.h"
#include "app/forms/groupdialogs.h"
#include "app/frames/fontviews.h"
#include "app/frames/groupspanel.h"
#include "app/tests/memorysettings.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/tests/testresources.h"
#include "common/utils/messagedialog.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;
using typara::servicetest::Sql;
using vm::moduletest::TMainLoop;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

std::string Literal(const std::string& aText) { return typara::servicetest::SqlLiteral(aText); }

class GroupsPanelE2ETest : public vt::TWithResources<typara::servicetest::SettingsE2ETest> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fBus.Ok());
    fLib = vt::TestRoot() / "lib";
    fs::create_directories(fLib / "A");
    fs::create_directories(fLib / "B" / "C");
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"}) fs::copy_file(kDejaVu / f, fLib / f);
    fs::copy_file(kDejaVu / "DejaVuSans-Bold.ttf", fLib / "A" / "DejaVuSans-Bold.ttf");
    fs::copy_file(kDejaVu / "DejaVuSansMono.ttf", fLib / "B" / "DejaVuSansMono.ttf");
    fs::copy_file(kDejaVu / "DejaVuSerif-Bold.ttf", fLib / "B" / "C" / "DejaVuSerif-Bold.ttf");
    ASSERT_NO_FATAL_FAILURE(SettingsE2ETest::SetUp());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({fLib}, 5));
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return FolderGroup(fLib / "B" / "C") > 0 && FolderGroup(fLib / "A") > 0; }))
        << Sql("SELECT * FROM groups;");
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{&fSettings, &fClient.Modules, ""});
    fOperations = std::make_unique<TFontOperations>(TFontOperationServices{fShared.get(), &fClient.Modules, &fSettings, nullptr});
    fFontView = std::make_unique<TFontViewFrame>(&fClient.Modules);
    fFontView->SetOperations(fOperations.get());
    fPanel = std::make_unique<TGroupsFrame>(&fClient.Modules, fFontView.get(), fShared.get());
    fOperations->GroupsReady = fPanel->GroupListCallback();
    fPanel->resize(300, 360);
    fPanel->show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fPanel->FindNode(static_cast<uint32_t>(FolderGroup(fLib / "B" / "C"))); }))
        << fPanel->Answers() << " answers, " << ::testing::PrintToString(fPanel->Problems()) << "\n"
        << Tree() << Sql("SELECT * FROM groups;");
  }
  void TearDown() override {
    fPanel.reset();
    fFontView.reset();
    fOperations.reset();
    fShared.reset();
    SettingsE2ETest::TearDown();
  }

  static int32_t FolderGroup(const fs::path& aFolder) {
    return std::atoi(Sql("SELECT g.id FROM groups g JOIN resource_paths p ON p.id = g.resource_paths_id WHERE p.path = " +
                         Literal(aFolder.string() + "/") + ";")
                         .c_str());
  }
  static uint32_t GroupId(const std::string& aName) {
    return static_cast<uint32_t>(std::atoi(Sql("SELECT id FROM groups WHERE name = " + Literal(aName) + ";").c_str()));
  }
  // The panel's tree as "name<parent name>" lines in pre-order.
  std::string Tree() const {
    std::string out;
    for (QTreeWidgetItemIterator it(fPanel->vstTree); *it; ++it)
      out += (*it)->text(0).toStdString() + "<" + ((*it)->parent() ? (*it)->parent()->text(0).toStdString() : "") + ">\n";
    return out;
  }
  // The same from the service's groups table (virtual groups and the library's folders).
  static std::string ServiceTree() {
    return Sql(
        "SELECT g.name || '<' || CASE WHEN g.parent_id = 0 THEN '' ELSE p.name END || '>' FROM groups g LEFT JOIN "
        "groups p ON p.id = g.parent_id "
        "WHERE g.id > 0 AND g.tree_l > (SELECT MIN(tree_l) FROM groups) ORDER BY g.tree_l;");
  }
  // The next New Root Group / New Subgroup / Edit Group dialog gets aName and OK.
  static void AnswerGroupDialog(const std::string& aName, const std::string& aDescription = "") {
    vt::WhenModalAppears([aName, aDescription](QWidget* aModal) {
      auto* form = qobject_cast<TNewGroupForm*>(aModal);
      ASSERT_TRUE(form);
      form->edGroupName->setText(QString::fromStdString(aName));
      form->mmoDescription->setPlainText(QString::fromStdString(aDescription));
      form->btnOK->click();
    });
  }
  void Select(uint32_t aGroup) {
    QTreeWidgetItem* node = fPanel->FindNode(aGroup);
    ASSERT_TRUE(node) << aGroup;
    fPanel->vstTree->setCurrentItem(node);
  }
  // A rebuild after the latest change that shows the service's tree.
  bool Rebuilt(int32_t aAnswers) {
    return TMainLoop::RunUntil([&] { return fPanel->Answers() > aAnswers && Tree() == ServiceTree(); });
  }

  vt::PrivateSessionBus fBus;
  fs::path fLib;
  vt::TMemorySettings fSettings;
  std::unique_ptr<TSharedModule> fShared;
  std::unique_ptr<TFontOperations> fOperations;
  std::unique_ptr<TFontViewFrame> fFontView;
  std::unique_ptr<TGroupsFrame> fPanel;
};

TEST_F(GroupsPanelE2ETest, TheTreeFollowsTheServiceThroughAddEditMoveAndDelete) {
  // The library: its root with the service's library id and path, sub folders below it.
  EXPECT_EQ(Tree(), ServiceTree());
  const uint32_t root = static_cast<uint32_t>(FolderGroup(fLib));
  const TGroupItem* rootItem = fPanel->ItemOf(fPanel->FindNode(root));
  ASSERT_TRUE(rootItem);
  EXPECT_EQ(rootItem->ItemType, TGroupItemType::itLibPath);
  EXPECT_EQ(std::to_string(rootItem->LibPathId) + "\n", Sql("SELECT id FROM library WHERE group_id = " + std::to_string(root) + ";"));
  const TGroupItem* c = fPanel->ItemOf(fPanel->FindNode(static_cast<uint32_t>(FolderGroup(fLib / "B" / "C"))));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ItemType, TGroupItemType::itLibSubPath);
  EXPECT_EQ(c->LibPathId, rootItem->LibPathId);
  EXPECT_EQ(c->Count, 1);
  EXPECT_EQ(rootItem->RCount, 5);

  // New root groups and a subgroup through the dialogs.
  int32_t answers = fPanel->Answers();
  AnswerGroupDialog("Headlines", "big and bold");
  fPanel->acAddGroup->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return GroupId("Headlines") > 0 && fPanel->FindNode(GroupId("Headlines")); }));
  AnswerGroupDialog("Body");
  fPanel->acAddGroup->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fPanel->FindNode(GroupId("Body")); }));
  Select(GroupId("Headlines"));
  EXPECT_TRUE(fPanel->acAddSubGroup->isEnabled());
  AnswerGroupDialog("Posters");
  fPanel->acAddSubGroup->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fPanel->FindNode(GroupId("Posters")); }));
  EXPECT_EQ(Sql("SELECT p.name FROM groups g JOIN groups p ON p.id = g.parent_id WHERE g.name = 'Posters';"), "Headlines\n");
  EXPECT_EQ(Tree(), ServiceTree());
  EXPECT_EQ(fPanel->ItemOf(fPanel->FindNode(GroupId("Headlines")))->Comment, "big and bold");

  // Expanded and selected survive every rebuild.
  fPanel->FindNode(GroupId("Headlines"))->setExpanded(true);
  Select(GroupId("Posters"));
  answers = fPanel->Answers();
  AnswerGroupDialog("Posters and Signs", "wide");
  fPanel->acEditGroup->trigger();
  ASSERT_TRUE(Rebuilt(answers));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fPanel->FindNode(GroupId("Posters and Signs")); }));
  EXPECT_TRUE(fPanel->FindNode(GroupId("Headlines"))->isExpanded());
  EXPECT_EQ(fPanel->GetCurrentGroupId(), GroupId("Posters and Signs"));
  EXPECT_EQ(Sql("SELECT comment FROM groups WHERE name = 'Posters and Signs';"), "wide\n");

  // Dragging: the subgroup onto its own parent is refused, onto "Body" moved; a library root onto a
  // group refused, above a top-level group accepted.
  QTreeWidgetItem* posters = fPanel->FindNode(GroupId("Posters and Signs"));
  EXPECT_FALSE(fPanel->GroupDrop(posters, fPanel->FindNode(GroupId("Headlines")), TGroupDropPos::gdpOnto, false));
  EXPECT_FALSE(fPanel->GroupDrop(fPanel->FindNode(GroupId("Headlines")), posters, TGroupDropPos::gdpOnto, false));
  EXPECT_FALSE(fPanel->GroupDrop(fPanel->FindNode(root), fPanel->FindNode(GroupId("Body")), TGroupDropPos::gdpOnto, false));
  EXPECT_TRUE(fPanel->GroupDrop(fPanel->FindNode(root), fPanel->FindNode(GroupId("Body")), TGroupDropPos::gdpAbove, false));
  answers = fPanel->Answers();
  EXPECT_TRUE(fPanel->GroupDrop(posters, fPanel->FindNode(GroupId("Body")), TGroupDropPos::gdpOnto, true));
  ASSERT_TRUE(Rebuilt(answers));
  EXPECT_EQ(Sql("SELECT p.name FROM groups g JOIN groups p ON p.id = g.parent_id WHERE g.name = 'Posters and Signs';"), "Body\n");
  // An answer to an earlier change may land first: the tree follows once the last one has.
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return Tree() == ServiceTree(); })) << Tree() << "\n" << ServiceTree();
  // Move Up on "Body" puts it above "Headlines".
  Select(GroupId("Body"));
  fPanel->UpdateActions();
  ASSERT_TRUE(fPanel->acMoveUp->isEnabled());
  answers = fPanel->Answers();
  fPanel->acMoveUp->trigger();
  ASSERT_TRUE(Rebuilt(answers));
  // An answer to an earlier change may land first: the tree follows once the last one has.
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return Tree() == ServiceTree(); })) << Tree() << "\n" << ServiceTree();
  EXPECT_LT(Tree().find("Body<>"), Tree().find("Headlines<>"));

  // Deleting, answered No and then Yes: the subtree leaves the service.
  typara::servicetest::TRecordedMessages no(mrNo);
  Select(GroupId("Body"));
  fPanel->acDeleteGroup->trigger();
  EXPECT_EQ(no.Messages, std::vector<std::string>{"Are you sure you want to delete the virtual group 'Body'?"});
  EXPECT_NE(GroupId("Body"), 0u);
  no.Answer = mrYes;
  answers = fPanel->Answers();
  fPanel->acDeleteGroup->trigger();
  ASSERT_TRUE(Rebuilt(answers));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return GroupId("Posters and Signs") == 0 && Tree() == ServiceTree(); }));
  EXPECT_EQ(GroupId("Body"), 0u);
}

TEST_F(GroupsPanelE2ETest, SelectionShowsTheGroupAndFontsDropByTheMatrix) {
  const uint32_t root = static_cast<uint32_t>(FolderGroup(fLib));
  const uint32_t b = static_cast<uint32_t>(FolderGroup(fLib / "B"));
  // Show Recursive is on: the font list asks for the group and everything below it.
  ASSERT_TRUE(fPanel->SelectGroup(b));
  EXPECT_EQ(fFontView->GroupData().GroupId, static_cast<int32_t>(b));
  EXPECT_TRUE(fFontView->GroupData().Recursive);
  EXPECT_TRUE(fFontView->GroupData().KeepInSync);
  EXPECT_FALSE(fFontView->GroupData().Networked);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fFontView->Answered() && fFontView->FontCount() == 2; }))
      << fFontView->FontCount();
  EXPECT_EQ(fFontView->CaptionText(), "Group > B");
  // Off: the group alone, written to the settings.
  fPanel->acShowRecursive->trigger();
  EXPECT_FALSE(Settings().Wrapper()->ReadBool("groups", "recursive", true));
  EXPECT_FALSE(fFontView->GroupData().Recursive);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fFontView->Answered() && fFontView->FontCount() == 1; }));
  EXPECT_EQ(fPanel->FindNode(root)->data(0, Qt::UserRole + 40).toString(), "2") << "the count without the sub folders";

  // A virtual group; fonts of the shown local folder drop onto it as copies only.
  typara::TTyparaGroupManager& groups = *fClient.Modules.fGroupManager;
  TGroupItem item;
  item.Name = "Picks";
  groups.AddGroup(0, item, typara::TGroupManagerReadyCallBack());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return GroupId("Picks") && fPanel->FindNode(GroupId("Picks")); }));
  QTreeWidgetItem* picks = fPanel->FindNode(GroupId("Picks"));
  fFontView->Treeview()->clearSelection();
  EXPECT_FALSE(fPanel->FontDrop(picks, false, false)) << "nothing selected";
  fFontView->Controller().SelectAll();
  EXPECT_TRUE(fPanel->FontDrop(picks, false, false));
  EXPECT_FALSE(fPanel->FontDrop(picks, true, false)) << "Ctrl: a move out of a folder into a virtual group";
  EXPECT_FALSE(fPanel->FontDrop(fPanel->FindNode(b), false, false)) << "onto the group shown";
  EXPECT_TRUE(fPanel->FontDrop(fPanel->FindNode(static_cast<uint32_t>(FolderGroup(fLib / "A"))), true, false))
      << "folder to folder moves";
  ASSERT_TRUE(fPanel->FontDrop(picks, false, true));
  const std::string mono = Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + std::to_string(b) + ";");
  ASSERT_TRUE(TMainLoop::RunUntil(
      [&] { return Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + std::to_string(GroupId("Picks")) + ";") == mono; }));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(b) + ";"), "1\n") << "copied, not moved";
  // The new group's count follows at once, without a restart.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    QTreeWidgetItem* node = fPanel->FindNode(GroupId("Picks"));
    return node && node->data(0, Qt::UserRole + 40).toString() == "1";
  })) << "the count shown: " << fPanel->FindNode(GroupId("Picks"))->data(0, Qt::UserRole + 40).toString().toStdString();

  // A virtual group shown: its fonts move into another virtual group with Ctrl.
  item.Name = "Later";
  groups.AddGroup(0, item, typara::TGroupManagerReadyCallBack());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return GroupId("Later") && fPanel->FindNode(GroupId("Later")); }));
  ASSERT_TRUE(fPanel->SelectGroup(GroupId("Picks")));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fFontView->Answered() && fFontView->FontCount() == 1; }));
  fFontView->Controller().SelectAll();
  ASSERT_TRUE(fPanel->FontDrop(fPanel->FindNode(GroupId("Later")), true, true));
  ASSERT_TRUE(TMainLoop::RunUntil(
      [&] { return Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + std::to_string(GroupId("Later")) + ";") == mono; }));
  ASSERT_TRUE(TMainLoop::RunUntil(
      [&] { return Sql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(GroupId("Picks")) + ";") == "0\n"; }));

  // Paste through the shared edit actions: offered only with the private clipboard format; a copy
  // adds the fonts to the selected group (here a library folder's group).
  QGuiApplication::clipboard()->setText("not fonts");
  Select(GroupId("Picks"));
  TCtrlActions actions = 0;
  ASSERT_TRUE(fShared->ActionControls().ProbeSupportedActions(fPanel->vstTree, actions));
  EXPECT_FALSE(actions & ActionBit(TCtrlAction::caPaste));
  EXPECT_TRUE(actions & ActionBit(TCtrlAction::caDelete));
  TCardinalList copied;
  copied.Add(static_cast<uint32_t>(std::atoi(mono.c_str())));
  typara::TTY4ClipBoard::Instance().CopyGroupFonts(copied);
  const uint32_t a = static_cast<uint32_t>(FolderGroup(fLib / "A"));
  Select(a);
  ASSERT_TRUE(fShared->ActionControls().ProbeSupportedActions(fPanel->vstTree, actions));
  EXPECT_TRUE(actions & ActionBit(TCtrlAction::caPaste));
  EXPECT_FALSE(actions & ActionBit(TCtrlAction::caDelete)) << "a sub folder is not deleted here";
  bool handled = false;
  fShared->ActionControls().DoSupportedAction(fPanel->vstTree, TCtrlAction::caPaste, handled);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    return Sql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(a) + " AND font_id = " +
               std::to_string(copied[0]) + ";") == "1\n";
  }));
}

TEST_F(GroupsPanelE2ETest, InstallGroupRecursiveReachesTheSubFolders) {
  const uint32_t b = static_cast<uint32_t>(FolderGroup(fLib / "B"));
  const std::string below = Sql(
      "SELECT font_id FROM groups_fonts WHERE group_id IN (SELECT c.id FROM groups c, groups p WHERE p.id = " +
      std::to_string(b) + " AND c.tree_l BETWEEN p.tree_l AND p.tree_r) ORDER BY 1;");
  ASSERT_EQ(std::count(below.begin(), below.end(), '\n'), 2);
  const std::string installed = "SELECT id FROM fonts WHERE installed = 'Y' ORDER BY 1;";
  ASSERT_EQ(Sql(installed), "");
  ASSERT_TRUE(fPanel->SelectGroup(b));
  ASSERT_TRUE(fPanel->acShowRecursive->isChecked());
  ASSERT_GT(fPanel->PerformSelectedGroupOperation(foInstall), 0);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(installed) == below; }, std::chrono::seconds(60))) << Sql(installed);
  // Without Show Recursive the uninstall reaches only B's own font.
  fPanel->acShowRecursive->trigger();
  ASSERT_GT(fPanel->PerformSelectedGroupOperation(foUninstall), 0);
  const std::string own = Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + std::to_string(b) + ";");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(installed).find(own) == std::string::npos; }, std::chrono::seconds(60)));
  const std::string left = Sql(installed);
  EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 1) << left;
}

TEST_F(GroupsPanelE2ETest, Screenshot) {
  typara::TTyparaGroupManager& groups = *fClient.Modules.fGroupManager;
  for (const auto& [name, icon] : {std::pair{"Headlines", 5}, std::pair{"Body text", 1}, std::pair{"Client work", 10}}) {
    TGroupItem item;
    item.Name = name;
    item.IconIndex = icon;
    groups.AddGroup(0, item, typara::TGroupManagerReadyCallBack());
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return GroupId(name) && fPanel->FindNode(GroupId(name)); }));
  }
  fPanel->vstTree->expandAll();
  ASSERT_TRUE(fPanel->SelectGroup(static_cast<uint32_t>(FolderGroup(fLib / "B"))));
  const std::vector<std::string> problems = vt::TakeScreenshots(fPanel.get(), "GroupsPanel");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::app
