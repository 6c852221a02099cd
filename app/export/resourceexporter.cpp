/*
 * Turns a list of fonts into files on disk. DoWork thins the list, then sends fonts with an id
 * through the grabber to ExportFontFiles and WriteFontFiles, and the others through fLocate to
 * CopyFontFiles. Both paths clean names with MakeValidFileName, pick a free one with
 * UniqueFontTarget and create the file through CreateNewFile, so a name taken between the check
 * and the creation raises instead of being overwritten. An unusable group folder or a font without
 * a found file is skipped; failed reads and writes raise. The run's results gather in fWritten.
 */
#include "app/export/resourceexporter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "app/export/grabone.h"
#include "app/typara/fontgrabber.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "platform/filenamelimit.h"
#include "platform/sessionfonts.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

// The parameter is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count as
// control characters.
bool Trimmed(unsigned char c) { return c <= 32 || c == 127; }

std::string Trim(std::string_view aText) {
  size_t b = 0, e = aText.size();
  while (b < e && Trimmed(static_cast<unsigned char>(aText[b]))) ++b;
  while (e > b && Trimmed(static_cast<unsigned char>(aText[e - 1]))) --e;
  return std::string(aText.substr(b, e - b));
}

// Something exists under the name, a dangling link included. A name the file system cannot look
// up (too long a path, no access to the folder) raises: no other name of the folder would do.
bool Taken(const fs::path& aPath) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as taken.
  const fs::file_status status = fs::symlink_status(aPath, ec);
  // Tested before ec, because a missing file may set ec as well, and that is the normal answer for
  // a free name.
  if (status.type() == fs::file_type::not_found) return false;
  if (ec) throw EThreadExException("Cannot create " + aPath.string() + ": " + ec.message());
  return true;
}

using TFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// Creates aPath exclusively (never through a link); raises on failure.
TFile CreateNewFile(const fs::path& aPath) {
  // The "x" makes fopen fail when the name exists, which closes the gap between Taken and the
  // creation. A null FILE is never passed to fclose, since unique_ptr skips its deleter for null.
  TFile f(std::fopen(aPath.c_str(), "wbx"), &std::fclose);
  if (!f) throw EThreadExException("Cannot create " + aPath.string() + ": " + std::strerror(errno));
  return f;
}

void WriteOut(FILE* aFile, const fs::path& aPath, const void* aData, size_t aSize) {
  if (std::fwrite(aData, 1, aSize, aFile) != aSize)
    throw EThreadExException("Cannot write " + aPath.string() + ": " + std::strerror(errno));
}

// Closing by hand matters: buffered bytes may reach the disk only in fclose, and the deleter would
// drop its error. release() gives up ownership first, so the file is not closed twice.
void Close(TFile aFile, const fs::path& aPath) {
  if (std::fclose(aFile.release()) != 0) throw EThreadExException("Cannot write " + aPath.string() + ": " + std::strerror(errno));
}

// Creates aPath exclusively and writes aSize bytes; raises on failure.
void WriteNewFile(const fs::path& aPath, const uint8_t* aData, uint32_t aSize) {
  TFile f = CreateNewFile(aPath);
  WriteOut(f.get(), aPath, aData, aSize);
  Close(std::move(f), aPath);
}

// Copies aSource into aTarget, created exclusively; raises on failure.
void CopyNewFile(const fs::path& aSource, const fs::path& aTarget) {
  // The source is opened before the target is created, so an unreadable source leaves no empty
  // target behind.
  TFile in(std::fopen(aSource.c_str(), "rb"), &std::fclose);
  if (!in) throw EThreadExException("Cannot read " + aSource.string() + ": " + std::strerror(errno));
  TFile out = CreateNewFile(aTarget);
  std::vector<char> buffer(1 << 16);
  // Copies in blocks of 64 KiB. fread returns 0 both at the end and on an error, so ferror has to
  // tell them apart afterwards.
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) WriteOut(out.get(), aTarget, buffer.data(), n);
  if (std::ferror(in.get())) throw EThreadExException("Cannot read " + aSource.string() + ": " + std::strerror(errno));
  Close(std::move(out), aTarget);
}

