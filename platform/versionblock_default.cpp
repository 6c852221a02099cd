// The version block of a program that states none of its own (tests, tools): the system's version
// under the neutral name. Nothing else lives in this unit, so the linker takes it only for such a
// program (see platform/versionblock.h).
#include "platform/version.h"
#include "platform/versionblock.h"

namespace {

constexpr uint16_t kDefaultVersion[4] = {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_RELEASE,
                                         VELMORA_VERSION_BUILD};

constexpr vm::platform::TVersionBlockSpec kDefaultSpec{
    .FileVersion = {kDefaultVersion[0], kDefaultVersion[1], kDefaultVersion[2], kDefaultVersion[3]},
    .ProductVersion = {kDefaultVersion[0], kDefaultVersion[1], kDefaultVersion[2], kDefaultVersion[3]},
    .FileVersionText = VELMORA_VERSION_TEXT,
    .ProductVersionText = VELMORA_VERSION_TEXT,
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
