// The groups panel's two pieces of work beside a program doing the same, ratios printed at the end:
//   - BM_NaturalSort: 100,000 names of letters and digits sorted with the natural-order compare;
//     BM_SortVersion: one run of GNU sort -f -V over the same names (a file), its output to
//     /dev/null. Target: not slower.
//   - BM_GroupTreeRebuild: the groups panel's tree rebuilt from a group list of 10,000 nested-set
//     rows (a random tree up to eight levels deep), as on every answer of the group manager;
//     BM_Sqlite3NestedSet: one run of the sqlite3 program ordering the same rows, stored in random
//     order, by their left bound, its output to /dev/null. Target: at most 2x.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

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
#include "bench/ratioreporter.h"
#include "common/utils/readerwriter.h"
#include "fontengine/layout/prettynames.h"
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
  return status == -1 ? -1 : WEXITSTATUS(status);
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
  d.namesFile = fs::temp_directory_path() / ("groupspanel-bench-names-" + std::to_string(::getpid()) + ".txt");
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
  d.database = fs::temp_directory_path() / ("groupspanel-bench-" + std::to_string(::getpid()) + ".db3");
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

void BM_NaturalSort(benchmark::State& aState) {
  const TData& d = Data();
  for (auto _ : aState) {
    std::vector<std::string> names = d.names;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return fe::CompareNatural(a, b) < 0; });
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_NaturalSort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortVersion(benchmark::State& aState) {
  const std::string command = "LC_ALL=C sort -f -V " + ShellQuote(Data().namesFile.string()) + " > /dev/null";
  for (auto _ : aState)
    if (Run(command) != 0) aState.SkipWithError("sort failed");
}
BENCHMARK(BM_SortVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupTreeRebuild(benchmark::State& aState) {
  const TData& d = Data();
  TVirtualResultSet rows;
  if (!rows.DeSerialize(d.groupBytes)) aState.SkipWithError("the group list does not read");
  app::TGroupsFrame frame(nullptr, nullptr, nullptr);
  frame.resize(300, 600);
  for (auto _ : aState) {
    frame.ProcessRequest(rows);
    benchmark::DoNotOptimize(frame.vstTree->topLevelItemCount());
  }
  if (frame.vstTree->topLevelItemCount() == 0) aState.SkipWithError("an empty tree");
}
BENCHMARK(BM_GroupTreeRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3NestedSet(benchmark::State& aState) {
  const std::string command = "sqlite3 " + ShellQuote(Data().database.string()) +
                              " 'SELECT * FROM groups ORDER BY tree_l;' > /dev/null";
  for (auto _ : aState)
    if (Run(command) != 0) aState.SkipWithError("sqlite3 failed");
}
BENCHMARK(BM_Sqlite3NestedSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const bench::TBenchRoot root;
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  bench::TRatioReporter reporter;
  fs::path programDir;
  bench::RunBenchmarks(argc, argv, reporter, programDir);
  if (gData) {
    fs::remove(gData->namesFile);
    fs::remove(gData->database);
  }
  std::printf("\nRatios (this program's work against its peer in the same run):\n");
  const auto ratio = [&](const char* aWhat, const char* aMine, const char* aPeer, const char* aTarget) {
    const double mine = reporter.Time(aMine), peer = reporter.Time(aPeer);
    if (mine > 0 && peer > 0)
      std::printf("  %s: %.2f ms against %.2f ms: %.2fx (target %s)\n", aWhat, mine, peer, mine / peer, aTarget);
  };
  ratio("100,000 names, natural order/sort -f -V", "BM_NaturalSort", "BM_SortVersion", "not slower, at most 1x");
  ratio("10,000 nested-set rows, groups tree/sqlite3", "BM_GroupTreeRebuild", "BM_Sqlite3NestedSet", "at most 2x");
  benchmark::Shutdown();
  return 0;
}
