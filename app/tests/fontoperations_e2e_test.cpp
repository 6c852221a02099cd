// The operations on the font list's selection against the real service, through the real client
// library and a private session bus, on a library of copies of Debian's fonts (with Type 1 pairs
// made from URW fonts) kept in sync with its folders. The outside truths: fc-list under the
// service's fontconfig configuration, the files on disk and sqlite3 on the service's database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/baseforms/resources.h"
#include "app/baseforms/smalldialogs.h"
#include "app/datamodule/fontoperations.h"
#include "app/datamodule/shared.h"
#include "app/fonttreeview/fonttreeview.h"
#include "app/fonttreeview/fonttreeviewcontroller.h"
#include "app/forms/deletefonts.h"
#include "app/forms/operationstatus.h"
#include "app/print/preview.h"
#include "app/print/printsettings.h"
#include "app/tests/memorysettings.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/qtapp.h"
#include "app/tests/testresources.h"
#include "app/tests/viewcatcher.h"
#include "app/utils/warningdialog.h"
#include "common/utils/messagedialog.h"
#include "platform/fontregistration.h"
#include "platform/launch.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;
using typara::TGroupViewData;
using typara::servicetest::Sql;
using vm::moduletest::TMainLoop;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
// Each name becomes one .pfb and .pfm pair in SetUp. The size of this list is also the number of
// Type 1 fonts the tests expect in the database.
const std::vector<std::string> kType1 = {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusRoman-Italic"};

using MemorySettings = vm::testing::TMemorySettings;

using vm::testing::TViewCatcher;

// Counts the answers to a group request. The callback is bound to the address of an instance on
// the caller's stack, so the caller runs the main loop until count reaches 1 before the instance
// goes out of scope.
struct TGroupAnswers {
  void Ready(typara::TTyparaGroupManagerReadyParms*, bool& aAccepted) {
    ++count;
    aAccepted = false;
  }
  int count = 0;
};

std::string Literal(const std::string& aText) { return typara::servicetest::SqlLiteral(aText); }

// A library folder with fonts in its root, in "A" and "B", and three Type 1 pairs in "type1".
class FontOperationsE2ETest : public vt::TWithResources<typara::servicetest::ModulesE2ETest> {
 protected:
  // The folders and files are complete before IndexFontFolders runs, so one indexing pass finds
  // them all. The objects under test come last, because they take pointers to the client modules
  // and to each other.
  void SetUp() override {
    ASSERT_TRUE(fBus.Ok());
    fLib = vt::TestRoot() / "lib";
    for (const char* sub : {"A", "B", "type1"}) fs::create_directories(fLib / sub);
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"})
      fs::copy_file(kDejaVu / f, fLib / f);
    fs::copy_file(kDejaVu / "DejaVuSerif-Bold.ttf", fLib / "A" / "DejaVuSerif-Bold.ttf");
    fs::copy_file(kDejaVu / "DejaVuSansMono-Bold.ttf", fLib / "B" / "DejaVuSansMono-Bold.ttf");
    for (const std::string& name : kType1) {
      const fs::path t1 = testfixture::kUrwType1Folder / (name + ".t1");
      if (!fs::exists(t1)) GTEST_SKIP() << "fonts-urw-base35 has no " << t1;
      vt::WriteWholeFile(fLib / "type1" / (name + ".pfb"), testfixture::PfbFromT1(vt::ReadWholeFileBytes(t1)));
      vt::WriteWholeFile(fLib / "type1" / (name + ".pfm"), testfixture::MakePfm(testfixture::PfmFromAfm(name)));
    }
    ASSERT_NO_FATAL_FAILURE(ModulesE2ETest::SetUp());
    // Six fonts are single files, four in the root and one each in A and B. A Type 1 pair is two
    // files but one font, so 12 files give 6 + 3 = 9 fonts.
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({fLib}, 6 + kType1.size()));
    // The folder groups can turn up later than the fonts. FolderGroup returns 0 until its row
    // exists, and the tests need real ids for all three folders.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return FolderGroup(fLib) > 0 && FolderGroup(fLib / "A") > 0 && FolderGroup(fLib / "B") > 0; }))
        << Sql("SELECT * FROM groups;");

    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{&fSettings, &fClient.Modules, ""});
    fOperations = std::make_unique<TFontOperations>(TFontOperationServices{fShared.get(), &fClient.Modules, &fSettings, nullptr});
    // Only counts the requests to refresh. The tree is not reloaded by them, so a test that needs
    // fresh data calls LoadTree itself.
    fOperations->OnRefresh = [this] { ++fRefreshes; };
    fTree = std::make_unique<TVirtualFontTreeView>();
    fController.SetView(fTree.get());
    fOperations->SetController(&fController);
    LoadTree();
  }
  // GoogleTest calls TearDown even when SetUp failed or skipped, and resetting a pointer that is
  // still null does nothing. The operations go first because they hold raw pointers to the shared
  // module and to the controller of the tree.
  void TearDown() override {
    fOperations.reset();
    fShared.reset();
    fTree.reset();
    ModulesE2ETest::TearDown();
  }

  // Every font of the library in the tree.
  void LoadTree() {
    // The view arrives through a callback, so the main loop has to run until the data is there.
    // Tests that change ratings or tags call LoadTree again before they look at what the selection
    // has in common.
    TViewCatcher view;
    fClient.Modules.fViewGenerator->CompileView(
        "Every font", "[ident]\ndispname=Every font\n[fields]\nweight=-1\nweightop=above\n",
        typara::TViewGeneratorReadyCallBack::Of<&TViewCatcher::Ready>(&view));
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return view.data != nullptr; }));
    fTree->SetViewData(std::move(view.data), std::move(view.info));
  }
  void Select(const std::vector<uint32_t>& aIds) {
    // Clearing first makes the selection exactly aIds, and an empty list then means that nothing
    // is selected.
    fTree->clearSelection();
    TCardinalList ids;
    for (uint32_t id : aIds) ids.Add(id);
    fTree->SelectFontIds(ids);
  }
  // The service assigns the ids, so they are looked up by full name. A name that is not found
  // gives empty output, which atoi turns into 0.
  static uint32_t FontId(const std::string& aFullName) {
    return static_cast<uint32_t>(
        std::atoi(Sql("SELECT font_id FROM fonts_data WHERE fullfontname = " + Literal(aFullName) + ";").c_str()));
  }
  // Paths are stored with a slash at the end, so one is added before the lookup: ".../lib" is
  // searched as ".../lib/". The result is 0 while the folder has no group, which lets callers poll
  // for it.
  static int32_t FolderGroup(const fs::path& aFolder) {
    return std::atoi(Sql("SELECT g.id FROM groups g JOIN resource_paths p ON p.id = g.resource_paths_id WHERE p.path = " +
                         Literal(aFolder.string() + "/") + ";")
                         .c_str());
  }
  // Returns the raw output of the query including its line feed, so callers compare with "1\n" and
  // "0\n".
  static std::string Member(int32_t aGroup, uint32_t aFont) {
    return Sql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(aGroup) +
               " AND font_id = " + std::to_string(aFont) + ";");
  }
  // A new virtual group at the top of the tree.
  int32_t VirtualGroup(const std::string& aName) {
    TGroupAnswers answers;
    TGroupItem item;
    item.Name = aName;
    fClient.Modules.fGroupManager->AddGroup(0, item, typara::TGroupManagerReadyCallBack::Of<&TGroupAnswers::Ready>(&answers));
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return answers.count == 1; }));
    // The new id is read back by name, so a test must not use the same group name twice.
    return std::atoi(Sql("SELECT id FROM groups WHERE name = " + Literal(aName) + ";").c_str());
  }
  // The ASSERT only leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  void AddToGroup(int32_t aGroup, uint32_t aFont) {
    TGroupAnswers answers;
    TCardinalList ids{aFont};
    fClient.Modules.fGroupManager->AddToGroup(static_cast<uint32_t>(aGroup), ids,
                                              typara::TGroupManagerReadyCallBack::Of<&TGroupAnswers::Ready>(&answers));
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return answers.count == 1; }));
  }
  // Describes a group as the operations receive it. aKeepInSync separates a folder group, whose
  // files are changed, from a virtual group, where only the membership is. The tests use id 0
  // without sync for a view that is no group.
  static TGroupViewData Group(int32_t aId, bool aKeepInSync, bool aRecursive = false) {
    TGroupViewData g;
    g.GroupId = aId;
    g.KeepInSync = aKeepInSync;
    g.Recursive = aRecursive;
    return g;
  }

  vt::PrivateSessionBus fBus;
  fs::path fLib;
  MemorySettings fSettings;
  std::unique_ptr<TSharedModule> fShared;
  std::unique_ptr<TVirtualFontTreeView> fTree;
  TFontTreeViewController fController;
  std::unique_ptr<TFontOperations> fOperations;
  int fRefreshes = 0;
};

