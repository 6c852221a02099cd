// The real Typara's small dialogs on an X server with a window manager (a private Xvfb with
// openbox): a dialog of a fixed size is framed without the resize handle, the strip with its
// grips that the window manager puts under a resizable window, so nothing shows under the
// dialog's buttons but the frame's border; the main window stays resizable, with its handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;

// Left, right, top and bottom of the frame the window manager drew around the window; empty
// until it has framed it.
std::vector<int> FrameExtents(const TTyparaDriver& aTypara, uint64_t aWindow) {
  std::vector<int> sides;
  std::stringstream text(aTypara.XProperty("_NET_FRAME_EXTENTS", aWindow));
  for (std::string side; std::getline(text, side, ',');) {
    try {
      sides.push_back(std::stoi(side));
    } catch (const std::exception&) {
      return {};
    }
  }
  return sides.size() == 4 ? sides : std::vector<int>{};
}

TEST(DialogFramesE2ETest, TheAddFontFolderDialogHasNoResizeHandleUnderItsButtons) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop"))
    GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
  TTyparaDriverOptions options = TyparaDriverOptions();
  options.Display = "xvfb";
  TTyparaDriver t(options);
  ASSERT_EQ(t.Start(), "") << t.Describe();
  ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
  ASSERT_TRUE(t.DismissWelcome()) << t.Describe();
  const auto main = t.Window("MainFormTypara");
  ASSERT_TRUE(main && main->Native);
  std::vector<int> mainFrame;
  ASSERT_TRUE(t.WaitUntil([&] { return !(mainFrame = FrameExtents(t, main->Native)).empty(); }));
  // The resizable main window: a bottom edge of the border and the handle.
  EXPECT_GT(mainFrame[3], mainFrame[0]);

  ASSERT_EQ(t.Trigger("Library/Add Font Folder"), "");
  const auto dialog = t.WaitForWindow("LibraryEntryForm");
  ASSERT_TRUE(dialog && dialog->Native) << t.Describe();
  std::vector<int> frame;
  ASSERT_TRUE(t.WaitUntil([&] { return !(frame = FrameExtents(t, dialog->Native)).empty(); }));
  EXPECT_EQ(frame[3], frame[0]) << "the frame's bottom holds more than its border: " << frame[3];
  const std::string actions = t.XProperty("_NET_WM_ALLOWED_ACTIONS", dialog->Native);
  EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
  EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
  ASSERT_EQ(t.PressButton("Cancel", "LibraryEntryForm"), "");
  ASSERT_TRUE(t.WaitForWindowClosed(dialog->Id));
  ASSERT_EQ(t.Trigger("File/Exit"), "");
  EXPECT_EQ(t.WaitForExit(), 0) << t.Describe();
}

}  // namespace
}  // namespace vm::apptest
