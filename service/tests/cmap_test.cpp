#include "service/sfntfont/tables/cmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm {
namespace {

using namespace vm::testfixture;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One encoding record and its subtable, placed after the records by BuildCmap.
struct Sub {
  uint16_t platform, encoding;
  std::string bytes;
  int64_t offset = -1;  // explicit offset instead of the next free place
};

std::string BuildCmap(const std::vector<Sub>& aSubs, uint16_t aVersion = 0) {
  Bytes b;
  b.u16(aVersion).u16(static_cast<uint16_t>(aSubs.size()));
  uint32_t next = 4 + 8 * static_cast<uint32_t>(aSubs.size());
  std::string body;
  for (const Sub& s : aSubs) {
    b.u16(s.platform).u16(s.encoding).u32(s.offset >= 0 ? static_cast<uint32_t>(s.offset) : next + body.size());
    if (s.offset < 0) body += s.bytes;
  }
  return b.str() + body;
}

// A format 4 subtable of (start, end) segments, every glyph id delta 0, no range offsets.
std::string Format4(const std::vector<std::pair<uint16_t, uint16_t>>& aSegments) {
  const uint32_t n = static_cast<uint32_t>(aSegments.size());
  const TSearchParameters sp = CalcSearchParameters(n, 2);
  Bytes b;
  b.u16(4).u16(16 + 8 * n).u16(0).u16(2 * n).u16(sp.SearchRange).u16(sp.EntrySelector).u16(sp.RangeShift);
  for (auto [s, e] : aSegments) b.u16(e);
  b.u16(0);
  for (auto [s, e] : aSegments) b.u16(s);
  for (uint32_t k = 0; k < n; ++k) b.u16(0);
  for (uint32_t k = 0; k < n; ++k) b.u16(0);
  return b;
}

std::string Format12(const std::vector<std::pair<uint32_t, uint32_t>>& aGroups, int64_t aLength = -1) {
  Bytes b;
  const uint32_t n = static_cast<uint32_t>(aGroups.size());
  b.u16(12).u16(0).u32(aLength >= 0 ? static_cast<uint32_t>(aLength) : 16 + 12 * n).u32(0).u32(n);
  for (auto [s, e] : aGroups) b.u32(s).u32(e).u32(1);
  return b;
}

std::string Format0() {
  Bytes b;
  b.u16(0).u16(262).u16(0);
  for (int k = 0; k < 256; ++k) b.u8(k % 7);
  return b;
}

TEST(Cmap, RealFontsMatchFontTools) {
  // The oracle holds, per font and format 4 or 12 subtable, the characters its ranges cover and
  // how many of them fontTools maps to a real glyph (never more than the ranges cover).
  int checked = 0;
  auto check = [](const TSFNTCmapTable& aTable, std::istringstream& f, const std::string& line) {
    uint32_t platform, encoding, format, count, mapped;
    f >> platform >> encoding >> format >> count >> mapped;
    const TCmapEncoding* sub = aTable.GetSubTable(platform, encoding);
    ASSERT_NE(sub, nullptr) << line;
    EXPECT_EQ(sub->Format(), format) << line;
    EXPECT_EQ(sub->CharCount(), count) << line;
    EXPECT_GE(sub->CharCount(), mapped) << line;
    EXPECT_FALSE(sub->TableData().empty()) << line;
  };
  ASSERT_NO_FATAL_FAILURE(ForEachOracleLine<TSFNTCmapTable>("cmap", "cmap", check, checked));
  EXPECT_GE(checked, 10);
}

TEST(Cmap, RawBytesAreTheSubtable) {
  const std::string file = ReadFileBytes(kDejaVu);
  const std::string cmap = TableBytes(file, "cmap");
  auto l = LoadTable<TSFNTCmapTable>(cmap);
  ASSERT_EQ(l->error, "");
  // Record order: platforms and encodings as first seen.
  std::vector<std::pair<int, int>> seen;
  for (int p = 0; p < l->table->Platforms().Count(); ++p)
    for (int e = 0; e < l->table->Platforms()[p].Count(); ++e)
      seen.emplace_back(l->table->Platforms()[p].PlatformID(), l->table->Platforms()[p][e].EncodingID());
  std::vector<std::pair<int, int>> records;
  for (uint32_t k = 0; k < BE16(cmap, 2); ++k) records.emplace_back(BE16(cmap, 4 + 8 * k), BE16(cmap, 6 + 8 * k));
  std::sort(records.begin(), records.end(), [&](auto a, auto b) { return a.first < b.first; });
  EXPECT_EQ(seen.size(), records.size());
  for (uint32_t k = 0; k < BE16(cmap, 2); ++k) {
    const uint32_t offset = BE32(cmap, 8 + 8 * k);
    const TCmapEncoding* sub = l->table->GetSubTable(BE16(cmap, 4 + 8 * k), BE16(cmap, 6 + 8 * k));
    ASSERT_NE(sub, nullptr);
    const uint32_t length = sub->Format() >= 8 ? BE32(cmap, offset + 4) : BE16(cmap, offset + 2);
    const bool kept = sub->Format() == 0 || sub->Format() == 2 || sub->Format() == 4 || sub->Format() == 12;
    EXPECT_EQ(sub->TableData(), kept ? cmap.substr(offset, length) : "") << k;
  }
  // Without the flags nothing is counted and nothing kept.
  auto bare = LoadTable<TSFNTCmapTable>(cmap, {});
  ASSERT_EQ(bare->error, "");
  for (int p = 0; p < bare->table->Platforms().Count(); ++p)
    for (int e = 0; e < bare->table->Platforms()[p].Count(); ++e) {
      EXPECT_EQ(bare->table->Platforms()[p][e].CharCount(), 0u);
      EXPECT_TRUE(bare->table->Platforms()[p][e].TableData().empty());
    }
}

TEST(Cmap, SubtableFormats) {
  // Format 4: segments 0x20-0x7E plus the final 0xFFFF segment, which is not counted.
  {
    auto l = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 1, Format4({{0x20, 0x7E}, {0xFFFF, 0xFFFF}})}}));
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->integrity.IssueCount(), 0u) << l->Issues();
    EXPECT_EQ(l->table->GetSubTable(3, 1)->CharCount(), 95u);
  }
  // Equal end codes are allowed.
  {
    auto l = LoadTable<TSFNTCmapTable>(
        BuildCmap({{3, 1, Format4({{0x20, 0x20}, {0x21, 0x7E}, {0x7E, 0x7E}, {0xFFFF, 0xFFFF}})}}));
    ASSERT_EQ(l->error, "");
    ASSERT_NE(l->table->GetSubTable(3, 1), nullptr);
    EXPECT_EQ(l->table->GetSubTable(3, 1)->CharCount(), 1u + 94u + 1u);
  }
  // Format 0 counts 256 whatever it maps; formats 6 and 14 are present, with no count and no bytes.
  {
    Bytes f6, f14;
    f6.u16(6).u16(10).u16(0).u16(0x20).u16(0);
    f14.u16(14).u32(10).u32(0);
    auto l = LoadTable<TSFNTCmapTable>(BuildCmap({{1, 0, Format0()}, {0, 5, f14}, {3, 1, f6}}));
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->table->GetSubTable(1, 0)->CharCount(), 256u);
    EXPECT_EQ(l->table->GetSubTable(1, 0)->TableData().size(), 262u);
    for (auto [p, e, f] : {std::tuple{3, 1, 6}, std::tuple{0, 5, 14}}) {
      const TCmapEncoding* sub = l->table->GetSubTable(p, e);
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(sub->Format(), f);
      EXPECT_EQ(sub->CharCount(), 0u);
      EXPECT_TRUE(sub->TableData().empty());
    }
    EXPECT_EQ(l->table->GetSubTable(3, 10), nullptr);
  }
  // Format 12 and 13 count whole groups (32-bit arithmetic).
  {
    std::string f13 = Format12({{0x10000, 0x1FFFF}});
    PutBE16(f13, 0, 13);
    auto l = LoadTable<TSFNTCmapTable>(
        BuildCmap({{3, 10, Format12({{0x20, 0x7E}, {0x1F600, 0x1F64F}})}, {0, 6, f13}}));
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->table->GetSubTable(3, 10)->CharCount(), 95u + 80u);
    EXPECT_EQ(l->table->GetSubTable(0, 6)->CharCount(), 0x10000u);
  }
  // Format 2: the first zero key once, and each non-zero key's subheader.
  {
    Bytes f2;
    f2.u16(2).u16(0).u16(0);
    for (int i = 0; i < 256; ++i) f2.u16(i == 0x81 ? 8 : i == 0x82 ? 8 : 0);
    f2.u16(0).u16(128).u16(0).u16(0);  // subheader 0: 0x00..0x7F
    f2.u16(0x40).u16(10).u16(0).u16(0);  // subheader 1 (key 8): 0x40..0x49 of its high byte
    std::string bytes = f2;
    PutBE16(bytes, 2, static_cast<uint32_t>(bytes.size()));
    auto l = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 3, bytes}}));
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->table->GetSubTable(3, 3)->CharCount(), 128u + 10u + 10u);
  }
}

