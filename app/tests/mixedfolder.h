#pragma once
// A font folder of good, duplicate, damaged, empty and non-font files, built from Debian's DejaVu
// fonts, with the counts an indexing cycle over it must report.
#include <filesystem>
#include <fstream>
#include <string>

namespace vm::apptest {

struct TMixedFolder {
  std::filesystem::path Folder;
  int FontFiles = 0;  // files the indexer looks at (the .txt is not one of them)
  int Fonts = 0;      // new resources, one font each
  int Known = 0;      // a copy of a font of the folder under another name
  int Invalid = 0;    // damaged, empty and not a font
};

inline TMixedFolder MakeMixedFolder(const std::filesystem::path& aFolder) {
  namespace fs = std::filesystem;
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  fs::create_directories(aFolder);
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"}) fs::copy_file(dejavu / f, aFolder / f);
  fs::copy_file(dejavu / "DejaVuSans.ttf", aFolder / "SameAsSans.ttf");
  {
    std::ifstream in(dejavu / "DejaVuSans-Bold.ttf", std::ios::binary);
    std::string head(300, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(aFolder / "Truncated.ttf", std::ios::binary) << head;
  }
  std::ofstream(aFolder / "NotAFont.otf") << "plain text in a font's clothes\n";
  std::ofstream(aFolder / "Empty.ttf").flush();
  std::ofstream(aFolder / "readme.txt") << "not a font file at all\n";
  return {aFolder, 6, 2, 1, 3};
}

}  // namespace vm::apptest
