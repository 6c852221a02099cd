#include "app/tests/qtapp.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testsupport/testroot.h"

namespace vm::testing {

QApplication& TestApplication() {
  static QApplication* app = [] {
    // The offscreen platform; its options (a screen configuration, say) may come from outside.
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform).rfind("offscreen", 0) != 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string runtime = (vm::testing::TestRoot() / "xdg-runtime").string();
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vm::testing

// Fontconfig keeps caches it never frees (Qt's font database opens it for the process); the
// leak checker of sanitizer builds is told to ignore them, and nothing else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