TEST(Cmap, Findings) {
  struct Case {
    const char* what;
    std::string table;
    TFontFormatLoadFlags flags;
    std::string error;                  // "" when the table loads
    std::vector<std::string> warnings;  // in order
  };
  const std::string f4ok = Format4({{0x20, 0x7E}, {0xFFFF, 0xFFFF}});
  std::string f4odd = f4ok;
  PutBE16(f4odd, 6, 5);  // segCountX2 5: two segments' worth, odd
  std::string f4params = f4ok;
  PutBE16(f4params, 8, 2);
  PutBE16(f4params, 12, 1);
  std::string f12reserved = Format12({{0x20, 0x7E}});
  PutBE16(f12reserved, 2, 1);
  std::string f12long = Format12({{0x20, 0x7E}});
  PutBE32(f12long, 12, 1000000);  // groups the table does not hold
  std::string f13reversed = Format12({{0x7E, 0x20}});
  PutBE16(f13reversed, 0, 13);
  std::string f0length = Format0();
  PutBE16(f0length, 2, 1);  // a header that points its length at the table's own count
  std::string f4short = f4ok.substr(0, 4) + std::string(1, '\0');
  PutBE16(f4short, 2, 5);
  const TFontFormatLoadFlags none{};
  const std::vector<Case> cases = {
      {"header", std::string(3, '\0'), AllFlags(), "Unable to read cmaptable header!", {}},
      {"version", BuildCmap({}, 1), AllFlags(), "Unknown cmap table version 1!", {}},
      {"records", Bytes().u16(0).u16(3).zeros(16), AllFlags(), "Unable to read cmap table records!", {}},
      {"offset past the table", BuildCmap({{3, 1, "", 13}}), AllFlags(), "Subtable 3 1 offset 13 out of range", {}},
      {"offset at the table's end", BuildCmap({{3, 1, "", 12}}), AllFlags(), "Unable to read cmap subtable header!",
       {}},
      {"length field", BuildCmap({{3, 1, Bytes().u16(4).u8(0)}}), AllFlags(), "Unable to read cmap subtable!", {}},
      {"length past the table", BuildCmap({{3, 1, f4ok.substr(0, 20)}}), AllFlags(),
       "cmap subtable length is not within the table", {}},
      {"length past the table, no bytes kept", BuildCmap({{3, 1, f4ok.substr(0, 20)}}), none,
       "Unable to read StartCount!", {}},
      {"format 4 window", BuildCmap({{3, 1, f4short}}), AllFlags(),
       "Subtable 3 1 offset to SegCountX2 6 out of range", {}},
      {"format 4 odd", BuildCmap({{3, 1, f4odd}}), AllFlags(), "", {"SegCountX2 is not even"}},
      {"format 4 one segment", BuildCmap({{3, 1, Format4({{0xFFFF, 0xFFFF}})}}), AllFlags(), "",
       {"cmap subtable vNumberOfSegments too low 1 ???"}},
      {"format 4 search parameters", BuildCmap({{3, 1, f4params}}), AllFlags(), "",
       {"offset cmap subtable searchRange not correct (found 2 but should be 4)",
        "offset cmap subtable rangeShift not correct (found 1 but should be 0)"}},
      {"format 4 descending", BuildCmap({{3, 1, Format4({{0x7E, 0x7E}, {0x20, 0x20}, {0xFFFF, 0xFFFF}})}}),
       AllFlags(), "", {"The endCode array is not in ascending order PlatID = 3, EncID = 1, Fmt = 4"}},
      {"format 12 reserved", BuildCmap({{3, 10, f12reserved}}), AllFlags(), "",
       {"cmap subtable reserved field is set!"}},
      {"format 12 length", BuildCmap({{3, 10, Format12({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, 100)}}),
       AllFlags(), "", {"cmap subtable length 100 is invalid, expecting 76!"}},
      {"format 12 groups past the table", BuildCmap({{3, 10, f12long}}), none, "Unable to read vStartCharCode!",
       {"cmap subtable length 28 is invalid, expecting 12000016!"}},
      {"format 12 header", BuildCmap({{3, 10, Bytes().u16(12).u16(0).u32(28).u16(0)}}), none,
       "Subtable 3 10 offset out of range", {}},
      {"format 12 group past the code space", BuildCmap({{3, 10, Format12({{0x20, 0x7E}, {0x110000, 0x110005}})}}),
       AllFlags(), "Invalid cmap subtable group 1 (110000..110005) PlatID = 3, EncID = 10, Fmt = 12", {}},
      {"format 12 group ending before it starts", BuildCmap({{0, 4, Format12({{0x2206, 0x10002206}})}}), none,
       "Invalid cmap subtable group 0 (2206..10002206) PlatID = 0, EncID = 4, Fmt = 12", {}},
      {"format 13 group ending before it starts", BuildCmap({{3, 10, f13reversed}}), AllFlags(),
       "Invalid cmap subtable group 0 (7E..20) PlatID = 3, EncID = 10, Fmt = 13", {}},
      {"format 12 groups out of order", BuildCmap({{3, 10, Format12({{0x20, 0x7E}, {0x7E, 0x80}})}}), AllFlags(), "",
       {"The group array is not in ascending order PlatID = 3, EncID = 10, Fmt = 12"}},
      {"format 0 short", BuildCmap({{1, 0, Format0().substr(0, 20)}}), none, "Unable to read cmap subtable!", {}},
      {"format 0 length", BuildCmap({{1, 0, f0length}}), none,
       "cmap subtable format 0 length 1 is invalid, expecting 262!", {}},
      {"format 2 window", BuildCmap({{3, 2, Bytes().u16(2).u16(4)}}), AllFlags(), "Subtable 3 2 offset 6 out of range",
       {}},
      {"format 2 keys", BuildCmap({{3, 2, Bytes().u16(2).u16(20).u16(0).zeros(14)}}), AllFlags(),
       "Unable to read SubHeaderKey 7!", {}},
      {"symbol and unicode", BuildCmap({{3, 1, f4ok}, {3, 0, Format0()}}), AllFlags(), "",
       {"Cmap table contains both Microsoft Symbol and Unicode subtables"}},
      {"unicode and symbol", BuildCmap({{3, 0, Format0()}, {1, 0, Format0()}, {3, 1, f4ok}}), AllFlags(), "",
       {"Cmap table contains both Microsoft Symbol and Unicode subtables"}},
      {"duplicate", BuildCmap({{1, 0, Format0()}, {1, 0, "", 4 + 16}}), AllFlags(), "", {"Duplicate cmap subtable 1 0!"}},
  };
  for (const Case& c : cases) {
    auto l = LoadTable<TSFNTCmapTable>(c.table, c.flags);
    EXPECT_EQ(l->error, c.error) << c.what << "\n" << l->Issues();
    std::vector<std::string> warnings;
    for (const auto& o : l->integrity.IntegrityObjects())
      if (o->IssueType() == TIssueType::itWarning) warnings.push_back(o->Issue());
    EXPECT_EQ(warnings, c.warnings) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(l->integrity.LastIssue(), c.error) << c.what;
    }
  }
}

