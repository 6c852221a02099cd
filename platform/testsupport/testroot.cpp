#include "platform/testsupport/testroot.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vm::testing {
namespace fs = std::filesystem;

namespace {
fs::path gRoot;
}

void MakeTestRoot() {
  fs::path base = fs::temp_directory_path();
  std::string tmpl = (base / "velmora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary test root");
  gRoot = tmpl;
  setenv("VELMORA_ROOT", gRoot.c_str(), 1);
}

void RemoveTestRoot() {
  if (gRoot.empty() || std::getenv("VELMORA_KEEP_TEST_ROOT")) return;
  std::error_code ec;
  fs::remove_all(gRoot, ec);
}

const fs::path& TestRoot() { return gRoot; }

fs::path TestProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

}  // namespace vm::testing
