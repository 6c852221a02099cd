// The plug-in, registry issue and ignored font dialogs filled from the real service through the
// real client library: rows put into the service's database with sqlite3 are the outside truth for
// their texts; what the service does after an action is read back the same way.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/ignoredfontsform.h"
#include "app/forms/pluginform.h"
#include "app/forms/registryfixerform.h"
#include "app/tests/moduleservice.h"
#include "app/tests/shellfake.h"
#include "platform/testsupport/files.h"
#include "service/kerndale/dbmgr.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
using moduletest::TFakeShell;
using moduletest::TMainLoop;

std::string Sql(const std::string& aSQL) { return glinttest::ServiceSql(aSQL); }

QString Cell(QTreeWidget* aTree, int aRow, int aColumn) { return aTree->topLevelItem(aRow)->text(aColumn); }

QStringList Headers(QTreeWidget* aTree) {
  QStringList out;
  for (int i = 0; i < aTree->columnCount(); ++i) out << aTree->headerItem()->text(i);
  return out;
}

class ServiceListsE2E : public moduletest::TServiceTest {
 protected:
  typara::TTyparaClientModules& Modules() { return fClient.Modules; }
  TFakeShell fShell;
};

TEST_F(ServiceListsE2E, IgnoredFontsListAndUnignoreWithoutAQuestion) {
  // 01-01-1980 00:00:00 is too early for a date; 2001-09-09 01:46:40 UTC sorts before 2009-02-13.
  ASSERT_EQ(Sql("INSERT INTO fonts_ignored (id, collection_id, description, fonttype_id, signature1, signature2, "
                "original_size, inserted) VALUES (1, 11, 'Alpha & Alpha Bold', 5, 0, 0, 0, 1234567890), "
                "(2, 12, 'beta', 9, 0, 0, 0, 315532800), (3, 13, 'Gamma', 2, 0, 0, 0, 1000000000); "
                "SELECT COUNT(*) FROM fonts_ignored;"),
            "3\n");
  std::unique_ptr<TIgnoredFontsForm> form(
      TVMBaseForm::CreateForm<TIgnoredFontsForm>(*Modules().fIgnoredFonts, fShell.Services(), nullptr));
  EXPECT_TRUE(form->pbLoading->isVisibleTo(form.get()));
  EXPECT_FALSE(form->acUnignoreAll->isEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled(); }));
  QTreeWidget* tree = form->vstView;
  EXPECT_EQ(Headers(tree), (QStringList{"Font Name", "Type", "Ignored"}));
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(form->StatusText(), "3 items");
  EXPECT_FALSE(form->pbLoading->isVisibleTo(form.get()));
  // Sorted by name (letter case aside); type 9 is unknown; the 1980 time has no date.
  EXPECT_EQ(Cell(tree, 0, 0), "Alpha & Alpha Bold");
  EXPECT_EQ(Cell(tree, 0, 1), "Type 1");
  EXPECT_EQ(Cell(tree, 1, 1), "Unknown");
  EXPECT_EQ(Cell(tree, 1, 2), "--");
  EXPECT_EQ(Cell(tree, 2, 1), "OpenType TT");
  EXPECT_EQ(Cell(tree, 2, 2), QDateTime::fromSecsSinceEpoch(1000000000).toString("dd-MM-yyyy hh:mm:ss"));
  // By the time, not by the day-first text.
  form->fSorter->HeaderClick(2);
  EXPECT_EQ(Cell(tree, 0, 0), "beta");
  EXPECT_EQ(Cell(tree, 1, 0), "Gamma");
  EXPECT_EQ(Cell(tree, 2, 0), "Alpha & Alpha Bold");

  EXPECT_TRUE(form->acUnignoreAll->isEnabled());
  EXPECT_FALSE(form->acUnignoreSelected->isEnabled());
  tree->topLevelItem(1)->setSelected(true);  // Gamma
  EXPECT_TRUE(form->acUnignoreSelected->isEnabled());
  EXPECT_TRUE(form->btnUnignoreSelected->isEnabled());

  // The selected one goes without a question; the answer is the list after the change.
  form->acUnignoreSelected->trigger();
  EXPECT_FALSE(form->GuiEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled(); }));
  EXPECT_EQ(fShell.Calls, std::vector<std::string>{});
  EXPECT_EQ(Sql("SELECT id FROM fonts_ignored ORDER BY id;"), "1\n2\n");
  EXPECT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(form->StatusText(), "2 items");

  // A library change loads the list again.
  const int32_t shown = form->CurrViewId();
  fShell.LibraryChanged();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled() && form->CurrViewId() > shown; }));

  // Unignore All asks nothing either: every font of the list goes.
  form->acUnignoreAll->trigger();
  EXPECT_FALSE(form->GuiEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled(); }));
  EXPECT_EQ(fShell.Calls, std::vector<std::string>{});
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM fonts_ignored;"), "0\n");
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(form->StatusText(), "0 items");
  EXPECT_FALSE(form->acUnignoreAll->isEnabled());
  EXPECT_FALSE(form->acUnignoreSelected->isEnabled());

  form.reset();
  EXPECT_EQ(fShell.Listeners(), 0);
}

