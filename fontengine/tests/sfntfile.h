#pragma once
// Test helpers: the table directory of a font file (a single font or one face of a collection),
// the bytes of one table, a font rebuilt with tables put in or left out, and running the
// fontTools oracle script.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fontengine/core/bigendian.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe::testing {

// "0a1b" to its bytes, and back (lower case).
inline std::vector<uint8_t> HexBytes(const std::string& aHex) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return b;
}
inline std::string HexString(const std::vector<uint8_t>& aBytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : aBytes) s += {d[b >> 4], d[b & 15]};
  return s;
}

// A test parameter's name made from a font file's name: its stem, every character but a letter or
// a digit as '_'.
inline std::string FontFileTestName(const std::filesystem::path& aPath) {
  std::string name = aPath.stem().string();
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Big-endian values of file or table bytes; 0 for a value the bytes do not hold whole.
inline uint32_t BE16(const std::vector<uint8_t>& b, size_t at) {
  const TBigEndianReader r(b);
  return r.Has(at, 2) ? r.UInt16At(at) : 0;
}
inline uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
  const TBigEndianReader r(b);
  return r.Has(at, 4) ? r.UInt32At(at) : 0;
}

struct SfntFace {
  bool ok = false;
  uint32_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
  std::map<std::string, std::pair<uint32_t, uint32_t>> tables;  // tag -> (offset, length)

  std::vector<uint8_t> Table(const std::vector<uint8_t>& aFile, const std::string& aTag) const {
    auto it = tables.find(aTag);
    if (it == tables.end() || static_cast<uint64_t>(it->second.first) + it->second.second > aFile.size()) return {};
    return std::vector<uint8_t>(aFile.begin() + it->second.first, aFile.begin() + it->second.first + it->second.second);
  }
};

inline SfntFace ReadSfntFace(const std::vector<uint8_t>& aFile, uint32_t aFace = 0) {
  SfntFace face;
  size_t dir = 0;
  if (BE32(aFile, 0) == 0x74746366) {  // 'ttcf'
    if (aFace >= BE32(aFile, 8)) return face;
    dir = BE32(aFile, 12 + 4 * aFace);
  }
  face.numTables = BE16(aFile, dir + 4);
  face.searchRange = BE16(aFile, dir + 6);
  face.entrySelector = BE16(aFile, dir + 8);
  face.rangeShift = BE16(aFile, dir + 10);
  if (dir + 12 + 16 * static_cast<size_t>(face.numTables) > aFile.size()) return face;
  for (uint32_t i = 0; i < face.numTables; ++i) {
    const size_t rec = dir + 12 + 16 * i;
    face.tables[std::string(aFile.begin() + rec, aFile.begin() + rec + 4)] = {BE32(aFile, rec + 8), BE32(aFile, rec + 12)};
  }
  face.ok = true;
  return face;
}

// A single font aFile with the tables of aTables put in (in place of its own, or added after
// them) and the tags of aDrop left out: the directory written anew, each table on four bytes,
// checksums 0.
inline std::vector<uint8_t> WithTables(const std::vector<uint8_t>& aFile,
                                       const std::map<std::string, std::vector<uint8_t>>& aTables,
                                       const std::vector<std::string>& aDrop = {}) {
  const SfntFace face = ReadSfntFace(aFile);
  std::vector<std::pair<uint32_t, std::string>> order;  // the font's own tables in file order
  for (const auto& [tag, where] : face.tables)
    if (std::find(aDrop.begin(), aDrop.end(), tag) == aDrop.end()) order.emplace_back(where.first, tag);
  std::sort(order.begin(), order.end());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
  for (const auto& [offset, tag] : order) {
    const auto own = aTables.find(tag);
    tables.emplace_back(tag, own != aTables.end() ? own->second : face.Table(aFile, tag));
  }
  for (const auto& [tag, bytes] : aTables)
    if (!face.tables.count(tag)) tables.emplace_back(tag, bytes);
  std::vector<uint8_t> out(aFile.begin(), aFile.begin() + 4);
  auto put16 = [&](uint32_t v) { out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); };
  auto put32 = [&](uint32_t v) { put16(v >> 16), put16(v & 0xFFFF); };
  const auto n = static_cast<uint32_t>(tables.size());
  uint32_t selector = 0;
  while ((2u << selector) <= n) ++selector;
  put16(n), put16(16u << selector), put16(selector), put16(16 * n - (16u << selector));
  uint32_t at = 12 + 16 * n;
  for (const auto& [tag, bytes] : tables) {
    out.insert(out.end(), tag.begin(), tag.end());
    put32(0), put32(at), put32(static_cast<uint32_t>(bytes.size()));
    at += static_cast<uint32_t>((bytes.size() + 3) & ~size_t{3});
  }
  for (const auto& [tag, bytes] : tables) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize((out.size() + 3) & ~size_t{3}, 0);
  }
  return out;
}

inline std::string OracleScript() { return vm::testing::SourcePath("fontengine/tests/fixtures/font_oracle.py").string(); }

// Runs the oracle script with aArgs (already quoted for the shell) and returns what it prints.
inline std::string RunOracle(const std::string& aArgs) {
  return vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(OracleScript()) + " " + aArgs);
}

}  // namespace vm::fe::testing
