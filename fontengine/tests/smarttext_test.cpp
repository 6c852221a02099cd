// Smart text: the plain-text form read and written, the capacity, the cursor actions and the
// clipboard (in memory), and the run's resolution of a shaped character back into items.
#include <gtest/gtest.h>

#include "fontengine/shaping/smarttext.h"
#include "fontengine/tests/shapingfixture.h"

namespace vm::fe {
namespace {

// The items as "c:a g:A.sc nl ph empty", in order.
std::string Items(const TSmartText& aText) {
  std::string s;
  for (int32_t i = 0; i < aText.Count(); ++i) {
    const TSmartChar& c = *aText.Items(i);
    if (!s.empty()) s += " ";
    switch (c.CharType()) {
      case ctChar:
        s += "c:" + (c.CodePoint() < 0x80 ? std::string(1, static_cast<char>(c.CodePoint())) : std::to_string(c.CodePoint()));
        break;
      case ctGlyph:
        s += "g:" + c.GlyphName();
        break;
      case ctNewline:
        s += "nl";
        break;
      case ctPlaceholder:
        s += "ph";
        break;
      case ctEmpty:
        s += "empty";
        break;
    }
  }
  return s;
}

TEST(SmartText, PlainTextFormIsParsedIntoItems) {
  struct Case {
    std::u16string text;
    std::string items;
  } cases[] = {
      {u"a/b/c", "c:a g:b g:c"},
      {u"//", "c:/"},
      {u"/?", "ph"},
      {u"/A.sc x", "g:A.sc c:x"},
      {u"/A.sc\\x", "g:A.sc c:x"},
      {u"/A.sc\nx", "g:A.sc nl c:x"},
      {u"/\nx", "c:/ nl c:x"},
      {u"/", "c:/"},
      {u"/x\u00e9", "g:x c:233"},        // a character above U+007E ends the name and is read again
      {u"/x\ty", "g:x c:y"},             // a control ends the name and is then ignored
      {u"a\r\nb\tc", "c:a nl c:b c:c"},  // CR and tab are ignored
      {u"/a?b", "g:a?b"},                // '?' only right after the slash
      {u"\xD800\x01\xDC00", "c:65533 c:65533"},  // unpaired surrogates are replaced
  };
  for (const Case& c : cases) {
    TSmartText t;
    t.AddText(c.text);
    EXPECT_EQ(Items(t), c.items) << Utf16ToUtf8(c.text);
    EXPECT_EQ(t.Current(), t.Count());
  }
}

TEST(SmartText, WrittenFormReadsBackToTheSameItems) {
  struct Case {
    std::u16string text, written;
  } cases[] = {
      {u"a//b/x.alt/?\nc", u"a//b/x.alt/?\r\nc"},
      // A glyph followed by a name character or a blank is ended by a backslash, or reading the
      // text back would make "/b" and "c" one glyph "bc", or lose the blank.
      {u"/b\\c", u"/b\\c"},
      {u"/b\\ c", u"/b\\ c"},
      {u"/b/c", u"/b/c"},
  };
  for (const Case& c : cases) {
    TSmartText t;
    t.AddText(c.text);
    EXPECT_EQ(t.Text(), c.written) << Utf16ToUtf8(c.text);
    TSmartText back;
    back.AddText(t.Text());
    EXPECT_EQ(Items(back), Items(t)) << Utf16ToUtf8(c.text);
  }
}

TEST(SmartText, FullTextRefusesInsertionAndStaysUnchanged) {
  TSmartText t;
  int changes = 0;
  for (int i = 0; i < TSmartText::kCapacity; ++i) ASSERT_NE(t.AddChar('a', true), nullptr);
  t.OnChange = [&](TSmartText&) { ++changes; };
  EXPECT_EQ(t.AddChar('b', true), nullptr);
  EXPECT_EQ(t.AddGlyph("x", true), nullptr);
  t.AddText(u"xyz");
  EXPECT_EQ(t.Count(), TSmartText::kCapacity);
  EXPECT_EQ(t.Items(TSmartText::kCapacity - 1)->CodePoint(), 'a');
}

TEST(SmartText, CursorActions) {
  TSmartText t;
  t.AddText(u"ab\ncd");  // a b nl c d, caret at 5
  struct Step {
    TCursorAction action;
    bool selection;
    bool result;
    int32_t start, end;
  } steps[] = {
      {caBOL, false, true, 3, 3},   {caEOL, false, true, 5, 5},     {caLeft, true, true, 5, 4},
      {caHome, false, true, 0, 0},  {caLeft, false, false, 0, 0},   {caBack, false, false, 0, 0},
      {caEOL, false, true, 2, 2},   {caRightChar, false, true, 3, 3}, {caLeftChar, false, true, 1, 1},
      {caEnd, false, true, 5, 5},   {caLeftChar, false, true, 0, 0},  {caSelectAll, false, true, 0, 5},
      {caSelectNone, false, true, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(t.ChangeCurrent(s.action, s.selection), s.result) << static_cast<int>(s.action);
    EXPECT_EQ(t.SelStart(), s.start) << static_cast<int>(s.action);
    EXPECT_EQ(t.SelEnd(), s.end) << static_cast<int>(s.action);
  }
  EXPECT_TRUE(t.ChangeCurrent(caSelectAll, false));
  EXPECT_TRUE(t.ChangeCurrent(caDelete, false));
  EXPECT_EQ(t.Count(), 0);
}

TEST(SmartText, CutCopyAndPasteGoThroughTheClipboard) {
  TMemoryClipboard clipboard;
  TSmartText t(&clipboard);
  EXPECT_FALSE(t.ChangeCurrent(caPaste, false));  // nothing on the clipboard
  EXPECT_FALSE(t.ChangeCurrent(caCopy, false));   // nothing selected
  t.AddText(u"x/a.sc\ny");
  t.SetSelStart(1);
  t.SetSelEnd(3);
  ASSERT_TRUE(t.ChangeCurrent(caCut, false));
  EXPECT_EQ(Items(t), "c:x c:y");
  std::u16string text;
  ASSERT_TRUE(clipboard.GetText(text));
  EXPECT_EQ(text, u"/a.sc\r\n");
  ASSERT_TRUE(t.ChangeCurrent(caPaste, false));
  EXPECT_EQ(Items(t), "c:x g:a.sc nl c:y");
  EXPECT_TRUE(t.Items(1)->InSelection() == false);
}

TEST(SmartText, SelectionFlagsFollowTheSelection) {
  TSmartText t;
  t.AddText(u"abcd");
  t.SetSelStart(3);
  t.SetSelCount(-2);
  EXPECT_EQ(t.SelCount(), 2);
  EXPECT_FALSE(t.Items(0)->InSelection());
  EXPECT_TRUE(t.Items(1)->InSelection());
  EXPECT_TRUE(t.Items(2)->InSelection());
  EXPECT_FALSE(t.Items(3)->InSelection());
  t.AddChar('z', true);  // replaces the selection
  EXPECT_EQ(Items(t), "c:a c:z c:d");
}

TEST(SmartText, ItemsAreShapedAndPointAtTheirGlyphs) {
  auto glyphs = testing::AsciiGlyphs();
  glyphs.push_back({"a.sc", {}, 600});
  testing::TShapingFixtureFont f(glyphs);
  TGlyphRun run(*f.Font);
  TSmartText t;
  t.AddText(u"ab/a.sc/?\u0416");  // Cyrillic Zhe is not in the font
  t.SetCurrent(1);                 // the b is current
  TGlyphPositioning* current = run.AddSmartText(t);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->GlyphName(), "b");
  EXPECT_FALSE(current->IncludeGSUB);
  EXPECT_EQ(testing::RunGlyphNames(run), "a b a.sc b .notdef");  // the placeholder repeats the current glyph
  for (int32_t i = 0; i < t.Count(); ++i) ASSERT_NE(t.Items(i)->Destination(), nullptr);
  EXPECT_EQ(t.Items(2)->Destination()->GlyphName(), "a.sc");
  EXPECT_EQ(run.MissingChars(), std::vector<int32_t>{0x416});
  EXPECT_EQ(run.GetCurrent(), current);

  // The glyph of the glyph item goes back into the text as that item.
  t.ForceCharacter(*t.Items(0)->Destination());
  EXPECT_EQ(Items(t), "c:a c:b g:a.sc ph c:1046");
  EXPECT_EQ(t.Current(), 0);
}

}  // namespace
}  // namespace vm::fe
