#pragma once
// Helpers of the error-report tests: starting common_crasher and reading the reports it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/utils/exceptionhandler.h"
#include "common/utils/readerwriter.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {

inline std::filesystem::path ErrorsFolder() { return TExceptionHandler::ReportFolder(); }

inline std::vector<std::filesystem::path> ReportFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ErrorsFolder(), ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline void ClearReports() {
  std::error_code ec;
  std::filesystem::remove_all(ErrorsFolder(), ec);
}

// Runs common_crasher with aArgs (and aEnv, "NAME=value ..." put in front) and answers its exit
// status as the shell gives it: the exit code, or 128 + the signal that ended it.
inline int RunCrasher(const std::string& aArgs, const std::string& aEnv = {}) {
  const std::filesystem::path rc = TestRoot() / "crasher.rc";
  const std::string cmd = "ulimit -c 0; " + aEnv + " '" + (TestProgramDir() / "common_crasher").string() + "' " +
                          aArgs + " >/dev/null 2>&1; echo $? > '" + rc.string() + "'";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(rc);
  int code = -1;
  in >> code;
  return code;
}

struct ReportFile {
  std::string bytes;
  bool hasBom = false;
  bool crlfOnly = false;  // every line ends with CR LF, the last one included
  std::vector<std::string> lines;

  bool Has(const std::string& aLine) const { return std::find(lines.begin(), lines.end(), aLine) != lines.end(); }
  // The index of the first line starting with aPrefix, or -1.
  int Find(const std::string& aPrefix) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(aPrefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  std::string Value(const std::string& aPrefix) const {
    const int i = Find(aPrefix);
    return i < 0 ? std::string() : lines[i].substr(aPrefix.size());
  }
  // The lines of a section, up to the next empty line.
  std::vector<std::string> Section(const std::string& aTitle) const {
    std::vector<std::string> result;
    int i = Find(aTitle);
    if (i < 0) return result;
    for (size_t j = i + 1; j < lines.size() && !lines[j].empty(); ++j) result.push_back(lines[j]);
    return result;
  }
};

// Reads a report: UTF-16LE after the byte-order mark, decoded to UTF-8 and split at CR LF.
inline ReportFile ReadReport(const std::filesystem::path& aFile) {
  ReportFile r;
  std::ifstream in(aFile, std::ios::binary);
  r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  r.hasBom = r.bytes.size() >= 2 && r.bytes[0] == '\xFF' && r.bytes[1] == '\xFE';
  const std::string text =
      r.bytes.size() > 2 ? Utf16LEBytesToUtf8(reinterpret_cast<const uint8_t*>(r.bytes.data()) + 2, r.bytes.size() - 2)
                         : std::string();
  r.crlfOnly = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) r.crlfOnly = false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) r.crlfOnly = false;
  }
  size_t start = 0;
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    r.lines.push_back(text.substr(start, pos - start));
  if (start < text.size()) r.lines.push_back(text.substr(start));
  return r;
}

// The section titles every report has, in their order.
inline const std::vector<std::string>& ReportSections() {
  static const std::vector<std::string> sections = {"- Computer and Operating System -", "- Application -",
                                                    "- Error -", "- Message -", "- Threads -", "- Info -"};
  return sections;
}

// Checks the encoding and the section order of a report.
inline void ExpectWellFormedReport(const ReportFile& aReport) {
  EXPECT_TRUE(aReport.hasBom);
  EXPECT_EQ(aReport.bytes.size() % 2, 0u);
  EXPECT_TRUE(aReport.crlfOnly);
  ASSERT_FALSE(aReport.lines.empty());
  EXPECT_EQ(aReport.lines.front(), "- Computer and Operating System -");
  int previous = -1;
  for (const std::string& title : ReportSections()) {
    const int at = aReport.Find(title);
    EXPECT_GT(at, previous) << title;
    previous = at;
  }
}

}  // namespace vm::testing
