// The settings store: typed values as text, dirty tracking, the full and the changes-only binary
// forms, and names whose signatures collide.
#include "common/utils/settings.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "common/hashing/crc32.h"
#include "common/utils/readerwriter.h"

namespace vm {
namespace {

class TestSettings : public TCustomSettings {
 public:
  void SaveChanges() override { ++saves; }
  void Changed() override { ++changes; }
  int saves = 0;
  int changes = 0;
};

// The value format written out by hand, so the expected bytes do not come from the serialiser.
std::string B(bool v) { return std::string("b") + char(v ? 1 : 0) + "|"; }
std::string S(int8_t v) { return std::string("S") + char(v) + "|"; }
std::string Le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}
std::string I(int32_t v) { return "i" + Le32(uint32_t(v)) + "|"; }
std::string U(const std::string& ascii) {
  std::string out = "U" + Le32(uint32_t(ascii.size() * 2));
  for (char c : ascii) out += std::string{c, '\0'};
  return out + "|";
}

// Two names with the same CRC-32 of their UTF-16LE text.
constexpr const char* kCollideA = "section99";
constexpr const char* kCollideB = "section31412444";

TEST(Settings, TypedReadsOfStoredText) {
  TestSettings s;
  struct BoolCase {
    const char* text;
    bool readable;
    bool value;
  };
  for (const BoolCase& c : {BoolCase{"-1", true, true}, {"1", true, true}, {"TRUE", true, true}, {"true", true, true},
                            {"0", true, false}, {"False", true, false}, {"0.5", true, true}, {"yes", false, false},
                            {"", false, false}}) {
    s.WriteString("b", "v", c.text);
    bool out = true;
    EXPECT_EQ(s.ReadBoolEx("b", "v", out), c.readable) << c.text;
    if (c.readable) {
      EXPECT_EQ(out, c.value) << c.text;
    }
    EXPECT_EQ(s.ReadBool("b", "v", false), c.readable ? c.value : false) << c.text;
    EXPECT_EQ(s.ReadBool("b", "v", true), c.readable ? c.value : true) << c.text;
  }

  struct IntCase {
    const char* text;
    bool readable;
    int64_t value;
  };
  const IntCase ints[] = {
      {"42", true, 42},         {"-7", true, -7},          {"+7", true, 7},
      {"$10", true, 16},        {"0x1f", true, 31},        {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},  {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"12abc", false, 0},       {" 5", false, 0},
      {"", false, 0},           {"$", false, 0},           {"--1", false, 0},
      {"1.0", false, 0},        {"$100000000", false, 0},
  };
  for (const auto& c : ints) {
    s.WriteString("i", "v", c.text);
    int32_t out = 12345;
    EXPECT_EQ(s.ReadIntegerEx("i", "v", out), c.readable) << c.text;
    EXPECT_EQ(out, c.readable ? c.value : 12345) << c.text;  // untouched when unreadable
  }
  const IntCase int64s[] = {
      {"2147483648", true, 2147483648LL},           {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},     {"9223372036854775808", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},              {"0x10000000000000000", false, 0},
  };
  for (const auto& c : int64s) {
    s.WriteString("i", "v", c.text);
    EXPECT_EQ(s.ReadInt64("i", "v", 99), c.readable ? c.value : 99) << c.text;
  }

  for (const char* text : {"0.5", "5E-1", ".5", "+0.5"}) {
    s.WriteString("f", "v", text);
    EXPECT_EQ(s.ReadFloat("f", "v", 9), 0.5) << text;
  }
  for (const char* text : {"0,5", "1.5x", "", "e5"}) {
    s.WriteString("f", "v", text);
    EXPECT_EQ(s.ReadFloat("f", "v", 9), 9) << text;
  }
  EXPECT_EQ(s.ReadString("none", "v", "dflt"), "dflt");
  EXPECT_EQ(s.ReadString("f", "none", "dflt"), "dflt");
}

TEST(Settings, TypedWritesUseFixedTextForms) {
  // A global locale whose decimal separator is a comma must not change the stored text.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));

  TestSettings s;
  s.WriteBool("t", "yes", true);
  s.WriteBool("t", "no", false);
  s.WriteInteger("t", "int", -2147483647 - 1);
  s.WriteInt64("t", "int64", 1234567890123LL);
  EXPECT_EQ(s.ReadString("t", "yes", ""), "-1");
  EXPECT_EQ(s.ReadString("t", "no", ""), "0");
  EXPECT_EQ(s.ReadString("t", "int", ""), "-2147483648");
  EXPECT_EQ(s.ReadString("t", "int64", ""), "1234567890123");

  struct FloatCase {
    double value;
    const char* text;
  };
  const FloatCase floats[] = {
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {100, "100"},
      {0, "0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.0000015, "1.5E-6"},
      {-1.25e-300, "-1.25E-300"},
  };
  for (const auto& c : floats) {
    s.WriteFloat("f", "v", c.value);
    EXPECT_EQ(s.ReadString("f", "v", ""), c.text) << c.value;
    EXPECT_DOUBLE_EQ(s.ReadFloat("f", "v", 12345), std::stod(std::string(c.text))) << c.text;
  }
  std::locale::global(old);
}

TEST(Settings, SerializedFormsAreExact) {
  TestSettings s;
  EXPECT_EQ(s.Serialize(), B(false));
  EXPECT_EQ(s.SerializeDirty(), "");

  s.WriteString("print", "maxpages", "2");
  const std::string full = B(true) + U("print") + I(1) + U("maxpages") + U("2") + B(false);
  EXPECT_EQ(s.Serialize(), full);
  EXPECT_EQ(s.SerializeDirty(), full);  // everything is new
  EXPECT_EQ(s.SerializeDirty(), "");    // and now clean

  // Only the changed value of a section travels.
  s.WriteString("print", "copies", "1");
  s.WriteString("print", "maxpages", "2");  // unchanged text: not dirty
  EXPECT_EQ(s.SerializeDirty(), B(true) + U("print") + I(1) + U("copies") + U("1") + B(false));

  // Writing the stored text again marks nothing and calls no hook.
  const int changes = s.changes;
  s.WriteString("print", "copies", "1");
  EXPECT_EQ(s.changes, changes);
  EXPECT_EQ(s.SerializeDirty(), "");

  // Deleting a section and writing one of the same name: two sections, both sent, in list order.
  s.DeleteSection("print");
  EXPECT_EQ(s.changes, changes + 1);
  EXPECT_FALSE(s.SectionExists("print"));
  EXPECT_EQ(s.ReadString("print", "copies", "gone"), "gone");
  s.WriteString("print", "copies", "3");
  EXPECT_TRUE(s.SectionExists("print"));
  EXPECT_EQ(s.Sections().size(), 2u);
  EXPECT_EQ(s.SerializeDirty(),
            B(true) + U("print") + S(-1) + B(true) + U("print") + I(1) + U("copies") + U("3") + B(false));
  // The deleted section is still written by the full form until the owner removes it.
  EXPECT_EQ(s.Serialize(), B(true) + U("print") + I(2) + U("maxpages") + U("2") + U("copies") + U("1") +
                               B(true) + U("print") + I(1) + U("copies") + U("3") + B(false));
}

TEST(Settings, FullRoundTripThroughTheSerialiser) {
  TestSettings a;
  a.WriteString("General", "name", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E");
  a.WriteString("general", "name", "lower");  // names are case-sensitive
  a.WriteInteger("General", "count", -5);
  a.WriteString("empty", "", "");
  a.WriteFloat("view", "zoom", 1.75);
  a.WriteBool("view", "grid", true);

  TestSettings b;
  b.WriteString("stale", "x", "y");
  b.Deserialize(a.Serialize());
  EXPECT_FALSE(b.SectionExists("stale"));
  EXPECT_EQ(b.Serialize(), a.Serialize());
  EXPECT_EQ(b.SerializeDirty(), "");  // a loaded store is clean
  EXPECT_EQ(b.ReadString("General", "name", ""), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E");
  EXPECT_EQ(b.ReadString("general", "name", ""), "lower");
  EXPECT_EQ(b.ReadInteger("General", "count", 0), -5);
  EXPECT_EQ(b.ReadFloat("view", "zoom", 0), 1.75);
  EXPECT_TRUE(b.ReadBool("view", "grid", false));
  EXPECT_TRUE(b.SectionExists("empty"));
  EXPECT_EQ(b.saves, 0);

  // Two sections of one name both load; reads see the first.
  TestSettings dup;
  dup.Deserialize(B(true) + U("s") + I(1) + U("k") + U("first") + B(true) + U("s") + I(1) + U("k") + U("second") +
                  B(false));
  EXPECT_EQ(dup.Sections().size(), 2u);
  EXPECT_EQ(dup.ReadString("s", "k", ""), "first");
}

TEST(Settings, ChangesTravelFromClientToService) {
  TestSettings service;
  service.Deserialize(B(true) + U("ui") + I(2) + U("theme") + U("dark") + U("size") + U("10") + B(true) + U("old") +
                      I(1) + U("k") + U("v") + B(false));
  TestSettings client;
  client.Deserialize(service.Serialize());

  client.WriteString("ui", "size", "12");      // a changed value
  client.WriteString("ui", "lang", "de");      // a new value
  client.DeleteSection("old");                 // a deleted section
  client.DeleteSection("never");               // unknown: nothing happens
  client.WriteString("fresh", "a", "1");       // a new section
  const std::string changes = client.SerializeDirty();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(client.SerializeDirty(), "");

  service.DeserializeDirty(changes);
  EXPECT_EQ(service.saves, 1);
  EXPECT_EQ(service.ReadString("ui", "size", ""), "12");
  EXPECT_EQ(service.ReadString("ui", "lang", ""), "de");
  EXPECT_EQ(service.ReadString("ui", "theme", ""), "dark");
  EXPECT_FALSE(service.SectionExists("old"));
  EXPECT_EQ(service.ReadString("fresh", "a", ""), "1");
  // What the service now holds dirty is exactly what changed.
  EXPECT_EQ(service.SerializeDirty(), B(true) + U("ui") + I(2) + U("size") + U("12") + U("lang") + U("de") +
                                          B(true) + U("old") + S(-1) + B(true) + U("fresh") + I(1) + U("a") +
                                          U("1") + B(false));

  // A known value sent with its current text is still marked; a zero count only marks the section.
  service.DeserializeDirty(B(true) + U("ui") + I(1) + U("theme") + U("dark") + B(true) + U("quiet") + I(0) + B(false));
  EXPECT_EQ(service.saves, 2);
  EXPECT_EQ(service.SerializeDirty(), B(true) + U("ui") + I(1) + U("theme") + U("dark") + B(true) + U("quiet") + I(0) +
                                          B(false));
  // Deleting a section the service does not have leaves an empty deleted one for its save to act on.
  service.DeserializeDirty(B(true) + U("ghost") + S(-1) + B(false));
  EXPECT_FALSE(service.SectionExists("ghost"));
  EXPECT_EQ(service.Sections().back()->Name(), "ghost");
  EXPECT_TRUE(service.Sections().back()->Deleted());
  EXPECT_TRUE(service.Sections().back()->Dirty());
}

TEST(Settings, CollidingSignaturesStaySeparate) {
  ASSERT_EQ(TCRC32Hash::HashString(kCollideA), TCRC32Hash::HashString(kCollideB));

  TestSettings s;
  s.WriteString(kCollideA, "k", "a");
  s.WriteString(kCollideB, "k", "b");
  s.WriteString("values", kCollideA, "va");
  s.WriteString("values", kCollideB, "vb");
  EXPECT_EQ(s.Sections().size(), 3u);
  EXPECT_EQ(s.ReadString(kCollideA, "k", ""), "a");
  EXPECT_EQ(s.ReadString(kCollideB, "k", ""), "b");
  EXPECT_EQ(s.ReadString("values", kCollideA, ""), "va");
  EXPECT_EQ(s.ReadString("values", kCollideB, ""), "vb");

  // The round trip of the full form keeps them apart.
  TestSettings copy;
  copy.Deserialize(s.Serialize());
  EXPECT_EQ(copy.ReadString(kCollideB, "k", ""), "b");
  EXPECT_EQ(copy.ReadString("values", kCollideA, ""), "va");

  // Deleting one does not delete the other, neither locally nor where the change is applied.
  s.ClearDirty();
  s.DeleteSection(kCollideA);
  EXPECT_FALSE(s.SectionExists(kCollideA));
  EXPECT_TRUE(s.SectionExists(kCollideB));
  s.WriteString("values", kCollideB, "vb2");
  copy.DeserializeDirty(s.SerializeDirty());
  EXPECT_FALSE(copy.SectionExists(kCollideA));
  EXPECT_TRUE(copy.SectionExists(kCollideB));
  EXPECT_EQ(copy.ReadString(kCollideB, "k", ""), "b");
  EXPECT_EQ(copy.ReadString("values", kCollideA, ""), "va");
  EXPECT_EQ(copy.ReadString("values", kCollideB, ""), "vb2");
  EXPECT_EQ(copy.Sections().size(), 3u);
}

TEST(Settings, UpdateBracketsSaveOnceAtTheOutermostEnd) {
  TestSettings s;
  for (int i = 0; i < 3; ++i) s.BeginUpdate();
  s.WriteString("a", "b", "c");
  s.EndUpdate();
  s.EndUpdate();
  EXPECT_EQ(s.saves, 0);
  s.EndUpdate();
  EXPECT_EQ(s.saves, 1);
  try {
    s.EndUpdate();
    FAIL() << "unmatched EndUpdate accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid Begin/End update sequence");
  }
  // The counter stays below zero, so the next bracket raises at its end too.
  s.BeginUpdate();
  EXPECT_THROW(s.EndUpdate(), Exception);
  EXPECT_EQ(s.saves, 1);
}

TEST(Settings, MalformedDataRaisesAndKeepsWhatWasRead) {
  const std::string good = B(true) + U("one") + I(1) + U("k") + U("v");
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut after a section", good},
      {"cut inside a value", good + B(true) + U("two") + I(1) + U("k") + std::string("U\x08\0\0\0a", 6)},
      {"count beyond the data", good + B(true) + U("two") + I(0x7FFFFFFF) + B(false)},
      {"negative count", good + B(true) + U("two") + I(-2) + B(false)},
      {"integer where a name belongs", good + B(true) + I(3) + B(false)},
  };
  for (const auto& c : cases) {
    TestSettings full;
    EXPECT_THROW(full.Deserialize(c.data), EReadException) << c.what;
    if (!c.data.empty()) {
      EXPECT_EQ(full.ReadString("one", "k", ""), "v") << c.what;
    }

    TestSettings dirty;
    EXPECT_THROW(dirty.DeserializeDirty(c.data), EReadException) << c.what;
    EXPECT_EQ(dirty.saves, 0) << c.what;
    if (!c.data.empty()) {
      EXPECT_EQ(dirty.ReadString("one", "k", ""), "v") << c.what;
    }
  }
}

}  // namespace
}  // namespace vm
