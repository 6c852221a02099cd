// The process-wide table of named, typed resources.
#include <gtest/gtest.h>

#include "common/module/resources.h"

namespace vm {
namespace {

std::string Utf16(std::string_view aAscii, bool aBom = true) {
  std::string bytes = aBom ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : aAscii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

TEST(ModuleResourcesTest, NamesOfATypeIgnoringCaseAndNumberedNames) {
  const std::string data = Utf16("x");
  TModuleResources::RegisterResource("RCTEST", "UPG_0102", data.data(), data.size());
  TModuleResources::RegisterResource("rctest", "upg_0101", data.data(), data.size());
  TModuleResources::RegisterResource("RCTEST", uint16_t{12}, data.data(), data.size());
  TModuleResources::RegisterResource("OTHER", "UPG_0100", data.data(), data.size());
  TModuleResources resources;
  std::vector<std::string> names{"kept"};
  EXPECT_EQ(resources.GetResourceNames("RcTest", names), 4);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "#12", "upg_0101", "UPG_0102"}));
  EXPECT_TRUE(resources.ResourceExists("RCTEST", "UPG_0101"));
  EXPECT_FALSE(resources.ResourceExists("RCTEST", "UPG_0100"));
  EXPECT_TRUE(TModuleResources::UnregisterResource("RCTEST", "Upg_0102"));
  EXPECT_FALSE(TModuleResources::UnregisterResource("RCTEST", "UPG_0102"));
  names.clear();
  EXPECT_EQ(resources.GetResourceNames("RCTEST", names), 2);
  EXPECT_EQ(resources.GetResourceNames("NOTHING", names), 2);
}

TEST(ModuleResourcesTest, TextContentNeedsTheByteOrderMarkAndWholeCodeUnits) {
  const std::string good = Utf16("SELECT 1\r\n");
  std::string accented("\xFF\xFE\xE9\x00", 4);  // U+00E9
  const std::string noBom = Utf16("SELECT 1", false);
  const std::string odd = Utf16("ab") + "c";
  TModuleResources::RegisterResource("RCTEXT", "GOOD", good.data(), good.size());
  TModuleResources::RegisterResource("RCTEXT", "ACCENT", accented.data(), accented.size());
  TModuleResources::RegisterResource("RCTEXT", "NOBOM", noBom.data(), noBom.size());
  TModuleResources::RegisterResource("RCTEXT", "ODD", odd.data(), odd.size());
  TModuleResources::RegisterResource("RCTEXT", "EMPTY", nullptr, 0);
  TModuleResources resources("kerndale");
  std::string text = "unchanged";
  EXPECT_TRUE(resources.GetResouceContent("RCTEXT", "good", text));
  EXPECT_EQ(text, "SELECT 1\r\n");
  EXPECT_TRUE(resources.GetResouceContent("RCTEXT", "ACCENT", text));
  EXPECT_EQ(text, "\xC3\xA9");
  text = "unchanged";
  for (const char* name : {"NOBOM", "ODD", "EMPTY", "MISSING"}) {
    EXPECT_FALSE(resources.GetResouceContent("RCTEXT", name, text)) << name;
  }
  EXPECT_EQ(text, "unchanged");
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(resources.GetResourceData("RCTEXT", "ODD", bytes));
  EXPECT_EQ(bytes.size(), odd.size());
}

TEST(ModuleResourcesTest, RegisteringAgainReplacesAndCopiesTheBytes) {
  std::string first = Utf16("one");
  TModuleResources::RegisterResource("RCCOPY", "A", first.data(), first.size());
  first.assign(first.size(), 'z');  // the table holds its own copy
  TModuleResources resources;
  std::string text;
  ASSERT_TRUE(resources.GetResouceContent("RCCOPY", "A", text));
  EXPECT_EQ(text, "one");
  const std::string second = Utf16("two");
  TModuleResources::RegisterResource("RCCOPY", "a", second.data(), second.size());
  ASSERT_TRUE(resources.GetResouceContent("RCCOPY", "A", text));
  EXPECT_EQ(text, "two");
  std::vector<std::string> names;
  EXPECT_EQ(resources.GetResourceNames("RCCOPY", names), 1);
}

}  // namespace
}  // namespace vm