// What the user was shown by one operation: the warning's caption and question, or the error.
struct Shown {
  std::string caption, question, error;
  // All three texts take part, so an empty Shown stands for "nothing was shown", and an unexpected
  // error fails a case just as a wrong question does.
  bool operator==(const Shown&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ fails, so it has to stay in
// the namespace of Shown. Without it the failure would print raw bytes.
std::ostream& operator<<(std::ostream& aOut, const Shown& aShown) {
  return aOut << "{'" << aShown.caption << "', '" << aShown.question << "', '" << aShown.error << "'}";
}

// The next warning is answered Yes or No; what it asked goes to aShown.
void AnswerNextWarning(bool aYes, Shown& aShown) {
  // This has to be armed before the operation is called, because the modal dialog holds up the
  // caller until a button is clicked. aShown is captured by reference and must live until then.
  vt::WhenModalAppears([aYes, &aShown](QWidget* aModal) {
    auto* dialog = qobject_cast<TWarningDialog*>(aModal);
    ASSERT_NE(dialog, nullptr);
    aShown.caption = dialog->windowTitle().toStdString();
    aShown.question = dialog->lblMessage->text().toStdString();
    (aYes ? dialog->btnYes : dialog->btnNo)->click();
  });
}

// Runs one table of selections and operations through the same path and checks two things for
// each: what the user was shown, and whether a request went out.
TEST_F(FontOperationsE2ETest, LimitsAndTheType1QuestionDecideWhatIsSent) {
  QWidget label;
  // The form exists before the first request is sent, so that it can collect the failures examined
  // after the loop.
  TOperationStatusForm status({fClient.Modules.fFontOperator, &fSettings, nullptr, &label});
  // Ids well above the highest one in use belong to no font. That allows requests of 25,001 fonts
  // without so many files, and the ones that are sent change nothing in the library.
  const uint32_t unknown = static_cast<uint32_t>(std::atoi(Sql("SELECT MAX(id) + 1000 FROM fonts;").c_str()));
  const auto unknownIds = [unknown](uint32_t aCount) {
    TCardinalList ids;
    for (uint32_t i = 0; i < aCount; ++i) ids.Add(unknown + i);
    return ids;
  };
  std::vector<uint32_t> type1, others;
  // The query prints one id per line, so the lambda cuts the output at the line feeds and the loop
  // turns each piece into a number.
  for (const std::string& id : [] {
         std::vector<std::string> lines;
         std::string all = Sql("SELECT font_id FROM fonts_data WHERE fonttype_id = 5 ORDER BY 1;");
         for (size_t at = 0; at < all.size();) {
           const size_t end = all.find('\n', at);
           lines.push_back(all.substr(at, end - at));
           at = end + 1;
         }
         return lines;
       }())
    type1.push_back(static_cast<uint32_t>(std::stoul(id)));
  ASSERT_EQ(type1.size(), kType1.size());
  others = {FontId("DejaVu Sans"), FontId("DejaVu Serif")};
  // Three Type 1 fonts and two others make five. The captions below therefore speak of 5 fonts
  // while the question itself counts only the 3.
  std::vector<uint32_t> mixed = type1;
  mixed.insert(mixed.end(), others.begin(), others.end());

  struct Case {
    const char* what;
    std::vector<uint32_t> selection;  // the tree's
    uint32_t unknownCount;            // 0: the selection's ids are sent
    TFontOperation operation;
    // Has no effect in a case whose expected caption is empty, since no answer is armed there.
    bool answerYes;
    Shown shown;
    // A request that was sent returns a number above zero.
    bool sent;
  };
  const std::string legacy =
      " Type 1 fonts. This font format is considered legacy, so if possible we recommend to use an alternative OpenType "
      "font. Do you still want to continue?";
  // The cases sit on both sides of each limit. 100 fonts pass unasked and 101 ask; 25,001 are
  // refused for installing but only questioned for uninstalling. The Type 1 question belongs to
  // installing and loading, not to uninstalling. The case answered Yes has to stay last, because
  // the check after the loop waits for its failures.
  const Case cases[] = {
      {"25,001 fonts are refused", {}, 25001, foInstall, true, {"", "", "Cannot install more than 25000 fonts at once"}, false},
      {"uninstalling 25,001 asks instead", {}, 25001, foUninstall, false,
       {"Confirm uninstall 25001 fonts", "You are about to uninstall more than 100 fonts. Continue?", ""}, false},
      {"101 fonts ask, No sends nothing", {}, 101, foLoad, false,
       {"Confirm load 101 fonts", "You are about to load more than 100 fonts. Continue?", ""}, false},
      {"100 fonts ask nothing", {}, 100, foIgnoreFromTY, false, {}, true},
      {"Type 1 fonts among the selection ask once", mixed, 0, foInstall, false,
       {"Confirm install 5 fonts", "You are about to install 3" + legacy, ""}, false},
      {"the same for loading", mixed, 0, foLoad, false, {"Confirm load 5 fonts", "You are about to load 3" + legacy, ""}, false},
      {"no Type 1 font, no question", others, 0, foLoadTemp, false, {}, true},
      {"uninstalling asks nothing about Type 1", mixed, 0, foUninstall, false, {}, true},
      {"101 fonts ask, Yes sends", {}, 101, foInstall, true,
       {"Confirm install 101 fonts", "You are about to install more than 100 fonts. Continue?", ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.selection);
    Shown shown;
    // The hook takes the place of the message box, so a refusal is recorded and does not wait for
    // a click.
    const TMessageDialogHook old = SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
      shown.error = aMessage;
      return mrOk;
    });
    // Armed only where a warning is expected; otherwise the handler would be left waiting for some
    // later dialog.
    if (!c.shown.caption.empty()) AnswerNextWarning(c.answerYes, shown);
    const int32_t request = c.unknownCount ? fOperations->PerformSelectedFontsOperationEx(c.operation, unknownIds(c.unknownCount))
                                           : fOperations->PerformSelectedFontsOperation(c.operation);
    // Restored in each round, because the hook refers to this round's shown, which ends with the
    // loop body.
    SetMessageDialogHook(old);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(request > 0, c.sent) << request;
  }
  // The 101 unknown fonts come back as failures; the status list keeps the newest 50.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    // The count alone would not do, as the earlier request for 100 unknown fonts can fill the list
    // too. The operation of the last issue tells that the final request was answered. It was sent
    // as foInstall and comes back as foInstallSmart, which the form still shows as "Install".
    return status.Issues().size() == 50 && status.Issues().back().fOperation == foInstallSmart;
  })) << status.Issues().size() << glinttest::ServiceLog();
  EXPECT_TRUE(status.isVisible());
  EXPECT_TRUE(label.isVisible());
  EXPECT_EQ(status.CellText(0, 1), "Install");
  EXPECT_EQ(status.CellText(0, 2), "Not available");
  EXPECT_EQ(status.CountText(), "50 issues");
}

