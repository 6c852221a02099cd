#pragma once
// Shared by the benchmarks beside python3 peers: the font files under /usr/share/fonts, a scratch
// file of the run (a list of paths for a peer, the outlines a peer writes for us), and the reading
// of such an outline file.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/pythonpeer.h"
#include "fontengine/outlines/outlinecontours.h"

namespace vm::benchpeer {

namespace fs = std::filesystem;

using vm::bench::ProgramDir;
using vm::bench::SourceFile;

// Every font file under /usr/share/fonts (.ttf, .otf, .ttc, .otc in any case), sorted.
inline std::vector<std::string> FontFilesUnderShare() {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/fonts")) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && (ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc")) paths.push_back(e.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A file name of its own in the temporary folder, removed with the object.
class TScratchFile {
 public:
  explicit TScratchFile(const std::string& aName) {
    std::random_device random;
    fPath = fs::temp_directory_path() / ("velmora-" + aName + "-" + std::to_string(random()) + std::to_string(random()));
  }
  // A scratch file holding aLines, one a line.
  TScratchFile(const std::string& aName, const std::vector<std::string>& aLines) : TScratchFile(aName) {
    std::ofstream out(fPath);
    for (const std::string& line : aLines) out << line << "\n";
  }
  ~TScratchFile() {
    std::error_code ec;
    fs::remove(fPath, ec);
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  const fs::path& Path() const { return fPath; }
  std::string String() const { return fPath.string(); }

 private:
  fs::path fPath;
};

// "PATH 0" for each of aFaces (anything with a path member): a peer's list of the faces to read,
// each file's first.
template <class TFaces>
std::vector<std::string> FirstFaceLines(const TFaces& aFaces) {
  std::vector<std::string> lines;
  for (const auto& face : aFaces) lines.push_back(face.path + " 0");
  return lines;
}

// A python3 peer whose last argument is a scratch file of aLines: the list of what it works on.
struct TListedPeer {
  TScratchFile List;
  std::unique_ptr<vm::bench::TPythonPeer> Process;
  TListedPeer(const std::string& aName, const std::vector<std::string>& aLines, const fs::path& aScript,
              std::vector<std::string> aArgs = {})
      : List(aName, aLines) {
    aArgs.push_back(List.String());
    Process = std::make_unique<vm::bench::TPythonPeer>(aScript, aArgs);
  }
};

// The glyph outlines of a file a peer wrote: a "glyph ..." line starts a glyph, a "contour" line
// a contour, and "on x y" lines are its points.
inline std::vector<std::unique_ptr<fe::TOutlineContours>> ReadPeerOutlines(const fs::path& aFile) {
  std::vector<std::unique_ptr<fe::TOutlineContours>> glyphs;
  std::ifstream in(aFile);
  std::string line;
  fe::TContour* c = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("glyph", 0) == 0) {
      glyphs.push_back(std::make_unique<fe::TOutlineContours>());
      c = nullptr;
    } else if (line.rfind("contour", 0) == 0) {
      if (!glyphs.empty()) c = glyphs.back()->AddNew(fe::bcQuadraticTTF);
    } else if (c) {
      std::istringstream s(line);
      int on;
      double x, y;
      s >> on >> x >> y;
      c->AddNewPointDouble(x, y, on != 0);
    }
  }
  return glyphs;
}

}  // namespace vm::benchpeer
