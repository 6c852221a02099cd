/*
 * Keeps the fonts loaded for one user session as symbolic links in a private folder, with a load
 * count per path in a file beside them. Loading and unloading turn the given path into parts,
 * derive a count key and link names from them, and change links and counts while a TCounts object
 * holds the folder's lock. Separate functions write the fontconfig configuration that names the
 * folder, refresh its cache and list the faces found in it. Adding or removing a font does neither
 * the cache refresh nor the broadcast; the caller has to start them.
 */
#include "platform/sessionfonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/fontregistration.h"
#include "platform/paths.h"

extern char** environ;

namespace vm::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCountsFile = ".counts";
constexpr const char* kLockFile = ".lock";




// Used only under a root, where ConfigText names it as the cache folder; otherwise the included
// system configuration decides where caches go.
fs::path SessionCacheFolder() { return Root() / "var/cache/fontconfig-session"; }

// The snippet in the user's own fontconfig folder (outside a root only).
fs::path UserSnippetFile() { return FolderPath(Folder::UserAppData) / "fontconfig/conf.d/60-velmora-session-fonts.conf"; }

std::string ConfigText() {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  // Outside a root the system's fonts stay visible next to the session's. Under a root the include
  // is left out, so only the session folder is named.
  if (Root().empty()) text += "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
  text += "  <dir>" + XmlText(SessionFontsFolder().string()) + "</dir>\n";
  if (!Root().empty()) text += "  <cachedir>" + XmlText(SessionCacheFolder().string()) + "</cachedir>\n";
  text += "</fontconfig>\n";
  return text;
}

std::string SnippetText() {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n  <dir>" +
         XmlText(SessionFontsFolder().string()) + "</dir>\n</fontconfig>\n";
}

// A failure to create the parent folder is not reported here; it shows up as the failure of the
// write that follows.
bool WriteIfChanged(const fs::path& aFile, const std::string& aText, std::string& aError) {
  std::error_code ec;
  fs::create_directories(aFile.parent_path(), ec);
  return WriteFileIfChanged(aFile, aText, aError);
}

bool EnsureSessionFolder(std::string& aError) {
  const fs::path folder = SessionFontsFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    aError = "cannot create the session font folder " + folder.string() + ": " + ec.message();
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link standing in the folder's place is refused even
  // if it leads to a folder. Ownership is checked before the mode is changed.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    aError = "the session font folder " + folder.string() + " is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 0777) != 0700) chmod(folder.c_str(), 0700);
  return true;
}

// The load counts of the session folder, changed under its exclusive lock.
class TCounts {
 public:
  // Takes the lock, then reads the counts, so nothing another client saves in between is lost. The
  // call blocks while another holder has the lock. flock ties the lock to this one open
  // descriptor, so a thread that opens a second TCounts while its first is alive would wait for
  // itself forever.
  bool Open(std::string& aError) {
    if (!EnsureSessionFolder(aError)) return false;
    const fs::path lock = SessionFontsFolder() / kLockFile;
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
    // the lock after this object has closed it.
    fLock = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fLock < 0) {
      aError = "cannot open " + lock.string() + ": " + std::strerror(errno);
      return false;
    }
    while (flock(fLock, LOCK_EX) != 0) {
      if (errno != EINTR) {
        aError = "cannot lock " + lock.string() + ": " + std::strerror(errno);
        return false;
      }
    }
    // A missing file simply yields no counts. A line is the count, a tab and the key, such as "2",
    // tab, "/fonts/a.ttf"; lines without a tab or with a count below one are skipped.
    std::ifstream in(SessionFontsFolder() / kCountsFile);
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const int n = std::atoi(line.substr(0, tab).c_str());
      if (n > 0) fCounts[line.substr(tab + 1)] = n;
    }
    return true;
  }
  ~TCounts() {
    if (fLock >= 0) close(fLock);  // releases the lock
  }
  // Must be called while the lock is held; the destructor does not save, so changes to fCounts are
  // lost without it.
  bool Save(std::string& aError) {
    std::string text;
    for (const auto& [path, n] : fCounts) text += std::to_string(n) + "\t" + path + "\n";
    return WriteFileAtomic(SessionFontsFolder() / kCountsFile, text, aError);
  }
  std::map<std::string, int> fCounts;

 private:
  int fLock = -1;
};