TEST_F(FontOperationsE2ETest, InstallingDejaVuSansBoldFromTheSharedCommandShowsItInFontconfig) {
  const std::string fonts = platform::FontsFolder().string();
  // Asks fontconfig itself, under the service's configuration. Only lines whose path starts with
  // the fonts folder are kept, and the path is cut off after the first colon. A line
  // "<folder>/x.ttf: DejaVu Sans:style=Bold" leaves " DejaVu Sans:style=Bold", with the blank in
  // front.
  const auto installed = [&] {
    const std::string list = vt::RunCommand("FONTCONFIG_FILE=" + vt::ShellQuote(platform::FontConfigFile().string()) +
                                            " fc-list : file family style 2>/dev/null");
    std::vector<std::string> ours;
    for (size_t at = 0; at < list.size();) {
      // find returns npos when the last line has no line feed. Limiting it to the size keeps end +
      // 1 from wrapping to 0 and starting the loop over.
      const size_t end = std::min(list.find('\n', at), list.size());
      const std::string line = list.substr(at, end - at);
      if (line.rfind(fonts, 0) == 0) ours.push_back(line.substr(line.find(':') + 1));
      at = end + 1;
    }
    return ours;
  };
  // The list has to be empty at first, or the later match would not prove that the command
  // installed the font.
  EXPECT_EQ(installed(), std::vector<std::string>{});
  EXPECT_FALSE(fShared->acInstall->isEnabled()) << "nothing bound yet";
  // The shared commands have no target of their own. Binding the operations enables them, and
  // binding null at the end disables them again.
  fShared->BindFontOperations(fOperations.get());
  EXPECT_TRUE(fShared->acInstall->isEnabled());
  EXPECT_TRUE(fShared->acPrint->isEnabled()) << "printing takes the font grabber";
  EXPECT_TRUE(fShared->acExport->isEnabled()) << "so do the exports";
  EXPECT_TRUE(fShared->acFontExport->isEnabled());
  EXPECT_TRUE(fOperations->acExportToFileSystem->isEnabled());
  Select({FontId("DejaVu Sans Bold")});
  fShared->acInstall->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !installed().empty(); })) << glinttest::ServiceLog();
  EXPECT_EQ(installed(), std::vector<std::string>{" DejaVu Sans:style=Bold"});
  const std::string state = "SELECT installed FROM fonts WHERE id = " + std::to_string(FontId("DejaVu Sans Bold")) + ";";
  // Waited for separately, because fontconfig can see the file before the installed flag is
  // written to the database.
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return Sql(state) == "Y\n"; })) << Sql(state);
  fShared->BindFontOperations(nullptr);
  EXPECT_FALSE(fShared->acInstall->isEnabled());
  EXPECT_FALSE(fShared->acExport->isEnabled());
}

