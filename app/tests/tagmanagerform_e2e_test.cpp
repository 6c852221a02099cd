// The tag manager dialog over the real tag module and service: new, rename, delete, delete unused
// and merge through the dialog reach the service's tags table (read back with sqlite3), the dialog
// stays busy until the changed list arrives, the name checks, the enable rules and the sort.
#include <QTreeWidget>
#include <map>

#include "app/forms/addtag.h"
#include "app/forms/renametag.h"
#include "app/forms/tagmanager.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/typara/tagmanager.h"
#include "common/utils/messagedialog.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using vm::app::TAddTagForm;
using vm::app::TRenameTagForm;
using vm::app::TTagManagerForm;
using vm::moduletest::TMainLoop;

const std::string kServiceTags = "SELECT group_concat(name, ',') FROM (SELECT name FROM tags ORDER BY name);";

class TagManagerFormE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Tags().TagsReady(); }));
  }
  TTyparaTagManager& Tags() { return *fClient.Modules.fTagManager; }
  std::unique_ptr<TTagManagerForm> OpenForm() {
    return std::unique_ptr<TTagManagerForm>(
        vm::app::TVMBaseForm::CreateForm<TTagManagerForm>(Tags(), Settings().Wrapper(), nullptr));
  }
  // Waits until the dialog shows aNames (in its order) and is no longer busy.
  static bool Shows(TTagManagerForm& aForm, const std::string& aNames) {
    return TMainLoop::RunUntil([&] {
      std::string names;
      for (int i = 0; i < aForm.vstTree->topLevelItemCount(); ++i)
        names += (i ? "," : "") + aForm.vstTree->topLevelItem(i)->text(0).toStdString();
      return !aForm.Busy() && names == aNames;
    });
  }
  // Selects the rows of the names given.
  static void Select(TTagManagerForm& aForm, std::initializer_list<const char*> aNames) {
    aForm.vstTree->clearSelection();
    for (int i = 0; i < aForm.vstTree->topLevelItemCount(); ++i)
      for (const char* n : aNames)
        if (aForm.vstTree->topLevelItem(i)->text(0) == n) aForm.vstTree->topLevelItem(i)->setSelected(true);
  }
  // Types aName into the next add or rename dialog and presses OK there (Cancel when refused).
  void Answer(const std::string& aName) {
    vm::testing::WhenModalAppears([aName](QWidget* aModal) {
      if (auto* add = qobject_cast<TAddTagForm*>(aModal)) {
        add->edTag->setText(QString::fromStdString(aName));
        add->btnOk->click();
        if (add->ModalResult() == 0) add->btnCancel->click();
      } else if (auto* rename = qobject_cast<TRenameTagForm*>(aModal)) {
        rename->edTag->setText(QString::fromStdString(aName));
        rename->btnOk->click();
        if (rename->ModalResult() == 0) rename->btnNo->click();
      }
    });
  }

  TRecordedMessages fRecorded;  // every question answered Yes
  std::vector<std::string>& fMessages = fRecorded.Messages;
};