std::string Lower(std::string aText) {
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF.
  for (char& c : aText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aText;
}

}  // namespace

std::string MakeValidFileName(std::string_view aText) {
  std::string kept;
  for (const char c : Trim(aText)) {
    if (c == 0 || std::strchr("\"*/:<>?\\|", c) != nullptr) continue;
    kept.push_back(Trimmed(static_cast<unsigned char>(c)) ? ' ' : c);  // tab, line break, escape: a blank
  }
  // Dropping characters can bare new blanks at the ends: "? a" passes the first trim, becomes " a"
  // without the question mark, and ends as "a".
  kept = Trim(kept);
  return kept.empty() ? "file" : kept;
}

std::string FitFileName(std::string_view aBase, std::string_view aSuffix, size_t aMaxBytes) {
  // The suffix is kept whole and the base gives way; a suffix that fills the limit leaves no room
  // instead of wrapping below zero.
  const size_t room = aMaxBytes > aSuffix.size() ? aMaxBytes - aSuffix.size() : 0;
  if (aBase.size() <= room) return std::string(aBase);
  // Here aBase is longer than room, so aBase[cut] is a valid read. Example: "abcé" has 5 bytes;
  // with ".ttf" and a limit of 8, room is 4, byte 4 is the second half of "é", and the cut moves
  // back to 3, giving "abc".
  size_t cut = room;
  // Not inside a character: back to the first byte of the one the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(aBase[cut]) & 0xC0) == 0x80) --cut;
  std::string fitted = Trim(aBase.substr(0, cut));
  return fitted.empty() ? "file" : fitted;
}

std::string MakeValidPathPart(std::string_view aText, size_t aMaxBytes) {
  std::string part = FitFileName(MakeValidFileName(aText), "", aMaxBytes);
  // find_first_not_of returns npos when nothing but full stops is there; "." and ".." would
  // otherwise name the folder itself or its parent.
  return part.find_first_not_of('.') == std::string::npos ? "file" : part;
}

fs::path GroupFolder(const fs::path& aFolder, std::string_view aGroupPath) {
  fs::path folder = aFolder;
  const size_t maxName = platform::MaxFileNameBytes(aFolder);
  constexpr std::string_view kSeparator = " > ";
  // The loop ends at the part without a separator behind it. "A > B" gives "A", then start moves
  // from 0 to 4 for "B". An empty part still makes a level, named "file" by the cleaner.
  for (size_t start = 0;;) {
    const size_t at = aGroupPath.find(kSeparator, start);
    folder /= MakeValidPathPart(aGroupPath.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start),
                                maxName);
    if (at == std::string_view::npos) break;
    start = at + kSeparator.size();
  }
  return folder;
}

bool IsInsideFolder(const fs::path& aFolder, const fs::path& aPath) {
  std::error_code ec;
  // weakly_canonical accepts a path whose tail does not exist yet. A path that cannot be resolved
  // counts as outside.
  const fs::path folder = fs::weakly_canonical(aFolder, ec);
  if (ec) return false;
  const fs::path path = fs::weakly_canonical(aPath, ec);
  if (ec) return false;
  // Compares whole path components, not characters, so /out/ab is not inside /out/a. A trailing
  // slash gives an empty last component, which ends the comparison. The folder itself counts as
  // inside.
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end() && !f->empty(); ++f, ++p)
    if (p == path.end() || *f != *p) return false;
  return true;
}

fs::path UniqueFontTarget(const fs::path& aFolder, const std::string& aBase, const std::string& aExtension, bool aType1) {
  const size_t maxName = platform::MaxFileNameBytes(aFolder);
  for (uint64_t n = 0;; ++n) {
    // The base is fitted again for every number, because the suffix grows: ".ttf" takes 4 bytes,
    // "10.ttf" takes 6.
    const std::string suffix = (n == 0 ? std::string() : std::to_string(n)) + aExtension;
    fs::path candidate = aFolder / (FitFileName(aBase, suffix, maxName) + suffix);
    if (!Taken(candidate) && !(aType1 && Taken(fs::path(candidate).replace_extension(".pfb")))) return candidate;
  }
}

