// What Typara asks before it removes something, and the forms its shared commands open, as a user
// meets them in the real program (its own main, through typaradriver.h): Delete Group asks and
// deletes, Font Folders > Remove asks and removes (and stops the scan of a folder being indexed), No keeps both; the Tag Manager adds tags and
// renames them through "Rename Tag", which refuses a taken name; a view made in the View Editor is
// saved under the name given in "Save View", listed and shown; the Plug-in Manager, Registry
// Fixer and Ignored Fonts windows follow the service's changes.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "clientlib/tests/glinthost.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/dbmgr.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

std::string Sql(const std::string& aSql) { return glinttest::ServiceSql(aSql); }

bool HasRow(const std::vector<TRowInfo>& aRows, const std::string& aText) {
  for (const TRowInfo& r : aRows)
    for (const std::string& t : r.Texts)
      if (t.find(aText) != std::string::npos) return true;
  return false;
}

class TyparaConfirmations : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartTypara()); }
  // The program as a user starts it; aBeforeProgram runs once the service is up.
  void StartTypara(std::function<void()> aBeforeProgram = {}) {
    TTyparaDriverOptions options = TyparaDriverOptions();
    options.BeforeProgram = std::move(aBeforeProgram);
    fDriver = std::make_unique<TTyparaDriver>(options);
    ASSERT_EQ(fDriver->Start(), "") << fDriver->Describe();
    ASSERT_TRUE(fDriver->WaitForMainWindow()) << fDriver->Describe();
    ASSERT_TRUE(fDriver->DismissWelcome()) << fDriver->Describe();
  }

  // The rows of the groups panel's tree.
  std::vector<TRowInfo> GroupRows() {
    const std::optional<TWidgetState> tree = fDriver->State(kGroupTree);
    return tree ? tree->Rows() : std::vector<TRowInfo>{};
  }

  // A new root group named aName through the panel's menu and the group dialog.
  void NewGroup(const std::string& aName) {
    ASSERT_EQ(fDriver->Trigger("Groups/New Root Group"), "");
    ASSERT_TRUE(fDriver->WaitForWindow("NewGroupForm")) << fDriver->Describe();
    ASSERT_EQ(fDriver->SetValue("edGroupName", QString::fromStdString(aName), "NewGroupForm"), "");
    ASSERT_EQ(fDriver->PressButton("btnOK", "NewGroupForm"), "");
    ASSERT_TRUE(fDriver->WaitUntil([&] { return HasRow(GroupRows(), aName); })) << fDriver->Describe();
  }

  // A folder of two of Debian's fonts added through Library > Add Font Folder.
  fs::path AddFontFolder() {
    const fs::path folder = vm::testing::TestRoot() / "myfonts";
    fs::create_directories(folder);
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
      fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, folder / f);
    EXPECT_EQ(fDriver->Trigger("Library/Add Font Folder"), "");
    EXPECT_TRUE(fDriver->WaitForWindow("LibraryEntryForm")) << fDriver->Describe();
    EXPECT_EQ(fDriver->SetValue("edPath", QString::fromStdString(folder.string()), "LibraryEntryForm"), "");
    EXPECT_EQ(fDriver->PressButton("btnOK", "LibraryEntryForm"), "");
    EXPECT_TRUE(fDriver->WaitUntil([&] { return Sql("SELECT COUNT(*) FROM library;") == "1\n"; }))
        << Sql("SELECT * FROM library;") << fDriver->Describe();
    return folder;
  }

  static constexpr const char* kGroupTree = "GroupsFrame1/vstTree";
  std::unique_ptr<TTyparaDriver> fDriver;
};

// The plug-in manager's tests put their catalogue into the service's database before the program
// starts.
class TyparaPlugins : public TyparaConfirmations {
 protected:
  void SetUp() override {}
};

