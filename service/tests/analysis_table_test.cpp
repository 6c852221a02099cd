// The whole analysis of real fonts from Debian packages, as the test tool (service_fontinspect, run
// as a process of its own) prints it, against what fontTools reads in the same files
// (fixtures/analysis_table.txt, made once by fixtures/make_analysis_table.py): format, result,
// error code, findings, the signatures of every file and, per font record, every field that
// fontTools can tell. TrueType, CFF OpenType, a CFF collection, a variable font (one record per
// named instance), a colour font whose names no character map matches, and a Type 1 pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using Fields = std::map<std::string, std::vector<std::string>>;

const fs::path kFixtures = vm::testing::SourcePath("service/tests/fixtures");

// One file's analysis: the file-level lines (name and the rest of the line) and the records.
struct Analysis {
  std::vector<std::string> fileLines;
  std::vector<Fields> fonts;
};

// The file-level lines that the table holds; the others (file, warnings, errors) follow from them
// or name the test's own paths.
bool IsComparedFileLine(const std::string& aKey) {
  return aKey == "format" || aKey == "result" || aKey == "errorcode" || aKey == "finding" || aKey == "resource" ||
         aKey == "fonts" || aKey == "unhandled";
}

// Reads "name<TAB>value" lines up to a lone "end" (or the end of the input) into aOut.
void ReadAnalysis(std::istream& aIn, Analysis& aOut) {
  std::string line;
  Fields* font = nullptr;
  while (std::getline(aIn, line)) {
    if (line == "end") break;
    const size_t tab = line.find('\t');
    const std::string key = line.substr(0, tab);
    const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (key == "font") {
      aOut.fonts.emplace_back();
      font = &aOut.fonts.back();
    } else if (key == "end") {
      font = nullptr;
    } else if (font) {
      (*font)[key].push_back(value);
    } else if (IsComparedFileLine(key)) {
      aOut.fileLines.push_back(line);
    }
  }
}

struct TableEntry {
  std::string source;
  Analysis expected;
};

std::vector<TableEntry> ReadTable() {
  std::ifstream in(kFixtures / "analysis_table.txt");
  std::vector<TableEntry> table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("file\t")) continue;
    TableEntry entry{line.substr(5), {}};
    ReadAnalysis(in, entry.expected);
    table.push_back(std::move(entry));
  }
  return table;
}

// The tool's arguments for a table source; a Type 1 pair is laid down in aFolder first.
std::vector<std::string> FilesOf(const std::string& aSource, const fs::path& aFolder) {
  if (aSource.starts_with("fixtures:")) return {(kFixtures / aSource.substr(9)).string()};
  if (aSource.starts_with("type1:")) {
    const std::string name = aSource.substr(6);
    const fs::path pfm = aFolder / (name + ".pfm");
    const fs::path pfb = aFolder / (name + ".pfb");
    fs::copy_file(kFixtures / ("type1_" + name + ".pfm"), pfm, fs::copy_options::overwrite_existing);
    const std::vector<uint8_t> bytes =
        testfixture::PfbFromT1(testing::ReadWholeFileBytes(testfixture::kUrwType1Folder / (name + ".t1")));
    testing::WriteWholeFile(pfb, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return {pfm.string(), pfb.string()};
  }
  return {aSource};
}

Analysis Inspect(const std::vector<std::string>& aFiles, int& aStatus) {
  // A fixed language, so that the names are looked up in English whatever the machine's locale.
  std::string command = "LC_ALL=en_US.UTF-8 " + testing::ShellQuote((testing::TestProgramDir() / "service_fontinspect").string());
  for (const std::string& f : aFiles) command += " " + testing::ShellQuote(f);
  std::istringstream out(testing::RunCommand(command, &aStatus));
  Analysis a;
  ReadAnalysis(out, a);
  return a;
}

TEST(AnalysisTable, RealFontsMatchWhatFontToolsReads) {
  const std::vector<TableEntry> table = ReadTable();
  ASSERT_EQ(table.size(), 8u) << "fixtures/analysis_table.txt is missing or cut short";
  const fs::path folder = testing::TestRoot() / "analysis_table";
  fs::create_directories(folder);
  for (const TableEntry& entry : table) {
    SCOPED_TRACE(entry.source);
    int status = -1;
    const Analysis got = Inspect(FilesOf(entry.source, folder), status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(got.fileLines, entry.expected.fileLines);
    ASSERT_EQ(got.fonts.size(), entry.expected.fonts.size());
    for (size_t i = 0; i < got.fonts.size(); ++i) {
      for (const auto& [key, values] : entry.expected.fonts[i]) {
        const auto it = got.fonts[i].find(key);
        EXPECT_EQ(it == got.fonts[i].end() ? std::vector<std::string>{} : it->second, values)
            << "font " << i << ", field " << key;
      }
    }
  }
}

}  // namespace
}  // namespace vm
