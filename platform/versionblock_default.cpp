// The version block of a program that states none of its own (tests, tools): the library's version
// under the neutral name. Nothing else lives in this unit, so the linker takes it only for such a
// program (see platform/versionblock.h).
#include "platform/versionblock.h"

#ifndef VELMORA_VERSION_MAJOR
#define VELMORA_VERSION_MAJOR 0
#endif
#ifndef VELMORA_VERSION_MINOR
#define VELMORA_VERSION_MINOR 0
#endif
#ifndef VELMORA_VERSION_RELEASE
#define VELMORA_VERSION_RELEASE 0
#endif
#ifndef VELMORA_VERSION_BUILD
#define VELMORA_VERSION_BUILD 0
#endif

#define VM_STR2(x) #x
#define VM_STR(x) VM_STR2(x)
#define VM_DEFAULT_VERSION_TEXT                                                                                 \
  VM_STR(VELMORA_VERSION_MAJOR) "." VM_STR(VELMORA_VERSION_MINOR) "." VM_STR(VELMORA_VERSION_RELEASE) "." \
      VM_STR(VELMORA_VERSION_BUILD)

namespace {

constexpr uint16_t kDefaultVersion[4] = {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_RELEASE,
                                         VELMORA_VERSION_BUILD};

constexpr vm::platform::TVersionBlockSpec kDefaultSpec{
    .FileVersion = {kDefaultVersion[0], kDefaultVersion[1], kDefaultVersion[2], kDefaultVersion[3]},
    .ProductVersion = {kDefaultVersion[0], kDefaultVersion[1], kDefaultVersion[2], kDefaultVersion[3]},
    .FileVersionText = VM_DEFAULT_VERSION_TEXT,
    .ProductVersionText = VM_DEFAULT_VERSION_TEXT,
    .FileDescription = "Velmora program",
    .ProductName = "Velmora",
    .InternalName = {},
    .OriginalFilename = {},
    .CompanyName = "Velmora",
    .LegalCopyright = "Velmora",
#ifdef NDEBUG
    .DebugBuild = false,
#else
    .DebugBuild = true,
#endif
};

}  // namespace

VM_VERSION_BLOCK_NOTE(kDefaultSpec, ::vm::platform::kDefaultVersionNoteType)
