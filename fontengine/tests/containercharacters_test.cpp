// The container's character mapping: code points kept in step with their glyphs, lookups by code
// point, name and glyph definition, many records added at once as one by one, and the glyph's
// preferred code point and use.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "platform/heap.h"

using namespace vm::fe;

namespace {

TEST(GlyphCodepoints, PreferredCodePointAndUse) {
  const struct {
    std::vector<int32_t> codepoints;
    int32_t preferred;
  } cases[] = {
      {{0x0D, 0x41}, 0x41},     {{0x0D, 0x09}, 0x09},       {{0x0D, 0x01}, 0x0D},
      {{0xE000, 0x0D}, 0xE000}, {{0xE001, 0xE000}, 0xE001}, {{0x1F600, 0xE000}, 0x1F600},
      {{}, -1},
  };
  for (const auto& c : cases) {
    TFontContainer font;
    TGlyphContainer& g = font.AddGlyph();
    for (int32_t cp : c.codepoints) font.AddCharacter(cp, 0);
    EXPECT_EQ(g.PreferredCodePoint(), c.preferred) << c.codepoints.size();
    EXPECT_TRUE(std::is_sorted(g.CodePoints().begin(), g.CodePoints().end()));
  }

  TFontContainer font;
  TGlyphContainer& notdef = font.AddGlyph(u".notdef");
  TGlyphContainer& unnamed = font.AddGlyph();
  TGlyphContainer& nul = font.AddGlyph(u"nul");
  TGlyphContainer& gpos = font.AddGlyph(u"gpos");
  TGlyphContainer& gsub = font.AddGlyph(u"gsub");
  font.AddCharacter(0, nul.Index());
  gpos.DoFlagChange({gfOTLFGPOS}, {});
  gsub.DoFlagChange({gfOTLFGSUB}, {});
  EXPECT_TRUE(notdef.IsUsed());
  EXPECT_FALSE(unnamed.IsUsed());  // unnamed, but not at index 0
  EXPECT_FALSE(nul.IsUsed());
  EXPECT_FALSE(gpos.IsUsed());
  EXPECT_TRUE(gsub.IsUsed());
  EXPECT_TRUE(gsub.IsAccessible());
  TFontContainer unnamedFirst;
  EXPECT_TRUE(unnamedFirst.AddGlyph().IsUsed());
}

// A glyph's code points follow its records one by one, as they are made and freed: in the order
// they came, each removal taking the first equal one, every change marked.
TEST(GlyphCodepoints, FollowTheirRecordsAsTheyComeAndGo) {
  const struct {
    std::vector<int32_t> added;
    std::vector<size_t> removed;  // records freed, by the order they were made
  } cases[] = {
      {{0x41}, {0}},
      {{0x41, 0x61}, {1, 0}},
      {{0x41, 0x61, 0xC0}, {0, 2, 1}},
      {{0x41, 0x61, 0x41, 0x1F600, 0x10FFFF, 0xE000, 0x20}, {2, 0, 6, 3}},
      {{0x62, 0x61, 0x63, 0x64, 0x65}, {4, 3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.added));
    TFontContainer font;
    TGlyphContainer& g = font.AddGlyph(u"g");
    std::vector<std::unique_ptr<TCharacterContainer>> records;
    std::vector<int32_t> expected;
    for (int32_t cp : c.added) {
      g.CodePoints().ResetChanges();
      records.push_back(std::make_unique<TCharacterContainer>(cp, &g));
      expected.push_back(cp);
      EXPECT_TRUE(g.CodePoints().Changed());
      EXPECT_EQ(g.CodePoints().Items(), expected);
    }
    EXPECT_EQ(g.MapCount(), static_cast<int32_t>(c.added.size()));
    EXPECT_EQ(g.FirstCodePoint(), *std::min_element(c.added.begin(), c.added.end()));
    for (size_t r : c.removed) {
      g.CodePoints().ResetChanges();
      const int32_t cp = c.added[r];
      records[r].reset();
      expected.erase(std::find(expected.begin(), expected.end(), cp));
      EXPECT_TRUE(g.CodePoints().Changed());
      EXPECT_EQ(g.CodePoints().Items(), expected);
      EXPECT_EQ(g.CodePoints().Contains(cp), std::count(expected.begin(), expected.end(), cp) > 0);
    }
    std::vector<int32_t> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    g.CodePoints().Sort();
    EXPECT_EQ(g.CodePoints().Items(), sorted);
    EXPECT_EQ(std::vector<int32_t>(g.CodePoints().begin(), g.CodePoints().end()), sorted);
    EXPECT_THROW(g.CodePoints()[static_cast<int32_t>(sorted.size())], EListError);
    for (auto& r : records) r.reset();
    EXPECT_TRUE(g.CodePoints().Empty());
  }
}

// Adding many records at once (the import's way: one sort) leaves the list, the glyphs' code
// points and the lookups as adding each in turn does, duplicates included.
TEST(CharacterMapping, AddingManyAtOnceEqualsAddingEachInTurn) {
  using TPairs = std::vector<std::pair<int32_t, int32_t>>;
  const struct {
    const char* name;
    TPairs before, added;
    bool unsortedBefore;
  } cases[] = {
      {"ascending", {}, {{0x41, 1}, {0x42, 2}, {0x43, 3}}, false},
      {"descending", {}, {{0x43, 3}, {0x42, 2}, {0x41, 1}}, false},
      {"mixed with duplicates", {}, {{0x50, 1}, {0x41, 2}, {0x50, 3}, {0x10FFFF, 0}, {0x41, 1}, {0x50, 2}}, false},
      {"into a sorted list", {{0x41, 0}, {0x60, 1}}, {{0x61, 2}, {0x41, 3}, {0x30, 1}, {0x60, 2}}, false},
      {"after the last", {{0x41, 0}}, {{0x42, 1}, {0x43, 2}}, false},
      {"into an unsorted list", {{0x60, 1}, {0x41, 0}}, {{0x50, 2}, {0x41, 3}}, true},
      // As an import adds them: a subtable's ascending run, then a few from another, then one past
      // the Basic Multilingual Plane; the list's own records make a run of their own.
      {"runs of subtables into a sorted list",
       {{0x30, 0}, {0x45, 1}, {0x1F600, 3}},
       {{0x41, 1}, {0x45, 2}, {0x50, 2}, {0x60, 3}, {0x08, 0}, {0x0D, 1}, {0x30, 2}, {0x1F600, 2}, {0x20000, 3}},
       false},
      {"an odd number of runs, each one record",
       {{0x48, 3}},
       {{0x49, 0}, {0x48, 1}, {0x47, 2}, {0x46, 3}, {0x45, 0}, {0x48, 2}, {0x44, 1}, {0x43, 0}, {0x42, 3}, {0x41, 2}},
       false},
      {"an even number of runs", {}, {{0x42, 0}, {0x43, 1}, {0x41, 2}, {0x44, 3}, {0x40, 0}, {0x42, 1}, {0x3F, 2}, {0x45, 3}}, false},
  };
  auto state = [](TFontContainer& aFont) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < aFont.Characters().Count(); ++i)
      out.push_back(std::to_string(aFont.Characters()[i].Codepoint()) + "->" + std::to_string(aFont.Characters()[i].Glyph()->Index()));
    for (int32_t g = 0; g < aFont.GlyphCount(); ++g) {
      std::string cps = "glyph " + std::to_string(g) + ":";
      for (int32_t cp : aFont.Glyph(g).CodePoints()) cps += " " + std::to_string(cp);
      out.push_back(cps);
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFontContainer one, many;
    for (TFontContainer* f : {&one, &many}) {
      for (int i = 0; i < 4; ++i) f->AddGlyph();
      for (const auto& [cp, g] : c.before) f->AddCharacter(cp, g);
      // A list is sorted once it was searched or cleared (an import clears it first).
      if (c.unsortedBefore) f->Characters().MarkUnsorted();
      else f->Characters().Sort();
    }
    for (const auto& [cp, g] : c.added) one.AddCharacter(cp, g);
    many.AddCharacters(c.added);
    EXPECT_EQ(state(many), state(one));
    for (const auto& [cp, g] : c.added) EXPECT_EQ(many.GlyphIndexByCodepoint(cp), one.GlyphIndexByCodepoint(cp)) << cp;
    EXPECT_EQ(state(many), state(one));  // after the lookups' sort as well
  }
}