bool IsUnknownFont(const TBasicFontInfo& aFont) { return static_cast<int32_t>(aFont.fFontId) < 0; }

void RemoveDuplicateCollections(std::vector<TBasicFontInfo>& aIds) {
  // Unknown fonts go behind the known ones before sorting, so their collection ids are never
  // compared. The partition is stable to keep their order.
  const auto known = std::stable_partition(aIds.begin(), aIds.end(), [](const TBasicFontInfo& f) { return !IsUnknownFont(f); });
  std::sort(aIds.begin(), known,
            [](const TBasicFontInfo& a, const TBasicFontInfo& b) { return a.fCollectionId < b.fCollectionId; });
  // Starting with "no id" rather than 0 keeps the last font of a list of collection 0.
  std::optional<uint32_t> remembered;
  // Walking backwards lets erase shift only entries already visited. Ids 5, 7, 5 sort to 5, 5, 7:
  // 7 is kept, then the second 5, and the first 5 is erased.
  for (size_t i = static_cast<size_t>(known - aIds.begin()); i-- > 0;) {
    if (remembered && aIds[i].fCollectionId == *remembered) aIds.erase(aIds.begin() + static_cast<std::ptrdiff_t>(i));
    else remembered = aIds[i].fCollectionId;
  }
}

fs::path WriteFontFiles(const TFontSummary& aSummary, const fs::path& aFolder) {
  const TFontInformation* info = aSummary.FontInfo();
  if (info == nullptr || aSummary.ResSize1() == 0) return {};
  const int type = static_cast<int>(info->fFontType);
  const bool type1 = info->fFontType == vm::TFontType::ftPostScript;
  // UniqueFontTarget checks the ".pfb" name too when type1 is set, so the second file below finds
  // its name free.
  const fs::path target = UniqueFontTarget(aFolder, MakeValidFileName(info->FullFontNameGenerated()),
                                           FontFileExtension(type), type1);
  WriteNewFile(target, aSummary.ResBlob1(), aSummary.ResSize1());
  if (type1 && aSummary.ResSize2() > 0)
    WriteNewFile(fs::path(target).replace_extension(".pfb"), aSummary.ResBlob2(), aSummary.ResSize2());
  return target;
}

std::vector<fs::path> ExportFontFiles(const TFontSummary& aSummary, const fs::path& aFolder,
                                      const TCardinalList* aGroupIds) {
  std::vector<fs::path> written;
  const auto write = [&](const fs::path& aTarget) {
    if (fs::path file = WriteFontFiles(aSummary, aTarget); !file.empty()) written.push_back(std::move(file));
  };
  // A null list means no grouping and writes into aFolder itself; an empty list matches no group
  // and writes nothing.
  if (aGroupIds == nullptr) {
    write(aFolder);
    return written;
  }
  const TFontSummaryGroups& groups = aSummary.Groups();
  for (size_t i = 0; i < groups.Count(); ++i) {
    if (!aGroupIds->Contains(groups[i].GroupId)) continue;
    const fs::path folder = GroupFolder(aFolder, groups[i].Path);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder) || !IsInsideFolder(aFolder, folder)) continue;  // skipped silently
    write(folder);
  }
  return written;
}

TFontFileLocator SessionFontLocator() {
  // Read on the first look-up, by the one thread that looks up.
  auto faces = std::make_shared<std::optional<std::vector<platform::SessionFontFace>>>();
  return [faces](const TBasicFontInfo& aFont) {
    if (!*faces) {
      std::vector<platform::SessionFontFace> list;
      std::string error;
      // A failed listing is stored as an empty list, so later look-ups find nothing and do not ask
      // again.
      if (!platform::ListSessionFonts(list, error)) list.clear();
      *faces = std::move(list);
    }
    const platform::SessionFontFace* found = nullptr;
    for (const platform::SessionFontFace& face : **faces) {
      if (face.FullName != aFont.fFullFontName) continue;
      if (face.Weight == aFont.fWeight && face.Italic == aFont.fIsItalic) return fs::path(face.File);
      // The first face of the right name is the fallback when none matches weight and slant as
      // well.
      if (!found) found = &face;
    }
    return found ? fs::path(found->File) : fs::path();
  };
}