// The parts of a path as loaded: a pair "a|b" gives two, each with the fonts folder in front of a
// bare name.
std::vector<std::string> Parts(std::string_view aPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = aPath.find('|', start);
    const std::string_view part = aPath.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    // Empty parts are dropped, so "a||b" gives the same two parts as "a|b", and "|" gives none.
    if (!part.empty()) parts.push_back(IncludeFontsFolder(part));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return parts;
}

// Makes the spelling of a path irrelevant to its count: "/f/x/../a.pfm|/f/a.pfb" becomes
// "/f/a.pfm|/f/a.pfb". Symbolic links are not resolved, the order of the parts matters, and a path
// that is still relative is taken from the process's current folder.
std::string Key(const std::vector<std::string>& aParts) {
  std::string key;
  for (const auto& p : aParts) key += (key.empty() ? "" : "|") + fs::absolute(p).lexically_normal().string();
  return key;
}

// The link's name in the session folder: unique per loaded file, keeping the file's own name.
fs::path LinkFor(const std::string& aFile) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : aFile) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return SessionFontsFolder() / (std::string(hex) + "-" + fs::path(aFile).filename().string());
}

bool ValidPath(std::string_view aPath, std::string& aError) {
  // Newline and tab structure the counts file, and a NUL would cut the path short in C calls.
  if (aPath.empty() || aPath.find('\n') != std::string_view::npos || aPath.find('\t') != std::string_view::npos ||
      aPath.find('\0') != std::string_view::npos) {
    aError = "not a usable font path";
    return false;
  }
  return true;
}

}  // namespace

fs::path SessionFontsFolder() { return FolderPath(Folder::Runtime) / "session-fonts"; }

fs::path SessionFontConfigFile() { return FolderPath(Folder::UserConfig) / "session-fonts.conf"; }

bool WriteSessionFontConfig(std::string& aError) {
  if (!EnsureSessionFolder(aError)) return false;
  std::error_code ec;
  if (!Root().empty()) fs::create_directories(SessionCacheFolder(), ec);
  if (!WriteIfChanged(SessionFontConfigFile(), ConfigText(), aError)) return false;
  if (Root().empty() && !WriteIfChanged(UserSnippetFile(), SnippetText(), aError)) return false;
  return true;
}

int FontFaceCount(const fs::path& aFile) {
  int count = 0;
  FcFontSet* set = FcFontSetCreate();
  if (!set) return 0;
  // The face id -1 asks for everything in the file, so a collection adds one pattern for each of
  // its fonts. The result is taken from the set, which stays empty for a file that is not a font.
  FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(aFile.c_str()), static_cast<unsigned int>(-1), nullptr, &count,
                     set);
  const int faces = set->nfont;
  FcFontSetDestroy(set);
  return faces;
}

bool AddSessionFont(std::string_view aPath, int& aFaces, std::string& aError) {
  aFaces = 0;
  if (!ValidPath(aPath, aError)) return false;
  const std::vector<std::string> parts = Parts(aPath);
  std::vector<std::string> fonts;
  for (const auto& p : parts) {
    const int n = FontFaceCount(p);
    // Only parts with faces get a link, but the key is built from all parts. For "a.pfm|a.pfb"
    // where only the second yields faces, one link is made and the count is kept under the pair.
    if (n > 0) fonts.push_back(p);
    aFaces += n;
  }
  if (fonts.empty()) {
    aError = "not a font file: " + std::string(aPath);
    return false;
  }
  TCounts counts;
  if (!counts.Open(aError)) return false;
  const std::string key = Key(parts);
  for (const auto& f : fonts) {
    const std::string target = fs::absolute(f).lexically_normal().string();
    const fs::path link = LinkFor(target);
    std::error_code ec;
    // Creating a link fails if the name exists, so one left by an earlier load is removed first.
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    if (ec) {
      aError = "cannot place " + link.string() + ": " + ec.message();
      return false;
    }
  }
  ++counts.fCounts[key];
  return counts.Save(aError);
}

