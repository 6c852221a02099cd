// The preview-text presets and text samples: their stored form read back by Python (base64 of
// 76-character CR LF lines, then the tagged values), the built-in texts, and what damaged,
// foreign-version or overlong stored data gives.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "app/typara/previews.h"
#include "app/typara/samples.h"
#include "common/utils/base64.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/readerwriter.h"
#include "common/utils/serialization.h"
#include "platform/testsupport/process.h"

namespace vm::typara {
namespace {

namespace vt = vm::testing;

// Python's reading of stored text: the base64 module's bytes as tagged values, one per line
// ("i 2", "U 'text'").
std::vector<std::string> PythonValues(const std::string& aStored) {
  // Only CR LF pairs are taken out before decoding, and validate=True makes Python refuse other
  // characters outside the Base64 alphabet, so a lone line feed fails the run. The length after U
  // counts bytes of UTF-16, not characters: "T" has length 2. A value that is not followed by '|'
  // stops the script at the assert.
  const std::string script =
      "import sys, base64, struct\n"
      "data = base64.b64decode(sys.argv[1].replace('\\r\\n', ''), validate=True)\n"
      "at = 0\n"
      "while at < len(data):\n"
      "  tag = chr(data[at]); at += 1\n"
      "  if tag == 'i':\n"
      "    print('i', struct.unpack_from('<i', data, at)[0]); at += 4\n"
      "  else:\n"
      "    assert tag == 'U'\n"
      "    n = struct.unpack_from('<I', data, at)[0]; at += 4\n"
      "    print('U', ascii(data[at:at + n].decode('utf-16-le'))); at += n\n"
      "  assert data[at:at + 1] == b'|'; at += 1\n";
  int status = -1;
  // 2>&1 puts Python's traceback into the captured output, so a failed run shows its cause in the
  // message of the status check.
  std::istringstream out(
      vt::RunCommand("/usr/bin/python3 -c " + vt::ShellQuote(script) + " " + vt::ShellQuote(aStored) + " 2>&1", &status));
  EXPECT_EQ(status, 0) << out.str();
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

TEST(TextPresets, StoredTextIsBase64LinesOfTheTaggedValuesAndReadsBack) {
  TPreviewList list;
  list.RestoreDefaults();
  list.Add("Greek \u03A9", std::string(300, 'x'));  // long enough for several Base64 lines
  list.SetItemIndex(1);
  list.SetCurrentText("typed \u00E9");
  const std::string stored = list.StoredText();

  // Each line that ends with CR LF must hold exactly 76 characters, and a last one without it at
  // most 76. The first line feed from a line's start must be the one of its CR LF; where no CR LF
  // is left, there may be no line feed at all.
  size_t at = 0, lines = 0;
  while (at < stored.size()) {
    const size_t end = stored.find("\r\n", at);
    const size_t length = (end == std::string::npos ? stored.size() : end) - at;
    EXPECT_EQ(stored.find('\n', at), end == std::string::npos ? std::string::npos : end + 1);
    EXPECT_TRUE(end == std::string::npos ? length <= 76 : length == 76);
    at = end == std::string::npos ? stored.size() : end + 2;
    ++lines;
  }
  // The 300 x's alone take 600 bytes in UTF-16, which is 800 Base64 characters or more than ten
  // lines, so a lower count means that the text was not wrapped.
  EXPECT_GT(lines, 5u);

  // The first value is the version and the third the number of presets: six built-in ones and the
  // added one.
  std::vector<std::string> expected = {"i 2", "i 0", "i 7"};
  const char* pairs[][2] = {{"'Font name'", "'{Font_Name}'"},
                            {"'Characters in font'", "'{Font_Chars} characters in {Font_Name}'"},
                            {"'Digits'", "'0123456789'"},
                            {"'Alphabet (uppercase)'", "'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"},
                            {"'Alphabet (lowercase)'", "'abcdefghijklmnopqrstuvwxyz'"},
                            {"'Alphabet up and low'", "'AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz'"},
                            {"'Greek \\u03a9'", nullptr}};
  // A null second entry stands for the 300 x's. The expected strings have the form that Python's
  // ascii() prints, quoted and with non-ASCII characters as lower-case escapes.
  for (const auto& pair : pairs) {
    expected.push_back(std::string("U ") + pair[0]);
    expected.push_back(pair[1] ? std::string("U ") + pair[1] : "U '" + std::string(300, 'x') + "'");
  }
  // After the pairs come the chosen index, the current text and the current title. The typed text
  // replaces only the current text: index and title still name preset 1.
  for (const char* tail : {"i 1", "U 'typed \\xe9'", "U 'Characters in font'"}) expected.push_back(tail);
  EXPECT_EQ(PythonValues(stored), expected);

  // The empty string only selects the second way round, through the bytes of Serialize2 instead of
  // the Base64 text. In the first way "ignored" must have no effect, because the first argument of
  // LoadStored holds data.
  for (const std::string& text : {stored, std::string()}) {
    TPreviewList back;
    if (text.empty()) back.DeSerialize2(list.Serialize2());
    else back.LoadStored(text, "ignored");
    // Fatal on a mismatch, since the loop below reads both lists by the same index.
    ASSERT_EQ(back.Count(), list.Count());
    for (size_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(back.Item(i).Title(), list.Item(i).Title());
      EXPECT_EQ(back.Item(i).Text(), list.Item(i).Text());
    }
    EXPECT_EQ(back.ItemIndex(), 1);
    EXPECT_EQ(back.CurrentText(), "typed \u00E9");
    EXPECT_EQ(back.CurrentTitle(), "Characters in font");
  }
}

// With no items the index -1 follows the count 0 directly. The current text and title do not
// depend on an item and are stored all the same.
TEST(TextPresets, AnEmptySampleListStoresSixValues) {
  TSampleList list;
  list.SetCurrentText("memo");
  list.SetCurrentTitle("Pangrams *");
  EXPECT_EQ(PythonValues(list.StoredText()),
            (std::vector<std::string>{"i 2", "i 0", "i 0", "i -1", "U 'memo'", "U 'Pangrams *'"}));
}

// Stored bytes written value by value, for data no list writes.
std::string Stored(const std::function<void(TBinarySerializer&)>& aWrite) {
  // The result is raw bytes. Cases for the first argument of LoadStored wrap them in EncodeBase64;
  // the older-key case passes them unwrapped as the second argument.
  TBinarySerializer writer;
  aWrite(writer);
  return writer.AsRawByteString();
}

TEST(TextPresets, ForeignDamagedAndOverlongStoredData) {
  const std::string overlong(3000, 'w');
  // 2047 letters and a surrogate pair make 2049 UTF-16 units, so a cut at 2048 would fall between
  // the pair's halves.
  const std::string pairWithCut = std::string(2047, 'a') + "\U0001F600";  // the pair would be cut in two
  struct Case {
    const char* name;
    std::string data2, data;
    size_t count;
    int32_t index;
    std::string currentText;
    bool reported;
  };
  // Two outcomes must stay apart: another version gives an empty list and no report, while
  // unreadable data gives the six built-in presets and a reported error.
  const std::vector<Case> cases = {
      {"nothing stored", "", "", 6, 0, "{Font_Name}", false},
      {"version 3", EncodeBase64(Stored([](auto& w) { w.WriteInteger(3); w.WriteInteger(0); })), "", 0, -1, "",
       false},
      {"truncated", EncodeBase64(Stored([](auto& w) { w.WriteInteger(2); w.WriteInteger(0); w.WriteInteger(1); })),
       "", 6, 0, "{Font_Name}", true},
      {"wrong letter", EncodeBase64(Stored([](auto& w) { w.WriteInteger(2); w.WriteInteger(0); w.WriteString("x"); })),
       "", 6, 0, "{Font_Name}", true},
      {"not base64", "@@@@", "", 6, 0, "{Font_Name}", true},
      {"hostile count",
       EncodeBase64(Stored([](auto& w) { w.WriteInteger(2); w.WriteInteger(0); w.WriteInteger(0x7FFFFFFF); })), "",
       6, 0, "{Font_Name}", true},
      {"index equal to count", EncodeBase64(Stored([](auto& w) {
         // One preset makes 0 the only valid index. The stored 1 therefore becomes -1 without a
         // report, and the stored current text survives.
         w.WriteInteger(2); w.WriteInteger(0); w.WriteInteger(1); w.WriteString("T"); w.WriteString("t");
         w.WriteInteger(1); w.WriteString("kept"); w.WriteString("K");
       })),
       "", 1, -1, "kept", false},
      {"overlong texts", EncodeBase64(Stored([&](auto& w) {
         // The 3000-letter text is written both as a preset's text and as the current text,
         // because only the preset's text is cut.
         w.WriteInteger(2); w.WriteInteger(0); w.WriteInteger(2); w.WriteString("T"); w.WriteString(overlong);
         w.WriteString("P"); w.WriteString(pairWithCut); w.WriteInteger(-1); w.WriteString(overlong);
         w.WriteString("K");
       })),
       "", 2, -1, overlong, false},
      {"older key as text", "", Stored([](auto& w) {
         w.WriteInteger(2); w.WriteInteger(0); w.WriteInteger(1); w.WriteString("Old"); w.WriteString("old text");
         w.WriteInteger(0); w.WriteString("old text"); w.WriteString("Old");
       }),
       1, 0, "old text", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPreviewList list;
    // The error count is shared and keeps the errors of earlier cases, so each case compares it
    // with its own starting value.
    const int32_t errors = TExceptionHandler::ErrorCount();
    list.LoadStored(c.data2, c.data);
    EXPECT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.ItemIndex(), c.index);
    EXPECT_EQ(list.CurrentText(), c.currentText);
    EXPECT_EQ(TExceptionHandler::ErrorCount() > errors, c.reported);
    if (std::string(c.name) == "overlong texts") {
      // 3000 units are cut to 2048. The second text ends at 2047, as the whole pair is dropped
      // rather than halved.
      EXPECT_EQ(list.Item(0).Text(), std::string(2048, 'w'));
      EXPECT_EQ(list.Item(1).Text(), std::string(2047, 'a'));
    }
  }
}

TEST(TextPresets, ChoosingAndMovingItems) {
  TSampleList list;
  list.RestoreDefaults();
  list.SetItemIndex(2);
  // Seven samples give the valid indexes 0 to 6, so 7 is the first one too high. A bad index
  // clears the choice but leaves the current title of sample 2.
  for (const int32_t bad : {-2, 7}) {
    list.SetItemIndex(bad);
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.CurrentTitle(), "Latin Extended A");
  }
  list.SetItemIndex(2);
  list.MoveEx(0, 5);  // another sample: the chosen index stays
  EXPECT_EQ(list.ItemIndex(), 2);
  list.MoveEx(2, 6);  // the chosen sample: the index follows it
  EXPECT_EQ(list.ItemIndex(), 6);
  // The index alone would not show that the sample moved too, so the title at its new place is
  // compared with the current one.
  EXPECT_EQ(list.GetTextSample(6).Title(), list.CurrentTitle());
  TSampleList copy;
  copy.Assign(list);
  // Comparing the serialized bytes checks the items, the index and the current text and title in
  // one step.
  EXPECT_EQ(copy.Serialize2(), list.Serialize2());
}

TEST(TextPresets, BuiltInSamplesHaveTheirStatedForm) {
  TSampleList typara;
  typara.DeSerialize2({});
  struct Expected {
    const char* title;
    // Lengths are in UTF-16 code units, not in bytes of the std::string.
    size_t units;
  };
  const std::vector<Expected> expected = {{"Pangrams", 239},          {"ASCII Character Set", 100},
                                          {"Latin Extended A", 128},  {"Greek", 73},
                                          {"Geometric Shapes", 71},   {"From Any to Zanily", 245},
                                          {"Lorem Ipsum", 446}};
  ASSERT_EQ(typara.Count(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(typara.Item(i).Title(), expected[i].title);
    EXPECT_EQ(Utf16Length(typara.Item(i).Text()), expected[i].units) << expected[i].title;
  }
  EXPECT_EQ(typara.CurrentTitle(), "Pangrams");
  const std::string zanily = typara.Item(5).Text();
  std::istringstream words(zanily);
  std::string capitals;
  size_t count = 0;
  for (std::string word; words >> word; ++count) {
    // Only words with a capital first letter count here: 26 of the 30 words must give the alphabet
    // in order, and the other four add nothing.
    if (word[0] >= 'A' && word[0] <= 'Z') capitals += word[0];
  }
  EXPECT_EQ(count, 30u);
  EXPECT_EQ(capitals, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Reading word by word swallows runs of spaces, so the double space needs a check of its own.
  EXPECT_NE(zanily.find("  Libations"), std::string::npos);
  // The closing sentence is 31 characters long; finding it at size - 31 proves that nothing
  // follows it, not even a space.
  EXPECT_EQ(zanily.rfind("While Xylophones Yammer Zanily."), zanily.size() - 31);

  // RestoreDefaults chooses the samples by the list's target, which gives four here against the
  // seven above.
  TSampleList other(TAppTarget::atPellcrest);
  other.RestoreDefaults();
  ASSERT_EQ(other.Count(), 4u);
  EXPECT_EQ(Utf16Length(other.Item(0).Text()), 117u);
  EXPECT_EQ(Utf16Length(other.Item(2).Text()), 261u);
  other.DeSerialize2({});  // empty stored data: this program's samples whatever the target
  EXPECT_EQ(other.Count(), 7u);
}

}  // namespace
}  // namespace vm::typara