fs::path CopyFontFiles(const fs::path& aSource, const std::string& aFullName, const fs::path& aFolder) {
  const std::string base = MakeValidFileName(aFullName);
  std::string extension = Lower(aSource.extension().string());
  if (extension.empty()) extension = FontFileExtension(0);
  if (extension == ".pfb") {
    // Both spellings are tried for file systems that tell case apart. Without a metrics file the
    // outline is copied alone below.
    for (const char* metrics : {".pfm", ".PFM"}) {
      const fs::path pfm = fs::path(aSource).replace_extension(metrics);
      std::error_code ec;
      if (!fs::is_regular_file(pfm, ec)) continue;
      // The target is named after the metrics file with the Type 1 check on, so both names of the
      // pair are free before either copy starts.
      const fs::path target = UniqueFontTarget(aFolder, base, ".pfm", true);
      CopyNewFile(pfm, target);
      CopyNewFile(aSource, fs::path(target).replace_extension(".pfb"));
      return target;
    }
  }
  const fs::path target = UniqueFontTarget(aFolder, base, extension, false);
  CopyNewFile(aSource, target);
  return target;
}

TResourceExporter::TResourceExporter(std::vector<TBasicFontInfo>& aIds, const fs::path& aFolderOutput,
                                     const TCardinalList* aGroupIds, typara::TTyparaFontGrabber& aGrabber,
                                     TFontFileLocator aLocate)
    : TProgressThreadEx("TResourceExporter"),
      fIds(aIds),
      fFolderOutput(aFolderOutput),
      fGroupIds(aGroupIds),
      fGrabber(aGrabber),
      fLocate(aLocate ? std::move(aLocate) : SessionFontLocator()) {
  AfterConstruction();
}

// Waits here and not in a base destructor, because DoWork uses members of this class that are
// destroyed before the base part.
TResourceExporter::~TResourceExporter() { TerminateAndWait(); }

void TResourceExporter::DoWork() {
  // Runs before the loop so that fIds.size() is final when the percentages are worked out.
  RemoveDuplicateCollections(fIds);
  SetProgress(kProgressTitle, 0, true);
  fs::create_directories(fFolderOutput);
  const auto stop = [this] { return Terminated() || Aborted(); };
  std::set<fs::path> copied;  // the files of unknown fonts, each once
  for (size_t i = 0; i < fIds.size() && !stop(); ++i) {
    if (IsUnknownFont(fIds[i])) {
      // No group holds it; an unknown font whose file is not found is passed over.
      std::error_code ec;
      // In an export by groups the source stays empty, so the locator is not even called.
      const fs::path source = fGroupIds ? fs::path() : fLocate(fIds[i]);
      // The resolved path is the key, so two links to one file, or several faces of one
      // collection, lead to a single copy. The insert comes last, after the file is known to
      // exist.
      if (!source.empty() && fs::is_regular_file(source, ec) && copied.insert(fs::weakly_canonical(source, ec)).second)
        fWritten.push_back(CopyFontFiles(source, fIds[i].fFullFontName, fFolderOutput));
    } else {
      // The grabbed font lives for one pass of the loop, so one font at a time is held. stop goes
      // along so that the grab can see a cancel too.
      TGrabbedFont font(fGrabber, fIds[i], true, stop);
      if (font.Record() != nullptr && font.Record()->fSummary) {
        std::vector<fs::path> files = ExportFontFiles(*font.Record()->fSummary, fFolderOutput, fGroupIds);
        fWritten.insert(fWritten.end(), files.begin(), files.end());
      }
    }
    // Three fonts report 33, 66 and 100. The division is by a size above zero, since the loop body
    // does not run for an empty list.
    SetProgress(kProgressTitle, static_cast<int32_t>((i + 1) * 100 / fIds.size()));
  }
  if (stop()) AbortTask();
}

}  // namespace vm::app
