// Unicode case folding against the folding of Python's str.casefold (the Unicode standard's full
// default folding): letters of every script, one letter that folds to two, text without case,
// and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/casefold.h"

namespace vm::platform {
namespace {

TEST(CaseFold, FoldsAsTheUnicodeStandardDoes) {
  const struct {
    std::string text, folded;
  } cases[] = {
      {"Élégant 🎨 Ünïcode", "élégant 🎨 ünïcode"},
      {"ÉLÉGANT", "élégant"},
      {"Straße STRASSE", "strasse strasse"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
      {"ǅungla", "ǆungla"},
      {"İ", "i\u0307"},
      {"Ꭰ", "Ꭰ"},  // Cherokee capitals fold to themselves
      {"日本語 123 _%", "日本語 123 _%"},
      {"", ""},
      {std::string("a\xff" "B", 3), "a\uFFFDb"},
      {std::string("\xc3", 1), "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
}

}  // namespace
}  // namespace vm::platform