TEST(CharacterMapping, RecordsFollowTheirGlyphsAndDuplicatesGo) {
  TFontContainer font;
  font.AddGlyph(u"a");
  font.AddGlyph(u"b");
  font.Characters().Clear();  // a cleared list inserts in order (a new one appends until searched)
  font.AddCharacter(0x62, 1);
  font.AddCharacter(0x61, 0);
  font.AddCharacter(0x61, 1);  // a second record for U+0061, placed before the equal one
  EXPECT_THROW(font.AddCharacter(0x63, 2), EListError);
  EXPECT_EQ(font.Characters().Count(), 3);
  EXPECT_EQ(font.GlyphIndexByCodepoint(0x61), 1);  // the first in sorted order
  EXPECT_TRUE(font.Characters().RemoveDuplicates());
  EXPECT_TRUE(font.Glyph(0).CodePoints().Empty());
  EXPECT_EQ(font.Glyph(1).CodePoints().Items(), (std::vector<int32_t>{0x62, 0x61}));
  font.CharacterByCodepoint(0x62)->SetCodepoint(0x42);
  EXPECT_EQ(font.Glyph(1).CodePoints().Items(), (std::vector<int32_t>{0x61, 0x42}));
  font.DeleteByGlyph(font.Glyph(1));
  EXPECT_EQ(font.GlyphIndexByCodepoint(0x61), -1);
  EXPECT_TRUE(font.Glyph(1).CodePoints().Empty());
  EXPECT_EQ(font.Characters().Count(), 0);
}