TEST_F(ServiceListsE2E, RegistryIssuesListedAndRepairedWithoutAQuestion) {
  ASSERT_EQ(Sql("INSERT INTO registry_fixer_issues (id, status, issuetype, errormsg, collection_id, fontname, resid, "
                "regkey, regpath, checked) VALUES "
                "(1, 0, 1, 'File not found', 0, 'Missing Sans', 0, 'Missing Sans (TrueType)', '/nowhere/m.ttf', 0), "
                "(2, 0, 4, 'Located on network', 7, NULL, 0, 'Network Serif (TrueType)', '/mnt/n.ttf', 0), "
                "(3, 0, 3, 'Duplicate installed', 0, 'Twice', 0, 'Twice', '/a.afm|/a.pfb', 0), "
                "(4, 1, 0, 'Corrupt font', 0, 'Done', 0, 'Done', '/d.ttf', 0), "
                "(5, 0, 8, 'Odd', 0, 'Odd', 0, 'Odd', '/o.ttf', 0); "
                "UPDATE registry_fixer_issues SET inserted = 1234567890 WHERE id = 1; "
                "UPDATE registry_fixer_issues SET inserted = 1000000000 WHERE id = 2; "
                "UPDATE registry_fixer_issues SET inserted = 315532800 WHERE id = 5; "
                "SELECT COUNT(*) FROM registry_fixer_issues WHERE status = 0;"),
            "4\n");
  std::unique_ptr<TRegistryFixerForm> form(TVMBaseForm::CreateForm<TRegistryFixerForm>(
      *Modules().fRegistryFixer, *Modules().fFontOperator, fShell.Services(), nullptr));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled(); }));
  QTreeWidget* tree = form->vstView;
  EXPECT_EQ(Headers(tree), (QStringList{"Name", "Path", "Error", "Info/Solution", "Found"}));
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(form->StatusText(), "4 Issues");
  EXPECT_FALSE(form->btnRescan->isVisible());
  // Sorted by name; a null name is the registry value's name without " (TrueType)".
  EXPECT_EQ(Cell(tree, 0, 0), "Missing Sans");
  EXPECT_EQ(Cell(tree, 0, 3), "Remove from registry");
  EXPECT_EQ(Cell(tree, 1, 0), "Network Serif");
  EXPECT_EQ(Cell(tree, 1, 1), "/mnt/n.ttf");
  EXPECT_EQ(Cell(tree, 1, 2), "Located on network");
  EXPECT_EQ(Cell(tree, 1, 3), "Replace for local font");
  EXPECT_EQ(Cell(tree, 2, 0), "Odd");
  EXPECT_EQ(Cell(tree, 2, 3), "<unknown>");
  EXPECT_EQ(Cell(tree, 2, 4), "--");
  EXPECT_EQ(Cell(tree, 3, 1), "/a.afm|/a.pfb");
  EXPECT_EQ(Cell(tree, 3, 3), "Remove duplicate");
  form->fSorter->HeaderClick(4);
  EXPECT_EQ(Cell(tree, 0, 0), "Odd");
  EXPECT_EQ(Cell(tree, 1, 0), "Network Serif");
  EXPECT_EQ(Cell(tree, 2, 0), "Missing Sans");

  EXPECT_TRUE(form->acRepairAll->isEnabled());
  EXPECT_FALSE(form->acRepairSelected->isEnabled());
  tree->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(form->acRepairSelected->isEnabled());

  // Repair All asks nothing: the repair of every listed issue goes to the service and its
  // completion loads the list again.
  const int32_t shown = form->CurrViewId();
  form->acRepairAll->trigger();
  EXPECT_FALSE(form->GuiEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled() && form->CurrViewId() > shown; }))
      << glinttest::ServiceLog();
  EXPECT_EQ(fShell.Calls, std::vector<std::string>{});

  // A change event loads it again; the same event once more does not.
  const int32_t before = form->CurrViewId();
  fShell.IssuesChanged(9, 1);
  EXPECT_FALSE(form->GuiEnabled());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GuiEnabled(); }));
  EXPECT_GT(form->CurrViewId(), before);
  fShell.IssuesChanged(9, 1);
  EXPECT_TRUE(form->GuiEnabled());

  form.reset();
  EXPECT_EQ(fShell.Listeners(), 0);
}

// The version 1.0.r with the major part in the lowest 16 bits.
std::string Version(int aRelease) { return std::to_string(1 + (int64_t{aRelease} << 32)); }

