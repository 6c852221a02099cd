// Font information defaults and named instances of variable fonts.
#include <gtest/gtest.h>

#include "common/fontinformation.h"

namespace vm {
namespace {

TEST(FontInformation, NewInformationHasItsDefaults) {
  TFontInformation fi;
  for (char16_t flag : {fi.fItalic, fi.fMonospaced, fi.fRegular, fi.fSymbol}) EXPECT_EQ(flag, u'-');
  EXPECT_EQ(fi.fVariation, u'N');
  EXPECT_EQ(fi.fKerning, 0);
  EXPECT_EQ(fi.fHasFeatures, 0);
  EXPECT_EQ(fi.fEmbedding, -1);
  EXPECT_EQ(fi.fPlatformId, -1);
  EXPECT_EQ(fi.fEncodingId, -1);
  EXPECT_EQ(fi.fWeight, -1);
  EXPECT_EQ(fi.fWidth, -1);
  // 538976288 is 0x20202020, four blanks, so an unset foundry reads as a blank tag and not as
  // zero.
  EXPECT_EQ(fi.fFoundry.Signature(), 538976288u);
  EXPECT_EQ(fi.fFoundry.Tag(), "    ");
  EXPECT_EQ(fi.Features().Count(), 0u);
  // Family and subfamily are joined with a blank, which is all that remains when both are empty.
  EXPECT_EQ(fi.FullFontNameGenerated(), " ");
  fi.fFoundry.SetTag("ABCD");
  EXPECT_EQ(fi.fFoundry.Signature(), 0x44434241u);  // first letter is the low byte
}

TEST(FontInformation, VariationsKeepTheFirstOfEachName) {
  TFontVariations v;
  v.AddVariation("Bold", "Bold", "Inst", 700, 5, u'N');
  // The first argument is the key: this second "Bold" is dropped with its weight of 800. An empty
  // name is stored as "Regular", which makes the count 2.
  v.AddVariation("Bold", "Other", "Other", 800, 5, u'Y');
  v.AddVariation("", "", "Plain", 400, 5, u'N');
  ASSERT_EQ(v.Count(), 2u);
  EXPECT_EQ(v[0].fWeight, 700);
  EXPECT_EQ(v[1].fNameGen, "Regular");
  EXPECT_EQ(v[1].fNamePart, "Regular");
  EXPECT_EQ(v[1].fNameInst, "Plain");
}

TEST(FontInformation, ApplyVariationRenamesTheFont) {
  TFontVariations v;
  v.AddVariation("Bold", "Bold", "Sans Bold", 700, 5, u'N');
  TFontInformation fi;
  fi.fFamily = "Sans";
  // Without a preferred family the instance name "Sans Bold" becomes the family, and the preferred
  // subfamily stays empty.
  fi.ApplyVariation(v[0]);
  EXPECT_EQ(fi.fFullFontName, "Sans Bold");
  EXPECT_EQ(fi.fFamily, "Sans Bold");
  EXPECT_EQ(fi.fSubFamily, "Bold");
  EXPECT_EQ(fi.fSubFamilyPref, "");
  EXPECT_EQ(fi.fWeight, 700);
  EXPECT_EQ(fi.fItalic, u'N');
  EXPECT_EQ(fi.fVariation, u'Y');

  TFontInformation pref;
  pref.fFamily = "Sans";
  pref.fFamilyPref = "Sans Pro";
  pref.fSubFamilyPref = "Regular";
  // With a preferred family the full name is built on it, and the instance name goes into the
  // preferred subfamily. The generated name joins those two, hence the repeated "Sans".
  pref.ApplyVariation(v[0]);
  EXPECT_EQ(pref.fFullFontName, "Sans Pro Bold");
  EXPECT_EQ(pref.fSubFamilyPref, "Sans Bold");
  EXPECT_EQ(pref.FullFontNameGenerated(), "Sans Pro Sans Bold");
}

}  // namespace
}  // namespace vm