// The returned route tells which client module carried the request. The effect is then checked on
// disk and in groups_fonts, since a route alone does not show that the service did the work.
TEST_F(FontOperationsE2ETest, MovesIntoAFolderMoveTheFileAndIntoAVirtualGroupOnlyTheMembership) {
  const int32_t root = FolderGroup(fLib), a = FolderGroup(fLib / "A"), b = FolderGroup(fLib / "B");
  const int32_t v1 = VirtualGroup("Posters"), v2 = VirtualGroup("Headlines");
  ASSERT_GT(v1, 0);
  ASSERT_GT(v2, 0);
  const uint32_t serifBold = FontId("DejaVu Serif Bold"), sans = FontId("DejaVu Sans"), mono = FontId("DejaVu Sans Mono"),
                 serif = FontId("DejaVu Serif");
  ASSERT_NO_FATAL_FAILURE(AddToGroup(v1, sans));
  ASSERT_NO_FATAL_FAILURE(AddToGroup(v1, mono));

  // From one folder into another: the file moves there, and with it the font's folder group.
  TCardinalList ids{serifBold};
  // Both groups are kept in sync with folders, so this move is a file operation and goes to the
  // font operator.
  EXPECT_EQ(fOperations->SelectedFontsOp(foMoveFonts, ids, Group(a, true), Group(b, true)), TGroupOpRoute::grFontOperator);
  // The copy is written before the source is deleted.
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    return fs::exists(fLib / "B" / "DejaVuSerif-Bold.ttf") && !fs::exists(fLib / "A" / "DejaVuSerif-Bold.ttf");
  })) << glinttest::ServiceLog();
  // The membership follows the files at its own pace, so it gets a wait of its own.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(b, serifBold) == "1\n" && Member(a, serifBold) == "0\n"; }));
  EXPECT_EQ(ids, (TCardinalList{serifBold})) << "the caller's list is left as it was";

  // From one virtual group into another: only the membership changes.
  ids = {sans};
  EXPECT_EQ(fOperations->SelectedFontsOp(foMoveFonts, ids, Group(v1, false), Group(v2, false)), TGroupOpRoute::grGroupManager);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(v2, sans) == "1\n" && Member(v1, sans) == "0\n"; }));
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSans.ttf"));
  // The font stays in the group of the folder where its file lies, because a move between virtual
  // groups does not touch that.
  EXPECT_EQ(Member(root, sans), "1\n");

  // From a virtual group into a folder: the file is written there and the font leaves the virtual
  // group; the service deletes only files of a source folder, and a virtual group has none.
  ids = {mono};
  EXPECT_EQ(fOperations->SelectedFontsOp(foMoveFonts, ids, Group(v1, false), Group(a, true)), TGroupOpRoute::grFontOperator);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fs::exists(fLib / "A" / "DejaVuSansMono.ttf") && Member(v1, mono) == "0\n"; }))
      << glinttest::ServiceLog();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(a, mono) == "1\n"; }));
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSansMono.ttf"));

  // Copies: into a folder the file is copied, into a virtual group the font is added.
  ids = {serif};
  EXPECT_EQ(fOperations->SelectedFontsOp(foCopyFonts, ids, Group(root, true, true), Group(b, true)),
            TGroupOpRoute::grFontOperator);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fs::exists(fLib / "B" / "DejaVuSerif.ttf"); })) << glinttest::ServiceLog();
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSerif.ttf"));
  EXPECT_EQ(fOperations->SelectedFontsOp(foCopyFonts, ids, Group(root, true, true), Group(v2, false)),
            TGroupOpRoute::grGroupManager);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(v2, serif) == "1\n"; }));
  EXPECT_EQ(Member(root, serif), "1\n");
  // Other operations are not moves or copies.
  EXPECT_EQ(fOperations->SelectedFontsOp(foInstall, ids, Group(v1, false), Group(v2, false)), TGroupOpRoute::grNone);
  // Each move refreshed the list; a copy only when it went into the group shown (none here).
  EXPECT_EQ(fRefreshes, 3);
}

