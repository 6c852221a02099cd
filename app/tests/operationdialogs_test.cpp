// The dialogs of the font operations and the group panels, offscreen: the group and icon dialogs,
// the delete dialog's options for a view, a keep-in-sync folder and a virtual group, the file
// locations, the layout name, the shared custom colours, the operation status list (the newest 50
// of a delivery, newest first) and the system colours as the palette's roles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QHeaderView>
#include <QPalette>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/baseforms/smalldialogs.h"
#include "app/datamodule/fontoperations.h"
#include "app/datamodule/shared.h"
#include "app/datamodule/systemcolors.h"
#include "app/forms/deletefonts.h"
#include "app/forms/groupdialogs.h"
#include "app/forms/operationstatus.h"
#include "app/tests/memorysettings.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "app/tests/testresources.h"
#include "app/typara/fontoperator.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"
#include "service/db/virtualset.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

using MemorySettings = vm::testing::TMemorySettings;

class OperationDialogsTest : public vt::TWithResources<::testing::Test> {
 protected:
  // The fixture is made anew for each test, so what one test stores here is not seen by another.
  MemorySettings fSettings;
};

// The grid has six icons to a row, so the index is row times 6 plus column: 29 is row 4, column 5,
// and 17 is row 2, column 5.
TEST_F(OperationDialogsTest, TheIconGridMapsCellsToIndexesAndBack) {
  TSelectIconForm form(nullptr, fResources);
  form.AfterConstruction();
  EXPECT_EQ(form.GetIconIndex(), 0) << "no focused cell";
  const struct {
    int32_t index, row, column;
  } cases[] = {{29, 4, 5}, {0, 0, 0}, {6, 1, 0}, {17, 2, 5}};
  for (const auto& c : cases) {
    form.SetIconIndex(c.index);
    EXPECT_EQ(form.vstIcons->currentRow(), c.row) << c.index;
    EXPECT_EQ(form.vstIcons->currentColumn(), c.column) << c.index;
    EXPECT_TRUE(form.vstIcons->item(c.row, c.column)->isSelected()) << c.index;
    EXPECT_EQ(form.GetIconIndex(), c.index);
  }
  // This is the other direction: the cell is chosen as a user would, and the index follows as 4 *
  // 6 + 5.
  form.vstIcons->setCurrentCell(4, 5);
  EXPECT_EQ(form.GetIconIndex(), 29);
  // Every icon of the grid is drawn (none of the empty place holders).
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(IsBlankIcon(GroupIconImage(i))) << i;
  // Past the last icon (and below the first) a group shows the first.
  const struct {
    // Images of valid indexes start at 124, so index 29 gives 153. An index outside 0 to 29 falls
    // back to 124 and not to the nearest end.
    int32_t index, image;
  } images[] = {{0, 124}, {29, 153}, {30, 124}, {1000, 124}, {-1, 124}};
  for (const auto& c : images) EXPECT_EQ(GroupIconImage(c.index), c.image) << c.index;
}