TEST(Cmap, RejectedAndDuplicateSubtables) {
  // A descending format 4 subtable leaves its platform; the other subtables stay.
  auto l = LoadTable<TSFNTCmapTable>(
      BuildCmap({{3, 1, Format4({{0x7E, 0x7E}, {0x20, 0x20}, {0xFFFF, 0xFFFF}})}, {3, 10, Format12({{1, 1}})}}));
  ASSERT_EQ(l->error, "");
  EXPECT_EQ(l->table->GetSubTable(3, 1), nullptr);
  ASSERT_NE(l->table->GetSubTable(3, 10), nullptr);
  EXPECT_EQ(l->table->Platforms()[0].Count(), 1);
  // Two records of one platform and encoding read into one subtable whose counts add up.
  auto d = LoadTable<TSFNTCmapTable>(BuildCmap({{1, 0, Format0()}, {1, 0, "", 4 + 16}}));
  ASSERT_EQ(d->error, "");
  EXPECT_EQ(d->table->Platforms()[0].Count(), 1);
  EXPECT_EQ(d->table->GetSubTable(1, 0)->CharCount(), 512u);
  // A format 12 length that disagrees with its groups: the window is what the groups need.
  auto w = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 10, Format12({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, 100)}}));
  ASSERT_EQ(w->error, "");
  EXPECT_EQ(w->table->GetSubTable(3, 10)->TableData().size(), 76u);
  EXPECT_EQ(w->table->GetSubTable(3, 10)->CharCount(), 10u);
}

