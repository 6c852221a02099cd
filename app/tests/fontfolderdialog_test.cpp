// The font folder entry dialog offscreen: the defaults of new folders and how a dialog's choices
// become the next ones, an existing entry's boxes, the checks on OK (missing folder, the system's
// fonts folder, unsupported and removable drives) and the flags it writes; the folder list's row texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/forms/fontlibrary.h"
#include "app/forms/fontlibrary/modify.h"
#include "app/tests/qtapp.h"
#include "app/typara/librarymanager.h"
#include "common/utils/messagedialog.h"
#include "common/utils/settings.h"
#include "platform/fontregistration.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;
using namespace typara;

// Settings whose SaveChanges does nothing, for dialogs that need a store to read and write. The
// fixture holds one, and gtest builds a new fixture for each test, so choices pass between the
// dialogs of one test but not from test to test.
struct MemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

// Answers every message with aAnswer and records it, for one test.
class FontFolderDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before any widget is constructed, and the tests build their
    // dialogs right after SetUp.
    vt::TestApplication();
    // The hook captures this fixture, so TearDown has to put the previous hook back before the
    // fixture is destroyed.
    fOldHook = SetMessageDialogHook([this](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
      fMessages.emplace_back(aMessage);
      // Read when the message comes up, not when the hook is set, so a test can change fAnswer
      // between two dialogs.
      return fAnswer;
    });
  }
  void TearDown() override { SetMessageDialogHook(fOldHook); }
  // The dialog for aEntry with aPath typed, OK pressed: the modal result it ends with.
  int32_t PressOk(TLibraryEntryForm& aDialog, TFontLibraryEntry& aEntry, const std::string& aPath) {
    aDialog.Initialize(aEntry);
    aDialog.edPath->setText(ToQ(aPath));
    aDialog.SetModalResult(0);
    aDialog.btnOK->click();
    return aDialog.ModalResult();
  }

  MemorySettings fSettings;
  std::vector<std::string> fMessages;
  int32_t fAnswer = mrYes;

 private:
  TMessageDialogHook fOldHook;
};

TEST_F(FontFolderDialog, NewFoldersStartFromTheLastChoices) {
  {
    // This dialog lives only in the inner block; the one built after it shares nothing but
    // fSettings and the form's static state.
    TLibraryEntryForm dialog(&fSettings);
    TFontLibraryEntry entry;
    dialog.Initialize(entry);
    EXPECT_EQ(FromQ(dialog.windowTitle()), "Add Font Folder");
    EXPECT_TRUE(dialog.cbRecursively->isChecked());
    EXPECT_FALSE(dialog.cbToGroups->isChecked());
    EXPECT_TRUE(dialog.cbToGroups->isEnabled());
    EXPECT_TRUE(dialog.cbFileSystem->isChecked());
    EXPECT_EQ(dialog.seInterval->value(), 60);
    EXPECT_FALSE(dialog.cbSmartInstall->isEnabled());  // only with install after sync
    // Cancelled with other choices: they become the next defaults.
    dialog.cbRecursively->setChecked(false);
    // click() acts as a user's press and emits clicked, which setChecked() does not. The box was
    // checked, so this turns syncing off and must disable the interval.
    dialog.cbFileSystem->click();
    EXPECT_FALSE(dialog.seInterval->isEnabled());
    dialog.seInterval->setValue(15);
    dialog.Finalize();
  }
  TLibraryEntryForm dialog(&fSettings);
  TFontLibraryEntry entry;
  dialog.Initialize(entry);
  EXPECT_FALSE(dialog.cbRecursively->isChecked());
  EXPECT_FALSE(dialog.cbFileSystem->isChecked());
  EXPECT_EQ(dialog.seInterval->value(), 15);
  // An interval out of range reads as the default.
  fSettings.WriteInteger(kNewFontFolderSection, "syncinterval", 5000);
  dialog.Initialize(entry);
  EXPECT_EQ(dialog.seInterval->value(), 60);
}

TEST_F(FontFolderDialog, AnExistingEntryShowsItsFlags) {
  TLibraryEntryForm dialog(&fSettings);
  TFontLibraryEntry entry;
  entry.ID = 7;
  entry.Path = vt::TestRoot().string();
  // LIB_FLAG_RECURSIVE is left out, so checking its box below must add exactly that one bit.
  entry.Flags = LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_INSTALL_AFTER_SYNC | LIB_FLAG_SMART_INSTALL | LIB_FLAG_REFRESH_PENDING;
  entry.Interval = 30;
  // Not zero, so that the reset on OK can be seen.
  entry.Refreshed = 1234;
  dialog.Initialize(entry);
  EXPECT_EQ(FromQ(dialog.windowTitle()), "Modify Font Folder");
  EXPECT_FALSE(dialog.cbRecursively->isChecked());
  EXPECT_TRUE(dialog.cbSmartInstall->isChecked());
  EXPECT_TRUE(dialog.cbSmartInstall->isEnabled());
  EXPECT_FALSE(dialog.cbToGroups->isEnabled());
  EXPECT_EQ(dialog.seInterval->value(), 30);
  // Showing an existing entry is enough to remember its folder; OK has not been pressed yet.
  EXPECT_EQ(TLibraryEntryForm::RememberedFolder(), entry.Path);
  dialog.cbRecursively->setChecked(true);
  dialog.seInterval->setValue(45);
  // OK writes into the entry given to Initialize, so that object has to outlive the click.
  dialog.btnOK->click();
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  // The boxes' bits change; what the service set stays; the folder counts as never refreshed.
  EXPECT_EQ(entry.Flags, LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_RECURSIVE | LIB_FLAG_INSTALL_AFTER_SYNC |
                             LIB_FLAG_SMART_INSTALL | LIB_FLAG_REFRESH_PENDING);
  EXPECT_EQ(entry.Interval, 45u);
  EXPECT_EQ(entry.Refreshed, 0u);
}