// A record made outside the list is placed as Add places it and its index answered; a record
// without a code point still marks its glyph's properties changed; marked records go together.
TEST(CharacterMapping, RecordsAddedMadeAndMarkedForDeletion) {
  TFontContainer font;
  font.AddGlyph(u"a");
  font.AddGlyph(u"b");
  TCharacterList& list = font.Characters();
  list.Clear();
  EXPECT_EQ(list.Add(std::make_unique<TCharacterContainer>(0x62, &font.Glyph(1))), 0);
  EXPECT_EQ(list.Add(std::make_unique<TCharacterContainer>(0x64, &font.Glyph(1))), 1);
  EXPECT_EQ(list.Add(std::make_unique<TCharacterContainer>(0x61, &font.Glyph(0))), 0);
  EXPECT_EQ(list.Add(std::make_unique<TCharacterContainer>(0x63, &font.Glyph(0))), 2);
  EXPECT_EQ(font.GlyphIndexByCodepoint(0x63), 0);
  font.Glyph(0).DoStateChange({}, TGlyphContainerStates::FromBits(~0u));
  TCharacterContainer none(-1, &font.Glyph(0));
  EXPECT_TRUE(font.Glyph(0).States.Contains(gsPropertyChanged));
  EXPECT_EQ(font.Glyph(0).CodePoints().Items(), (std::vector<int32_t>{0x61, 0x63}));
  list[1].MarkForDeletion();
  list[3].MarkForDeletion();
  EXPECT_TRUE(list[1].MarkedForDeletion());
  list.DeleteMarkedForDeletion();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0].Codepoint(), 0x61);
  EXPECT_EQ(list[1].Codepoint(), 0x63);
  EXPECT_EQ(font.Glyph(1).CodePoints().Items(), std::vector<int32_t>{});
}

