// The groups panel's two pieces of work beside a program doing the same, each round by round in the
// same run, ratios printed at the end:
//   - BM_NaturalSort: 100,000 names of letters and digits sorted with the natural-order compare,
//     beside one run of GNU sort -f -V over the same names (a file), its output to /dev/null.
//     Target: not slower.
//   - BM_GroupTreeRebuild: the groups panel's tree rebuilt from a group list of 10,000 nested-set
//     rows (a random tree up to eight levels deep), as on every answer of the group manager,
//     beside one run of the sqlite3 program ordering the same rows, stored in random order, by
//     their left bound, its output to /dev/null. Target: at most 2x.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/frames/groupspanel.h"
#include "bench/benchroot.h"
#include "bench/programpeer.h"
#include "bench/ratioreporter.h"
#include "common/utils/readerwriter.h"
#include "fontengine/layout/prettynames.h"
#include "platform/sysinfo.h"
#include "platform/testsupport/process.h"
#include "service/db/virtualset.h"

using namespace vm;
namespace fs = std::filesystem;
using vm::testing::ShellQuote;

namespace {

constexpr size_t kNames = 100000;
constexpr size_t kGroups = 10000;

int Run(const std::string& aCommand) {
  const int status = std::system(aCommand.c_str());
  return vm::testing::TestProcess::ExitCode(status);
}

struct TGroupRow {
  int64_t id, left, right;
  std::string name;
};

struct TData {
  std::vector<std::string> names;
  fs::path namesFile;
  std::string groupBytes;  // the group list in transfer form
  fs::path database;
};
std::unique_ptr<TData> gData;

TData& Data() {
  if (gData) return *gData;
  gData = std::make_unique<TData>();
  TData& d = *gData;
  std::mt19937 random(29);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t i = 0; i < kNames; ++i) {
    std::string name;
    for (int p = 0, parts = 2 + static_cast<int>(random() % 3); p < parts; ++p) {
      if (p % 2 == 0) {
        for (int k = 0, n = 3 + static_cast<int>(random() % 6); k < n; ++k) name += letters[random() % letters.size()];
      } else {
        name += static_cast<char>('1' + random() % 9);
        for (int k = 0, n = static_cast<int>(random() % 4); k < n; ++k) name += static_cast<char>('0' + random() % 10);
      }
    }
    d.names.push_back(name);
  }
  d.namesFile = fs::temp_directory_path() / ("groupspanel-bench-names-" + std::to_string(platform::CurrentProcessId()) + ".txt");
  {
    std::ofstream out(d.namesFile);
    for (const std::string& n : d.names) out << n << '\n';
  }

  // A random tree: each group's parent is an earlier group at most seven levels deep, or the top.
  std::vector<int> parent(kGroups + 1, -1), depth(kGroups + 1, 0);
  std::vector<std::vector<int>> children(kGroups + 1);
  for (size_t i = 1; i <= kGroups; ++i) {
    int p = 0;
    if (i > 1 && random() % 4 != 0) p = 1 + static_cast<int>(random() % (i - 1));
    while (p != 0 && depth[static_cast<size_t>(p)] >= 7) p = parent[static_cast<size_t>(p)];
    parent[i] = p;
    depth[i] = depth[static_cast<size_t>(p)] + 1;
    children[static_cast<size_t>(p)].push_back(static_cast<int>(i));
  }
  std::vector<TGroupRow> rows(kGroups + 1);
  int64_t counter = 0;
  std::vector<std::pair<int, size_t>> stack{{0, 0}};
  rows[0] = {0, ++counter, 0, "%root%"};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < children[static_cast<size_t>(node)].size()) {
      const int child = children[static_cast<size_t>(node)][next++];
      rows[static_cast<size_t>(child)] = {child, ++counter, 0, "Group " + std::to_string(child)};
      stack.push_back({child, 0});
    } else {
      rows[static_cast<size_t>(node)].right = ++counter;
      stack.pop_back();
    }
  }
  std::vector<TGroupRow> ordered = rows;
  std::sort(ordered.begin(), ordered.end(), [](const TGroupRow& a, const TGroupRow& b) { return a.left < b.left; });
  TTransferSetWriter writer(d.groupBytes, {"id", "tree_l", "tree_r", "name", "comment", "icon", "count", "rcount",
                                           "libraryid", "path", "provider", "flags"});
  const auto text = [&](const std::string& aText) {
    std::string utf16;
    AppendUtf8AsUtf16LE(aText, utf16);
    writer.Text(utf16);
  };
  for (const TGroupRow& r : ordered) {
    writer.Integer(r.id);
    writer.Integer(r.left);
    writer.Integer(r.right);
    text(r.name);
    text("");
    writer.Integer(r.id % 30);
    writer.Integer(r.id % 7);
    writer.Integer(r.id % 13);
    for (int k = 0; k < 4; ++k) writer.Value(TDBValue{});
    writer.EndRow();
  }
  writer.Finish();

  // The same rows in random order in a database file.
  std::shuffle(rows.begin(), rows.end(), random);
  d.database = fs::temp_directory_path() / ("groupspanel-bench-" + std::to_string(platform::CurrentProcessId()) + ".db3");
  const fs::path script = d.database.string() + ".sql";
  {
    std::ofstream out(script);
    out << "CREATE TABLE groups (id INTEGER PRIMARY KEY, tree_l INTEGER, tree_r INTEGER, name TEXT, comment TEXT, "
           "icon INTEGER, count INTEGER, rcount INTEGER, libraryid INTEGER, path TEXT, provider TEXT, flags INTEGER);\n"
           "CREATE INDEX groups_l ON groups (tree_l);\nBEGIN;\n";
    for (const TGroupRow& r : rows)
      out << "INSERT INTO groups VALUES (" << r.id << ", " << r.left << ", " << r.right << ", '" << r.name << "', '', "
          << r.id % 30 << ", " << r.id % 7 << ", " << r.id % 13 << ", NULL, NULL, NULL, NULL);\n";
    out << "COMMIT;\n";
  }
  if (Run("sqlite3 " + ShellQuote(d.database.string()) + " < " + ShellQuote(script.string())) != 0)
    std::fprintf(stderr, "sqlite3 could not build the database\n");
  fs::remove(script);
  return d;
}

