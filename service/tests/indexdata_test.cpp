// Index data read from real files: names, sizes, times and contents as the locator leaves them,
// the name signature, and dropping the contents once stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/hashing/crc32.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/fontindexer/indexdata.h"

namespace vm {
namespace {

// The job tests build on what this establishes: AddResourceFromFile appends one record and fills
// it from disk.
TEST(IndexData, AFileIsRecordedWithItsUpperCaseNameSizeTimesAndContents) {
  const auto path = vm::testing::TestRoot() / "Mixed Case.Ttf";
  std::ofstream(path, std::ios::binary) << "0123456789abcdef";
  TFontIndexData data;
  ASSERT_TRUE(data.AddResourceFromFile(path.string()));
  ASSERT_EQ(data.fResInfo.size(), 1u);
  TResourceInformation& r = *data.fResInfo[0];
  EXPECT_EQ(r.fFileUpName, "MIXED CASE.TTF");
  EXPECT_EQ(r.fPathInfo.Name, "Mixed Case");
  EXPECT_EQ(r.fPathInfo.Extension, ".Ttf");
  EXPECT_EQ(r.fSize, 16u);
  EXPECT_GT(r.fModified, 0u);
  ASSERT_EQ(r.DataSize(), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data()), 16), "0123456789abcdef");
  // The signature is taken over the upper-case file name with its extension, not over the path or
  // the contents, so "Mixed Case.Ttf" and "MIXED CASE.TTF" sign alike.
  EXPECT_EQ(Signature3OfResource(r), TCRC32Hash::HashString(std::u16string(u"MIXED CASE.TTF")));

  // Dropping contents keeps the record itself, so r stays usable. fSize holds the size on disk and
  // survives, while DataSize() follows the contents down to 0.
  data.fResInfo.ClearStreams();
  EXPECT_EQ(r.Data(), nullptr);
  EXPECT_EQ(r.DataSize(), 0u);
  EXPECT_EQ(r.fSize, 16u);
}

TEST(IndexData, AMissingFileLeavesARecordWithoutSizeOrContents) {
  TFontIndexData data;
  // The record is appended even when the call returns false, so a record count of 1 does not mean
  // that the file was found.
  EXPECT_FALSE(data.AddResourceFromFile((vm::testing::TestRoot() / "gone.otf").string()));
  ASSERT_EQ(data.fResInfo.size(), 1u);
  EXPECT_EQ(data.fResInfo[0]->fSize, 0u);
  EXPECT_EQ(data.fResInfo[0]->Data(), nullptr);
  EXPECT_EQ(data.fResInfo[0]->fFileUpName, "GONE.OTF");
}

TEST(IndexData, AFileAboveTheLimitIsMeasuredButNotRead) {
  const auto path = vm::testing::TestRoot() / "big.ttf";
  std::ofstream(path, std::ios::binary) << std::string(100, 'x');
  TFontIndexData data;
  // The second argument is the read limit: 100 bytes against 50 still returns true, so only Data()
  // tells whether the contents are there.
  ASSERT_TRUE(data.AddResourceFromFile(path.string(), 50));
  EXPECT_EQ(data.fResInfo[0]->fSize, 100u);
  EXPECT_EQ(data.fResInfo[0]->Data(), nullptr);
}

TEST(IndexData, GhostsAreCountedApart) {
  TFontIndexDataList list;
  list.push_back(std::make_unique<TFontIndexData>());
  list.AddGhost(std::make_unique<TPreIndexerNotification>());
  // size() includes ghosts: one index data and one ghost give 2.
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.GhostCount(), 1);
}

}  // namespace
}  // namespace vm
