#pragma once
// Screenshots of windows, offscreen, and the check that every visible text fits: each window is
// rendered at the process's scale (QT_SCALE_FACTOR) in the light palette and a dark one into
// DIR/NAME@Nx.png and DIR/NAME-dark@Nx.png. DIR is $VELMORA_SCREENSHOT_DIR, else the build tree's
// "screenshots" folder.
#include <QPalette>
#include <filesystem>
#include <string>
#include <vector>

class QWidget;

namespace vm::testing {

std::filesystem::path ScreenshotDir();
QPalette DarkPalette();
// One line per problem: a label, button, check box, group box title or header section whose text
// is wider (or, wrapped, taller) than its contents rectangle, or a visible child that lies outside
// its parent's visible area. Empty when everything fits.
std::vector<std::string> TextFitProblems(QWidget* aWindow);
// Shows aWindow, renders it in both palettes and returns the problems found in either.
std::vector<std::string> TakeScreenshots(QWidget* aWindow, const std::string& aName);
// TakeScreenshots as a test's expectation: no problems, and both pictures of the scale written.
void ExpectScreenshots(QWidget* aWindow, const std::string& aName);

}  // namespace vm::testing