TEST_F(OperationDialogsTest, AGroupNeedsANameAndKeepsWhatWasTypedAndTheChosenIcon) {
  std::unique_ptr<TNewGroupForm> form(new TNewGroupForm(nullptr, TNewGroupFormStyle::fsNew, fResources));
  form->AfterConstruction();
  EXPECT_EQ(form->windowTitle(), "New Group");
  EXPECT_EQ(TNewGroupForm(nullptr, TNewGroupFormStyle::fsEdit, fResources).windowTitle(), "Edit Group");
  // Blanks and tabs alone do not count as a name, while blanks around one do no harm.
  for (const auto& [name, enabled] : std::vector<std::pair<const char*, bool>>{{"", false}, {"   ", false}, {"\t", false},
                                                                                {" Headlines ", true}, {"x", true}}) {
    form->edGroupName->setText(name);
    EXPECT_EQ(form->btnOK->isEnabled(), enabled) << "'" << name << "'";
  }
  TGroupItem item;
  item.Name = "Display faces";
  item.Comment = "For posters";
  item.IconIndex = 7;
  form->FromGroupItem(item);
  EXPECT_TRUE(form->btnOK->isEnabled());
  // The blanks matter only to the check for an empty name. The name itself is handed back as
  // typed, so nothing may trim it on the way.
  form->edGroupName->setText("  Posters  ");
  TGroupItem out;
  form->ToGroupItem(out);
  EXPECT_EQ(out.Name, "  Posters  ");
  EXPECT_EQ(out.Comment, "For posters");
  EXPECT_EQ(out.IconIndex, 7);

  // "Select..." opens the grid at the current icon; OK takes the cell chosen, Cancel keeps the icon.
  int32_t shown = -1;
  // The handler has to be in place before SelectIcon, which runs the grid modally and returns only
  // after something has closed it.
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* grid = qobject_cast<TSelectIconForm*>(aModal);
    ASSERT_NE(grid, nullptr);
    shown = grid->GetIconIndex();
    // Row 3, column 2 is index 3 * 6 + 2 = 20, the icon expected after OK.
    grid->vstIcons->setCurrentCell(3, 2);
    grid->btnOK->click();
  });
  form->SelectIcon();
  EXPECT_EQ(shown, 7);
  EXPECT_EQ(form->IconIndex(), 20);
  vt::WhenModalAppears([](QWidget* aModal) {
    auto* grid = qobject_cast<TSelectIconForm*>(aModal);
    // This would be icon 1; since the grid is cancelled, the form has to stay at 20.
    grid->vstIcons->setCurrentCell(0, 1);
    grid->btnCancel->click();
  });
  form->SelectIcon();
  EXPECT_EQ(form->IconIndex(), 20);
  // A blank name cannot be confirmed: OK leaves the dialog open.
  form->edGroupName->setText("  ");
  // Clicking a disabled button does nothing in Qt, so the result stays mrNone.
  form->btnOK->click();
  EXPECT_EQ(form->ModalResult(), mrNone);
}

using typara::TGroupViewData;

// Id 0 is used for a view, which is no group. Any other id is a folder when it is kept in sync and
// a virtual group otherwise.
TGroupViewData Group(int32_t aId, bool aKeepInSync, bool aRecursive) {
  TGroupViewData g;
  g.GroupId = aId;
  g.KeepInSync = aKeepInSync;
  g.Recursive = aRecursive;
  return g;
}

