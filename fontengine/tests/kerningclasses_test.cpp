// The kerning class definition file over a small font: the cases of the format as a table, read
// lenient and strict, the encodings, and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/kerningclasses.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

// Glyphs named after the characters A..Z and O-tilde, each mapped to its character; Z unmapped.
struct TKernFont {
  TFontContainer font;
  TKernFont() {
    font.AddGlyph(u".notdef");
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
      TGlyphContainer& g = font.AddGlyph(std::u16string(1, c));
      // Z gets a glyph but no character, which lets the cases name a member that exists in the
      // font and still cannot be found by its code point.
      if (c != u'Z') font.AddCharacter(c, g.Index());
    }
    // The one glyph whose name differs from its character, so the encoding test can tell a lookup
    // by character from one by name.
    font.AddCharacter(0xD5, font.AddGlyph(u"Otilde").Index());
  }
};

// "name:direction:glyphs:subclasses" per class.
std::vector<std::string> Describe(const TFontKerningClasses& aList) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < aList.Count(); ++i) {
    const TFontKerningClass& c = aList.Items(i);
    // The direction's value is the index into "blr", so this relies on the values 0, 1 and 2;
    // reordering them would change the letters in all expectations.
    std::string s = Utf16ToUtf8(c.Name()) + ":" + "blr"[c.Direction()] + ":";
    // Each name is followed by a blank, the last one too, hence the expected "O:l:O Q C G :".
    // Sub-classes are listed by name and their members are not expanded.
    for (const TGlyphContainer* g : c.Glyphs()) s += Utf16ToUtf8(g->Name) + " ";
    s += ":";
    for (const TFontKerningClass* sub : c.SubClasses()) s += Utf16ToUtf8(sub->Name()) + " ";
    out.push_back(s);
  }
  return out;
}

struct TCase {
  const char* What;
  std::string Text;
  std::vector<std::string> Lenient;  // the classes read when not strict
  std::string StrictError;           // what a strict read raises; "" when it reads the same
};

