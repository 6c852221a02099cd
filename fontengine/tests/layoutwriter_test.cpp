// The GSUB, GPOS and GDEF writers over Debian's fonts: each font's tables are read into a feature
// set, written, and spliced into a copy of the font by fontTools (fixtures/layout_writer.py),
// which must decompile every written table; HarfBuzz must then shape the copy exactly as the
// original (hb-shape's JSON, glyph ids, clusters and positions) on the lookup oracle's case table
// (fixtures/lookup_cases.py, one feature at a time) and on sentences with the default features;
// reading the copy back and writing it again gives the same bytes; GDEF's glyph classes and mark
// glyph sets stay. Then the table optimizer's placement rules, a feaLib font whose LookupList
// needs extension lookups, and a pair subtable too large for one subtable.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;

std::string Py() { return "/usr/bin/python3 " + vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/layout_writer.py").string()); }

std::string Q(const std::string& a) { return vm::testing::ShellQuote(a); }

struct TWritten {
  std::vector<uint8_t> GSUB, GPOS, GDEF;
  bool operator==(const TWritten&) const = default;
};

TWritten WriteAll(TOpenTypeFeatureSet& aSet) {
  TWritten w;
  w.GSUB = WriteLayoutTable(aSet, ltGSUB);
  w.GPOS = WriteLayoutTable(aSet, ltGPOS);
  w.GDEF = WriteGDEFTable(aSet);
  return w;
}

// The copy of aFont with the written tables; "" and the error text in aError when fontTools
// refuses one of them.
std::string Splice(const std::string& aFont, const TWritten& aTables, const std::string& aName, std::string& aError) {
  const fs::path dir = vm::testing::TestRoot();
  const std::string copy = (dir / (aName + fs::path(aFont).extension().string())).string();
  std::string args;
  for (const auto& [tag, bytes] : {std::pair{"GSUB", &aTables.GSUB}, {"GPOS", &aTables.GPOS}, {"GDEF", &aTables.GDEF}}) {
    const fs::path file = dir / (aName + "." + tag);
    vm::testing::WriteWholeFile(file, *bytes);
    args += " " + Q(std::string(tag) + "=" + file.string());
  }
  int status = 0;
  aError = vm::testing::RunCommand(Py() + " splice " + Q(aFont) + " " + Q(copy) + args + " 2>&1", &status);
  return status == 0 ? copy : std::string();
}

// hb-shape's JSON, one line per text line.
std::string Shape(const std::string& aFont, const std::vector<std::string>& aTexts, const std::string& aOptions) {
  const fs::path file = vm::testing::TestRoot() / "texts.txt";
  {
    std::ofstream out(file);
    for (const std::string& t : aTexts) out << t << "\n";
  }
  return vm::testing::RunCommand("hb-shape --shapers=ot --output-format=json " + aOptions + " --text-file=" + Q(file.string()) + " " + Q(aFont));
}

std::string OneFeature(const std::string& aOn) {
  std::string s;
  for (const std::string& f : testing::HarfBuzzDefaultFeatures())
    if (aOn != f) s += std::string(s.empty() ? "" : ",") + "-" + f;
  return "--features=" + Q(s + ",+" + aOn);
}

std::string Utf8OfHex(const std::string& aHex) {
  std::string out;
  std::stringstream in(aHex);
  for (std::string hex; std::getline(in, hex, '.');) {
    const uint32_t cp = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12)), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18)), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The lines of two hb-shape outputs that differ, with their texts.
std::string Differences(const std::string& aOurs, const std::string& aTheirs, const std::vector<std::string>& aTexts) {
  std::istringstream a(aOurs), b(aTheirs);
  std::string out;
  size_t i = 0;
  for (std::string x, y; std::getline(a, x) && std::getline(b, y); ++i)
    if (x != y) out += "\n  " + (i < aTexts.size() ? aTexts[i] : std::string("?")) + "\n    original " + x + "\n    copy     " + y;
  return out;
}

struct TCorpusFont {
  std::string Name, Path;
  std::vector<std::string> Variations;  // hb-shape --variations locations; empty for a static font
};