TEST(Cmap, HostileCountsStayCheap) {
  // 65535 records that all point into one run of 50,000 format 12 groups: checking and counting
  // stay fast and exact, and a subtable claiming 2^32 - 1 groups ends in a finding.
  std::vector<std::pair<uint32_t, uint32_t>> groups;
  for (uint32_t i = 0; i < 50000; ++i) groups.emplace_back(0x100 + 16 * i, 0x10F + 16 * i);
  const std::string f12 = Format12(groups);
  std::vector<Sub> subs;
  const uint32_t body = 4 + 8 * 65535;
  for (uint32_t k = 0; k < 65535; ++k) subs.push_back({3, static_cast<uint16_t>(k), "", body});
  std::string table = BuildCmap(subs) + f12;
  auto l = LoadTable<TSFNTCmapTable>(table);
  EXPECT_EQ(l->error, "");
  ASSERT_NE(l->table->GetSubTable(3, 65534), nullptr);
  EXPECT_EQ(l->table->GetSubTable(3, 65534)->CharCount(), 50000u * 16u);
  // (A group-by-group check would take 3 * 10^9 reads and run into the test's time limit.)
  // The kept bytes are views into one copy of the table, not 65535 copies of 600 KB.
  EXPECT_EQ(l->table->GetSubTable(3, 0)->TableData().size(), f12.size());
  EXPECT_EQ(l->table->GetSubTable(3, 0)->TableData().data(), l->table->GetSubTable(3, 65534)->TableData().data());

  std::string huge = Format12({{1, 1}});
  PutBE32(huge, 12, 0xFFFFFFFF);
  auto h = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 10, huge}}), {TFontFormatLoadFlag::lfCharacterCount});
  EXPECT_EQ(h->error, "Unable to read vStartCharCode!");

  // Many groups are checked through the table's group indexes as one by one: a group outside the
  // code space deep in the run ends the reading and is named; groups out of order reject the
  // subtable.
  std::vector<std::pair<uint32_t, uint32_t>> outside = groups;
  outside[4999] = {0x10FFF0, 0x110000};
  auto o = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 10, Format12(outside)}}));
  EXPECT_EQ(o->error, "Invalid cmap subtable group 4999 (10FFF0..110000) PlatID = 3, EncID = 10, Fmt = 12");
  std::vector<std::pair<uint32_t, uint32_t>> disordered = groups;
  std::swap(disordered[4000], disordered[4001]);
  auto d = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 10, Format12(disordered)}, {3, 1, "", 4 + 16}}));
  EXPECT_EQ(d->error, "");
  EXPECT_EQ(d->table->GetSubTable(3, 10), nullptr);
  EXPECT_EQ(d->table->GetSubTable(3, 1), nullptr);
  EXPECT_EQ(d->Issues(),
            "[W] The group array is not in ascending order PlatID = 3, EncID = 10, Fmt = 12\r\n"
            "[W] The group array is not in ascending order PlatID = 3, EncID = 1, Fmt = 12");
}

