#pragma once
// Reading and writing a file on behalf of another user: the file is opened by a short-lived child
// process that has taken on that user's user id, group id and supplementary groups, so the
// system's own permission checks decide, never the caller's (possibly greater) rights. The last
// component of the path must not be a symbolic link and must name a regular file. The data travel
// between the caller and the child over a socket pair.
//
// A caller that is not the superuser can act only for its own user; any other user is refused.
#include <cstdint>
#include <string>
#include <vector>

namespace vm::platform {

// Reads the whole file aPath as user aUid; false with a reason in aError when it cannot be opened
// by that user, is not a regular file or is larger than aMaxSize bytes.
bool ReadFileAsUser(const std::string& aPath, uint32_t aUid, size_t aMaxSize, std::string& aData, std::string& aError);
// Whether user aUid may read the folder aPath: open it and list it, and reach what it holds.
// False with a reason in aError when not; aMissing tells that the folder does not exist (for
// anybody), which is no refusal of the user's rights.
bool CanUserReadFolder(const std::string& aPath, uint32_t aUid, std::string& aError, bool& aMissing);
// Which entries of the folder aFolder user aUid may reach: false, with the reason in aError, when
// that user may not open, list and search the folder itself (aMissing: it does not exist). Else
// aRefusals[i] is 0 when the user may read aNames[i] (a name in the folder, never followed when
// it is a symbolic link): list and search it when aFolders[i], open it for reading otherwise; or
// else the system's error code of why not (EACCES, ENOENT when it went, ELOOP for a link, ENOTDIR
// or EISDIR when it is of the other kind). One child process checks them all.
bool CheckFolderEntriesAsUser(const std::string& aFolder, uint32_t aUid, const std::vector<std::string>& aNames,
                              const std::vector<bool>& aFolders, std::vector<int>& aRefusals, std::string& aError,
                              bool& aMissing);
// Creates or replaces aPath with aData as user aUid (a new file gets mode 0644 and belongs to that
// user); false with a reason in aError.
bool WriteFileAsUser(const std::string& aPath, uint32_t aUid, const std::string& aData, std::string& aError);

}  // namespace vm::platform