// Takes the delete dialog through a synced folder, a virtual group and a view. Each kind remembers
// its last choice under a key of its own, ending in 2kis, 2group or 2view.
TEST_F(FontOperationsE2ETest, TheDeleteDialogsChoiceIsWhatHappens) {
  const int32_t a = FolderGroup(fLib / "A"), v1 = VirtualGroup("Posters");
  const uint32_t serifBold = FontId("DejaVu Serif Bold"), sans = FontId("DejaVu Sans"), serif = FontId("DejaVu Serif"),
                 mono = FontId("DejaVu Sans Mono");
  ASSERT_NO_FATAL_FAILURE(AddToGroup(v1, sans));
  const auto fontRows = [](uint32_t aFont) { return Sql("SELECT COUNT(*) FROM fonts WHERE id = " + std::to_string(aFont) + ";"); };
  // Arms the answer to the next delete dialog. aOption is the position in the array below, and the
  // same number is what the settings store: 0 deletes fully, 1 deletes the file from the folder, 2
  // removes the font from the group.
  const auto choose = [](int aOption, bool aOk) {
    vt::WhenModalAppears([aOption, aOk](QWidget* aModal) {
      auto* form = qobject_cast<TRemoveFontsForm*>(aModal);
      ASSERT_NE(form, nullptr);
      QRadioButton* const options[] = {form->rbDelOptionDeleteFull, form->rbDelOptionDeleteSelectedFS,
                                       form->rbDelOptionDeleteFromGroup};
      options[aOption]->setChecked(true);
      (aOk ? form->btnOK : form->btnCancel)->click();
    });
  };

  // Cancel: nothing happens, the choice is still remembered for the kind.
  fOperations->SetGroupData(Group(a, true));
  Select({serifBold});
  choose(0, false);
  fOperations->ProcessDelete();
  EXPECT_EQ(fSettings.ReadInteger("removefonts", "lastopt2kis", -1), 0);
  EXPECT_TRUE(fs::exists(fLib / "A" / "DejaVuSerif-Bold.ttf"));

  // From the keep-in-sync folder: the file goes, the font stays in the library.
  choose(1, true);
  // The selection from the cancelled round still stands, so this works on the same font.
  fOperations->ProcessDelete();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !fs::exists(fLib / "A" / "DejaVuSerif-Bold.ttf"); })) << glinttest::ServiceLog();
  EXPECT_EQ(fontRows(serifBold), "1\n");
  // With its file gone the font also leaves the folder's group, although its row in fonts remains.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(a, serifBold) == "0\n"; }));

  // From the virtual group: the membership goes, the file and the font stay.
  fOperations->SetGroupData(Group(v1, false));
  Select({sans});
  choose(2, true);
  fOperations->ProcessDelete();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(v1, sans) == "0\n"; }));
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSans.ttf"));
  EXPECT_EQ(fontRows(sans), "1\n");
  EXPECT_EQ(fSettings.ReadInteger("removefonts", "lastopt2group", -1), 2);

  // From a view: the file and the font go.
  fOperations->SetGroupData(Group(0, false));
  Select({serif});
  choose(0, true);
  fOperations->ProcessDelete();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !fs::exists(fLib / "DejaVuSerif.ttf") && fontRows(serif) == "0\n"; }))
      << glinttest::ServiceLog();
  // This font was not selected, so its file shows that the deletion was limited to the selection.
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSansMono.ttf"));

  // A remembered choice the view does not offer sends nothing.
  fSettings.WriteInteger("removefonts", "lastopt2view", 1);
  Select({mono});
  vt::WhenModalAppears([](QWidget* aModal) { qobject_cast<TRemoveFontsForm*>(aModal)->btnOK->click(); });
  fOperations->ProcessDelete();
  EXPECT_EQ(fontRows(mono), "1\n");
  EXPECT_TRUE(fs::exists(fLib / "DejaVuSansMono.ttf"));
}