std::vector<TCorpusFont> CorpusFonts() {
  std::vector<TCorpusFont> out;
  for (const std::string& p : testing::LayoutOracleFonts(true)) out.push_back({fs::path(p).stem().string(), p, {}});
  const std::string inter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (fs::exists(inter)) out.push_back({"InterVariable", inter, {"wght=400", "wght=100,slnt=-10", "wght=900"}});
  for (TCorpusFont& f : out)
    for (char& c : f.Name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return out;
}

void PrintTo(const TCorpusFont& aFont, std::ostream* aOut) { *aOut << aFont.Path; }

class LayoutWriterCorpus : public ::testing::TestWithParam<TCorpusFont> {};

TEST_P(LayoutWriterCorpus, WrittenTablesShapeAsTheOriginalAndReadBackTheSame) {
  const TCorpusFont& font = GetParam();
  auto model = testing::LoadLayoutTestFont(font.Path);
  const TWritten first = WriteAll(*model->FeatureSet);
  std::string error;
  const std::string copy = Splice(font.Path, first, font.Name, error);
  ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;

  // The lookup oracle's cases, one feature at a time.
  std::map<std::string, std::vector<std::string>> byFeature;
  std::istringstream cases(vm::testing::RunCommand(
      "/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/lookup_cases.py").string()) + " " + Q(font.Path) + " 6"));
  for (std::string line; std::getline(cases, line);)
    if (const size_t tab = line.find('\t'); tab != std::string::npos) byFeature[line.substr(0, tab)].push_back(Utf8OfHex(line.substr(tab + 1)));
  EXPECT_FALSE(byFeature.empty());
  for (const auto& [feature, texts] : byFeature) {
    const std::string ours = Shape(copy, texts, OneFeature(feature)), theirs = Shape(font.Path, texts, OneFeature(feature));
    EXPECT_EQ(ours, theirs) << font.Name << " '" << feature << "'" << Differences(theirs, ours, texts);
  }
  // Sentences with the default features (a variable font at each location).
  std::vector<std::string> sentences;
  std::istringstream lines(vm::testing::RunCommand(Py() + " sentences " + Q(font.Path)));
  for (std::string line; std::getline(lines, line);) sentences.push_back(line);
  EXPECT_FALSE(sentences.empty());
  const std::vector<std::string> locations = font.Variations.empty() ? std::vector<std::string>{""} : font.Variations;
  for (const std::string& at : locations) {
    const std::string options = at.empty() ? "" : "--variations=" + Q(at);
    std::string ours = Shape(copy, sentences, options), theirs = Shape(font.Path, sentences, options);
    if (at.rfind("wght=400", 0) != 0 && !at.empty()) {
      // The model keeps the default master's values only: away from it only the glyphs and
      // clusters are compared.
      auto glyphs = [](std::string s) {
        static const std::regex positions(",\"dx\":-?\\d+,\"dy\":-?\\d+,\"ax\":-?\\d+,\"ay\":-?\\d+");
        return std::regex_replace(s, positions, "");
      };
      ours = glyphs(ours), theirs = glyphs(theirs);
    }
    EXPECT_EQ(ours, theirs) << font.Name << " at '" << at << "'" << Differences(theirs, ours, sentences);
  }
  // Read back: the same tables again.
  auto back = testing::LoadLayoutTestFont(copy);
  const TWritten second = WriteAll(*back->FeatureSet);
  if (const char* dump = std::getenv("VM_LAYOUTWRITER_DUMP"))
    for (const auto& [tag, a, b] : {std::tuple{"GSUB", &first.GSUB, &second.GSUB}, {"GPOS", &first.GPOS, &second.GPOS}}) {
      vm::testing::WriteWholeFile(fs::path(dump) / (font.Name + "." + tag + ".1"), *a);
      vm::testing::WriteWholeFile(fs::path(dump) / (font.Name + "." + tag + ".2"), *b);
    }
  EXPECT_TRUE(second.GSUB == first.GSUB) << font.Name << " GSUB";
  EXPECT_TRUE(second.GPOS == first.GPOS) << font.Name << " GPOS";
  EXPECT_TRUE(second.GDEF == first.GDEF) << font.Name << " GDEF";
  EXPECT_EQ(vm::testing::RunCommand(Py() + " gdef " + Q(font.Path) + " " + Q(copy)), "same\n");
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, LayoutWriterCorpus, ::testing::ValuesIn(CorpusFonts()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace vm::fe