// The kind of list decides which options are enabled, which is chosen at first and under which key
// the choice is stored. The recursive flag decides between the plain operations and those that
// include sub groups.
TEST_F(OperationDialogsTest, TheDeleteDialogOffersWhatTheListShowsAndRemembersTheChoicePerKind) {
  struct Case {
    const char* what;
    TGroupViewData group;
    TRemoveFontStyle style;
    const char* title;
    bool secondEnabled, thirdEnabled;
    int preselected;  // 0, 1, 2 with nothing stored
    // These are the operations of all three options, disabled ones included, since a stored choice
    // can select a disabled option.
    TFontOperation ops[3];
    const char* secondText;
    const char* thirdText;
  };
  // The long texts also stand on an option that is disabled. The short ones appear only where the
  // option applies and the list is not recursive.
  const char* const kFolderAll = "Delete the selected font(s) from the file system folder and all sub folders";
  const char* const kGroupAll = "Remove the selected font(s) from the virtual group and all sub groups";
  const Case cases[] = {
      {"a view", Group(0, false, false), TRemoveFontStyle::rfsView, "Delete Fonts from Selected View", false, false, 0,
       {foDeleteFromAll, foDeleteSelRes, foRemoveFromGroup}, kFolderAll, kGroupAll},
      {"a folder shown recursively", Group(12, true, true), TRemoveFontStyle::rfsKIS,
       "Delete Fonts from Selected Keep-In-Sync Folder", true, false, 1,
       {foDeleteFromAll, foDeleteSelResRec, foRemoveFromGroupRec}, kFolderAll, kGroupAll},
      {"a folder", Group(12, true, false), TRemoveFontStyle::rfsKIS, "Delete Fonts from Selected Keep-In-Sync Folder", true,
       false, 1, {foDeleteFromAll, foDeleteSelRes, foRemoveFromGroup},
       "Delete the selected font(s) from the file system folder", kGroupAll},
      {"a virtual group shown recursively", Group(30, false, true), TRemoveFontStyle::rfsGroup,
       "Delete Fonts from Selected Virtual Group", false, true, 2, {foDeleteFromAll, foDeleteSelResRec, foRemoveFromGroupRec},
       kFolderAll, kGroupAll},
      {"a virtual group", Group(30, false, false), TRemoveFontStyle::rfsGroup, "Delete Fonts from Selected Virtual Group",
       false, true, 2, {foDeleteFromAll, foDeleteSelRes, foRemoveFromGroup}, kFolderAll,
       "Remove the selected font(s) from the virtual group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets empty settings. Two of the kinds occur twice, and the second round would
    // otherwise start from the first one's stored choice.
    MemorySettings settings;
    TRemoveFontsForm form(&settings);
    form.AfterConstruction();
    form.Initialize(c.group);
    EXPECT_EQ(form.Style(), c.style);
    EXPECT_EQ(FromQ(form.gbDeleteOptions->title()), c.title);
    EXPECT_TRUE(form.rbDelOptionDeleteFull->isEnabled());
    EXPECT_EQ(form.rbDelOptionDeleteSelectedFS->isEnabled(), c.secondEnabled);
    EXPECT_EQ(form.lblDelOptionDeleteSelectedFS->isEnabled(), c.secondEnabled);
    EXPECT_EQ(form.rbDelOptionDeleteFromGroup->isEnabled(), c.thirdEnabled);
    EXPECT_EQ(form.lblDelOptionDeleteFromGroup->isEnabled(), c.thirdEnabled);
    EXPECT_EQ(FromQ(form.rbDelOptionDeleteSelectedFS->text()), c.secondText);
    EXPECT_EQ(FromQ(form.rbDelOptionDeleteFromGroup->text()), c.thirdText);
    QRadioButton* const options[] = {form.rbDelOptionDeleteFull, form.rbDelOptionDeleteSelectedFS,
                                     form.rbDelOptionDeleteFromGroup};
    EXPECT_TRUE(options[c.preselected]->isChecked());
    for (int i = 0; i < 3; ++i) {
      // A radio button can be checked from code even while disabled, so the operation behind each
      // option can be read for every kind.
      options[i]->setChecked(true);
      EXPECT_EQ(form.GetSelectedOP(), c.ops[i]) << i;
    }
    // The first option chosen is stored for this kind; a new dialog of the kind selects it again.
    form.rbDelOptionDeleteFull->setChecked(true);
    // Finalize writes the choice; the second dialog shares nothing with the first but the
    // settings.
    form.Finalize();
    TRemoveFontsForm again(&settings);
    again.Initialize(c.group);
    EXPECT_TRUE(again.rbDelOptionDeleteFull->isChecked());
  }
  // Each kind has its own key; a stored choice selects its option even where it is disabled.
  MemorySettings settings;
  // The stored number is the option's position: 2 is the removal from the group, which a view does
  // not offer, and 0 the full deletion.
  settings.WriteInteger("removefonts", "lastopt2view", 2);
  settings.WriteInteger("removefonts", "lastopt2kis", 0);
  TRemoveFontsForm view(&settings);
  view.Initialize(Group(0, false, false));
  EXPECT_TRUE(view.rbDelOptionDeleteFromGroup->isChecked());
  EXPECT_FALSE(view.rbDelOptionDeleteFromGroup->isEnabled());
  // The same dialog is initialised again for another kind, so Initialize has to replace the kind,
  // the key and the choice of the call before.
  view.Initialize(Group(5, true, false));
  EXPECT_TRUE(view.rbDelOptionDeleteFull->isChecked());
  // Nothing is stored for virtual groups yet, so the kind's own default, the third option, is
  // taken.
  view.Initialize(Group(6, false, false));
  EXPECT_TRUE(view.rbDelOptionDeleteFromGroup->isChecked());
  view.rbDelOptionDeleteSelectedFS->setChecked(true);
  // The choice goes to the kind initialised last. Option 1 is therefore stored for groups, and the
  // 2 stored for views stays.
  view.Finalize();
  EXPECT_EQ(settings.ReadInteger("removefonts", "lastopt2group", -1), 1);
  EXPECT_EQ(settings.ReadInteger("removefonts", "lastopt2view", -1), 2);
}

// A path with exactly one bar is a pair, and the part before the bar is listed. With two bars the
// text is taken as one file name.
TEST_F(OperationDialogsTest, FileLocationsListTheMetricsFileOfAPairAndOpenOnlyASelectedEntry) {
  TFontSummaryResources resources;
  resources.Add(1, "/fonts/a/Sans.pfm|/fonts/a/Sans.pfb");
  resources.Add(2, "/fonts/b/Odd|name|three.ttf");
  resources.Add(3, "/fonts/c/Sans.ttf");
  // The part before the bar is empty here; the entry keeps its row all the same, as an empty line.
  resources.Add(4, "|/fonts/d/lead.pfb");
  TFontFileLocationForm form;
  form.AfterConstruction();
  form.FillList(resources);
  std::vector<std::string> rows;
  for (int i = 0; i < form.lbFiles->count(); ++i) rows.push_back(FromQ(form.lbFiles->item(i)->text()));
  EXPECT_EQ(rows, (std::vector<std::string>{"/fonts/a/Sans.pfm", "/fonts/b/Odd|name|three.ttf", "/fonts/c/Sans.ttf", ""}));
  // The first row is selected from the start, so a list with entries can be opened without
  // choosing one.
  EXPECT_EQ(form.lbFiles->currentRow(), 0);
  form.lbFiles->setCurrentRow(2);
  form.btnOpen->click();
  EXPECT_EQ(form.ModalResult(), mrOk);
  EXPECT_EQ(form.SelectedPath(), "/fonts/c/Sans.ttf");

  TFontFileLocationForm empty;
  empty.FillList(TFontSummaryResources());
  EXPECT_EQ(empty.lbFiles->count(), 0);
  // With no row to open, the click must neither close the dialog nor produce a path.
  empty.btnOpen->click();
  EXPECT_EQ(empty.ModalResult(), mrNone);
  EXPECT_EQ(empty.SelectedPath(), "");
}

// The question is asked only for an exact match, letter case included. Yes accepts the name, No
// cancels the whole dialog, and Cancel goes back to it with the name still there.
TEST_F(OperationDialogsTest, ALayoutNameThatExistsIsConfirmedAndBarsBecomeDashes) {
  const struct {
    const char* typed;
    int32_t answer;  // to the overwrite question; mrNone: no question is due
    int32_t result;
    const char* name;
  } cases[] = {
      {"Writing | proofing", mrNone, mrOk, "Writing - proofing"},
      {"Proofing", mrYes, mrOk, "Proofing"},
      {"Proofing", mrNo, mrCancel, "Proofing"},
      {"Proofing", mrCancel, mrNone, "Proofing"},  // the dialog stays open
      {"proofing", mrNone, mrOk, "proofing"},      // another name by its letter case
  };
  for (const auto& c : cases) {
    TSaveDockLayout form({"Editing", "Proofing"});
    EXPECT_EQ(form.cmbLayoutName->count(), 2);
    std::string asked;
    // The hook stands in for the message box: it notes the question and gives the case's answer.
    // Setting it returns the previous hook, which is put back right after the click so that later
    // tests are not answered from here.
    const TMessageDialogHook old = SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons aButtons, int32_t) {
      asked = aMessage;
      EXPECT_EQ(aButtons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}));
      return c.answer;
    });
    form.cmbLayoutName->setEditText(c.typed);
    form.btnOK->click();
    SetMessageDialogHook(old);
    EXPECT_EQ(form.ModalResult(), c.result) << c.typed << " " << c.answer;
    // Where the answer is mrNone no question may come up, so the text has to be still empty.
    EXPECT_EQ(asked, c.answer == mrNone ? "" : "This layout name already exists. Are you sure you want to overwite it?");
    // The name can be read whatever the outcome; the bar in the first case is replaced by a dash
    // and the blanks around it stay.
    EXPECT_EQ(form.GetLayoutName(), c.name);
  }
}

