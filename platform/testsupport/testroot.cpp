#include "platform/testsupport/testroot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace vm::testing {
namespace fs = std::filesystem;

namespace {
fs::path gProcessRoot;  // made by MakeTestRoot
fs::path gRoot;         // what TestRoot() answers: the running test's folder, else gProcessRoot
unsigned gTestCount = 0;

struct AroundProcs {
  void (*before)();
  void (*after)();
};
std::vector<AroundProcs>& Around() {
  static std::vector<AroundProcs> procs;  // filled during static initialisation
  return procs;
}

bool KeepRoots() { return std::getenv("VELMORA_KEEP_TEST_ROOT") != nullptr; }

void UseRoot(const fs::path& aRoot) {
  gRoot = aRoot;
  setenv("VELMORA_ROOT", gRoot.c_str(), 1);
}

// Gives each test a fresh root inside the process's and removes it after the test (its fixture
// has been destroyed by then).
class TestRootListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // Short names: sockets live under the root, and their paths are limited in length.
    const fs::path root = gProcessRoot / ("t" + std::to_string(++gTestCount));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    // Private, as the process's folder was made: a test that lets another user in opens it itself.
    if (!ec) fs::permissions(root, fs::perms::owner_all, ec);
    if (ec) throw std::runtime_error("cannot make the test's root " + root.string());
    UseRoot(root);
    for (const AroundProcs& p : Around())
      if (p.before) p.before();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (auto p = Around().rbegin(); p != Around().rend(); ++p)
      if (p->after) p->after();
    const fs::path root = gRoot;
    UseRoot(gProcessRoot);
    if (KeepRoots() || root == gProcessRoot) return;
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
}  // namespace

void MakeTestRoot() {
  fs::path base = fs::temp_directory_path();
  std::string tmpl = (base / "velmora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary test root");
  gProcessRoot = tmpl;
  // Others may pass through (not list) to a test's root, which stays private unless the test
  // opens it for a peer running as another user.
  std::error_code ec;
  fs::permissions(gProcessRoot, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
  UseRoot(gProcessRoot);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestRootListener);
}

void RemoveTestRoot() {
  if (gProcessRoot.empty() || KeepRoots()) return;
  std::error_code ec;
  fs::remove_all(gProcessRoot, ec);
}

const fs::path& TestRoot() { return gRoot; }

bool AroundEachTest(void (*aBefore)(), void (*aAfter)()) {
  Around().push_back({aBefore, aAfter});
  return true;
}

fs::path TestProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

fs::path SourcePath(const fs::path& aRelative) { return fs::path(VELMORA_SOURCE_DIR) / aRelative; }

}  // namespace vm::testing
