/*
 * Checks TIniFile in memory, through its text form and through files. Values written by section
 * and key are read back typed, with a default for what is absent or not a number. The text
 * produced by GetText is compared exactly and parsed again with SetText, and saved files are
 * reopened without naming their encoding.
 */
#include "common/helpers/inifiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

using vm::testing::ReadWholeFile;

TEST(IniFile, ValuesByCaseInsensitiveNamesInFirstWrittenOrder) {
  TIniFile ini;
  ini.WriteString("OS", "Name", "first");
  ini.WriteInteger("os", "build", 19045);
  // Only the value is replaced: the key keeps its first spelling and its place before "build".
  ini.WriteString("os", "NAME", "second");  // same key, other case
  ini.WriteInt64("memory", "total", 17179869184LL);
  ini.WriteBool("memory", "swap", true);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"OS", "memory"}));
  EXPECT_EQ(ini.ReadSection("Os"), (std::vector<std::string>{"Name", "build"}));
  EXPECT_EQ(ini.ReadString("oS", "name", "?"), "second");
  EXPECT_EQ(ini.ReadInteger("os", "build", 0), 19045);
  EXPECT_EQ(ini.ReadInt64("memory", "total", 0), 17179869184LL);
  EXPECT_TRUE(ini.ReadBool("memory", "swap", false));
  EXPECT_EQ(ini.ReadString("os", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("os", "name", -1), -1);  // not a number
  // Sections are separated by an empty line with none after the last, and true is stored as 1.
  EXPECT_EQ(ini.GetText(), "[OS]\r\nName=second\r\nbuild=19045\r\n\r\n[memory]\r\ntotal=17179869184\r\nswap=1\r\n");
  ini.DeleteKey("os", "name");
  ini.EraseSection("MEMORY");
  EXPECT_EQ(ini.GetText(), "[OS]\r\nbuild=19045\r\n");
}

TEST(IniFile, ParsesTextWithCommentsBlanksAndStrayLines) {
  TIniFile ini;
  // The second [a] adds k2 to the section already there instead of starting another. Spaces around
  // section names and before '=' are dropped, and lines without '=' are skipped.
  ini.SetText("stray=before any section\n; comment\n[a]\nk = v=w \r\n\n  [ b ]\nx=\n#c\nnot a pair\n[a]\nk2=2\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ini.ReadString("a", "k", ""), " v=w");  // the value keeps what follows '=' up to the line end
  EXPECT_TRUE(ini.ValueExists("b", "x"));
  EXPECT_EQ(ini.ReadString("b", "x", "?"), "");
  EXPECT_EQ(ini.ReadInteger("a", "k2", 0), 2);
  EXPECT_FALSE(ini.SectionExists("stray"));
}

TEST(IniFile, LineBreaksInValuesCannotForgeLines) {
  TIniFile ini;
  ini.WriteString("s", "k", "a\r\n[evil]\nx=1");
  TIniFile back;
  back.SetText(ini.GetText());
  EXPECT_FALSE(back.SectionExists("evil"));
  // Each carriage return and line feed becomes one space, so "\r\n" leaves two and the text after
  // it stays inside the value.
  EXPECT_EQ(back.ReadString("s", "k", ""), "a  [evil] x=1");
}

TEST(IniFile, SavesAndLoadsUtf16AndUtf8) {
  const auto dir = vm::testing::TestRoot();
  TIniFile ini;
  ini.WriteString("cycle", "name", "Grüße 𝄞");
  ini.SaveToFile(dir / "w.ini", TIniEncoding::Utf16LE);
  const std::string raw = ReadWholeFile(dir / "w.ini");
  ASSERT_GE(raw.size(), 4u);
  // The explicit length 4 is needed because the literal holds a zero byte, where a plain string
  // conversion would stop. The first two bytes are the UTF-16LE byte order mark.
  EXPECT_EQ(raw.substr(0, 4), std::string("\xFF\xFE[\0", 4));
  EXPECT_NE(raw.find(std::string("\r\0\n\0", 4)), std::string::npos);
  EXPECT_NE(raw.find(std::string("\x34\xD8\x1E\xDD", 4)), std::string::npos);  // U+1D11E as a surrogate pair

  ini.SaveToFile(dir / "n.ini", TIniEncoding::Utf8);
  for (const char* name : {"w.ini", "n.ini"}) {
    TIniFile back(dir / name);
    EXPECT_EQ(back.ReadString("cycle", "name", ""), "Grüße 𝄞") << name;
  }

  TIniFile fresh(dir / "new.ini", TIniEncoding::Utf16LE);  // a missing file starts empty
  fresh.WriteInteger("a", "b", 1);
  fresh.UpdateFile();
  EXPECT_EQ(TIniFile(dir / "new.ini").ReadInteger("a", "b", 0), 1);
  // Saving does not create missing directories; it throws instead.
  EXPECT_THROW(ini.SaveToFile(dir / "no" / "such" / "x.ini", TIniEncoding::Utf8), EIniFileException);
}

}  // namespace
}  // namespace vm