// Delete Group asks "Are you sure ...?": No keeps the group, Yes deletes it from the panel and
// from the service's database.
TEST_F(TyparaConfirmations, DeleteGroupAsksAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(NewGroup("Headings"));
  ASSERT_TRUE(fDriver->WaitUntil([&] { return Sql("SELECT COUNT(*) FROM groups WHERE name = 'Headings';") == "1\n"; }));
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(fDriver->SelectRows(kGroupTree, {"Headings"}), "");
    ASSERT_TRUE(fDriver->WaitUntil([&] {
      for (const TRowInfo& r : GroupRows())
        if (!r.Texts.empty() && r.Texts[0] == "Headings") return r.Selected;
      return false;
    })) << fDriver->Describe();
    ASSERT_EQ(fDriver->Trigger("Groups/Delete Group"), "");
    const std::optional<TWindowInfo> question = fDriver->WaitForDialog("Are you sure you want to delete the virtual group");
    ASSERT_TRUE(question) << fDriver->Describe();
    EXPECT_TRUE(question->HasText("'Headings'")) << question->AllText();
    ASSERT_NE(question->Button("Yes"), nullptr);
    ASSERT_NE(question->Button("No"), nullptr);
    ASSERT_EQ(fDriver->PressButton(answer, std::to_string(question->Id)), "");
    ASSERT_TRUE(fDriver->WaitForWindowClosed(question->Id));
  }
  EXPECT_TRUE(fDriver->WaitUntil([&] { return !HasRow(GroupRows(), "Headings"); })) << fDriver->Describe();
  EXPECT_TRUE(fDriver->WaitUntil([&] { return Sql("SELECT COUNT(*) FROM groups WHERE name = 'Headings';") == "0\n"; }));
}

// Tools > Tag Manager: New Tag adds a tag; Rename asks for the new name in "Rename Tag", refuses
// the name of another tag with its reason and keeps the dialog open, and takes a free name, in
// the list and in the service's database.
TEST_F(TyparaConfirmations, TheTagManagerAddsAndRenamesTags) {
  TTyparaDriver& t = *fDriver;
  constexpr const char* kManager = "TagManagerForm";
  const auto tags = [&] {
    std::vector<std::string> names;
    if (const std::optional<TWidgetState> tree = t.State("vstTree", kManager))
      for (const TRowInfo& r : tree->Rows())
        if (!r.Texts.empty()) names.push_back(r.Texts[0]);
    return names;
  };
  const auto listed = [&](const std::string& aName) {
    const std::vector<std::string> names = tags();
    return std::find(names.begin(), names.end(), aName) != names.end();
  };
  ASSERT_EQ(t.Trigger("Tools/Tag Manager"), "");
  ASSERT_TRUE(t.WaitForWindow(kManager)) << t.Describe();
  for (const char* name : {"Headline", "Caption"}) {
    ASSERT_EQ(t.PressButton("New Tag", kManager), "");
    ASSERT_TRUE(t.WaitForWindow("AddTagForm")) << t.Describe();
    ASSERT_EQ(t.SetValue("edTag", QString(name), "AddTagForm"), "");
    ASSERT_EQ(t.PressButton("btnOk", "AddTagForm"), "");
    ASSERT_TRUE(t.WaitUntil([&] { return listed(name); })) << t.Describe();
  }
  const std::string mine = "SELECT name FROM tags WHERE name IN ('Headline', 'Caption', 'Body Text') ORDER BY name;";
  ASSERT_TRUE(t.WaitUntil([&] { return Sql(mine) == "Caption\nHeadline\n"; })) << Sql("SELECT name FROM tags;");

  ASSERT_EQ(t.SelectRows("vstTree", {"Caption"}, false, kManager), "");
  ASSERT_EQ(t.PressButton("Rename", kManager), "");
  const std::optional<TWindowInfo> rename = t.WaitForWindow("RenameTagForm");
  ASSERT_TRUE(rename) << t.Describe();
  EXPECT_EQ(rename->Title, "Rename Tag");
  const std::optional<TWidgetState> group = t.State("gbNewTagName", "RenameTagForm");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Json["title"].toString().toStdString(), "New Tag Name") << QJsonDocument(group->Json).toJson().toStdString();
  const std::optional<TWidgetState> edit = t.State("edTag", "RenameTagForm");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Text(), "Caption");
  EXPECT_EQ(edit->Json["selectedText"].toString().toStdString(), "Caption") << "the old name selected, to be typed over";

  ASSERT_EQ(t.SetValue("edTag", QString("Headline"), "RenameTagForm"), "");
  ASSERT_EQ(t.PressButton("btnOk", "RenameTagForm"), "");
  const std::optional<TWindowInfo> refusal = t.WaitForDialog("already exists, please choose a different name.");
  ASSERT_TRUE(refusal) << t.Describe();
  EXPECT_TRUE(refusal->HasText("\"Headline\" already exists")) << refusal->AllText();
  ASSERT_EQ(t.PressButton("OK", std::to_string(refusal->Id)), "");
  ASSERT_TRUE(t.WaitForWindowClosed(refusal->Id));
  EXPECT_TRUE(t.Window("RenameTagForm")) << "the dialog stays for another name";

  ASSERT_EQ(t.SetValue("edTag", QString("  Body Text "), "RenameTagForm"), "");
  ASSERT_EQ(t.PressButton("btnOk", "RenameTagForm"), "");
  ASSERT_TRUE(t.WaitForWindowClosed(rename->Id)) << t.Describe();
  EXPECT_TRUE(t.WaitUntil([&] { return listed("Body Text") && !listed("Caption"); })) << t.Describe();
  EXPECT_TRUE(t.WaitUntil([&] { return Sql(mine) == "Body Text\nHeadline\n"; })) << Sql("SELECT name FROM tags;");
  ASSERT_EQ(t.PressButton("btnClose", kManager), "");
}