TEST_F(OperationDialogsTest, ColourDialogsShareTheirCustomColoursWithinTheRun) {
  // The shared colours outlive a single test, so they are emptied before and after this one.
  SharedCustomColors().clear();
  QColorDialog first;
  QColor color(10, 20, 30);
  vt::WhenModalAppears([](QWidget* aModal) {
    // Qt keeps custom colours for the whole process and not per dialog. Setting one while the
    // dialog is open imitates a user adding it.
    QColorDialog::setCustomColor(0, QColor(200, 100, 50));
    static_cast<QColorDialog*>(aModal)->setCurrentColor(QColor(1, 2, 3));
    static_cast<QColorDialog*>(aModal)->accept();
  });
  EXPECT_TRUE(ExecuteColorDialog(first, color));
  EXPECT_EQ(color, QColor(1, 2, 3));
  // Another dialog (another button) starts with the colour just added.
  QColorDialog::setCustomColor(0, Qt::black);
  QColorDialog second;
  QColor seen;
  QColor other(5, 5, 5);
  vt::WhenModalAppears([&](QWidget* aModal) {
    seen = QColorDialog::customColor(0);
    // This is set in a dialog that is then rejected. The shared slot 1 has to keep white, Qt's
    // initial custom colour, which came with the first dialog.
    QColorDialog::setCustomColor(1, QColor(9, 9, 9));
    static_cast<QColorDialog*>(aModal)->reject();
  });
  // A rejected dialog reports false and leaves the caller's colour as it was.
  EXPECT_FALSE(ExecuteColorDialog(second, other));
  EXPECT_EQ(seen, QColor(200, 100, 50));
  EXPECT_EQ(other, QColor(5, 5, 5));
  EXPECT_EQ(SharedCustomColors().at(1), QColor(Qt::white)) << "a cancelled dialog gives nothing back";
  SharedCustomColors().clear();
}

