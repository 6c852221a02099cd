// TFontIntegrity: flags, error codes, raising and the text of the findings.
#include <gtest/gtest.h>

#include "service/fontformats/integrity.h"

namespace vm {
namespace {

// One object runs through the whole test, so every count, flag and code checked here depends on
// the findings added before it.
TEST(FontIntegrity, FlagsAndCodesByIssueType) {
  TFontIntegrity integrity;
  EXPECT_EQ(integrity.LastIssue(), "");
  EXPECT_EQ(integrity.Issues(), "");
  integrity.AddIssue("note", TIssueType::itInfo, TIntegrityErrorCode::recNotAFontFile);
  EXPECT_FALSE(integrity.ContainsWarnings());
  EXPECT_EQ(integrity.Issues(), "[I] note");
  // A warning's code is ignored.
  integrity.AddIssue("found %d", {7}, TIssueType::itWarning, TIntegrityErrorCode::recNotAFontFile);
  EXPECT_TRUE(integrity.ContainsWarnings());
  EXPECT_FALSE(integrity.ContainsErrors());
  // Both earlier findings passed recNotAFontFile, so this shows that neither the info nor the
  // warning stored it.
  EXPECT_EQ(integrity.ErrorCode(), TIntegrityErrorCode::recNoError);
  // An error with no code becomes an integrity error, raises, and stays recorded.
  try {
    integrity.AddIssue("bad %s", {"thing"}, TIssueType::itError);
    FAIL() << "an error finding must raise";
  } catch (const EFontIntegrityException& e) {
    EXPECT_STREQ(e.what(), "bad thing");
  }
  EXPECT_TRUE(integrity.ContainsErrors());
  EXPECT_EQ(integrity.ErrorCode(), TIntegrityErrorCode::recIntegrityError);
  // The error that raised is counted too: note, found 7 and bad thing make 3.
  EXPECT_EQ(integrity.IssueCount(), 3u);
  EXPECT_EQ(integrity.LastIssue(), "bad thing");
  EXPECT_EQ(integrity.Issues(), "[I] note\r\n[W] found 7\r\n[E] bad thing");
  // A later error replaces the stored code, here recIntegrityError with recZeroByteFile.
  EXPECT_THROW(integrity.AddIssue("empty", TIssueType::itError, TIntegrityErrorCode::recZeroByteFile),
               EFontIntegrityException);
  EXPECT_EQ(integrity.ErrorCode(), TIntegrityErrorCode::recZeroByteFile);
  // A type value of 9 gets "?" where I, W or E would stand; this separate object leaves integrity
  // untouched.
  EXPECT_EQ(TIntegrityObject("x", static_cast<TIssueType>(9)).IssueToString(), "[?] x");

  // Clear keeps the code.
  integrity.Clear();
  EXPECT_EQ(integrity.IssueCount(), 0u);
  EXPECT_FALSE(integrity.ContainsErrors());
  EXPECT_FALSE(integrity.ContainsWarnings());
  EXPECT_EQ(integrity.ErrorCode(), TIntegrityErrorCode::recZeroByteFile);
}

TEST(FontIntegrity, CopyToAppendsAndMergesFlags) {
  TFontIntegrity source, target;
  target.AddIssue("first", TIssueType::itInfo);
  source.AddIssue("second", TIssueType::itWarning);
  // The exception must be caught here for the copy to be reached; "third" is already recorded by
  // then.
  EXPECT_THROW(source.AddIssue("third", TIssueType::itError, TIntegrityErrorCode::recAncientFormat),
               EFontIntegrityException);
  source.CopyTo(target);
  EXPECT_EQ(target.Issues(), "[I] first\r\n[W] second\r\n[E] third");
  EXPECT_TRUE(target.ContainsWarnings());
  EXPECT_TRUE(target.ContainsErrors());
  // The error flag travels with the findings but the code does not, so it has to be read from the
  // source.
  EXPECT_EQ(target.ErrorCode(), TIntegrityErrorCode::recNoError);
  // CopyTo empties the source's list yet leaves its flags set, unlike Clear, which resets them.
  EXPECT_EQ(source.IssueCount(), 0u);
  EXPECT_TRUE(source.ContainsErrors());
  EXPECT_EQ(source.ErrorCode(), TIntegrityErrorCode::recAncientFormat);
}

}  // namespace
}  // namespace vm
