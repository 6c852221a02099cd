#pragma once
// Shared by the outline benchmarks: the source file of a peer script, one run of a python3 peer
// over a list of font files, and one run of a python3 peer that writes a font's glyph outlines to
// a scratch file for us to read and prints its figures ("name value" lines) on standard output.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/outlines/outlinecontours.h"
#include "platform/testsupport/process.h"

namespace vm::benchpeer {

namespace fs = std::filesystem;

// The folder of the program (set from argv[0] in main): a relative source path (as the compiler
// saw it from the build folder of the program) is taken from there.
inline fs::path& ProgramDir() {
  static fs::path dir;
  return dir;
}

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

inline fs::path SourceFile(const fs::path& aRelativeToRoot) {
  fs::path here = fs::path(__FILE__);
  if (here.is_relative()) here = ProgramDir() / here;
  return here.parent_path().parent_path() / aRelativeToRoot;
}

// Runs Debian's python3 on aScript (relative to the source root) with aArgs (quoted already, may be
// empty) and aPaths on its standard input, one per line; what it printed.
inline std::string RunPeerOverPaths(const fs::path& aScript, const std::string& aArgs,
                                    const std::vector<std::string>& aPaths) {
  const fs::path list = fs::temp_directory_path() / (aScript.stem().string() + "_paths_" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(list);
    for (const std::string& p : aPaths) out << p << "\n";
  }
  const std::string out = vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(SourceFile(aScript).string()) +
                                                  (aArgs.empty() ? "" : " " + aArgs) + " < " +
                                                  vm::testing::ShellQuote(list.string()));
  std::error_code ec;
  fs::remove(list, ec);
  return out;
}

struct TPeerOutlines {
  std::vector<std::unique_ptr<fe::TOutlineContours>> glyphs;
  std::map<std::string, double> figures;
};

// Runs python3 on aScript (relative to the source root) with aArgs (quoted already) and then the
// path of a scratch outline file: a "glyph ..." line starts a glyph, a "contour" line a contour,
// and "on x y" lines are its points.
inline TPeerOutlines RunOutlinePeer(const fs::path& aScript, const std::string& aArgs) {
  TPeerOutlines d;
  const fs::path out = fs::temp_directory_path() /
                       (aScript.stem().string() + "_outlines_" + std::to_string(::getpid()) + ".txt");
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string cmd = python + " '" + SourceFile(aScript).string() + "' " + aArgs + " '" + out.string() + "'";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char name[64];
    double v;
    while (std::fscanf(p, "%63s %lf", name, &v) == 2) d.figures[name] = v;
    pclose(p);
  }
  std::ifstream in(out);
  std::string line;
  fe::TContour* c = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("glyph", 0) == 0) {
      d.glyphs.push_back(std::make_unique<fe::TOutlineContours>());
      c = nullptr;
    } else if (line.rfind("contour", 0) == 0) {
      c = d.glyphs.back()->AddNew(fe::bcQuadraticTTF);
    } else if (c) {
      std::istringstream s(line);
      int on;
      double x, y;
      s >> on >> x >> y;
      c->AddNewPointDouble(x, y, on != 0);
    }
  }
  fs::remove(out);
  return d;
}

}  // namespace vm::benchpeer
