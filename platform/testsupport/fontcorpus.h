#pragma once
// Corpora of distinct font files for tests and benchmarks: copies of real fonts, each made a file
// of its own by the creation date in its 'head' table (the table's checksum and, for a single font,
// the file's checksum adjustment fixed), so that no two files of a corpus share a signature.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vm::testing {

namespace fontcorpus_detail {

inline uint32_t Get32(const std::string& aData, size_t aAt) {
  return (uint32_t(uint8_t(aData[aAt])) << 24) | (uint32_t(uint8_t(aData[aAt + 1])) << 16) |
         (uint32_t(uint8_t(aData[aAt + 2])) << 8) | uint32_t(uint8_t(aData[aAt + 3]));
}
inline void Put32(std::string& aData, size_t aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aData[aAt + i] = static_cast<char>(aValue >> (24 - 8 * i));
}
inline uint32_t TableSum(const std::string& aData, size_t aAt, size_t aLength) {
  uint32_t sum = 0;
  for (size_t i = 0; i < (aLength + 3) / 4; ++i) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t at = aAt + i * 4 + b;
      word = (word << 8) | (at < aAt + aLength && at < aData.size() ? uint8_t(aData[at]) : 0);
    }
    sum += word;
  }
  return sum;
}

// Stamps the 'head' table of the font whose table directory starts at aDirectory; false when it
// has none or the directory does not fit. aAdjust: fix the file's checksum adjustment as well.
inline bool StampFace(std::string& aFont, size_t aDirectory, uint32_t aStamp, bool aAdjust) {
  if (aDirectory + 12 > aFont.size()) return false;
  const uint16_t tables = static_cast<uint16_t>((uint8_t(aFont[aDirectory + 4]) << 8) | uint8_t(aFont[aDirectory + 5]));
  for (uint16_t t = 0; t < tables; ++t) {
    const size_t record = aDirectory + 12 + 16 * size_t(t);
    if (record + 16 > aFont.size()) return false;
    if (aFont.compare(record, 4, "head") != 0) continue;
    const size_t at = Get32(aFont, record + 8), length = Get32(aFont, record + 12);
    if (at + 54 > aFont.size() || length < 54) return false;
    Put32(aFont, at + 8, 0);        // checkSumAdjustment
    Put32(aFont, at + 24, aStamp);  // created, low half
    Put32(aFont, record + 4, TableSum(aFont, at, length));
    if (aAdjust) Put32(aFont, at + 8, 0xB1B0AFBAu - TableSum(aFont, 0, aFont.size()));
    return true;
  }
  return false;
}

}  // namespace fontcorpus_detail

// aFont (a TrueType or OpenType font, or a collection: every face's 'head') with the low 32 bits
// of head.created set to aStamp; empty when it has no 'head' table.
inline std::string MakeDistinctFont(std::string aFont, uint32_t aStamp) {
  using namespace fontcorpus_detail;
  if (aFont.size() < 12) return {};
  if (aFont.compare(0, 4, "ttcf") == 0) {
    const uint32_t faces = Get32(aFont, 8);
    if (faces == 0 || 12 + 4 * size_t(faces) > aFont.size()) return {};
    for (uint32_t f = 0; f < faces; ++f)
      if (!StampFace(aFont, Get32(aFont, 12 + 4 * size_t(f)), aStamp, false)) return {};
    return aFont;
  }
  return StampFace(aFont, 0, aStamp, true) ? aFont : std::string();
}

// Writes aCopies distinct copies of every TrueType, OpenType and collection file below aSource
// (no larger than aMaxFileSize) into aDest/copyN/, file names kept; returns the files written.
inline size_t MakeDistinctCorpus(const std::filesystem::path& aSource, const std::filesystem::path& aDest,
                                 int aCopies, uintmax_t aMaxFileSize = UINTMAX_MAX) {
  namespace fs = std::filesystem;
  struct TSeed {
    std::string Name, Data;
  };
  std::vector<TSeed> seeds;
  for (const auto& e : fs::recursive_directory_iterator(aSource, fs::directory_options::skip_permission_denied)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (!e.is_regular_file() || (ext != ".ttf" && ext != ".otf" && ext != ".ttc") || e.file_size() > aMaxFileSize)
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!MakeDistinctFont(data, 1).empty()) seeds.push_back({e.path().filename().string(), std::move(data)});
  }
  size_t written = 0;
  for (int copy = 0; copy < aCopies; ++copy) {
    const fs::path folder = aDest / ("copy" + std::to_string(copy));
    fs::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
      // Same-named files of different folders keep apart by their index.
      const std::string data = MakeDistinctFont(seeds[i].Data, 0x10000u + uint32_t(copy) * 0x1000u + uint32_t(i));
      std::ofstream(folder / (std::to_string(i) + "-" + seeds[i].Name), std::ios::binary)
          .write(data.data(), static_cast<std::streamsize>(data.size()));
      ++written;
    }
  }
  return written;
}

}  // namespace vm::testing
