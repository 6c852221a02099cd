/*
 * Checks the structure of a font's 'CFF ' and 'CFF2' tables once the whole font is loaded. Each
 * Validate reads its own header and Top DICT form, then hands the Top DICT and global subroutines
 * to ValidateFont, which follows the offsets to the charstrings, Font DICTs and local subroutines.
 * Control flow leans on error findings raising: after an AddIssue with itError nothing below it
 * runs, so later lines take the checked values as good. For 'CFF ' the charstrings then run, first
 * in parallel parts if the font is large, and again in glyph order if the parts cannot vouch for
 * it.
 */
#include "service/sfntfont/tables/cff.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "service/sfntfont/tables/cff/charstrings.h"
#include "service/sfntfont/tables/cff/index.h"
#include "service/sfntfont/tables/maxp.h"

namespace vm {
namespace {

constexpr TIssueType itError = TIssueType::itError;

// The local subroutines of one Private DICT (null when it has none).
std::unique_ptr<TCFFIndex> ReadPrivate(const TBigEndianReader& aTable, const TCFFDict& aDict, bool aCFF2,
                                       TFontIntegrity& aIntegrity) {
  if (!aDict.Has(TCFFDict::kPrivate)) return nullptr;
  const int64_t size = aDict.Integer(TCFFDict::kPrivate, 0, -1);
  const int64_t offset = aDict.Integer(TCFFDict::kPrivate, 1, -1);
  TBigEndianReader bytes;
  // The fallback of -1 sends an absent size or offset into this same error. The sign tests must
  // precede the casts, which would turn a negative number into a huge unsigned one.
  if (size < 0 || offset < 0 || !aTable.SubReader(static_cast<uint64_t>(offset), static_cast<uint64_t>(size), bytes))
    aIntegrity.AddIssue("Unable to read CFF Private DICT!", itError);
  const TCFFDict privateDict = TCFFDict::Read(bytes, aCFF2, "Private DICT", aIntegrity);
  if (!privateDict.Has(TCFFDict::kSubrs)) return nullptr;
  const int64_t subrs = privateDict.Integer(TCFFDict::kSubrs, 0, -1);
  if (subrs < 0) aIntegrity.AddIssue("Unable to read CFF Subrs INDEX!", itError);
  // Subrs counts from the start of the Private DICT, not of the table: a Private DICT at 1000 with
  // Subrs 40 puts the INDEX at 1040. Both parts are non-negative 64-bit signed values here, so
  // their unsigned sum cannot wrap.
  return std::make_unique<TCFFIndex>(
      TCFFIndex::Read(aTable, static_cast<uint64_t>(offset) + static_cast<uint64_t>(subrs), aCFF2, "Subrs INDEX", aIntegrity));
}

// The Font DICT number of every glyph from the FDSelect at aAt.
std::vector<uint16_t> ReadFDSelect(const TBigEndianReader& aTable, int64_t aAt, uint32_t aGlyphs, uint32_t aFonts,
                                   bool aCFF2, TFontIntegrity& aIntegrity) {
  // Raises, so the calls below need no return after them.
  auto unreadable = [&] { aIntegrity.AddIssue("Unable to read CFF FDSelect!", itError); };
  if (aAt < 0 || static_cast<uint64_t>(aAt) >= aTable.Size()) unreadable();
  // FDSelect does not state its own length, so the reader runs from its start to the end of the
  // table and each read finds out whether the data suffices.
  TBigEndianReader r = aTable.ClampedSubReader(static_cast<uint64_t>(aAt), aTable.Size());
  std::vector<uint16_t> fd(aGlyphs, 0);
  uint8_t format = 0;
  if (!r.ReadU8(format)) unreadable();
  if (format == 0) {
    for (uint32_t g = 0; g < aGlyphs; ++g) {
      uint8_t v = 0;
      if (!r.ReadU8(v)) unreadable();
      fd[g] = v;
    }
  } else if (format == 3 || (aCFF2 && format == 4)) {
    const bool wide = format == 4;
    uint32_t ranges = 0;
    uint16_t ranges16 = 0;
    if (wide ? !r.ReadU32(ranges) : !r.ReadU16(ranges16)) unreadable();
    if (!wide) ranges = ranges16;
    auto readFirst = [&](uint32_t& aFirst) {
      uint16_t v16 = 0;
      if (wide ? !r.ReadU32(aFirst) : !r.ReadU16(v16)) unreadable();
      if (!wide) aFirst = v16;
    };
    // A range takes 3 bytes (u16 first, u8 number) or 6 in format 4 (u32, u16). Testing the total
    // up front refuses an inflated count before the loop starts, and the 64-bit product keeps a
    // 32-bit count from overflowing. The sentinel is not in this sum; its own read checks it.
    if (ranges == 0 || !r.Has(uint64_t{ranges} * (wide ? 6 : 3))) unreadable();
    uint32_t first = 0;
    readFirst(first);
    if (first != 0) unreadable();
    // Each pass reads a range's number and then the following first glyph, which closes the range.
    // With firsts 0 and 5, numbers 1 and 0 and sentinel 8, glyphs 0 to 4 get 1 and glyphs 5 to 7
    // get 0.
    for (uint32_t k = 0; k < ranges; ++k) {
      uint16_t number = 0;
      uint8_t number8 = 0;
      if (wide ? !r.ReadU16(number) : !r.ReadU8(number8)) unreadable();
      if (!wide) number = number8;
      uint32_t next = 0;
      readFirst(next);  // the next range's first glyph, or the sentinel
      if (next <= first) unreadable();
      // The second bound keeps writes inside fd when a range or the sentinel reaches past the last
      // glyph, which is tolerated.
      for (uint32_t g = first; g < next && g < aGlyphs; ++g) fd[g] = number;
      first = next;
    }
    // After the loop, first holds the sentinel; one below the glyph count would leave glyphs
    // without a range.
    if (first < aGlyphs) unreadable();
  } else {
    unreadable();
  }
  // ValidateFont uses these numbers as indexes into its list of local subroutines, so each must be
  // below the Font DICT count, whichever format supplied it.
  for (uint32_t g = 0; g < aGlyphs; ++g) {
    if (fd[g] >= aFonts) {
      aIntegrity.AddIssue("CFF FDSelect of glyph %d names Font DICT %d of %d", {g, fd[g], aFonts}, itError);
    }
  }
  return fd;
}

// A font of many glyphs has its charstrings run in parts on threads of their own, each part with
// a checker of its own; true when every glyph ran to its end within the font's limit of steps
// (their sum), the only case the parts answer. A finding, or a font past its limit, is left to
// the caller's run over every glyph in order, which names the glyph the finding is about exactly
// as before; the parts stop early once their sum passes the limit.
constexpr uint32_t kGlyphsForParts = 8192;
// Includes the calling thread, which runs part 0 itself.
constexpr uint32_t kMaxParts = 4;

// aSubrsOf is called from several threads at once, so it must only read shared data.
template <class TSubrsOf>
bool CheckCharStringsInParts(const TCFFIndex& aCharStrings, const TCFFIndex& aGlobalSubrs, const TSubrsOf& aSubrsOf) {
  const uint32_t glyphs = aCharStrings.Count();
  // hardware_concurrency may answer 0 when the number is unknown; that counts as 1 and leaves the
  // work to the caller.
  const uint32_t parts = std::min<uint32_t>(kMaxParts, std::max(1u, std::thread::hardware_concurrency()));
  if (glyphs < kGlyphsForParts || parts < 2) return false;
  std::atomic<uint64_t> steps{0};
  std::atomic<bool> clean{true};
  const auto runPart = [&](uint32_t aPart) {
    // Findings of a part go to this throwaway object, so threads never write to the font's own
    // findings and nothing is reported twice when the caller runs the glyphs again.
    TFontIntegrity scratch;
    TType2CharStringChecker checker(aGlobalSubrs, scratch);
    // Neighbouring parts share a boundary, so no glyph is skipped or run twice: 10000 glyphs in 3
    // parts split at 3333 and 6666. The product is taken in 64 bits before dividing.
    const uint32_t first = static_cast<uint32_t>(uint64_t{glyphs} * aPart / parts);
    const uint32_t last = static_cast<uint32_t>(uint64_t{glyphs} * (aPart + 1) / parts);
    try {
      for (uint32_t g = first; g < last && clean.load(std::memory_order_relaxed); ++g) {
        // FontSteps keeps adding up over the checker's glyphs, so the difference is what this
        // glyph took.
        const uint64_t before = checker.FontSteps();
        checker.Check(g, aCharStrings.Object(g), aSubrsOf(g));
        const uint64_t taken = checker.FontSteps() - before;
        // fetch_add answers the sum before the addition, hence the second taken.
        if (steps.fetch_add(taken, std::memory_order_relaxed) + taken > TType2CharStringChecker::kMaxFontSteps)
          clean = false;
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it becomes a false
      // answer here.
      clean = false;
    }
  };
  std::vector<std::thread> threads;
  try {
    for (uint32_t k = 1; k < parts; ++k) threads.emplace_back(runPart, k);
  } catch (const std::system_error&) {
    clean = false;  // no thread to be had: the caller runs them all
  }
  if (clean) runPart(0);
  // Every started thread is joined on all paths, even after a failed start: the parts refer to
  // locals of this function, and destroying a joinable thread terminates the program. Only after
  // the joins is clean final.
  for (auto& t : threads) t.join();
  return clean;
}

// What the two formats share after their headers: the CharStrings against maxp, the Private
// DICTs with their subroutines and the charstrings of every glyph (run for 'CFF ' only).
void ValidateFont(const TBigEndianReader& aTable, const TCFFDict& aTop, const TCFFIndex& aGlobalSubrs, bool aCFF2,
                  const TSFNTMaxpTable* aMaxp, TFontIntegrity& aIntegrity) {
  const int64_t charStringsAt = aTop.Integer(TCFFDict::kCharStrings, 0, -1);
  // Zero is refused too, since the table's header lies there.
  if (charStringsAt <= 0) aIntegrity.AddIssue("Unable to read CFF CharStrings INDEX!", itError);
  const TCFFIndex charStrings =
      TCFFIndex::Read(aTable, static_cast<uint64_t>(charStringsAt), aCFF2, "CharStrings INDEX", aIntegrity);
  const uint32_t glyphs = charStrings.Count();
  if (glyphs == 0) aIntegrity.AddIssue("Unable to read CFF CharStrings INDEX!", itError);
  if (aMaxp && aMaxp->GlyphCount() != glyphs) {
    aIntegrity.AddIssue("CFF CharStrings count %d differs from maxp numGlyphs %d", {glyphs, aMaxp->GlyphCount()},
                        itError);
  }

  std::vector<std::unique_ptr<TCFFIndex>> localSubrs;
  std::vector<uint16_t> fd;
  if (aTop.Has(TCFFDict::kFDArray)) {
    const int64_t at = aTop.Integer(TCFFDict::kFDArray, 0, -1);
    if (at <= 0) aIntegrity.AddIssue("Unable to read CFF FDArray INDEX!", itError);
    const TCFFIndex fonts = TCFFIndex::Read(aTable, static_cast<uint64_t>(at), aCFF2, "FDArray INDEX", aIntegrity);
    if (fonts.Count() == 0) aIntegrity.AddIssue("Unable to read CFF FDArray INDEX!", itError);
    for (uint32_t k = 0; k < fonts.Count(); ++k) {
      const TCFFDict fontDict = TCFFDict::Read(fonts.Object(k), aCFF2, "Font DICT", aIntegrity);
      // A Font DICT without subroutines still adds its null entry, so positions in localSubrs stay
      // equal to Font DICT numbers.
      localSubrs.push_back(ReadPrivate(aTable, fontDict, aCFF2, aIntegrity));
    }
    if (aTop.Has(TCFFDict::kFDSelect)) {
      fd = ReadFDSelect(aTable, aTop.Integer(TCFFDict::kFDSelect, 0, -1), glyphs, fonts.Count(), aCFF2, aIntegrity);
    } else if (!aCFF2 || fonts.Count() > 1) {
      // Only a CFF2 font with one Font DICT may leave the selection out.
      aIntegrity.AddIssue("Unable to read CFF FDSelect!", itError);
    }
  } else {
    if (aCFF2 || aTop.Has(TCFFDict::kROS)) aIntegrity.AddIssue("Unable to read CFF FDArray INDEX!", itError);
    localSubrs.push_back(ReadPrivate(aTable, aTop, aCFF2, aIntegrity));
  }
  if (aCFF2) return;

  // An empty fd means a single entry, number 0, serves every glyph. The pointer may be null; the
  // checker then counts no local subroutines, and any call to one fails.
  const auto subrsOf = [&](uint32_t aGlyph) { return localSubrs[fd.empty() ? 0 : fd[aGlyph]].get(); };
  if (CheckCharStringsInParts(charStrings, aGlobalSubrs, subrsOf)) return;
  TType2CharStringChecker checker(aGlobalSubrs, aIntegrity);
  for (uint32_t g = 0; g < glyphs; ++g) checker.Check(g, charStrings.Object(g), subrsOf(g));
}

}  // namespace

void TSFNTCFFTable::Validate(const TSFNTValidation& aFont) {
  const auto* maxp = aFont.Tables().GetTable<TSFNTMaxpTable>();
  // maxp is the only other table this check depends on; it may be null, in which case the glyph
  // count is not compared.
  if (AlreadyValidatedWith({maxp})) return;
  TFontIntegrity& integrity = Integrity();
  const TBigEndianReader table = aFont.Bytes(*this);
  uint8_t major = 0, minor = 0, hdrSize = 0, offSize = 0;
  if (!table.U8At(0, major) || !table.U8At(1, minor) || !table.U8At(2, hdrSize) || !table.U8At(3, offSize))
    integrity.AddIssue("Unable to read CFF header!", itError);
  if (major != 1) {
    integrity.AddIssue("Unknown CFF table version %d.%d!", {major, minor}, itError);
  }
  if (hdrSize < 4) integrity.AddIssue("Invalid CFF header size %d!", {hdrSize}, itError);
  if (offSize < 1 || offSize > 4) integrity.AddIssue("Invalid CFF header offSize %d!", {offSize}, itError);
  const TCFFIndex names = TCFFIndex::Read(table, hdrSize, false, "Name INDEX", integrity);
  // None of these INDEXes has an offset of its own: each starts where the one before ends, so they
  // must be read in this order, even the strings, which serve only to find the global subroutines.
  const TCFFIndex topDicts = TCFFIndex::Read(table, names.End(), false, "Top DICT INDEX", integrity);
  const TCFFIndex strings = TCFFIndex::Read(table, topDicts.End(), false, "String INDEX", integrity);
  const TCFFIndex globalSubrs = TCFFIndex::Read(table, strings.End(), false, "Global Subr INDEX", integrity);
  // Must come before Object(0), which needs at least one Top DICT.
  if (names.Count() == 0 || topDicts.Count() == 0) integrity.AddIssue("Unable to read CFF Top DICT INDEX!", itError);
  const TCFFDict top = TCFFDict::Read(topDicts.Object(0), false, "Top DICT", integrity);
  const int64_t type = top.Integer(TCFFDict::kCharstringType, 0, 2);
  if (type != 2) integrity.AddIssue("Unsupported CFF charstring type %d!", {type}, itError);
  ValidateFont(table, top, globalSubrs, false, maxp, integrity);
}

void TSFNTCFF2Table::Validate(const TSFNTValidation& aFont) {
  const auto* maxp = aFont.Tables().GetTable<TSFNTMaxpTable>();
  if (AlreadyValidatedWith({maxp})) return;
  TFontIntegrity& integrity = Integrity();
  const TBigEndianReader table = aFont.Bytes(*this);
  uint8_t major = 0, minor = 0, hdrSize = 0;
  uint16_t topDictLength = 0;
  if (!table.U8At(0, major) || !table.U8At(1, minor) || !table.U8At(2, hdrSize) || !table.U16At(3, topDictLength))
    integrity.AddIssue("Unable to read CFF2 header!", itError);
  if (major != 2) integrity.AddIssue("Unknown CFF2 table version %d.%d!", {major, minor}, itError);
  if (hdrSize < 5) integrity.AddIssue("Invalid CFF2 header size %d!", {hdrSize}, itError);
  TBigEndianReader topBytes;
  // The Top DICT is a bare run of bytes here, not an INDEX: with a header of 5 and a length of 20
  // it spans bytes 5 to 24, and the global subroutines start at 25.
  if (!table.SubReader(hdrSize, topDictLength, topBytes)) integrity.AddIssue("Unable to read CFF Top DICT!", itError);
  const TCFFDict top = TCFFDict::Read(topBytes, true, "Top DICT", integrity);
  const TCFFIndex globalSubrs =
      TCFFIndex::Read(table, uint64_t{hdrSize} + topDictLength, true, "Global Subr INDEX", integrity);
  ValidateFont(table, top, globalSubrs, true, maxp, integrity);
}

}  // namespace vm

VM_SFNT_TABLE_UNIT(sfntfont_tables_cff, vm::TSFNTCFFTable)
VM_SFNT_TABLE_UNIT(sfntfont_tables_cff2, vm::TSFNTCFF2Table)