TEST_F(FontOperationsE2ETest, StateIconsRatingsAndTagsAskWhereTheyShouldAndReachTheService) {
  const uint32_t sans = FontId("DejaVu Sans"), serif = FontId("DejaVu Serif");
  // A font that was never rated may have no row in fonts_userdata. COALESCE turns that into 0, so
  // the output is a number either way.
  const auto rating = [](uint32_t aFont) {
    return Sql("SELECT COALESCE((SELECT rating FROM fonts_userdata WHERE font_id = " + std::to_string(aFont) + "), 0);");
  };
  const std::string installed = "SELECT installed FROM fonts WHERE id = " + std::to_string(sans) + ";";
  Shown shown;
  const auto answer = [&shown](bool aYes) { AnswerNextWarning(aYes, shown); };

  // A click on the state icon: asked, then installed; the uninstall refused leaves it installed.
  answer(true);
  // The second argument is the wanted state: true installs and false uninstalls. The result is the
  // request's number, or -1 when the user refuses.
  EXPECT_GT(fOperations->FontStateToggle(static_cast<int32_t>(sans), true), 0);
  EXPECT_EQ(shown, (Shown{"Confirm install font", "Are you sure you want to install this font?", ""}));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(installed) == "Y\n"; })) << glinttest::ServiceLog();
  answer(false);
  EXPECT_EQ(fOperations->FontStateToggle(static_cast<int32_t>(sans), false), -1);
  EXPECT_EQ(shown, (Shown{"Confirm uninstall font", "Are you sure you want to uninstall this font?", ""}));
  EXPECT_EQ(Sql(installed), "Y\n");

  // Stars dragged on a row: asked with the number of stars; a refusal aborts the drag.
  bool abort = true;
  answer(true);
  // Ratings run in steps of 20 per star, so 60 is asked about as 3 stars. The value 0 removes the
  // rating and brings a different question.
  fOperations->FontRateChange(static_cast<int32_t>(sans), 60, abort);
  EXPECT_FALSE(abort);
  EXPECT_EQ(shown, (Shown{"Confirm change font rating", "Are you sure you want to give this font a 3 star rating?", ""}));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return rating(sans) == "60\n"; }));
  answer(false);
  fOperations->FontRateChange(static_cast<int32_t>(sans), 0, abort);
  EXPECT_TRUE(abort);
  EXPECT_EQ(shown.question, "Are you sure you want to remove the rating of this font?");
  EXPECT_EQ(rating(sans), "60\n");

  // The rating menu ticks the selection's common rating, none when the ratings differ; rating the
  // selection asks nothing.
  LoadTree();
  fOperations->CreateListPopup(nullptr);
  Select({sans});
  fOperations->UpdateListPopup();
  EXPECT_TRUE(fOperations->acRateAverage->isChecked());
  // One font has the rating 60 and the other has none, so there is no common value to tick.
  Select({sans, serif});
  fOperations->UpdateListPopup();
  for (QAction* a : fOperations->fRatingGroup->actions()) EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
  EXPECT_TRUE(fOperations->RateSelectedFonts(100));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return rating(sans) == "100\n" && rating(serif) == "100\n"; }));
  Select({});
  // With nothing selected there is nothing to send, and the result says so.
  EXPECT_FALSE(fOperations->RateSelectedFonts(20));

  // Tags: the menu lists every tag, ticked where every selected font has it; a click toggles it.
  typara::TTyparaTagManager& tags = *fClient.Modules.fTagManager;
  ASSERT_GT(tags.TagAddNew("Headlines"), 0);
  typara::TTagListEntry* entry = nullptr;
  // The new tag is not taken from the return value of TagAddNew; the test waits until the client's
  // own list has the entry, because the menu is built from that list.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return tags.TagList().FindByName("Headlines", entry); }));
  const int32_t tag = entry->TagId;
  Select({sans, serif});
  fOperations->IncludeTag(tag);
  const std::string tagged = "SELECT COUNT(*) FROM tags_fonts WHERE tag_id = " + std::to_string(tag) + ";";
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(tagged) == "2\n"; }));
  // Loaded again so that the selected font carries the new tag when the menu works out its ticks.
  LoadTree();
  Select({sans});
  QMenu menu;
  fOperations->BuildTagsMenu(menu);
  ASSERT_EQ(menu.actions().size(), tags.TagList().Count());
  QAction* item = nullptr;
  for (QAction* a : menu.actions()) {
    if (a->text() == "Headlines") item = a;
    else EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
  }
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isChecked());
  item->trigger();  // untick: the selected font loses the tag
  // Only one of the two tagged fonts was selected, so the count drops from 2 to 1 and not to 0.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(tagged) == "1\n"; }));
  // Many fonts ask first, and No leaves their tags alone.
  EXPECT_TRUE(fOperations->ConfirmTagAction(99));
  answer(false);
  EXPECT_FALSE(fOperations->ConfirmTagAction(100));
  EXPECT_EQ(shown, (Shown{"Confirm tagging 100 fonts", "You are about to change tags on more than 100 fonts. Continue?", ""}));
}

