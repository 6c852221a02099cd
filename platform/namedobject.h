#pragma once
// What the named kernel-object stand-ins (mutexes, atoms, pipes) share: the file names they live
// under in the Runtime folder, the permission bits of those files, and one-byte advisory locks on
// them. The locks are open-file-description locks, so a process that ends releases them, and two
// descriptors of one process do not share them.
//
// A name that starts with "Global\" is machine-wide: every user of the machine who runs under the
// same root shares it. Its file lives in the system's shared temporary folder, which is sticky, so
// no user can remove or replace another's file; the file name joins a hash of the root with the
// object's own file name, so that separate roots never meet.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vm::platform {

// The file name under which a named kernel-object stand-in of kind aPrefix ("mutex", "atom")
// lives: letters, digits, '-', '_', '{' and '}' are kept, every other byte becomes "%XX", so no
// name can reach another folder; very long names are cut and given a hash suffix.
std::string ObjectFileName(std::string_view aPrefix, std::string_view aName);

// Whether aName is machine-wide (starts with "Global\").
bool IsMachineWideName(std::string_view aName);

// The file behind the named object aName of kind aPrefix: in the Runtime folder (made when
// aMakeFolder; throws as EnsureFolder does), or for a machine-wide name in the shared temporary
// folder.
std::filesystem::path NamedObjectPath(std::string_view aPrefix, std::string_view aName, bool aMakeFolder);

// Opens the file behind a named object for reading and writing, creating it with aMode when it is
// missing (a machine-wide file gets mode 0666, so every user may lock it). Never follows a link and
// takes nothing but a regular file. -1 with the reason in aError.
int OpenNamedObjectFile(const std::filesystem::path& aFile, bool aMachineWide, uint32_t aMode, std::string& aError);

// Whether the open file aFd is still the one at aFile (no one removed or replaced it).
bool StillNamed(int aFd, const std::filesystem::path& aFile);

// Permission bits for the files behind named objects: the owning user may read and write, and,
// for a program running as the superuser (the machine-wide service), its group as well.
uint32_t NamedObjectMode();

// The 64-bit FNV-1a hash of a name, for the suffix that keeps cut names apart.
uint64_t NameHash(std::string_view aName);

// Sets, with aCmd (F_OFD_SETLK, or F_OFD_SETLKW to wait), a lock of aType (F_RDLCK, F_WRLCK or
// F_UNLCK) on byte aByte of the file; retries when a signal interrupts. False with errno set when
// it is refused.
bool LockFileByte(int aFd, int64_t aByte, short aType, int aCmd);

// Whether another open file description holds a lock on byte aByte.
bool FileByteLockedElsewhere(int aFd, int64_t aByte);

}  // namespace vm::platform