// A record that goes only takes its code point from its glyph, however it goes; the glyph's states
// are its remover's to set. A code point is 32 bits wide: the record and its glyph keep the same one.
TEST(CharacterMapping, AFreedRecordLeavesItsGlyphsStatesAndCodePointsAre32Bits) {
  const struct {
    const char* name;
    void (*remove)(TFontContainer&);
  } cases[] = {
      {"by its glyph", [](TFontContainer& f) { f.DeleteByGlyph(f.Glyph(0)); }},
      {"marked for deletion",
       [](TFontContainer& f) {
         f.CharacterByCodepoint(0x61)->MarkForDeletion();
         f.Characters().DeleteMarkedForDeletion();
       }},
      {"with its duplicate", [](TFontContainer& f) { f.Characters().RemoveDuplicates(); }},
      {"with the whole list", [](TFontContainer& f) { f.Characters().Clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFontContainer font;
    font.AddGlyph(u"a");
    font.AddCharacter(0x61, 0);
    font.AddCharacter(0x61, 0);
    font.AddCharacter(0x62, 0);
    font.Glyph(0).DoStateChange({}, TGlyphContainerStates::FromBits(~0u));
    c.remove(font);
    EXPECT_FALSE(font.Glyph(0).States.Contains(gsPropertyChanged));
    std::vector<int32_t> mapped, listed = font.Glyph(0).CodePoints().Items();
    for (int32_t i = 0; i < font.Characters().Count(); ++i)
      mapped.push_back(static_cast<int32_t>(font.Characters()[i].Codepoint()));
    std::sort(mapped.begin(), mapped.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, mapped);
  }
  TFontContainer font;
  font.AddGlyph(u"a");
  TCharacterContainer record(0x61, &font.Glyph(0));
  record.SetCodepoint(int64_t{0x1'0000'0042});
  EXPECT_EQ(record.Codepoint(), 0x42);
  EXPECT_EQ(font.Glyph(0).CodePoints().Items(), std::vector<int32_t>{0x42});
}

TEST(CharacterMapping, GlyphsByNameAndDefinition) {
  TFontContainer font;
  font.AddGlyph(u".notdef");
  font.AddGlyph(u"A");
  font.AddGlyph(u"alpha");
  font.AddGlyph(u"a");
  font.AddGlyph(u"a");
  font.AddGlyph(u"uni41");
  font.AddCharacter(0x41, 2);
  const struct {
    const char16_t* text;
    int32_t glyph;
  } cases[] = {
      {u"  A ", 1},     {u"uni0041", 2}, {u"u0041", 2}, {u"65", 2},  {u"$41", 2}, {u"0x41", 2},
      {u"uni41", 5},    {u"uD800", -1},  {u"u41", -1},  {u"", -1},   {u"zz", -1},
  };
  for (const auto& c : cases) {
    TGlyphContainer* g = nullptr;
    EXPECT_EQ(font.GlyphFromDefinition(c.text, g), c.glyph >= 0) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(g ? g->Index() : -1, c.glyph);
  }
  // The glyph asking does not find itself, with or without the name snapshot.
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    if (fast) font.BeginFastGlyphNameSearch();
    TGlyphContainer* g = nullptr;
    EXPECT_TRUE(font.GlyphByNameEx(u"a", &font.Glyph(3), g));
    EXPECT_EQ(g, &font.Glyph(4));
    EXPECT_FALSE(font.GlyphByNameEx(u"alpha", &font.Glyph(2), g));
    EXPECT_EQ(font.GlyphIndexByName(u"a"), 3);
    if (fast) font.EndFastGlyphNameSearch();
  }
}

// The name snapshot of a fast search finds what the plain search finds in a font of thousands of
// names, some of them repeated (the first of a name is found) and some asked for that none has.
TEST(CharacterMapping, TheFastNameSearchFindsWhatThePlainSearchFinds) {
  TFontContainer font;
  for (int32_t i = 0; i < 5000; ++i) font.AddGlyph(u"g" + vm::Utf8ToUtf16(std::to_string(i % 7 == 3 ? i - 1 : i)));
  font.AddGlyph(u"");
  font.AddGlyph(u"g17");
  std::vector<std::u16string> asked{u"", u"  g5 ", u"g5000", u"zz", u"G5"};
  for (int32_t i = 0; i < 5000; ++i) asked.push_back(u"g" + vm::Utf8ToUtf16(std::to_string(i)));
  auto find = [&](const std::u16string& aName, const TGlyphContainer* aAsking) {
    TGlyphContainer* g = nullptr;
    const bool found = font.GlyphByNameEx(aName, aAsking, g);
    return std::pair{found, g ? g->Index() : -1};
  };
  std::vector<std::pair<bool, int32_t>> plain, asking;
  for (const std::u16string& n : asked) plain.push_back(find(n, nullptr)), asking.push_back(find(n, &font.Glyph(5001)));
  EXPECT_EQ(plain[5 + 3], std::pair(false, -1));  // glyph 3 is named "g2", as glyph 2 is
  EXPECT_EQ(plain[5 + 2], std::pair(true, 2));
  EXPECT_EQ(plain[5 + 17], std::pair(true, 5001));  // the last glyph's own name: it does not find itself
  EXPECT_EQ(asking[5 + 17], std::pair(false, -1));
  EXPECT_EQ(plain[1], std::pair(true, 5));
  font.BeginFastGlyphNameSearch();
  for (size_t i = 0; i < asked.size(); ++i) {
    ASSERT_EQ(find(asked[i], nullptr), plain[i]) << ToUtf8(asked[i]);
    ASSERT_EQ(find(asked[i], &font.Glyph(5001)), asking[i]) << ToUtf8(asked[i]);
  }
  font.EndFastGlyphNameSearch();
}

// A glyph added while a fast search runs is found by its name, as the plain search finds it, and
// so is the first glyph before it of a name the new glyph repeats.
TEST(CharacterMapping, TheFastNameSearchFindsAGlyphAddedAfterItsFirstLookUp) {
  TFontContainer font;
  for (int32_t i = 0; i < 100; ++i) font.AddGlyph(u"g" + vm::Utf8ToUtf16(std::to_string(i)));
  font.BeginFastGlyphNameSearch();
  TGlyphContainer* g = nullptr;
  ASSERT_TRUE(font.GlyphByName(u"g7", g));  // the snapshot is made here
  font.AddGlyph(u"late");
  font.AddGlyph(u"g7");
  EXPECT_TRUE(font.GlyphByName(u"late", g));
  EXPECT_EQ(g ? g->Index() : -1, 100);
  EXPECT_EQ(font.FirstGlyphNamedAs(font.Glyph(101)), &font.Glyph(7));
  EXPECT_EQ(font.FirstGlyphNamedAs(font.Glyph(100)), &font.Glyph(100));
  font.EndFastGlyphNameSearch();
}

// The name snapshot is the fast search's only: once the search ends the font holds none of it.
TEST(CharacterMapping, TheFastNameSearchLetsItsSnapshotGoWhenItEnds) {
  TFontContainer font;
  for (int32_t i = 0; i < 20000; ++i) font.AddGlyph(u"g" + vm::Utf8ToUtf16(std::to_string(i)));
  TGlyphContainer* g = nullptr;
  ASSERT_TRUE(font.GlyphByName(u"g1", g));  // what a plain search sets up comes before
  if (vm::platform::CurrentHeapUsage().InUse == 0) GTEST_SKIP() << "the heap does not tell its use (a sanitizer's allocator)";
  vm::platform::ReleaseFreeHeapMemory();
  const size_t before = vm::platform::CurrentHeapUsage().InUse;
  font.BeginFastGlyphNameSearch();
  ASSERT_TRUE(font.GlyphByName(u"g19999", g));
  font.EndFastGlyphNameSearch();
  vm::platform::ReleaseFreeHeapMemory();
  const size_t after = vm::platform::CurrentHeapUsage().InUse;
  // The snapshot of 20000 names takes 1 MB.
  EXPECT_LT(after, before + 256 * 1024) << after - before << " bytes more";
}

TEST(CharacterRanges, CountsFromTheFirstPrintableCharacterAndNothingInASymbolFont) {
  TFontContainer font;
  TGlyphContainer& notdef = font.AddGlyph(u".notdef");
  TGlyphContainer& a = font.AddGlyph(u"a");
  // Controls, letters, an unassigned code point and one past the range; glyph 0 maps U+0041.
  font.AddCharacters({0x01, 0x0D, 0x61, 0x7F, 0x378, 0x0378}, a.Index());
  font.AddCharacter(0x41, notdef.Index());
  TFontContainer::TCharacterRange range;
  const TFontContainer::TCharRangeInfo info = font.GetCharacterRangeEx(0, 127, &range);
  // U+0041 and U+0061 are defined; U+007F is a control: undefined. U+0001 and U+000D not counted.
  EXPECT_EQ(info.CountDefined, 2);
  EXPECT_EQ(info.CountUndefined, 1);
  ASSERT_EQ(range.size(), 3u);
  EXPECT_EQ(range.front()->Codepoint(), 0x41);
  // Both records of U+0378 (unassigned) end a range that ends there.
  EXPECT_EQ(font.GetCharacterRangeEx(0x100, 0x378).CountUndefined, 2);
  EXPECT_EQ(font.GetCharacterRange(0x62, 0x7E, nullptr), 0);

  int32_t first, last, firstGlyph, lastGlyph;
  font.GetMinMaxIndexValues(first, last, firstGlyph, lastGlyph);
  EXPECT_EQ(first, 0x01);  // U+0041 maps glyph 0, which does not count
  EXPECT_EQ(last, 0x378);
  EXPECT_EQ(firstGlyph, a.Index());

  TFontContainer symbol;
  symbol.Init(true, 0);
  EXPECT_EQ(symbol.GetCharacterRangeEx(0, 0xFFFF).CountDefined, 0);
  TFontContainer empty;
  empty.GetMinMaxIndexValues(first, last, firstGlyph, lastGlyph);
  EXPECT_EQ(std::vector<int32_t>({first, last, firstGlyph, lastGlyph}), std::vector<int32_t>({0, 0, -1, -1}));
}

TEST(CharacterRanges, ToTheSymbolAreaAndBackKeepsOneRecordPerCodePoint) {
  TFontContainer font;
  font.AddGlyph(u".notdef");
  TGlyphContainer& e = font.AddGlyph(u"eacute");
  TGlyphContainer& f0e9 = font.AddGlyph(u"uniF0E9");
  TGlyphContainer& alpha = font.AddGlyph(u"alpha");
  font.AddCharacter(0xE9, e.Index());
  font.AddCharacter(0xF0E9, f0e9.Index());
  font.AddCharacter(0x3B1, alpha.Index());  // not in the ANSI code page
  font.BeginUpdate();
  font.ConvertToSymbolEx();
  EXPECT_TRUE(font.IsSymbol());
  ASSERT_EQ(font.Characters().Count(), 1);
  EXPECT_EQ(font.Characters()[0].Codepoint(), 0xF0E9);
  // U+F0E9 itself has no ANSI character and goes; U+00E9 takes its place.
  EXPECT_EQ(font.Characters()[0].Glyph(), &e);
  EXPECT_TRUE(alpha.CodePoints().Empty());
  EXPECT_TRUE(f0e9.CodePoints().Empty());
  EXPECT_EQ(font.DeletedCharacterCount(), 2);
  font.ConvertToUnicodeEx();
  ASSERT_EQ(font.Characters().Count(), 1);
  EXPECT_EQ(font.Characters()[0].Codepoint(), 0xE9);

  font.AddCharacter(0x41, alpha.Index());
  font.DeleteCharactersByCodepoint({0x41, 0x42});
  EXPECT_EQ(font.CharacterByCodepoint(0x41), nullptr);
  EXPECT_TRUE(alpha.CodePoints().Empty());
  font.EndUpdate(false);
  EXPECT_THROW(font.DeleteCharactersByCodepoint({0xE9}), EListError);
}

}  // namespace
