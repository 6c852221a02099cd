#pragma once
// A small file system of a test's own: a tmpfs of the given size (or a read-only one) mounted on a
// folder under the test's root for as long as the object lives, which the test may fill to its last
// byte, so that what a program writes there fails for real (SQLite: "database or disk is full"),
// and empty again. The mount goes with the object, also when a failed assertion ends the test
// early, so that no test leaves a mount in its root. Mounting needs root and a system that lets the
// test mount; where it cannot, Mounted() is false and Why() says why, for GTEST_SKIP.
#include <filesystem>
#include <string>

namespace vm::testing {

class TSmallFileSystem {
 public:
  // On TestRoot() / aName.
  explicit TSmallFileSystem(int aKilobytes, const std::string& aName = "small");
  // On aFolder (made when missing), read-only when aReadOnly.
  TSmallFileSystem(const std::filesystem::path& aFolder, int aKilobytes, bool aReadOnly);
  // Unmounts, detached when a program still holds a file there.
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Mounted() const { return fMounted; }
  const std::string& Why() const { return fWhy; }
  const std::filesystem::path& Path() const { return fPath; }

  // Fills the file system to its last byte.
  void Fill();
  void MakeRoom();

 private:
  void Mount(int aKilobytes, bool aReadOnly);

  std::filesystem::path fPath;
  bool fMounted = false;
  std::string fWhy;
};

// A folder of a test's own made read-only where it lies: bound onto itself and the binding made
// read-only for as long as the object lives, so that the folder keeps the kind of storage of the
// disk it is on (a read-only tmpfs is a RAM disk). Needs root, like TSmallFileSystem.
class TReadOnlyFolder {
 public:
  explicit TReadOnlyFolder(const std::filesystem::path& aFolder);
  ~TReadOnlyFolder();
  TReadOnlyFolder(const TReadOnlyFolder&) = delete;
  TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

  bool Mounted() const { return fMounted; }
  const std::string& Why() const { return fWhy; }

 private:
  std::filesystem::path fPath;
  bool fMounted = false;
  std::string fWhy;
};

}  // namespace vm::testing