TEST_F(FontOperationsE2ETest, TheEditActionsCopyCutAndPasteFontsBetweenGroupsAndOnlyWhereAllowed) {
  const int32_t v1 = VirtualGroup("Posters"), v2 = VirtualGroup("Headlines"), v3 = VirtualGroup("Captions");
  const uint32_t sans = FontId("DejaVu Sans"), serif = FontId("DejaVu Serif");
  ASSERT_NO_FATAL_FAILURE(AddToGroup(v1, sans));
  ASSERT_NO_FATAL_FAILURE(AddToGroup(v1, serif));
  // Whether paste is offered depends on the clipboard, so content left by an earlier test would
  // upset the first checks.
  QGuiApplication::clipboard()->clear();
  fOperations->RegisterListControl(fTree.get());
  // Asks through the shared action controls, which answer only for a registered control. The
  // result is a set of bits, and comparing it whole also catches an action that is offered without
  // reason.
  const auto supported = [&] {
    TCtrlActions actions = 0;
    EXPECT_TRUE(fShared->ActionControls().ProbeSupportedActions(fTree.get(), actions));
    return actions;
  };
  // The masks build on each other. Selecting all and inverting are always there, a selection adds
  // copy, delete and ignore, and cut and paste depend on the group as well.
  constexpr TCtrlActions kAlways = ActionBit(TCtrlAction::caSelectAll) | ActionBit(TCtrlAction::caInvertSel);
  constexpr TCtrlActions kSelected =
      kAlways | ActionBit(TCtrlAction::caCopy) | ActionBit(TCtrlAction::caDelete) | ActionBit(TCtrlAction::caIgnore);
  constexpr TCtrlActions kCut = ActionBit(TCtrlAction::caCut), kPaste = ActionBit(TCtrlAction::caPaste);
  TGroupViewData networked = Group(v1, false);
  networked.Networked = true;

  Select({});
  fOperations->SetGroupData(Group(v1, false));
  EXPECT_EQ(supported(), kAlways);
  Select({sans, serif});
  EXPECT_EQ(supported(), kSelected | kCut);
  fOperations->SetGroupData(Group(0, false));
  EXPECT_EQ(supported(), kSelected) << "a view offers no cut";
  fOperations->SetGroupData(networked);
  EXPECT_EQ(supported(), kSelected) << "a networked group offers no cut";

  // Copied from one group, pasted into another: added there, kept in the first.
  fOperations->SetGroupData(Group(v1, false));
  bool handled = false;
  fShared->ActionControls().DoSupportedAction(fTree.get(), TCtrlAction::caCopy, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(supported(), kSelected | kCut | kPaste);
  fOperations->SetGroupData(networked);
  EXPECT_EQ(supported() & kPaste, 0u) << "nothing is pasted into a networked group";
  // Changing the group data is what walking to another group amounts to. The paste goes into the
  // group set at that moment, while the source is the one set when the fonts were copied.
  fOperations->SetGroupData(Group(v2, false));
  fOperations->DoAction(TCtrlAction::caPaste);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(v2, sans) == "1\n" && Member(v2, serif) == "1\n"; }));
  EXPECT_EQ(Member(v1, sans), "1\n");

  // Cut from that group, pasted into a third: moved.
  Select({serif});
  // Only serif is selected, so the cut must leave sans in the group, as the check after the paste
  // shows.
  fOperations->DoAction(TCtrlAction::caCut);
  fOperations->SetGroupData(Group(v3, false));
  fOperations->DoAction(TCtrlAction::caPaste);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Member(v3, serif) == "1\n" && Member(v2, serif) == "0\n"; }));
  EXPECT_EQ(Member(v2, sans), "1\n");
  fOperations->UnRegisterListControl(fTree.get());
  TCtrlActions none = 0;
  EXPECT_FALSE(fShared->ActionControls().ProbeSupportedActions(fTree.get(), none));
  // The clipboard belongs to the whole process, so it is emptied for the tests that follow.
  QGuiApplication::clipboard()->clear();
}