// Views > New View: the View Editor's Save View asks for the name in the Save View dialog (which
// lists the custom views there are); the view is saved under that name, listed among the custom
// views and, selected, shows the fonts sqlite selects for its condition.
TEST_F(TyparaConfirmations, AViewMadeInTheEditorIsSavedUnderItsNameListedAndShown) {
  TTyparaDriver& t = *fDriver;
  const fs::path folder = vm::testing::TestRoot() / "viewfonts";
  fs::create_directories(folder);
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf"})
    fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, folder / f);
  ASSERT_EQ(t.AddFontFolder(folder), "") << t.Describe();
  ASSERT_TRUE(t.WaitUntil([] { return Sql("SELECT COUNT(*) FROM fonts;") == "4\n"; })) << t.Describe();
  const std::string views = "ViewsPanel/vstTree";
  const auto viewsSql = [](const std::string& aSql) { return glinttest::ServiceSql(aSql, "views.db3"); };

  for (const char* name : {"Fixed", "Fixed pitch"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(t.Trigger("acNewuserView"), "");
    const std::optional<TWindowInfo> editor = t.WaitForWindow("ViewEditorForm");
    ASSERT_TRUE(editor) << t.Describe();
    EXPECT_EQ(editor->Title, "View Editor");
    ASSERT_EQ(t.SetValue("cmbMono", QString("Yes"), "ViewEditorForm"), "");
    ASSERT_EQ(t.PressButton("Save View", "ViewEditorForm"), "");
    const std::optional<TWindowInfo> save = t.WaitForWindow("SaveViewForm");
    ASSERT_TRUE(save) << t.Describe();
    // The list says what it holds.
    EXPECT_TRUE(save->HasText("custom views:")) << save->AllText();
    if (std::string(name) == "Fixed pitch") {
      // The dialog lists the custom view saved before.
      EXPECT_TRUE(t.WaitUntil([&] {
        const std::optional<TWidgetState> list = t.State("lbViews", "SaveViewForm");
        return list && HasRow(list->Rows(), "Fixed");
      })) << t.Describe();
    }
    ASSERT_EQ(t.SetValue("edViewName", QString(name), "SaveViewForm"), "");
    // Save waits for the list of views there are (the name typed stays when it comes).
    ASSERT_TRUE(t.WaitUntil([&] {
      const std::optional<TWidgetState> button = t.State("btnSave", "SaveViewForm");
      return button && button->Enabled();
    })) << t.Describe();
    EXPECT_EQ(t.State("edViewName", "SaveViewForm")->Text(), name);
    ASSERT_EQ(t.PressButton("btnSave", "SaveViewForm"), "");
    ASSERT_TRUE(t.WaitForWindowClosed(save->Id)) << t.Describe();
    ASSERT_EQ(t.PressButton("btnClose", "ViewEditorForm"), "");
    ASSERT_TRUE(t.WaitForWindowClosed(editor->Id)) << t.Describe();
    ASSERT_TRUE(t.WaitUntil([&] {
      const std::optional<TWidgetState> tree = t.State(views);
      return tree && HasRow(tree->Rows(), name);
    })) << t.Describe();
  }
  EXPECT_EQ(viewsSql("SELECT displayname FROM views WHERE type = 'U' ORDER BY displayname;"), "Fixed\nFixed pitch\n");
  const std::string source = viewsSql("SELECT source FROM views WHERE displayname = 'Fixed pitch';");
  EXPECT_NE(source.find("monospaced="), std::string::npos) << source;

  // Shown: the monospaced fonts, as sqlite selects them.
  const std::string expected = Sql("SELECT COUNT(*) FROM fonts f JOIN fonts_data d ON d.font_id = f.id WHERE d.monospaced = 'Y';");
  ASSERT_EQ(expected, "2\n");
  ASSERT_EQ(t.SelectRows(views, {"Fixed pitch"}), "");
  const std::string list = "FontViewFrame/fTreeView";
  EXPECT_TRUE(t.WaitUntil([&] {
    const std::vector<std::vector<std::string>> rows = t.Rows(list);
    if (rows.size() != 2) return false;
    for (const auto& row : rows) {
      bool mono = false;
      for (const std::string& cell : row) mono = mono || cell.find("Mono") != std::string::npos;
      if (!mono) return false;
    }
    return true;
  })) << ::testing::PrintToString(t.Rows(list)) << t.Describe();
  const std::optional<TWidgetState> caption = t.State("FontViewFrame/lblCaption");
  ASSERT_TRUE(caption);
  EXPECT_NE(caption->Text().find("Fixed pitch"), std::string::npos) << caption->Text();
}