// A feedback delivery as the font operator module hands it over: font_id, status, font_name, operation.
std::unique_ptr<TVirtualResultSet> FeedbackSet(const std::vector<std::tuple<std::string, int32_t, int32_t>>& aRows) {
  TBinarySerializer s;
  // The stream holds the number of columns, the number of rows, the column names, and then the
  // values row by row in column order.
  s.WriteInteger(4);
  s.WriteInteger(static_cast<int32_t>(aRows.size()));
  for (const char* name : {"font_id", "status", "font_name", "operation"}) s.WriteString(name);
  int32_t id = 1;
  // The tuples hold name, status and operation, but the values must be written in the order of the
  // columns: id, status, name, operation. Swapping two writes would shift everything after them.
  for (const auto& [name, status, operation] : aRows) {
    s.WriteInteger(id++);
    s.WriteInteger(status);
    s.WriteString(name);
    s.WriteInteger(operation);
  }
  auto set = std::make_unique<TVirtualResultSet>();
  const std::string data = s.AsRawByteString();
  EXPECT_TRUE(set->DeSerialize(data));
  return set;
}

// The delivery is larger than the list may grow, so the test sees which end is dropped as well as
// the order shown.
TEST_F(OperationDialogsTest, TheStatusListKeepsTheNewestFiftyNewestFirst) {
  typara::TTyparaFontOperator fontOperator;
  QWidget label;
  std::vector<std::tuple<std::string, int32_t, int32_t>> rows;
  // Font i gets status i % 23 and operation i % 18, so the texts expected for a row can be worked
  // out from its number.
  for (int i = 1; i <= 70; ++i) rows.emplace_back("Font " + std::to_string(i), i % 23, i % 18);
  {
    TOperationStatusForm form({&fontOperator, &fSettings, nullptr, &label});
    form.AfterConstruction();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.CountText(), "0 issues");
    ASSERT_TRUE(fontOperator.OnFeedback()) << "the dialog listens to the font operator";
    std::unique_ptr<TVirtualResultSet> set = FeedbackSet(rows);
    // The test calls the handler itself, as the operator would on a delivery. The set stays owned
    // here and is only lent to the handler.
    fontOperator.OnFeedback()(set.get());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(label.isVisible());
    // Of 70 rows the first 20 are dropped, which leaves fonts 21 to 70.
    ASSERT_EQ(form.Issues().size(), 50u);
    // The issues are kept oldest first while the grid shows them newest first, so grid row r is
    // issue 49 - r: row 0 is font 70 and row 49 is font 21.
    EXPECT_EQ(form.Issues().front().fFontName, "Font 21");
    EXPECT_EQ(form.Issues().back().fFontName, "Font 70");
    EXPECT_EQ(form.vstStatus->model()->rowCount(), 50);
    // Row 0 is the newest: font 70, status 70 % 23 = 1, operation 70 % 18 = 16 (a group removal: no word).
    EXPECT_EQ(form.CellText(0, 0), "Font 70");
    EXPECT_EQ(form.CellText(0, 1), "");
    EXPECT_EQ(form.CellText(0, 2), "Succeeded");
    EXPECT_EQ(form.CellText(49, 0), "Font 21");
    // Columns 0 to 2 are name, operation and status. Column 3 has no text of its own and answers
    // with this place holder.
    EXPECT_EQ(form.CellText(0, 3), "<UNDEFINED>");
    EXPECT_EQ(form.CountText(), "50 issues");
    // Closing hides the dialog only; the issues and the label stay until "Clear".
    form.btnClose->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Issues().size(), 50u);
    EXPECT_TRUE(label.isVisible());
    form.btnClear->click();
    EXPECT_TRUE(form.Issues().empty());
    EXPECT_FALSE(label.isVisible());
    EXPECT_EQ(form.CountText(), "0 issues");
    // An issue can also be added without a delivery; with a single one the count drops its plural.
    form.Add("DejaVu Sans", foInstallSmart, 2);
    EXPECT_EQ(form.CountText(), "1 issue");
    // The sort column and order are set just before the dialog is destroyed, and they are found in
    // the settings afterwards.
    form.vstStatus->header()->setSortIndicator(2, Qt::DescendingOrder);
  }
  // The operator outlives the dialog, so a handler left behind would run into a destroyed object
  // on the next delivery.
  EXPECT_FALSE(fontOperator.OnFeedback()) << "the destroyed dialog no longer listens";
  EXPECT_EQ(fSettings.ReadInteger("fontstatus", "sortcolumn", -1), 2);
  // Here 1 goes with descending order, as the dialog reopened below shows, so the value must not
  // be read as a yes to ascending.
  EXPECT_EQ(fSettings.ReadInteger("fontstatus", "sortasc", -1), 1);
  // The stored sort only sets the header's glyph.
  TOperationStatusForm again({nullptr, &fSettings, nullptr, nullptr});
  EXPECT_EQ(again.vstStatus->header()->sortIndicatorSection(), 2);
  EXPECT_EQ(again.vstStatus->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(OperationDialogsTest, ReasonAndOperationTexts) {
  const struct {
    int32_t status;
    const char* text;
  } reasons[] = {{0, "Processing..."}, {2, "Installation failed"}, {11, "Similar installed"}, {16, "Same collection"},
                 {17, "Unknown"},      {18, "Client not allowed"}, {21, "No client available"}, {22, "Unknown"},
                 {-1, "Unknown"}};
  // Numbers without a text, such as the gap at 17, those past the end and negative ones, give
  // "Unknown" and not an empty text.
  for (const auto& r : reasons) EXPECT_EQ(WorkItemStatusText(r.status), r.text) << r.status;
  const struct {
    int32_t operation;
    const char* text;
  } operations[] = {{0, "Install"},  {1, "Install"},     {3, "Temporary load"}, {10, "Delete"}, {11, "Fix registry issue"},
                    {12, "Delete resource"}, {14, "Move"}, {15, "Copy"},        {17, ""},       {300, ""}};
  // Operations differ from the reasons here: one without a word gives an empty caption, and 0 and
  // 1 share the same one.
  for (const auto& o : operations) EXPECT_EQ(OperationCaption(o.operation), o.text) << o.operation;
}

TEST_F(OperationDialogsTest, SystemColoursAreThePalettesRolesOfTheMoment) {
  // The palette belongs to the whole application, so it is put back at the end of the test.
  const QPalette saved = QApplication::palette();
  InstallSystemColorResolver();
  QPalette palette = saved;
  palette.setColor(QPalette::Active, QPalette::Base, QColor(250, 240, 230));
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 90, 200));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 129, 130));
  QApplication::setPalette(palette);
  // A resolved colour carries red in the lowest byte, then green, then blue: 250, 240 and 230 go
  // to bits 0, 8 and 16.
  EXPECT_EQ(ResolveColor(SystemColor(TSystemColor::scWindow)), 250u | 240u << 8 | 230u << 16);
  // The alpha form has the opposite order below an opaque 0xFF: red 0, green 90 (5A) and blue 200
  // (C8).
  EXPECT_EQ(ColorToAlphaColor(SystemColor(TSystemColor::scHighlight)), 0xFF005AC8u);
  // Grey text is the text colour of the palette's disabled group; the window and highlight colours
  // come from the active one.
  EXPECT_EQ(QColorFromColor(SystemColor(TSystemColor::scGrayText)), QColor(128, 129, 130));
  // The alpha of 4 is lost on the way, as a plain colour has no place for it.
  EXPECT_EQ(ColorFromQColor(QColor(1, 2, 3, 4)), 0x030201u);
  // A theme switch changes what they resolve to.
  palette.setColor(QPalette::Active, QPalette::Base, QColor(30, 30, 30));
  QApplication::setPalette(palette);
  // The same system colour now gives 30 (1E) in each channel, so it is looked up at every call and
  // must not be kept as a resolved value across a theme switch.
  EXPECT_EQ(ResolveColor(SystemColor(TSystemColor::scWindow)), 0x1E1E1Eu);
  // The resolver is taken out first, so the answer below can only come from the shared module.
  SetSystemColorResolver(nullptr);
  // The program's shared module answers them while it lives.
  {
    TSharedModule shared(*fResources, TSharedServices{});
    EXPECT_EQ(ResolveColor(SystemColor(TSystemColor::scWindow)), 0x1E1E1Eu);
  }
  // With the module gone nothing resolves the colour any more, and 0 comes back in place of the
  // palette's value.
  EXPECT_EQ(ResolveColor(SystemColor(TSystemColor::scWindow)), 0u);
  QApplication::setPalette(saved);
}

