/*
 * Mounts a tmpfs of limited size, or a read-only binding of a folder, for the lifetime of an
 * object. Both constructors need root; a failure throws nothing but leaves its reason in fWhy and
 * fMounted false, and the destructors unmount only what fMounted records.
 */
#include "platform/testsupport/smallfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/testsupport/testroot.h"

namespace vm::testing {

TSmallFileSystem::TSmallFileSystem(int aKilobytes, const std::string& aName) : fPath(TestRoot() / aName) {
  Mount(aKilobytes, false);
}

TSmallFileSystem::TSmallFileSystem(const std::filesystem::path& aFolder, int aKilobytes, bool aReadOnly)
    : fPath(aFolder) {
  Mount(aKilobytes, aReadOnly);
}

void TSmallFileSystem::Mount(int aKilobytes, bool aReadOnly) {
  if (geteuid() != 0) {
    fWhy = "only root can mount a small file system";
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(fPath, ec);
  // The limit is given to tmpfs as text: 64 becomes "size=64k".
  const std::string options = "size=" + std::to_string(aKilobytes) + "k";
  if (mount("tmpfs", fPath.c_str(), "tmpfs", aReadOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
    fWhy = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return;
  }
  fMounted = true;
}

TSmallFileSystem::~TSmallFileSystem() {
  // A plain umount fails while a file in it is still open; the lazy detach then takes it out of
  // the tree at once.
  if (fMounted && umount(fPath.c_str()) != 0) umount2(fPath.c_str(), MNT_DETACH);
}

void TSmallFileSystem::Fill() {
  // Large blocks first, then single bytes into the last partly used block.
  const std::vector<char> block(4096, 0);
  for (const auto& [name, size] : {std::pair{"filler", block.size()}, std::pair{"filler2", size_t{1}}}) {
    std::ofstream out(fPath / name, std::ios::binary);
    // Without the flush a full disk could stay hidden in the stream's buffer; a failed write or
    // flush ends the loop.
    while (out.write(block.data(), static_cast<std::streamsize>(size)) && out.flush()) {
    }
  }
}

void TSmallFileSystem::MakeRoom() {
  std::error_code ec;
  std::filesystem::remove(fPath / "filler", ec);
  std::filesystem::remove(fPath / "filler2", ec);
}

TReadOnlyFolder::TReadOnlyFolder(const std::filesystem::path& aFolder) : fPath(aFolder) {
  if (geteuid() != 0) {
    fWhy = "only root can make a read-only binding";
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(fPath, ec);
  if (mount(fPath.c_str(), fPath.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    fWhy = std::string("cannot bind the folder here: ") + std::strerror(errno);
    return;
  }
  fMounted = true;
  // Linux ignores MS_RDONLY on the first bind call, so a remount of the binding has to set it.
  if (mount(nullptr, fPath.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    fWhy = std::string("cannot make the binding read-only: ") + std::strerror(errno);
    umount2(fPath.c_str(), MNT_DETACH);
    fMounted = false;
  }
}

TReadOnlyFolder::~TReadOnlyFolder() {
  if (fMounted && umount(fPath.c_str()) != 0) umount2(fPath.c_str(), MNT_DETACH);
}

}  // namespace vm::testing
