// The font list's tree beside sqlite3, round by round in the same run, with the ratio printed at
// the end: the tree of a 100,000-font view result built, grouped by category and family and
// sorted, as the font list does on every answer and every change of grouping (each round switches
// between grouping by font type and by weight class, families on, sorted by the preview column);
// beside one run of the sqlite3 program over a database of the same rows, counting the fonts and
// families of each category and ordering the rows by category, family and name, its output to
// /dev/null.
// The rows are the real fonts of this machine as fontconfig lists them (family, style, full
// name, weight, width, slant, format and folder), repeated under new ids and family names up to
// 100,000. Target: the tree at most 1.5 times the program.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fonttreeview/fonttreeview.h"
#include "app/tests/viewrows.h"
#include "bench/benchroot.h"
#include "bench/programpeer.h"
#include "bench/ratioreporter.h"
#include "platform/testsupport/process.h"

using namespace vm;
namespace fs = std::filesystem;
using vm::testing::ShellQuote;

namespace {

constexpr size_t kFontRows = 100000;

int Run(const std::string& aCommand) {
  const int status = std::system(aCommand.c_str());
  return vm::testing::TestProcess::ExitCode(status);
}

// fontconfig's weight and width scales as the OS/2 classes the service stores.
int64_t WeightClass(int aWeight) {
  static const std::map<int, int64_t> kWeights = {{0, 100},  {40, 200},  {50, 300},  {55, 350}, {75, 380},
                                                  {80, 400}, {100, 500}, {180, 600}, {200, 700}, {205, 800},
                                                  {210, 900}};
  auto it = kWeights.lower_bound(aWeight);
  return it == kWeights.end() ? 900 : it->second;
}
int64_t WidthClass(int aWidth) {
  static const int kWidths[] = {50, 63, 75, 87, 100, 113, 125, 150, 200};
  for (int i = 0; i < 9; ++i)
    if (aWidth <= kWidths[i]) return i + 1;
  return 9;
}

struct TFace {
  std::string family, style, fullName, format, folder;
  int weight = 80, width = 100, slant = 0;
};

std::vector<std::string> Split(const std::string& aLine, char aSeparator) {
  std::vector<std::string> parts(1);
  for (const char c : aLine) {
    if (c == aSeparator) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

std::string Quoted(const std::string& aText) {
  std::string out = "'";
  for (const char c : aText) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The view rows, their transfer-form sets and the same rows in a database file.
struct TFontRows {
  std::vector<app::testing::ViewValues> fonts;
  std::vector<std::string> foundries;
  fs::path database;
  std::string error;

  TFontRows() {
    const fs::path list = fs::path(std::getenv("VELMORA_ROOT")) / "faces.txt";
    if (Run("fc-list -f '%{family[0]}\\t%{style[0]}\\t%{fullname[0]}\\t%{weight}\\t%{width}\\t%{slant}\\t"
            "%{fontformat}\\t%{file}\\n' > " + ShellQuote(list.string())) != 0) {
      error = "fc-list failed";
      return;
    }
    std::vector<TFace> faces;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> p = Split(line, '\t');
      if (p.size() != 8 || p[0].empty()) continue;
      TFace face{p[0], p[1], p[2].empty() ? p[0] + " " + p[1] : p[2], p[6], fs::path(p[7]).parent_path().filename()};
      face.weight = std::atoi(p[3].c_str());
      face.width = std::atoi(p[4].c_str());
      face.slant = std::atoi(p[5].c_str());
      faces.push_back(face);
    }
    if (faces.empty()) {
      error = "fontconfig lists no fonts";
      return;
    }
    std::map<std::string, int64_t> families, folders;
    for (const TFace& f : faces) {
      families.emplace(f.family, static_cast<int64_t>(families.size() + 1));
      if (folders.emplace(f.folder, static_cast<int64_t>(folders.size() + 1)).second) foundries.push_back(f.folder);
    }
    std::string sql =
        "CREATE TABLE view(font_id INTEGER PRIMARY KEY, fonttype_id INTEGER, fullfontname TEXT, family_id INTEGER, "
        "family TEXT, style TEXT, italic TEXT, width INTEGER, weight INTEGER, version INTEGER, foundry_id INTEGER, "
        "rating INTEGER, loaded TEXT);\nBEGIN;\n";
    for (size_t i = 0; i < kFontRows; ++i) {
      const TFace& f = faces[i % faces.size()];
      const size_t copy = i / faces.size();
      app::testing::ViewValues v;
      v.fontId = static_cast<int64_t>(i + 1);
      v.family = copy == 0 ? f.family : f.family + " " + std::to_string(copy);
      v.familyId = families[f.family] + static_cast<int64_t>(copy * families.size());
      v.style = f.style;
      v.fullName = copy == 0 ? f.fullName : f.fullName + " " + std::to_string(copy);
      v.fontType = f.format == "CFF" ? 3 : f.format == "Type 1" ? 5 : 2;
      v.italic = f.slant != 0 ? "Y" : "N";
      v.weight = WeightClass(f.weight);
      v.width = WidthClass(f.width);
      v.version = 1000 + static_cast<int64_t>(i % 7);
      fonts.push_back(v);
      const int64_t foundry = folders[f.folder];
      sql += "INSERT INTO view VALUES(" + std::to_string(v.fontId) + "," + std::to_string(v.fontType) + "," +
             Quoted(v.fullName) + "," + std::to_string(v.familyId) + "," + Quoted(v.family) + "," + Quoted(v.style) +
             "," + Quoted(v.italic) + "," + std::to_string(v.width) + "," + std::to_string(v.weight) + "," +
             std::to_string(v.version) + "," + std::to_string(foundry) + "," + std::to_string(i % 6 * 20) + "," +
             (i % 3 == 0 ? "'Y'" : "'N'") + ");\n";
    }
    sql += "COMMIT;\n";
    const fs::path script = fs::path(std::getenv("VELMORA_ROOT")) / "rows.sql";
    std::ofstream(script) << sql;
    database = fs::path(std::getenv("VELMORA_ROOT")) / "fonttree.db3";
    fs::remove(database);
    if (Run("sqlite3 " + ShellQuote(database.string()) + " < " + ShellQuote(script.string())) != 0)
      error = "the sqlite3 program did not make the database";
  }

  std::unique_ptr<app::TFontInfoSet> Infos() const {
    return app::testing::MakeInfoSet(fonts, [&](size_t i, app::TFontInfoRow& r) {
      r.Rating = static_cast<int32_t>(i % 6) * 20;
      r.Loaded = i % 3 == 0;
      r.Foundry = foundries[i % foundries.size()];
    });
  }
};

std::unique_ptr<TFontRows> gRows;

// The tree, with every font, switched between grouping by font type and by weight class, families
// on, sorted by the preview column: one switch a round.
struct TTree {
  app::TVirtualFontTreeView View;
  uint8_t Category = 0;
  explicit TTree(const TFontRows& aRows) {
    View.resize(1000, 700);
    View.SetFamilyGrouping(true);
    View.SetViewData(app::testing::MakeViewSet(aRows.fonts), aRows.Infos());
  }
};
std::unique_ptr<TTree> gTree;

}  // namespace

int main(int argc, char** argv) {
  const bench::TBenchRoot root;
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  bench::TComparison c;
  c.Label = "100,000 fonts grouped and sorted (target at most 1.5)";
  c.EngineName = "tree";
  c.PeerName = "sqlite3";
  c.Kind = bench::TRatioKind::EngineOverPeer;
  c.Prepare = []() -> std::string {
    if (!gRows) gRows = std::make_unique<TFontRows>();
    if (!gRows->error.empty()) return gRows->error;
    if (!gTree) gTree = std::make_unique<TTree>(*gRows);
    return gTree->View.FontCount() == kFontRows ? "" : "the tree does not hold every font";
  };
  c.Engine = [] {
    return bench::TimeMs([] {
      gTree->Category = gTree->Category == 0 ? 3 : 0;
      gTree->View.SetCategory(gTree->Category);
      benchmark::DoNotOptimize(gTree->View.Model().Root().Children.size());
    });
  };
  c.Peer = [] {
    return bench::RunCommandMs(
        "sqlite3 " + ShellQuote(gRows->database.string()) + " " +
        ShellQuote("SELECT fonttype_id, COUNT(DISTINCT family_id), COUNT(*) FROM view GROUP BY 1 ORDER BY 1; "
                   "SELECT fonttype_id, family_id, COUNT(*) FROM view GROUP BY 1, 2 ORDER BY 1, 2; "
                   "SELECT * FROM view ORDER BY fonttype_id, family COLLATE NOCASE, width, weight, italic = 'Y', "
                   "version, fullfontname COLLATE NOCASE;") +
        " >/dev/null");
  };
  bench::Compare("BM_FontTreeBuild", std::move(c));
  return bench::RunComparisons(argc, argv, [] {
    gTree.reset();
    gRows.reset();
  });
}
