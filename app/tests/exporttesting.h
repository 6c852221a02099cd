#pragma once
// Shared by the export workers' tests against the real service: the indexed fonts of a file as the
// font list hands them over, a worker run to its end while the main thread serves the grabber's
// answers, and a command's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/progressthread.h"
#include "app/fonttypes/fonttypes.h"
#include "app/tests/moduleservice.h"

namespace vm::typara::servicetest {

// The fonts the service indexed from files whose name (with extension) matches the SQL pattern
// aLike, ordered by font id.
inline std::vector<app::TBasicFontInfo> IndexedFonts(const std::string& aLike) {
  std::stringstream rows(Sql(
      "SELECT f.id, f.collection_id, d.fonttype_id, d.italic, d.weight, d.fullfontname, fa.name FROM fonts f "
      "JOIN resources r ON r.id = f.resource_id JOIN fonts_data d ON d.font_id = f.id "
      "JOIN families fa ON fa.id = d.family_id WHERE r.file_name || r.file_extension LIKE '" + aLike +
      "' ORDER BY f.id;"));
  std::vector<app::TBasicFontInfo> out;
  for (std::string line; std::getline(rows, line);) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, '|');) f.push_back(c);
    if (f.size() < 7) continue;
    out.emplace_back(std::stoul(f[0]), std::stoul(f[1]), f[5], f[6], static_cast<app::TFontType>(std::stoi(f[2])),
                     f[3] == "Y", std::stoi(f[4]), false);
  }
  return out;
}

// Starts aWorker and serves the main thread until it has ended.
inline app::TProgressThreadState RunToEnd(app::TProgressThreadEx& aWorker,
                                          std::chrono::milliseconds aLimit = std::chrono::minutes(3)) {
  bool ended = false;
  aWorker.SetOnFinished([&](app::TProgressThreadEx*, app::TProgressThreadState, const std::string&) { ended = true; });
  aWorker.Start();
  EXPECT_TRUE(moduletest::TMainLoop::RunUntil([&] { return ended; }, aLimit)) << "the worker did not end";
  aWorker.WaitFor();
  return aWorker.FinishedState();
}

// What a command line writes to its standard output (the test's own fixed commands only).
inline std::string CommandOutput(const std::string& aCommand) {
  std::string out;
  if (FILE* p = popen(aCommand.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

inline std::string Quoted(const std::string& aPath) {
  std::string out = "'";
  for (const char c : aPath) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace vm::typara::servicetest