// Font Folders > Remove asks "Are you sure ...?": No keeps the folder, Yes removes it from the list
// and from the library.
TEST_F(TyparaConfirmations, FontFoldersRemoveAsksAndRemoves) {
  const fs::path folder = AddFontFolder();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(fDriver->Trigger("Library/Font Folders"), "");
  ASSERT_TRUE(fDriver->WaitForWindow("FontLibraryForm")) << fDriver->Describe();
  const auto listed = [&] {
    const std::optional<TWidgetState> list = fDriver->State("lvLibrary", "FontLibraryForm");
    return list && HasRow(list->Rows(), folder.string());
  };
  ASSERT_TRUE(fDriver->WaitUntil(listed)) << fDriver->Describe();
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(fDriver->SelectRows("lvLibrary", {folder.string()}, false, "FontLibraryForm"), "");
    ASSERT_TRUE(fDriver->WaitUntil([&] {
      const auto remove = fDriver->State("btnRemove", "FontLibraryForm");
      return remove && remove->Enabled();
    })) << fDriver->Describe();
    ASSERT_EQ(fDriver->PressButton("btnRemove", "FontLibraryForm"), "");
    const std::optional<TWindowInfo> question =
        fDriver->WaitForDialog("Are you sure you want to remove this folder from your library?");
    ASSERT_TRUE(question) << fDriver->Describe();
    ASSERT_EQ(fDriver->PressButton(answer, std::to_string(question->Id)), "");
    ASSERT_TRUE(fDriver->WaitForWindowClosed(question->Id));
    if (std::string(answer) == "No") {
      EXPECT_EQ(Sql("SELECT COUNT(*) FROM library;"), "1\n");
    }
  }
  EXPECT_TRUE(fDriver->WaitUntil([&] { return !listed(); })) << fDriver->Describe();
  EXPECT_TRUE(fDriver->WaitUntil([&] { return Sql("SELECT COUNT(*) FROM library;") == "0\n"; }));
  ASSERT_EQ(fDriver->PressButton("btnClose", "FontLibraryForm"), "");
}

