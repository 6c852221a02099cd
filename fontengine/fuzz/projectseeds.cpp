// Writes the whole-project seeds of outlinestream_fuzz (its reader byte 10): the project stream of
// the container of every font in the import seeds (small subsets of Debian's TrueType, CFF,
// variable and colour fonts), as saved, cut short, and with a few bits flipped.
//   projectseeds OUTDIR FONT|FOLDER...
// A folder stands for the files in it; a font the importer refuses is skipped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"

using namespace vm::fe;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kWholeProjectReader = 10;

bool Write(const fs::path& aFile, const std::vector<uint8_t>& aStream) {
  std::ofstream out(aFile, std::ios::binary);
  out.put(static_cast<char>(kWholeProjectReader));
  out.write(reinterpret_cast<const char*>(aStream.data()), static_cast<std::streamsize>(aStream.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: projectseeds OUTDIR FONT|FOLDER...\n");
    return 2;
  }
  TWarningCollector::SetSink([](std::string_view) {});
  const fs::path out = argv[1];
  fs::create_directories(out);
  std::vector<fs::path> fonts;
  for (int i = 2; i < argc; ++i) {
    if (!fs::is_directory(argv[i])) {
      fonts.emplace_back(argv[i]);
      continue;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(argv[i]))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
    std::sort(files.begin(), files.end());
    fonts.insert(fonts.end(), files.begin(), files.end());
  }
  int written = 0;
  for (const fs::path& file : fonts) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TMemoryStream font(std::move(bytes));
    TMemoryStream project;
    try {
      TFontContainer container;
      TOpenTypeImporter importer(container);
      importer.ImportFromStream(font);
      container.SaveToProjectStreamEx(project);
    } catch (const vm::Exception&) {
      continue;
    }
    const std::vector<uint8_t>& saved = project.Bytes();
    if (saved.empty()) continue;
    const std::string name = "whole-project-" + file.stem().string();
    std::vector<uint8_t> cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(saved.size() * 3 / 4));
    std::vector<uint8_t> flipped = saved;
    for (size_t at = 7; at < flipped.size(); at += flipped.size() / 5 + 1) flipped[at] ^= 0x10;
    if (!Write(out / name, saved) || !Write(out / (name + "-cut"), cut) || !Write(out / (name + "-flipped"), flipped)) {
      std::fprintf(stderr, "projectseeds: cannot write into %s\n", out.c_str());
      return 1;
    }
    written += 3;
  }
  std::printf("projectseeds: %d seeds\n", written);
  return 0;
}