TEST_F(TagManagerFormE2ETest, ChangesGoToTheServiceAndTheDialogWaitsForThem) {
  auto form = OpenForm();
  form->SortBy(1);  // by name, ascending
  // The service starts with its own tags: all of them go at once.
  const std::string initial = Sql(kServiceTags);
  ASSERT_NE(initial, "\n");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->vstTree->topLevelItemCount() > 0; }));
  EXPECT_EQ(form->StatusText().toStdString(), std::to_string(form->vstTree->topLevelItemCount()) + " Tags");
  form->vstTree->selectAll();
  form->acDelete->trigger();
  ASSERT_EQ(fMessages, (std::vector<std::string>{"Are you sure you want to remove all selected tags?"}));
  fMessages.clear();
  ASSERT_TRUE(Shows(*form, ""));
  EXPECT_EQ(form->StatusText().toStdString(), "0 Tags");
  EXPECT_FALSE(form->acDeleteUnused->isEnabled());

  // New tags: blanks around a name are dropped; the dialog is busy until the list arrives.
  Answer("  Sans  ");
  form->acNewTag->trigger();
  EXPECT_TRUE(form->Busy());
  EXPECT_FALSE(form->acNewTag->isEnabled());
  ASSERT_TRUE(Shows(*form, "Sans"));
  EXPECT_EQ(form->StatusText().toStdString(), "1 Tag");
  for (const char* name : {"Bold", "Script"}) {
    Answer(name);
    form->acNewTag->trigger();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->Busy(); }));
  }
  ASSERT_TRUE(Shows(*form, "Bold,Sans,Script"));
  EXPECT_EQ(Sql(kServiceTags), "Bold,Sans,Script\n");

  // Names the check refuses, each with its message; nothing is sent.
  struct Refused {
    const char* name;
    const char* message;
  } refused[] = {{"   ", "An empty tag name is not allowed."},
                 {" -Serif", "A tag may not start with a \"-\"."},
                 {"Serif, Sans", "\"Serif, Sans\" is not a valid tag name."},
                 {"bold", "\"bold\" already exists, please choose a different name."}};
  for (const Refused& r : refused) {
    fMessages.clear();
    Answer(r.name);
    form->acNewTag->trigger();
    EXPECT_FALSE(form->Busy()) << r.name;
    ASSERT_EQ(fMessages.size(), 1u) << r.name;
    EXPECT_EQ(fMessages[0], r.message);
  }
  EXPECT_EQ(Sql(kServiceTags), "Bold,Sans,Script\n");

  // Enable rules by selection.
  Select(*form, {"Bold"});
  EXPECT_TRUE(form->acRename->isEnabled());
  EXPECT_FALSE(form->acMerge->isEnabled());
  Select(*form, {"Bold", "Sans", "Script"});
  EXPECT_FALSE(form->acMerge->isEnabled());
  EXPECT_FALSE(form->acRename->isEnabled());
  EXPECT_TRUE(form->acDelete->isEnabled());

  // Rename to the same name in other letter case passes the check and is sent.
  Select(*form, {"Bold"});
  fMessages.clear();
  Answer("BOLD");
  form->acRename->trigger();
  EXPECT_TRUE(fMessages.empty()) << ::testing::PrintToString(fMessages);
  ASSERT_TRUE(Shows(*form, "BOLD,Sans,Script"));
  EXPECT_EQ(Sql(kServiceTags), "BOLD,Sans,Script\n");

  // Merge keeps the first of the two in display order.
  Select(*form, {"Sans", "Script"});
  form->acMerge->trigger();
  ASSERT_TRUE(Shows(*form, "BOLD,Sans"));
  EXPECT_EQ(Sql(kServiceTags), "BOLD,Sans\n");

  // Delete the selected, then delete every unused one.
  Select(*form, {"Sans"});
  form->acDelete->trigger();
  EXPECT_FALSE(form->acDelete->isEnabled());  // until the new list arrives
  ASSERT_TRUE(Shows(*form, "BOLD"));
  form->acDeleteUnused->trigger();
  ASSERT_TRUE(Shows(*form, ""));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM tags;"), "0\n");
}

TEST_F(TagManagerFormE2ETest, TheSortIsKeptWithTheTagsPanel) {
  auto form = OpenForm();
  form->SortBy(1);
  form->SortBy(1);  // the same column again: descending
  form.reset();
  EXPECT_EQ(Settings().ReadInteger("fonttagset", "sortcolumn", 0), 1);
  EXPECT_FALSE(Settings().ReadBool("fonttagset", "sortasc", true));
  // Sorted by state in the tags panel: neither Name nor Count is ticked here.
  Settings().WriteInteger("fonttagset", "sortcolumn", 0);
  form = OpenForm();
  EXPECT_FALSE(form->acSortName->isChecked());
  EXPECT_FALSE(form->acSortCount->isChecked());
  form->SortBy(2);
  EXPECT_TRUE(form->acSortCount->isChecked());
}

TEST_F(TagManagerFormE2ETest, Screenshot) {
  for (const char* name : {"Condensed", "Display", "Handwriting", "Monospaced", "Serif", "Slab"}) {
    Tags().TagAddNew(name);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Tags().TagExists(name); }));
  }
  auto form = OpenForm();
  Select(*form, {"Display"});
  std::vector<std::string> problems = vm::testing::TakeScreenshots(form.get(), "TagManagerForm");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  TAddTagForm add;
  add.edTag->setText("Art Deco");
  problems = vm::testing::TakeScreenshots(&add, "AddTagForm");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::typara