double NaturalSort() {
  const TData& d = Data();
  return bench::TimeMs([&] {
    std::vector<std::string> names = d.names;  // the names taken in, as sort reads its file
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return fe::CompareNatural(a, b) < 0; });
    benchmark::DoNotOptimize(names.data());
  });
}

// The groups panel's tree, rebuilt from the group list as on every answer of the group manager.
struct TGroups {
  TVirtualResultSet Rows;
  app::TGroupsFrame Frame{nullptr, nullptr, nullptr};
  bool Read = false;
  TGroups() {
    Read = Rows.DeSerialize(Data().groupBytes);
    Frame.resize(300, 600);
  }
};
std::unique_ptr<TGroups> gGroups;

double GroupTreeRebuild() {
  const double ms = bench::TimeMs([] {
    gGroups->Frame.ProcessRequest(gGroups->Rows);
    benchmark::DoNotOptimize(gGroups->Frame.vstTree->topLevelItemCount());
  });
  if (gGroups->Frame.vstTree->topLevelItemCount() == 0) throw bench::ERoundFailed("an empty tree");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::TBenchRoot root;
  int qtArgc = 1;
  QApplication application(qtArgc, argv);

  bench::TComparison sort;
  sort.Label = "100,000 names in natural order (target not slower, at most 1)";
  sort.EngineName = "natural order";
  sort.PeerName = "sort -f -V";
  sort.Kind = bench::TRatioKind::EngineOverPeer;
  sort.Engine = NaturalSort;
  sort.Peer = [] { return bench::RunCommandMs("LC_ALL=C sort -f -V " + ShellQuote(Data().namesFile.string()) + " > /dev/null"); };
  bench::Compare("BM_NaturalSort", std::move(sort));

  bench::TComparison tree;
  tree.Label = "10,000 nested-set rows, the groups tree (target at most 2)";
  tree.EngineName = "groups tree";
  tree.PeerName = "sqlite3";
  tree.Kind = bench::TRatioKind::EngineOverPeer;
  tree.Prepare = []() -> std::string {
    if (!gGroups) gGroups = std::make_unique<TGroups>();
    return gGroups->Read ? "" : "the group list does not read";
  };
  tree.Engine = GroupTreeRebuild;
  tree.Peer = [] {
    return bench::RunCommandMs("sqlite3 " + ShellQuote(Data().database.string()) + " 'SELECT * FROM groups ORDER BY tree_l;' > /dev/null");
  };
  bench::Compare("BM_GroupTreeRebuild", std::move(tree));

  return bench::RunComparisons(argc, argv, [] {
    gGroups.reset();
    if (gData) {
      fs::remove(gData->namesFile);
      fs::remove(gData->database);
    }
  });
}
