#pragma once
// The font file export: a progress worker that writes the font files of a list of fonts into a
// folder the user chose, optionally into nested sub-folders that mirror the fonts' groups. The
// files' bytes come from the service inside each font's summary (the font data block), one font
// at a time through the font grabber; nothing is read from the fonts' own files.
//
// Names: the generated full name made a valid file name, the extension of the font type, and a
// number before the extension when the name is taken; an existing file is never replaced. Group
// path parts become folders through the same cleaner, and a part made only of full stops (".",
// "..") becomes "file" as well, so every target lies inside the chosen folder; a folder that
// resolves outside it (a symbolic link) is skipped, and files are created exclusively, so a link
// planted at a target name is not followed.
//
// Fonts the service does not know (the session's active fonts outside the library: no font id)
// hold no font data; their files are read from disk where the session's font list places them,
// under the same names and rules (a collection once, however many of its faces are listed). They
// belong to no group, so an export by groups leaves them out.
//
// Threads: the work runs on the worker; progress and the end reach the main thread through
// TProgressThreadEx.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/progressthread.h"
#include "app/fonttypes/fonttypes.h"
#include "common/lists/cardinallist.h"

namespace vm {
class TFontSummary;
namespace typara {
class TTyparaFontGrabber;
}
}  // namespace vm

namespace vm::app {

// Blanks and control characters trimmed at both ends; " * / : < > ? \ | and NUL dropped; every
// other control character (tab, line break, escape ...) a blank; trimmed again; "file" when nothing
// is left.
std::string MakeValidFileName(std::string_view aText);
// aBase cut so that it and aSuffix (a counter and an extension) take at most aMaxBytes bytes, never
// inside a UTF-8 character, and trimmed again; "file" when nothing is left.
std::string FitFileName(std::string_view aBase, std::string_view aSuffix, size_t aMaxBytes);
// MakeValidFileName fitted into aMaxBytes, and "file" for a part made only of full stops.
std::string MakeValidPathPart(std::string_view aText, size_t aMaxBytes = 255);
// aFolder followed by one cleaned folder per part of aGroupPath split at " > " (empty parts kept),
// each no longer than aFolder's file system takes.
std::filesystem::path GroupFolder(const std::filesystem::path& aFolder, std::string_view aGroupPath);
// Whether aPath, with every symbolic link resolved, lies inside aFolder (resolved too).
bool IsInsideFolder(const std::filesystem::path& aFolder, const std::filesystem::path& aPath);
// The first free name of aFolder / aBase[n] aExtension (n empty, then 1, 2, ...), aBase shortened
// as far as aFolder's file system needs; for a Type 1 font the ".pfb" beside it must be free too.
// A name that cannot be looked up raises.
std::filesystem::path UniqueFontTarget(const std::filesystem::path& aFolder, const std::string& aBase,
                                       const std::string& aExtension, bool aType1);
// Keeps one font per collection id: sorted by collection id, then walked from the last entry to
// the first with a remembered id that starts as "no id". Fonts the service does not know share no
// collection id: they stay, after the others, in their order.
void RemoveDuplicateCollections(std::vector<TBasicFontInfo>& aIds);
// Writes a summary's font files into aFolder under a unique name; the main file's path, or empty
// when the summary holds no font data.
std::filesystem::path WriteFontFiles(const TFontSummary& aSummary, const std::filesystem::path& aFolder);
// One font of the export: into aFolder without aGroupIds, else once into the folder of each of the
// summary's groups whose id is listed (a folder that cannot be made, or lies outside aFolder, is
// skipped). The files written.
std::vector<std::filesystem::path> ExportFontFiles(const TFontSummary& aSummary, const std::filesystem::path& aFolder,
                                                   const TCardinalList* aGroupIds);

// Where the file of a font the service does not know lies; empty when it is not found.
using TFontFileLocator = std::function<std::filesystem::path(const TBasicFontInfo& aFont)>;
// Whether the service knows aFont (unknown fonts carry no font id).
bool IsUnknownFont(const TBasicFontInfo& aFont);
// The session's fonts as fontconfig lists them (platform/sessionfonts.h), read once on the first
// look-up: the file of the face of the same full name, the one of the same weight and slant first.
TFontFileLocator SessionFontLocator();
// Copies aSource (a font file on disk) into aFolder under a unique name made of aFullName and the
// source's extension (lower case); a Type 1 outline (".pfb") takes its metrics file (".pfm")
// beside it along, as the pair X.pfm and X.pfb. The main file written; raises when a file cannot be
// read or created.
std::filesystem::path CopyFontFiles(const std::filesystem::path& aSource, const std::string& aFullName,
                                    const std::filesystem::path& aFolder);

class TResourceExporter final : public TProgressThreadEx {
  VM_CLASS(TResourceExporter, EThreadExException)

  static constexpr const char* kProgressTitle = "Exporting font files";

  // aIds is sorted and thinned by the run; it, aGroupIds (may be null) and the grabber must
  // outlive the worker.
  // aLocate finds the files of fonts the service does not know (empty: SessionFontLocator).
  TResourceExporter(std::vector<TBasicFontInfo>& aIds, const std::filesystem::path& aFolderOutput,
                    const TCardinalList* aGroupIds, typara::TTyparaFontGrabber& aGrabber,
                    TFontFileLocator aLocate = {});
  ~TResourceExporter() override;

  // The files written by the run, in order (read once it ended).
  const std::vector<std::filesystem::path>& Written() const { return fWritten; }

 protected:
  void DoWork() override;

 private:
  std::vector<TBasicFontInfo>& fIds;
  std::filesystem::path fFolderOutput;
  const TCardinalList* fGroupIds;
  typara::TTyparaFontGrabber& fGrabber;
  TFontFileLocator fLocate;
  std::vector<std::filesystem::path> fWritten;
};

}  // namespace vm::app