// Font Folders > Remove of a folder that is being indexed stops its scan: the indexing ends with
// what was under way, short of the folder's files, its group goes from the groups panel, and the
// font list lists none of its fonts.
TEST_F(TyparaConfirmations, FontFoldersRemoveWhileIndexingStopsTheScan) {
  const fs::path font = "/usr/share/fonts/truetype/noto/NotoSansLycian-Regular.ttf";
  if (!fs::exists(font)) GTEST_SKIP() << font << " is not installed";
  // Thousands of small distinct files (each copy gets bytes of its own at its end), so that the
  // scan lasts while the dialogs are used.
  const fs::path folder = vm::testing::TestRoot() / "bigfolder";
  const std::string bytes = vm::testing::ReadWholeFile(font);
  constexpr int kFiles = 8000;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = folder / std::to_string(i % 40) / ("copy" + std::to_string(i) + ".ttf");
    fs::create_directories(file.parent_path());
    vm::testing::WriteWholeFile(file, bytes + "copy " + std::to_string(i));
  }
  TTyparaDriver& t = *fDriver;
  const auto fonts = [] { return std::atoi(Sql("SELECT COUNT(*) FROM fonts_data;").c_str()); };
  const int before = fonts();
  // Font Folders > Add, then, once the indexing has begun, Remove.
  ASSERT_EQ(t.Trigger("Library/Font Folders"), "");
  ASSERT_TRUE(t.WaitForWindow("FontLibraryForm")) << t.Describe();
  ASSERT_EQ(t.PressButton("btnAdd", "FontLibraryForm"), "");
  ASSERT_TRUE(t.WaitForWindow("LibraryEntryForm")) << t.Describe();
  ASSERT_EQ(t.SetValue("edPath", QString::fromStdString(folder.string()), "LibraryEntryForm"), "");
  ASSERT_EQ(t.PressButton("btnOK", "LibraryEntryForm"), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    const std::optional<TWidgetState> list = t.State("lvLibrary", "FontLibraryForm");
    return list && HasRow(list->Rows(), folder.string());
  })) << t.Describe();
  ASSERT_TRUE(t.WaitUntil([&] { return fonts() > before; })) << t.Describe();
  // The program has seen the scan (its progress popup counts it) before the folder goes: a scan
  // that ends before the popup's first report of it is never shown, nor is its end.
  const auto popupSubject = [&] {
    const std::optional<TWidgetState> label = t.State("PopupPanel/lblSubject");
    return label ? label->Text() : std::string();
  };
  ASSERT_TRUE(t.WaitUntil([&] {
    int done = -1, total = -2;
    return std::sscanf(popupSubject().c_str(), "Processed %d out of %d", &done, &total) == 2;
  })) << t.Describe();
  const int begun = fonts() - before;
  ASSERT_EQ(t.SelectRows("lvLibrary", {folder.string()}, false, "FontLibraryForm"), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto remove = t.State("btnRemove", "FontLibraryForm");
    return remove && remove->Enabled();
  })) << t.Describe();
  ASSERT_EQ(t.PressButton("btnRemove", "FontLibraryForm"), "");
  const std::optional<TWindowInfo> question = t.WaitForDialog("Are you sure you want to remove this folder from your library?");
  ASSERT_TRUE(question) << t.Describe();
  ASSERT_EQ(t.PressButton("Yes", std::to_string(question->Id)), "");
  ASSERT_TRUE(t.WaitForWindowClosed(question->Id));
  const int atRemove = fonts() - before;
  ASSERT_TRUE(t.WaitUntil([&] { return Sql("SELECT COUNT(*) FROM library;") == "0\n"; })) << t.Describe();
  ASSERT_EQ(t.PressButton("btnClose", "FontLibraryForm"), "");

  // The indexing cycle ends: the progress popup's count of processed resources reaches its total.
  std::string subject;
  ASSERT_TRUE(t.WaitUntil([&] {
    subject = popupSubject();
    int done = -1, total = -2;
    return std::sscanf(subject.c_str(), "Processed %d out of %d", &done, &total) == 2 && done == total;
  })) << subject << t.Describe();
  // What the removal met under way ends (the service records its files a batch of 1,000 at a time,
  // one batch stored while the next is read): the scan goes no further, short of the folder's end.
  const int indexed = fonts() - before;
  constexpr int kUnderWay = 2 * 1000;
  EXPECT_LT(indexed, kFiles) << "the scan read the whole folder (" << begun << " indexed at first, " << atRemove
                             << " at the removal); " << subject;
  EXPECT_LE(indexed - atRemove, kUnderWay) << "the scan went on after the folder was removed (" << begun
                                           << " indexed at first, " << atRemove << " at the removal); " << subject;
  EXPECT_TRUE(t.WaitUntil([&] { return !HasRow(GroupRows(), "bigfolder"); })) << t.Describe();
  const auto listsAFontOfIt = [&] {
    for (const std::vector<std::string>& row : t.Rows("FontViewFrame/fTreeView"))
      for (const std::string& text : row)
        if (text.find("Lycian") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(t.WaitUntil([&] { return !listsAFontOfIt(); }))
      << ::testing::PrintToString(t.Rows("FontViewFrame/fTreeView"));
}

// The Plug-in Manager follows the service's changes: after Install, which the service
// refuses (the installer is not the one its catalogue names), the window stops waiting and the row
// says why.
TEST_F(TyparaPlugins, PluginManagerFollowsTheServicesChangeAfterInstall) {
  // Plug-in 2 installed with an update downloaded (the program offers it on its notification bar),
  // plug-in 3 available and not installed, its installer a file that is not the one the catalogue
  // names.
  ASSERT_NO_FATAL_FAILURE(StartTypara([] {
    ForgetServiceFolders();  // this test's root
    const fs::path installer = fs::path(PluginsFolder()) / "e2e" / "e2e.exe";
    fs::create_directories(installer.parent_path());
    vm::testing::WriteWholeFile(installer, "#!/bin/sh\nexit 0\n");
    const auto version = [](int aRelease) { return std::to_string(1 + (int64_t{aRelease} << 32)); };
    ASSERT_EQ(Sql("DELETE FROM plugins WHERE id NOT IN (2, 3); "
                  "UPDATE plugins SET appavailable = 'Y', installed = 'Y', version_installed = " + version(1) +
                  ", version_downloaded = " + version(2) + ", statuscode = 0 WHERE id = 2; "
                  "UPDATE plugins SET appavailable = 'Y', installed = 'N', version_downloaded = " + version(1) +
                  ", downloadpath = 'e2e/', downloadname = 'e2e.exe', statuscode = 0 WHERE id = 3; "
                  "SELECT COUNT(*) FROM plugins;"),
              "2\n");
  }));
  // The update notice's "More info..." opens the Plug-in Manager. (Without the proxy the bar first
  // says so; closed, the next notice shows.)
  if (fDriver->WaitForNotification("There is an issue with Ferrywick")) {
    ASSERT_EQ(fDriver->PressButton("sbBarClose", "MainFormTypara"), "");
  }
  ASSERT_TRUE(fDriver->WaitForNotification("There are updates available")) << fDriver->Describe();
  ASSERT_EQ(fDriver->PressButton("More info...", "MainFormTypara"), "");
  ASSERT_TRUE(fDriver->WaitForWindow("PluginForm")) << fDriver->Describe();
  ASSERT_TRUE(fDriver->WaitUntil([&] { return fDriver->Rows("lvPlugins", "PluginForm").size() == 2; }))
      << fDriver->Describe();
  ASSERT_EQ(fDriver->SelectRowNumbers("lvPlugins", {1}, false, "PluginForm"), "");
  ASSERT_TRUE(fDriver->WaitUntil([&] {
    const auto install = fDriver->State("btnInstall", "PluginForm");
    return install && install->Enabled();
  })) << fDriver->Describe();
  // Install asks nothing: it goes to the service at once.
  ASSERT_EQ(fDriver->PressButton("btnInstall", "PluginForm"), "");
  for (const TWindowInfo& w : fDriver->Windows()) EXPECT_FALSE(w.Modal && w.Name != "PluginForm") << w.AllText();
  ASSERT_TRUE(fDriver->WaitUntil([] { return Sql("SELECT statuscode FROM plugins WHERE id = 3;") == "3\n"; }))
      << glinttest::ServiceLog();
  // The service's change event reaches the window: the row says why, and Install is offered again.
  EXPECT_TRUE(fDriver->WaitUntil([&] {
    const std::vector<std::vector<std::string>> rows = fDriver->Rows("lvPlugins", "PluginForm");
    const auto install = fDriver->State("btnInstall", "PluginForm");
    return rows.size() == 2 && rows[1].at(3).rfind("Signature check failed (", 0) == 0 && install && install->Enabled();
  })) << ::testing::PrintToString(fDriver->Rows("lvPlugins", "PluginForm")) << fDriver->Describe();
  ASSERT_EQ(fDriver->PressButton("btnClose", "PluginForm"), "");
}

}  // namespace
}  // namespace vm::apptest