TEST(Cmap, CountsStayWithinTheCodeSpace) {
  // 4,000 records of one platform and encoding that read the whole code space: the readings add
  // up, but never beyond the code space (4,000 readings of 0x110000 characters overflow 32 bits).
  const std::string all = Format12({{0, 0x10FFFF}});
  std::vector<Sub> subs(4000, Sub{3, 10, "", 4 + 8 * 4000});
  subs[0].offset = -1;
  subs[0].bytes = all;
  auto l = LoadTable<TSFNTCmapTable>(BuildCmap(subs));
  ASSERT_EQ(l->error, "");
  EXPECT_EQ(l->table->GetSubTable(3, 10)->CharCount(), TCmapEncoding::kCodeSpace);
  // So does a format 4 subtable of 3,000 segments that each cover 0 .. 0xFFFE (end codes may repeat).
  std::vector<std::pair<uint16_t, uint16_t>> segments(3000, {0, 0xFFFE});
  segments.emplace_back(0xFFFF, 0xFFFF);
  auto f = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 1, Format4(segments)}}));
  ASSERT_EQ(f->error, "");
  EXPECT_EQ(f->table->GetSubTable(3, 1)->CharCount(), TCmapEncoding::kCodeSpace);
  // And a format 4 segment that ends before it starts takes away, never below nothing.
  auto n = LoadTable<TSFNTCmapTable>(BuildCmap({{3, 1, Format4({{0x200, 0x20}, {0xFFFF, 0xFFFF}})}}));
  ASSERT_EQ(n->error, "");
  EXPECT_EQ(n->table->GetSubTable(3, 1)->CharCount(), 0u);
}

