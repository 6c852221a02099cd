#pragma once
// A small file system for a test: a tmpfs of the given size mounted under the test's root, which
// the test fills to its last byte, so that what a program writes there fails for real (SQLite:
// "database or disk is full"), and empties again. Mounting needs root and a system that lets the
// test mount; where it cannot, Mounted() is false and Why() says why, for GTEST_SKIP.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {

class TSmallFileSystem {
 public:
  explicit TSmallFileSystem(int aKilobytes, const std::string& aName = "small") : fPath(TestRoot() / aName) {
    if (geteuid() != 0) {
      fWhy = "only root can mount a small file system";
      return;
    }
    std::filesystem::create_directories(fPath);
    int status = -1;
    const std::string out = RunCommand("mount -t tmpfs -o size=" + std::to_string(aKilobytes) + "k tmpfs " +
                                           ShellQuote(fPath.string()) + " 2>&1",
                                       &status);
    if (status != 0) {
      fWhy = "cannot mount a tmpfs here: " + out;
      return;
    }
    fMounted = true;
  }
  // Unmounts (lazily when a program still holds a file there).
  ~TSmallFileSystem() {
    if (!fMounted) return;
    int status = -1;
    RunCommand("umount " + ShellQuote(fPath.string()) + " 2>&1", &status);
    if (status != 0) RunCommand("umount -l " + ShellQuote(fPath.string()) + " 2>&1");
  }
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Mounted() const { return fMounted; }
  const std::string& Why() const { return fWhy; }
  const std::filesystem::path& Path() const { return fPath; }

  // Fills the file system to its last byte.
  void Fill() {
    RunCommand("dd if=/dev/zero of=" + ShellQuote((fPath / "filler").string()) + " bs=4096 2>/dev/null");
    RunCommand("dd if=/dev/zero of=" + ShellQuote((fPath / "filler2").string()) + " bs=1 2>/dev/null");
  }
  void MakeRoom() {
    std::filesystem::remove(fPath / "filler");
    std::filesystem::remove(fPath / "filler2");
  }

 private:
  std::filesystem::path fPath;
  bool fMounted = false;
  std::string fWhy;
};

}  // namespace vm::testing