TEST_F(FontFolderDialog, OkChecksTheFolder) {
  const fs::path folder = vt::TestRoot() / "fonts";
  fs::create_directories(folder);
  // Lies outside the test root, hence the removal at the end. The test root's name in it keeps
  // runs with different roots apart.
  const fs::path ramFolder = fs::path("/dev/shm") / ("velmora-test-" + vt::TestRoot().filename().string());
  // True only if the folder is newly created here; otherwise both RAM disk rows are skipped.
  const bool haveRam = fs::is_directory("/dev/shm") && fs::create_directories(ramFolder);
  // Without the folder its three rows would end at the check for a missing folder.
  fs::create_directories(platform::FontsFolder());
  struct Case {
    const char* what;
    fs::path path;
    bool keepInSync;
    // What the message hook returns, if a message comes up at all.
    int32_t answer;
    // 0 means OK was refused and the dialog has no result yet.
    int32_t result;
    const char* message;  // part of the one message shown, or "" for none
  } cases[] = {
      {"a folder that does not exist", folder / "missing", true, mrOk, 0, "The selected folder does not exist."},
      {"a file", "/etc/hostname", true, mrOk, 0, "The selected folder does not exist."},
      {"a kernel file system", "/proc/self", true, mrOk, 0, "The path is not located on a supported drive."},
      {"a fixed disk", folder, true, mrOk, mrOk, ""},
      {"the system's fonts folder kept in sync, answered No", platform::FontsFolder(), true, mrNo, 0, "highly discouraged"},
      {"the system's fonts folder kept in sync, answered Yes", platform::FontsFolder() / "", true, mrYes, mrOk, "highly discouraged"},
      {"the system's fonts folder not kept in sync", platform::FontsFolder(), false, mrOk, mrOk, ""},
      {"a RAM disk kept in sync", ramFolder, true, mrOk, mrOk, "not suitable for this drive"},
      {"a RAM disk not kept in sync", ramFolder, false, mrOk, mrOk, ""},
  };
  for (const Case& c : cases) {
    if (c.path == ramFolder && !haveRam) continue;
    SCOPED_TRACE(c.what);
    fMessages.clear();
    fAnswer = c.answer;
    TLibraryEntryForm dialog(&fSettings);
    TFontLibraryEntry entry;
    dialog.Initialize(entry);
    dialog.cbFileSystem->setChecked(c.keepInSync);
    // The spaces on both sides must be trimmed before the path is checked and stored.
    dialog.edPath->setText(ToQ("  " + c.path.string() + " "));
    dialog.btnOK->click();
    EXPECT_EQ(dialog.ModalResult(), c.result);
    if (*c.message) {
      // ASSERT rather than EXPECT, because the next line indexes the first message.
      ASSERT_EQ(fMessages.size(), 1u);
      EXPECT_NE(fMessages[0].find(c.message), std::string::npos) << fMessages[0];
    } else {
      EXPECT_TRUE(fMessages.empty()) << ::testing::PrintToString(fMessages);
    }
    if (c.result == mrOk) {
      // Apart from the trimmed spaces the path is stored as typed: the row built with an empty
      // last component ends in a slash, and the entry keeps it.
      EXPECT_EQ(entry.Path, c.path.string());
      EXPECT_EQ((entry.Flags & LIB_FLAG_KEEP_IN_SYNC) != 0, c.keepInSync);
      // Without syncing the entry gets 0. The RAM disk row that follows such a row uses the same
      // fSettings and must still get 60, so the 0 may not turn into the next default.
      EXPECT_EQ(entry.Interval, c.keepInSync ? 60u : 0u);
    }
  }
  if (haveRam) fs::remove_all(ramFolder);
}

// Five texts per row, joined with bars: path, interval, subfolders, refreshed, added. Trailing
// slashes go, but a leading double slash and the bare root stay. The interval shows only with
// LIB_FLAG_KEEP_IN_SYNC: 90 gives "90 min" with it and nothing without it, while 0 with it gives
// "Manual".
TEST_F(FontFolderDialog, RowTexts) {
  struct Case {
    const char* path;
    uint16_t flags;
    uint32_t interval;
    const char* texts;
  } cases[] = {
      {"/fonts/", LIB_FLAG_KEEP_IN_SYNC | LIB_FLAG_RECURSIVE, 0, "/fonts|Manual|Yes||"},
      {"/fonts/text", LIB_FLAG_KEEP_IN_SYNC, 90, "/fonts/text|90 min|No||"},
      {"//server/share//", LIB_FLAG_RECURSIVE, 90, "//server/share||Yes||"},
      {"/", 0, 0, "/||No||"},
  };
  for (const Case& c : cases) {
    TFontLibraryEntry entry;
    entry.Path = c.path;
    entry.Flags = c.flags;
    entry.Interval = c.interval;
    EXPECT_EQ(FromQ(TFontLibraryForm::RowTexts(entry).join("|")), c.texts);
  }
  TFontLibraryEntry dated;
  dated.Refreshed = 86400 * 365;
  // Only the presence of a date is checked, not its wording.
  EXPECT_FALSE(TFontLibraryForm::RowTexts(dated)[3].isEmpty());
  EXPECT_TRUE(TFontLibraryForm::RowTexts(dated)[4].isEmpty());  // never added: no date
}

}  // namespace
}  // namespace vm::app