TEST(Cmap, PatchedRealFont) {
  // DejaVu Sans with the third end code of its (3, 1) format 4 subtable set below the second: the
  // whole font loads, warns about the order, and the subtable is gone, with the (0, 3) record that
  // shares it.
  std::string file = ReadFileBytes(kDejaVu);
  const TableLocation cmap = FindTable(file, "cmap");
  ASSERT_TRUE(cmap.found);
  uint32_t sub = 0;
  for (uint32_t k = 0; k < BE16(file, cmap.offset + 2); ++k) {
    const uint32_t rec = cmap.offset + 4 + 8 * k;
    if (BE16(file, rec) == 3 && BE16(file, rec + 2) == 1) sub = cmap.offset + BE32(file, rec + 4);
  }
  ASSERT_NE(sub, 0u);
  ASSERT_EQ(BE16(file, sub), 4u);
  ASSERT_GT(BE16(file, sub + 16), 0u);
  PutBE16(file, sub + 18, 0);  // endCode[2]
  auto f = LoadFont(file);
  EXPECT_EQ(f->error, "");
  EXPECT_TRUE(f->HasIssue("The endCode array is not in ascending order PlatID = 3, EncID = 1, Fmt = 4"))
      << f->font->Integrity().Issues();
  EXPECT_TRUE(f->HasIssue("The endCode array is not in ascending order PlatID = 0, EncID = 3, Fmt = 4"));
  auto* table = f->font->Tables().GetTable<TSFNTCmapTable>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetSubTable(3, 1), nullptr);
  EXPECT_EQ(table->GetSubTable(0, 3), nullptr);
  EXPECT_NE(table->GetSubTable(3, 10), nullptr);

  // A record pointing past the table ends the reading of the font.
  std::string broken = ReadFileBytes(kDejaVu);
  PutBE32(broken, cmap.offset + 8, cmap.length + 1);
  auto b = LoadFont(broken);
  EXPECT_EQ(b->error, SafeFormat("Subtable %d %d offset %d out of range",
                                 {BE16(broken, cmap.offset + 4), BE16(broken, cmap.offset + 6), cmap.length + 1}));
  EXPECT_EQ(b->font->Tables().GetTable<TSFNTCmapTable>(), nullptr);
}

}  // namespace
}  // namespace vm