// The menu's entries as captions, submenus as "caption > entries", separators as "-".
std::vector<std::string> MenuTexts(const QMenu& aMenu) {
  std::vector<std::string> texts;
  for (QAction* a : aMenu.actions()) {
    // Separators are tested first because they have no caption worth listing.
    if (a->isSeparator()) texts.push_back("-");
    else if (a->menu()) {
      // Submenus are followed one level down. An empty one leaves just its caption and the mark,
      // which is why the tags entry reads "Tags >".
      std::string entry = FromQ(a->text()) + " >";
      for (QAction* sub : a->menu()->actions()) entry += sub->isSeparator() ? " -" : " " + FromQ(sub->text());
      texts.push_back(entry);
    } else texts.push_back(FromQ(a->text()));
  }
  return texts;
}

// The whole menu is compared at once, so an entry that is missing, moved or renamed fails the
// test, and so does a separator out of place.
TEST_F(OperationDialogsTest, TheListMenuHoldsTheSharedCommandsAndTheListsOwnInOrder) {
  TSharedModule shared(*fResources, TSharedServices{&fSettings, nullptr, ""});
  TFontOperations operations({&shared, nullptr, &fSettings, nullptr});
  int refreshes = 0;
  operations.OnRefresh = [&] { ++refreshes; };
  // The menu has no parent widget, so the test owns it.
  std::unique_ptr<QMenu> menu(operations.CreateListPopup(nullptr));
  EXPECT_EQ(MenuTexts(*menu),
            (std::vector<std::string>{"&Install Selected Font(s)", "&Load Selected Font(s)", "&Uninstall Selected Font(s)", "-",
                                      "Cu&t", "&Copy", "&Paste", "-", "&Delete", "-", "Ig&nore", "-", "Select &All",
                                      "&Select Duplicates", "-",
                                      "E&xpand > Expand all &Categories Expand all &Families",
                                      "C&ollapse > Collapse all &Categories Collapse all &Families", "-", "Tags >",
                                      "Rate Fo&nt(s) > &No Rating - &Very Bad &Bad &Average &Good V&ery Good",
                                      "&Export...", "Open Containing &Folder", "-", "Edit Preview &Text...", "-",
                                      "&Refresh"}));
  // Without a list nothing is selected: no rating, no folder to open; export waits for its dialog.
  operations.UpdateListPopup();
  // Exporting is disabled here for want of its dialog, the folder and rating commands for want of
  // a selected font.
  EXPECT_FALSE(operations.acOpenInExplorer->isEnabled());
  EXPECT_FALSE(operations.acRateGood->isEnabled());
  EXPECT_FALSE(operations.acExportToFileSystem->isEnabled());
  EXPECT_FALSE(operations.acEditPreviewText->isEnabled());
  // Refreshing needs no selection, so it reaches the callback even without a list.
  operations.acRefresh->trigger();
  EXPECT_EQ(refreshes, 1);
  // Nothing selected, nothing sent, nothing asked.
  EXPECT_EQ(operations.PerformSelectedFontsOperation(foInstall), -1);
  EXPECT_FALSE(operations.RateSelectedFonts(40));
  // The menu shows actions that belong to the operations object, so it is deleted while they still
  // exist.
  menu.reset();
}

}  // namespace
}  // namespace vm::app