TEST_F(FontOperationsE2ETest, OpenContainingFolderShowsTheFileOrAsksWhichOfItsLocations) {
  typara::TTyparaSelectedFontHandler& handler = *fClient.Modules.fSelectedFontHandler;
  Shown shown;
  const TMessageDialogHook old = SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
    shown.error = aMessage;
    return mrOk;
  });
  // No font has been handed to the handler yet, so there is no summary to take a path from and the
  // user gets a message instead.
  fOperations->OpenContainingFolder();
  EXPECT_EQ(shown.error, "Cannot locate folder information right now. Please try again.");
  SetMessageDialogHook(old);

  vt::TestProcess stub({(vt::TestProgramDir() / "app_filemanagerstub").string()}, {false, true});
  // The stub prints "ready" before it reports calls. Reading that line first makes sure it is
  // running, and leaves the next line to be the call the test is about.
  ASSERT_EQ(stub.ReadLine(20000), "ready");
  const uint32_t sans = FontId("DejaVu Sans"), serif = FontId("DejaVu Serif");
  handler.SetFontId(static_cast<int32_t>(sans));
  // The summary arrives later than SetFontId returns, and the command needs its list of resources.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return handler.SelectedSummary() && handler.SelectedSummary()->Resources().Count() == 1; }));
  fOperations->acOpenInExplorer->trigger();
  EXPECT_EQ(stub.ReadLine(20000), "ShowItems " + platform::FileUri(fLib / "DejaVuSans.ttf"));

  // A font in two places: the user picks one of them.
  TCardinalList ids{serif};
  // The copy only prepares the case: it gives the font a second file, so that there is something
  // to choose between.
  fOperations->SelectedFontsOp(foCopyFonts, ids, Group(FolderGroup(fLib), true, true), Group(FolderGroup(fLib / "B"), true));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fs::exists(fLib / "B" / "DejaVuSerif.ttf"); })) << glinttest::ServiceLog();
  handler.SetFontId(static_cast<int32_t>(serif));
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    // A summary fetched before the service recorded the copy lists one resource only. Reloading in
    // each round keeps the wait from hanging on that older one.
    handler.ForceReload();
    return handler.SelectedSummary() && handler.SelectedSummary()->Resources().Count() == 2;
  })) << Sql("SELECT * FROM resources WHERE file_name = 'DejaVuSerif';");
  std::vector<std::string> offered;
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* form = qobject_cast<TFontFileLocationForm*>(aModal);
    ASSERT_NE(form, nullptr);
    for (int i = 0; i < form->lbFiles->count(); ++i) offered.push_back(form->lbFiles->item(i)->text().toStdString());
    // The row is found by its path, because the order in which the dialog lists the files is not
    // fixed here. offered keeps the order of the list up to this point and is sorted only after
    // the dialog has closed.
    form->lbFiles->setCurrentRow(static_cast<int>(std::find(offered.begin(), offered.end(), (fLib / "B" / "DejaVuSerif.ttf").string()) - offered.begin()));
    form->btnOpen->click();
  });
  fOperations->OpenContainingFolder();
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{(fLib / "B" / "DejaVuSerif.ttf").string(), (fLib / "DejaVuSerif.ttf").string()}));
  EXPECT_EQ(stub.ReadLine(20000), "ShowItems " + platform::FileUri(fLib / "B" / "DejaVuSerif.ttf"));
}

// The print preview command: the print settings (the layout and the selection chosen there are
// stored), then the preview of the selected fonts in that layout, painted once they have arrived.
TEST_F(FontOperationsE2ETest, PrintPreviewCommandShowsTheChosenLayoutOfTheSelection) {
  fShared->BindFontOperations(fOperations.get());
  Select({FontId("DejaVu Sans"), FontId("DejaVu Serif")});
  std::string title;
  // -1 is no page count, so the last checks fail if the preview never opened.
  int pages = -1;
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* settings = qobject_cast<TPrintSettingsForm*>(aModal);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->rbSelectedFonts->isChecked()) << "two fonts selected";
    EXPECT_EQ(settings->btnOk->text(), "Preview...");
    settings->rbFontListing->setChecked(true);
    // Armed inside the first handler and before OK is clicked, because that click leads to the
    // preview. Armed any earlier, it would meet the settings dialog instead.
    vt::WhenModalAppears([&](QWidget* aPreview) {
      auto* preview = qobject_cast<TPreviewForm*>(aPreview);
      ASSERT_NE(preview, nullptr);
      // The fonts are fetched after the form opens. The title and the page count are read only
      // once page 1 has been painted.
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return preview->PaintedPage() == 1; }));
      title = preview->PreviewFonts()->PageTitle();
      pages = preview->LogicalTotalPages();
      EXPECT_EQ(preview->PreviewFonts()->Ids().size(), 2u);
      preview->acClose->trigger();
    });
    settings->btnOk->click();
  });
  // Both dialogs run inside this call, so title and pages are filled in by the time it returns.
  fShared->acPrintPreview->trigger();
  EXPECT_EQ(title, "Font Listing");
  EXPECT_EQ(pages, 1);
  // The font listing is stored as layout 2, under the key the settings dialog uses for its choice.
  EXPECT_EQ(fSettings.ReadInteger("printing", "layout", -1), 2);
}

}  // namespace
}  // namespace vm::app
