// The layout manager dialog over the real layout manager, settings module and service: the list
// and its enable rules, renaming, shortcuts that move between layouts, saving over a layout,
// deleting without a question, and "Save Current Layout" refreshing when its change arrives.
#include <QAction>

#include "app/forms/layoutmanager.h"
#include "app/tests/fakemainwindow.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/typara/layoutmanager.h"
#include "common/utils/messagedialog.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using vm::app::TLayoutManagerForm;
using vm::moduletest::TMainLoop;

// Reads the dialog through its public widgets, so that a test can compare the whole list, or all
// enable states, in one line.
class LayoutManagerFormE2ETest : public SettingsE2ETest {
 protected:
  // Saves the window's arrangement under a new name; the empty id asks for a new layout. The
  // manager's list grows only once the main loop has run, so this waits for aLayouts entries. A
  // failed ASSERT leaves just this helper, hence the ASSERT_NO_FATAL_FAILURE around its calls.
  void Saved(TLayoutManager& aManager, const std::string& aName, size_t aLayouts) {
    aManager.SaveLayout("", aName);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aManager.Layouts().Items().size() == aLayouts; }));
  }
  static std::vector<std::string> Entries(const TLayoutManagerForm& aForm) {
    std::vector<std::string> entries;
    for (int i = 0; i < aForm.lbLayouts->count(); ++i) entries.push_back(aForm.lbLayouts->item(i)->text().toStdString());
    return entries;
  }
  // One digit per widget in the order name, shortcut, Load, Delete, Save, Save Current, Close.
  // "0000011" therefore means that just Save Current and Close can be used.
  static std::string Enabled(const TLayoutManagerForm& aForm) {
    std::string text;
    for (QWidget* w : std::initializer_list<QWidget*>{aForm.edName, aForm.cmbShortcut, aForm.btnLoad, aForm.btnDelete,
                                                      aForm.btnSave, aForm.btnSaveCurrent, aForm.btnClose})
      text += w->isEnabled() ? '1' : '0';
    return text;
  }
};

TEST_F(LayoutManagerFormE2ETest, EditsTheSavedLayouts) {
  TFakeMainWindow main;
  TLayoutManager layouts(Settings(), main.window, main.toolbar);
  QAction saveCurrent;
  TLayoutManagerForm form(layouts, Settings(), &saveCurrent);
  EXPECT_TRUE(Entries(form).empty());
  EXPECT_EQ(Enabled(form), "0000011");  // nothing to edit yet

  ASSERT_NO_FATAL_FAILURE(Saved(layouts, "Work", 1));
  ASSERT_NO_FATAL_FAILURE(Saved(layouts, "Review", 2));
  // Slots count from 0 while the combo box has "(none)" at index 0, so slot 1 is combo index 2 and
  // reads "CTRL+2".
  layouts.SetLayoutShortcut(layouts.Layouts().IdByName("Review"), 1);
  form.FillList();
  ASSERT_EQ(Entries(form), (std::vector<std::string>{"Work", "Review"}));
  // Ids run parallel to the list's rows. They are kept here because the rename below changes the
  // name but not the id.
  const std::string work = form.Ids()[0], review = form.Ids()[1];

  // Selecting shows the name and the shortcut slot; editing the name alone does not enable Save.
  form.lbLayouts->setCurrentRow(1);
  EXPECT_EQ(form.edName->text().toStdString(), "Review");
  EXPECT_EQ(form.cmbShortcut->currentText().toStdString(), "CTRL+2");
  EXPECT_EQ(Enabled(form), "1111111");
  // Selecting a row leaves Save enabled and saving disables it, which gives the name check below a
  // disabled button to start from.
  form.btnSave->click();
  EXPECT_FALSE(form.btnSave->isEnabled());
  form.edName->setText("Edited");
  EXPECT_FALSE(form.btnSave->isEnabled());

  // Work takes Review's slot and a new name, and its arrangement is saved again.
  form.lbLayouts->setCurrentRow(0);
  form.edName->setText("Writing\nday");
  // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test emits
  // it by hand.
  emit form.cmbShortcut->activated(2);
  form.cmbShortcut->setCurrentIndex(2);
  EXPECT_TRUE(form.btnSave->isEnabled());
  // The window changes after the row was selected and before Save, so the saved layout can match
  // this text only if Save takes the arrangement anew.
  main.Rearrange();
  const std::string rearranged = main.Arrangement();
  form.btnSave->click();
  EXPECT_EQ(Entries(form), (std::vector<std::string>{"Writing day", "Review"}));
  // The dialog's list shows the new name at once, the manager's own list only after the change has
  // come back through the main loop.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return layouts.Layouts().NameById(work) == "Writing day"; }));
  EXPECT_EQ(layouts.GetShortcutIndex(work), 1);
  EXPECT_EQ(layouts.GetShortcutIndex(review), -1);
  EXPECT_EQ(Settings().ReadString("layout." + work, "name", ""), "Writing day");
  // Loading Review first moves the window away from the rearranged state; otherwise loading Work
  // could pass without doing anything.
  ASSERT_TRUE(layouts.LoadLayoutById(review));
  EXPECT_NE(main.Arrangement(), rearranged);
  ASSERT_TRUE(layouts.LoadLayoutById(work));
  EXPECT_EQ(main.Arrangement(), rearranged);

  // "(none)" frees the slot.
  form.lbLayouts->setCurrentRow(0);
  form.cmbShortcut->setCurrentIndex(0);
  emit form.cmbShortcut->activated(0);
  form.btnSave->click();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return layouts.GetShortcutIndex(work) == -1; }));

  // Delete asks nothing and leaves nothing selected.
  form.lbLayouts->setCurrentRow(1);
  form.btnDelete->click();
  EXPECT_EQ(Entries(form), (std::vector<std::string>{"Writing day"}));
  EXPECT_EQ(form.Ids(), (std::vector<std::string>{work}));
  EXPECT_TRUE(form.edName->text().isEmpty());
  // One layout is left, yet the states equal those of the empty dialog, because no row is
  // selected.
  EXPECT_EQ(Enabled(form), "0000011");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !layouts.LayoutExists(review); }));
}

TEST_F(LayoutManagerFormE2ETest, SaveCurrentLayoutRefreshesWhenTheChangeArrives) {
  TFakeMainWindow main;
  TLayoutManager layouts(Settings(), main.window, main.toolbar);
  QAction saveCurrent;
  // The dialog's button only triggers this action, so the saving itself is connected here.
  // FillList is not called: the new row has to come from the settings change.
  QObject::connect(&saveCurrent, &QAction::triggered, [&] { layouts.SaveLayout("", "Evening"); });
  TLayoutManagerForm form(layouts, Settings(), &saveCurrent);
  form.btnSaveCurrent->click();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form.lbLayouts->count() == 1; }));
  EXPECT_EQ(Entries(form), (std::vector<std::string>{"Evening"}));
  EXPECT_EQ(form.Ids(), (std::vector<std::string>{layouts.Layouts().IdByName("Evening")}));
  form.btnClose->click();
  EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(LayoutManagerFormE2ETest, Screenshot) {
  TFakeMainWindow main;
  TLayoutManager layouts(Settings(), main.window, main.toolbar);
  TLayoutManagerForm form(layouts, Settings(), nullptr);
  form.PrepareScreenShot();
  const std::vector<std::string> problems = vm::testing::TakeScreenshots(&form, "LayoutManagerForm");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::typara