bool RemoveSessionFont(std::string_view aPath, bool& aWasLoaded, std::string& aError) {
  aWasLoaded = false;
  if (!ValidPath(aPath, aError)) return false;
  const std::vector<std::string> parts = Parts(aPath);
  TCounts counts;
  if (!counts.Open(aError)) return false;
  auto it = counts.fCounts.find(Key(parts));
  if (it == counts.fCounts.end()) return true;
  aWasLoaded = true;
  // While loads remain, only the count is saved and the links stay.
  if (--it->second > 0) return counts.Save(aError);
  for (const auto& p : parts) {
    const fs::path link = LinkFor(fs::absolute(p).lexically_normal().string());
    std::error_code ec;
    // A link that was never made, such as that of a part without faces, gives false with no error
    // and is passed over. Only the link is deleted, not the font it leads to.
    if (!fs::remove(link, ec) && ec) {
      aError = "cannot remove " + link.string() + ": " + ec.message();
      ++it->second;
      return false;
    }
  }
  counts.fCounts.erase(it);
  return counts.Save(aError);
}

int SessionFontLoadCount(std::string_view aPath) {
  std::string error;
  if (!ValidPath(aPath, error)) return 0;
  TCounts counts;
  // Even this query creates the session folder if needed and waits for the lock. Any failure is
  // reported as 0, the same as a path that is not loaded.
  if (!counts.Open(error)) return 0;
  auto it = counts.fCounts.find(Key(Parts(aPath)));
  return it == counts.fCounts.end() ? 0 : it->second;
}

bool RefreshSessionFontCache(std::string& aError) {
  if (!WriteSessionFontConfig(aError)) return false;
  return RunFcCache(SessionFontsFolder().string(), SessionFontConfigFile().string(), aError);
}

bool ListSessionFonts(std::vector<SessionFontFace>& aFaces, std::string& aError) {
  aFaces.clear();
  if (!WriteSessionFontConfig(aError)) return false;
  // Each file of the folder is read as it is now. A fontconfig cache of the folder could be a scan
  // taken within the same clock tick as a font added after it, and would then hide that font.
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(SessionFontsFolder(), ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path().string());
  if (ec) {
    aError = "cannot read " + SessionFontsFolder().string() + ": " + ec.message();
    return false;
  }
  // Folder order is unspecified; sorting makes the list repeatable. The counts and lock files are
  // in it too but add no faces.
  std::sort(files.begin(), files.end());
  FcFontSet* set = FcFontSetCreate();
  if (!set) {
    aError = "fontconfig: no memory";
    return false;
  }
  for (const std::string& file : files) {
    int count = 0;
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.c_str()), static_cast<unsigned int>(-1), nullptr, &count,
                       set);
  }
  // Returns the first value of a property, or an empty string if the font has none. The text is
  // copied because it belongs to the pattern, which goes away with the set.
  auto text = [](FcPattern* aFont, const char* aObject) {
    FcChar8* value = nullptr;
    return FcPatternGetString(aFont, aObject, 0, &value) == FcResultMatch && value
               ? std::string(reinterpret_cast<const char*>(value))
               : std::string();
  };
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    SessionFontFace face;
    face.Family = text(font, FC_FAMILY);
    face.Style = text(font, FC_STYLE);
    face.FullName = text(font, FC_FULLNAME);
    if (face.FullName.empty()) face.FullName = face.Style.empty() ? face.Family : face.Family + " " + face.Style;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch) face.Italic = slant != FC_SLANT_ROMAN;
    FcBool symbol = FcFalse;
    if (FcPatternGetBool(font, FC_SYMBOL, 0, &symbol) == FcResultMatch) face.Symbol = symbol != FcFalse;
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch)
      face.Mono = spacing == FC_MONO || spacing == FC_CHARCELL;
    double weight = FC_WEIGHT_REGULAR;
    FcValue v;
    // The weight may be stored as an integer or a double, so the raw value is fetched. Any other
    // type, such as the range of a variable font, keeps regular. fontconfig has its own scale: its
    // bold, 200, becomes 700 in OpenType terms.
    if (FcPatternGet(font, FC_WEIGHT, 0, &v) == FcResultMatch)
      weight = v.type == FcTypeInteger ? v.u.i : v.type == FcTypeDouble ? v.u.d : weight;
    face.Weight = FcWeightToOpenType(static_cast<int>(weight + 0.5));
    face.Format = text(font, FC_FONTFORMAT);
    face.OpenTypeLayout = text(font, FC_CAPABILITY).find("otlayout:") != std::string::npos;
    // This is the path of the link in the session folder, since that is the name the file was read
    // under.
    face.File = text(font, FC_FILE);
    aFaces.push_back(std::move(face));
  }
  FcFontSetDestroy(set);
  return true;
}

}  // namespace vm::platform