TEST_F(ServiceListsE2E, PluginsShowTheirStateAndAnInstallShowsTheServicesRejection) {
  // Of the catalogue, plug-in 1: for an absent application. 2: installed 1.0.1, 1.0.2 downloaded. 3: available, not
  // installed, its installer a file that is not the one the catalogue names.
  ForgetServiceFolders();  // this test's root, not the one of a test before it
  const fs::path installer = fs::path(PluginsFolder()) / "e2e" / "e2e.exe";
  fs::create_directories(installer.parent_path());
  vm::testing::WriteWholeFile(installer, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(Sql("DELETE FROM plugins WHERE id > 3; "
                "UPDATE plugins SET appavailable = 'N', installed = 'N', statuscode = 0 WHERE id = 1; "
                "UPDATE plugins SET appavailable = 'Y', installed = 'Y', version_installed = " + Version(1) +
                ", version_downloaded = " + Version(2) + ", statuscode = 0 WHERE id = 2; "
                "UPDATE plugins SET appavailable = 'Y', installed = 'N', version_downloaded = " + Version(1) +
                ", downloadpath = 'e2e/', downloadname = 'e2e.exe', statuscode = 0 WHERE id = 3; "
                "SELECT COUNT(*) FROM plugins;"),
            "3\n");
  // The help screenshot of a window just opened waits for the service's list.
  {
    std::unique_ptr<TPluginForm> shot(
        TVMBaseForm::CreateForm<TPluginForm>(*Modules().fPluginManager, fShell.Services(), nullptr));
    shot->PrepareScreenShot();
    ASSERT_EQ(shot->lvPlugins->topLevelItemCount(), 3);
    EXPECT_EQ(shot->lvPlugins->currentItem(), shot->lvPlugins->topLevelItem(2));
  }
  std::unique_ptr<TPluginForm> form(
      TVMBaseForm::CreateForm<TPluginForm>(*Modules().fPluginManager, fShell.Services(), nullptr));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->List().size() == 3; }));
  QTreeWidget* tree = form->lvPlugins;
  EXPECT_EQ(Headers(tree), (QStringList{"Name", "Version", "Status", "Info"}));
  EXPECT_FALSE(form->pbLoading->isVisibleTo(form.get()));
  EXPECT_EQ(Cell(tree, 0, 2), "Not installed");
  EXPECT_EQ(Cell(tree, 0, 3), "Product not installed");
  EXPECT_NE(tree->topLevelItem(0)->foreground(0), tree->topLevelItem(1)->foreground(0));  // grey
  EXPECT_EQ(Cell(tree, 1, 1), "1.0.2");
  EXPECT_EQ(Cell(tree, 1, 2), "Installed (1.0.1)");
  EXPECT_EQ(Cell(tree, 1, 3), "Update available");
  EXPECT_EQ(Cell(tree, 2, 3), "");

  struct TRule {
    int row;
    bool install, uninstall, update;
  };
  for (const TRule& r : {TRule{0, false, false, false}, TRule{1, false, true, true}, TRule{2, true, false, false}}) {
    tree->setCurrentItem(tree->topLevelItem(r.row));
    EXPECT_EQ(form->acInstall->isEnabled(), r.install) << r.row;
    EXPECT_EQ(form->acUninstall->isEnabled(), r.uninstall) << r.row;
    EXPECT_EQ(form->acUpdate->isEnabled(), r.update) << r.row;
    EXPECT_EQ(form->btnInstall->isEnabled(), r.install) << r.row;
  }

  // Install asks nothing: the service refuses the installer, and after its change event the row
  // says so.
  EXPECT_EQ(Sql("SELECT statuscode FROM plugins WHERE id = 3;"), "0\n");
  form->acInstall->trigger();
  EXPECT_EQ(fShell.Calls, std::vector<std::string>{});
  EXPECT_TRUE(form->GUIBlocked());
  EXPECT_FALSE(form->acUninstall->isEnabled());
  ASSERT_TRUE(vm::testing::WaitUntil([] { return Sql("SELECT statuscode FROM plugins WHERE id = 3;") == "3\n"; }))
      << Sql("SELECT statuscode FROM plugins WHERE id = 3;") << glinttest::ServiceLog();
  fShell.PluginsChanged();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !form->GUIBlocked() && form->List()[2].StatusCode == 3; }));
  EXPECT_TRUE(Cell(tree, 2, 3).startsWith("Signature check failed (")) << Cell(tree, 2, 3).toStdString();
  EXPECT_EQ(Cell(tree, 2, 2), "Not installed");

  // While one plug-in is being installed, nothing is offered.
  ASSERT_EQ(Sql("UPDATE plugins SET statuscode = 9 WHERE id = 1; SELECT statuscode FROM plugins WHERE id = 1;"), "9\n");
  fShell.PluginsChanged();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->GUIBlocked(); }));
  EXPECT_EQ(Cell(tree, 0, 3), "Installing...");
  tree->setCurrentItem(tree->topLevelItem(1));
  EXPECT_FALSE(form->acUninstall->isEnabled());
  EXPECT_FALSE(form->acUpdate->isEnabled());
  form.reset();
  EXPECT_EQ(fShell.Listeners(), 0);
}

}  // namespace
}  // namespace vm::app
