// Every font of the Debian font packages the project installs, checked against fontTools: head's
// revision and dates, the table directory's binary-search fields, and the loca round trip; and
// every name table written again reads back to the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <fstream>
#include <sstream>

#include "fontengine/core/fontlists.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/testroot.h"

using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

constexpr const char* kPackages =
    "fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-noto-core fonts-noto-cjk fonts-urw-base35";

// A date-time value (days since 1899-12-30) as fontTools prints dates: "Thu Jan  1 00:00:00 1970".
std::string DateText(double aDateTime) {
  static const char* days[] = {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int64_t totalSeconds = RoundValue(aDateTime * 86400.0);
  int64_t dayNumber = totalSeconds / 86400, secs = totalSeconds % 86400;
  const char* weekday = days[dayNumber % 7];  // 1899-12-30 was a Saturday
  // Civil date from days since 1970-01-01.
  int64_t z = dayNumber - 25569 + 719468;
  const int64_t era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", weekday, months[m - 1], static_cast<int>(d),
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                static_cast<int>(y));
  return buf;
}

bool SameRecords(const TTableName& a, const TTableName& b) {
  auto flat = [](const TTableName& t) {
    std::vector<std::tuple<int, int, int, int, std::u16string>> records;
    for (int32_t p = 0; p < t.PlatformCount(); ++p)
      for (int32_t l = 0; l < t.GetPlatforms(p)->Count(); ++l)
        for (int32_t f = 0; f < t.GetPlatforms(p)->Get(l)->Count(); ++f)
          records.emplace_back(t.GetPlatforms(p)->PlatformID, t.GetPlatforms(p)->PlatformSpecificEncodingID,
                               t.GetPlatforms(p)->Get(l)->LanguageID, t.GetPlatforms(p)->Get(l)->Get(f)->NameID,
                               t.GetPlatforms(p)->Get(l)->Get(f)->NameString);
    std::sort(records.begin(), records.end());
    return records;
  };
  return flat(a) == flat(b);
}

TEST(AllFonts, HeadDirectoryNameAndLocaAgreeWithFontTools) {
  const std::string oracle = RunOracle(std::string("all ") + kPackages);
  std::istringstream in(oracle);
  std::string line, path;
  uint32_t face = 0;
  std::vector<uint8_t> file;
  SfntFace dir;
  int faces = 0, heads = 0, locas = 0;
  constexpr int64_t kUnixEpochLongDate = 2082844800;  // 1970-01-01 in seconds since 1904
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    if (tag == "F") {
      std::string next;
      l >> next >> face;
      if (next != path) file = ReadFileBytes(next);  // the faces of a collection share one read
      path = next;
      dir = ReadSfntFace(file, face);
      ASSERT_TRUE(dir.ok) << path;
      ++faces;
      // The name table written again reads back to the same records.
      TMemoryStream name(dir.Table(file, "name"));
      TTableName first, second;
      first.LoadFromStream(name);
      TMemoryStream written;
      first.SaveToStream(written);
      written.SetPosition(0);
      second.LoadFromStream(written);
      EXPECT_TRUE(SameRecords(first, second)) << path << " face " << face;
      // The same bytes read where they lie (as the importer reads them) give the same table.
      TTableName inPlace;
      inPlace.LoadFromBytes(dir.Table(file, "name"));
      EXPECT_TRUE(SameRecords(first, inPlace)) << path << " face " << face;
      EXPECT_EQ(std::as_const(inPlace).SaveToBytes(), std::as_const(first).SaveToBytes()) << path << " face " << face;
      const TBinarySearchHeader h = InitBinarySearchHeader(dir.numTables, 16);
      EXPECT_EQ(h, (TBinarySearchHeader{static_cast<uint16_t>(dir.searchRange), static_cast<uint16_t>(dir.entrySelector),
                                        static_cast<uint16_t>(dir.rangeShift)}))
          << path << " face " << face;
    } else if (tag == "H") {
      uint32_t fixed;
      int64_t created, modified;
      std::string createdText, modifiedText;
      l >> fixed >> created >> modified >> createdText >> modifiedText;
      TMemoryStream head(dir.Table(file, "head"));
      ASSERT_GE(head.Size(), 54) << path;
      head.SetPosition(4);
      const TFixedRec revision = ReadFixedBE(head);
      head.SetPosition(20);
      const int64_t c = ReadInt64BE(head), m = ReadInt64BE(head);
      EXPECT_EQ(static_cast<uint32_t>(revision.AsInt32()), fixed) << path;
      EXPECT_EQ(c, created) << path;
      EXPECT_EQ(m, modified) << path;
      for (auto [value, text] : {std::pair{c, createdText}, std::pair{m, modifiedText}}) {
        std::replace(text.begin(), text.end(), '_', ' ');
        // fontTools shows dates before 1970 as 1970, so only later ones are compared as text.
        if (value >= kUnixEpochLongDate && value <= 255485145599LL) {
          EXPECT_EQ(DateText(LongDateTimeToDateTime(value)), text) << path;
        }
      }
      ++heads;
    } else if (tag == "L") {
      int original, recompiled;
      l >> original >> recompiled;
      if (original != recompiled) continue;
      TMemoryStream head(dir.Table(file, "head")), maxp(dir.Table(file, "maxp"));
      const std::vector<uint8_t> loca = dir.Table(file, "loca");
      head.SetPosition(50);
      ASSERT_EQ(ReadInt16BE(head), original) << path;
      maxp.SetPosition(4);
      const uint16_t glyphs = ReadUInt16BE(maxp);
      TMemoryStream locaStream(loca);
      TOffsets offsets;
      offsets.LoadFromFontStream(locaStream, glyphs, original);
      offsets.Finalize();
      EXPECT_EQ(offsets.Format(), original) << path;
      TMemoryStream out;
      offsets.SaveToFontStream(out);
      ASSERT_LE(out.Bytes().size(), loca.size()) << path;
      EXPECT_TRUE(std::equal(out.Bytes().begin(), out.Bytes().end(), loca.begin())) << path;
      ++locas;
    }
  }
  // Each package contributes fonts; the counts guard against an oracle run that found nothing.
  EXPECT_GT(faces, 300);
  EXPECT_EQ(heads, faces);
  EXPECT_GT(locas, 200);
}

}  // namespace