TEST(KerningClassFile, CasesLenientAndStrict) {
  // The fourth field may be empty, but its semicolon must be there: "A;l;A,B" counts three
  // columns, "A;l;A,B;" four. Directions match exactly, so " l" with its blank reads as b. A class
  // left with one glyph is dropped, as is "later", whose only member refers to a class defined
  // further down, while an empty member field still gives a class. The text with the NUL is built
  // with an explicit length, because a plain literal would end at that NUL.
  const std::vector<TCase> cases = {
      {"a left class of four characters", "O;l;O, Q, C, G;\n", {"O:l:O Q C G :"}, ""},
      {"five fields", "H;R;$0048,$004E;whatever;\n", {}, "Line 1 does not contain the right amount of columns (5 found 4 expected)"},
      {"hexadecimal code points", "H;R;$0048,$004E;whatever\n", {"H:r:H N :"}, ""},
      {"directions are exact", "a; l;A,B;\nb;x;A,B;\nc;L;A,B;\nd;r;A,B;\n", {"a:b:A B :", "b:b:A B :", "c:l:A B :", "d:r:A B :"}, ""},
      {"comments and blank lines count", "# kerning\n\n   \nA;l;A,B\n", {}, "Line 4 does not contain the right amount of columns (3 found 4 expected)"},
      {"one glyph is no class, no members is one", "one;l;A;\nnone;r;;\n", {"none:r::"}, ""},
      {"sub-classes of earlier lines only", "O;l;O,Q;\nQ;l;Q,C;\nboth;l;@O,@Q;\nlater;l;@Z;\nZ;l;A,B;\n",
       {"O:l:O Q :", "Q:l:Q C :", "both:l::O Q ", "Z:l:A B :"}, ""},
      {"an unmapped first member ends the members", "x;l;Z,A,B;\ny;l;A,Z,B;\n", {"y:l:A B :"}, ""},
      {"each glyph once", "x;l;A,A,B,A;\n", {"x:l:A B :"}, ""},
      {"empty items", "x;l;A,,B;\n", {"x:l:A B :"}, "Invalid fileformat! Empty item in members on line 1"},
      {"a trailing comma", "x;l;A,B,;\n", {"x:l:A B :"}, "Invalid fileformat! Empty item in members on line 1"},
      {"invalid code points", "x;l;A,$ZZ,B;\n", {"x:l:A B :"}, "Invalid unicode value \"$ZZ\" on line 1"},
      {"minus one is invalid", "y;l;A,$FFFFFFFF,B;\n", {"y:l:A B :"}, "Invalid unicode value \"$FFFFFFFF\" on line 1"},
      {"longer items are ignored", "x;l;A,Bee,B;\n", {"x:l:A B :"}, ""},
      {"blanks separate, quotes group", "x;l;A B  \"C\";\n\"q;n\";r;A,B;\n", {"x:l:A B C :", "q;n:r:A B :"}, ""},
      {"members end at a NUL", std::string("x;l;A,B\0,C;\n", 13), {"x:l:A B :"}, ""},
      {"three fields are skipped", "x;l;A,B\ny;l;A,B;\n", {"y:l:A B :"},
       "Line 1 does not contain the right amount of columns (3 found 4 expected)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Both reads of a case use fresh lists, since loading appends to what a list already holds.
    TKernFont f;
    TFontKerningClasses lenient(f.font);
    lenient.LoadFromBytes(c.Text);
    EXPECT_EQ(Describe(lenient), c.Lenient);
    TFontKerningClasses strict(f.font);
    strict.SetStrict(true);
    // An empty error text means that strict mode must accept the input and read the same classes
    // as lenient mode.
    if (c.StrictError.empty()) {
      strict.LoadFromBytes(c.Text);
      EXPECT_EQ(Describe(strict), c.Lenient);
      continue;
    }
    // Caught by hand because the message is compared as well as the type; reaching the line after
    // the load means that nothing was raised.
    try {
      strict.LoadFromBytes(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.StrictError);
    }
  }
}

TEST(KerningClassFile, StrictKeepsTheClassesBeforeTheError) {
  TKernFont f;
  TFontKerningClasses list(f.font);
  list.SetStrict(true);
  EXPECT_ANY_THROW(list.LoadFromBytes("a;l;A,B;\nb;l;A,,B;\nc;l;A,B;\n"));
  EXPECT_EQ(Describe(list), std::vector<std::string>{"a:l:A B :"});
  EXPECT_EQ(list.LineNumber(), 2);
}

TEST(KerningClassFile, EncodingsByByteOrderMark) {
  TKernFont f;
  // The mark EF BB BF comes first, then O-tilde as the two bytes C3 95.
  const std::string utf8 = "\xEF\xBB\xBF\xC3\x95;l;\xC3\x95,O;\n";
  const std::u16string wide = u"\uFEFF\u00D5;l;\u00D5,O;\n";
  std::string le, be;
  // Low byte first, so the mark U+FEFF becomes FF FE; the next loop writes the high byte first and
  // gives FE FF.
  for (char16_t c : wide) le += static_cast<char>(c & 0xFF), le += static_cast<char>(c >> 8);
  for (char16_t c : wide) be += static_cast<char>(c >> 8), be += static_cast<char>(c & 0xFF);
  const std::string ansi = "\xD5;l;\xD5,O;\n";  // Windows-1252
  for (const std::string& bytes : {utf8, le, be, ansi}) {
    TFontKerningClasses list(f.font);
    list.LoadFromBytes(bytes);
    // All four inputs must give the same class; the name is compared as UTF-8, whatever the
    // encoding read.
    EXPECT_EQ(Describe(list), std::vector<std::string>{"\xC3\x95:l:Otilde O :"});
  }
}

TEST(KerningClassFile, FilesAndStreams) {
  const std::filesystem::path path = vm::testing::TestRoot() / "classes.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded. Binary mode keeps the CR LF line ends as written.
  std::ofstream(path, std::ios::binary) << "O;l;O,Q;\r\nH;r;H,N;\r\n";
  TKernFont f;
  TFontKerningClasses list(f.font);
  list.LoadFromFile(path.string());
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"O:l:O Q :", "H:r:H N :"}));
  // This line has no line break at its end and must still be read as a class, which brings the
  // count from two to three.
  TMemoryStream s(std::vector<uint8_t>{'x', ';', 'l', ';', 'A', ',', 'B', ';'});
  list.LoadFromStream(s);  // appended
  EXPECT_EQ(list.Count(), 3);
  list.SaveToFile(path.string());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_ANY_THROW(list.LoadFromFile((vm::testing::TestRoot() / "missing.txt").string()));
}

}  // namespace
}  // namespace vm::fe
