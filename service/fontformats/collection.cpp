#include "service/fontformats/collection.h"

#include <algorithm>
#include <numeric>

#include "common/streams/pointerstream.h"

namespace vm {

namespace {

constexpr uint32_t kTtcfLittleEndian = 0x66637474;  // "ttcf" read as a little-endian number
constexpr uint32_t kCFFSignature = SFNTSignature("CFF ");
constexpr uint32_t kCFF2Signature = SFNTSignature("CFF2");

}  // namespace

void MoveFindingsAndRaise(TFontIntegrity& aFrom, TFontIntegrity& aTo) {
  const bool failed = aFrom.ContainsErrors();
  const TIntegrityErrorCode code = aFrom.ErrorCode();
  const TIntegrityObjectList& findings = aFrom.IntegrityObjects();
  // The findings are recorded again rather than moved so that the error, recorded last, sets
  // the target's reason code and raises.
  std::string error;
  size_t count = findings.size();
  if (failed && count > 0 && findings.back()->IssueType() == TIssueType::itError) {
    error = findings.back()->Issue();
    --count;
  }
  for (size_t i = 0; i < count; ++i) {
    const TIntegrityObject& finding = *findings[i];
    if (finding.IssueType() == TIssueType::itError) {
      // An earlier error cannot be recorded without raising; keep its text as a warning-free copy.
      TFontIntegrity single;
      try {
        single.AddIssue(finding.Issue(), TIssueType::itError);
      } catch (const EFontIntegrityException&) {
      }
      single.CopyTo(aTo);
    } else {
      aTo.AddIssue(finding.Issue(), finding.IssueType());
    }
  }
  aFrom.Clear();
  if (failed) aTo.AddIssue(error, TIssueType::itError, code);
}

// ---- TTrueTypeCollection ----

void TTrueTypeCollection::DoLoadFromStream(TPointerStream& aStream, uint32_t /*aIndex*/,
                                           TFontFormatLoadFlags /*aFlags*/) {
  TTTCReader reader(*this);
  reader.LoadFromStream(aStream);
}

bool TTrueTypeCollection::CanLoadFromStream(TPointerStream& aStream) { return TTTCReader::CanLoadFromStream(aStream); }

void TTrueTypeCollection::Clear() {
  fFonts.clear();
  fDiscardedFonts.clear();
  TSFNTFont::Clear();
}

// ---- TTTCReader ----

bool TTTCReader::CanLoadFromStream(TPointerStream& aStream) {
  if (!aStream.TestSize(50)) return false;
  const uint8_t* p = aStream.MemoryAtPosition();
  return p && p[0] == 't' && p[1] == 't' && p[2] == 'c' && p[3] == 'f';
}

void TTTCReader::LoadFromStream(TPointerStream& aStream) {
  fStream = &aStream;
  fStart = static_cast<uint32_t>(aStream.Position());
  if (aStream.Size() == 0) {
    Integrity().AddIssue("Filesize is 0 bytes", TIssueType::itError, TIntegrityErrorCode::recZeroByteFile);
  }
  ReadHeader();
  for (uint32_t i = 0; i < fNumFonts; ++i) {
    auto font = std::make_unique<TTrueTypeCollectionFont>(&fFont);
    font->SetLoadFlags(fFont.LoadFlags());
    // The offsets were checked against the file by ReadHeader.
    aStream.SetPosition(fOffsetTable[i]);
    try {
      TTTCFontReader reader(*font);
      reader.LoadFromStream(aStream);
    } catch (const EFontIntegrityException&) {
      TTrueTypeCollectionFont& failed = *font;
      fFont.DiscardFont(std::move(font));
      MoveFindingsAndRaise(failed.Integrity(), Integrity());
      throw;  // not reached: MoveFindingsAndRaise raises for a font with an error
    } catch (...) {
      fFont.DiscardFont(std::move(font));
      throw;
    }
    fFont.AddFont(std::move(font));
  }
}

void TTTCReader::ReadHeader() {
  TPointerStream& s = *fStream;
  if (!s.TestSize(12)) Integrity().AddIssue("Failed to read TTC header: Stream too short", TIssueType::itError);
  const TBigEndianReader header(s);
  uint32_t magic = 0;
  uint16_t major = 0, minor = 0;
  s.ReadCardinal(magic);  // little-endian on purpose: the finding prints it so
  header.U16At(header.Position() + 4, major);
  header.U16At(header.Position() + 6, minor);
  header.U32At(header.Position() + 8, fNumFonts);
  s.Seek(8, TSeekOrigin::soCurrent);
  if (magic != kTtcfLittleEndian) {
    Integrity().AddIssue("TTC magic bytes are invalid %x expected but %x found", {kTtcfLittleEndian, magic},
                         TIssueType::itError);
  }
  if (fNumFonts == 0) Integrity().AddIssue("Collection does not contain any fonts!", TIssueType::itError);
  if (fNumFonts > kSuspiciousFontCount) {
    Integrity().AddIssue("Collection contains suspiciously high amount of fonts \"" + std::to_string(fNumFonts),
                         TIssueType::itWarning);
  }
  if (fNumFonts > kInsaneFontCount) {
    Integrity().AddIssue("Collection contains insanely high amount of fonts \"" + std::to_string(fNumFonts) + "\"",
                         TIssueType::itError);
  }

  // The offsets are read only when the file holds all of them; otherwise they stay 0.
  fOffsetTable.assign(fNumFonts, 0);
  const TBigEndianReader offsets(s);
  if (offsets.Has(static_cast<uint64_t>(fNumFonts) * 4)) {
    for (uint32_t i = 0; i < fNumFonts; ++i) offsets.U32At(offsets.Position() + 4ull * i, fOffsetTable[i]);
    s.Seek(static_cast<int32_t>(fNumFonts * 4), TSeekOrigin::soCurrent);
  }

  // Fonts grouped by offset, so that the duplicate pairs come out in the order of a plain nested
  // loop (i ascending, then j ascending) without its quadratic cost.
  std::vector<uint32_t> order(fNumFonts);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return fOffsetTable[a] < fOffsetTable[b]; });
  std::vector<uint32_t> rank(fNumFonts);  // position of each font in order
  for (uint32_t k = 0; k < fNumFonts; ++k) rank[order[k]] = k;
  uint32_t duplicateWarnings = 0;
  for (uint32_t i = 0; i < fNumFonts; ++i) {
    if (fOffsetTable[i] >= s.Size()) {
      Integrity().AddIssue("OffsetTable offset (%d) for font index %d is out of range", {fOffsetTable[i], i + 1},
                           TIssueType::itError);
    }
    for (uint32_t k = rank[i] + 1; k < fNumFonts && fOffsetTable[order[k]] == fOffsetTable[i]; ++k) {
      if (duplicateWarnings >= kMaxDuplicateWarnings) break;
      ++duplicateWarnings;
      Integrity().AddIssue("Duplicate OffsetTable offset (%d) found for font index %d and %d",
                           {fOffsetTable[i], i, order[k]}, TIssueType::itWarning);
    }
  }

  const uint64_t version = major + 65536ull * minor;
  if (version == 1) return;
  if (version == 2) {
    // The DSIG tag, length and offset, which are not used.
    if (!s.TestSize(12)) Integrity().AddIssue("Failed to read TTC header: Stream too short", TIssueType::itError);
    s.Seek(12, TSeekOrigin::soCurrent);
    return;
  }
  Integrity().AddIssue("Unknown TTC header version %d!", {version}, TIssueType::itWarning);
}

// ---- TTTCFontReader ----

void TTTCFontReader::ReadTables() {
  TTrueTypeCollection& collection = *fCollectionFont.ParentFont();
  for (size_t i = fTableRecordList.size(); i-- > 0;) {
    const TTableRecord& record = fTableRecordList[i];
    if (record.tag == kCFFSignature || record.tag == kCFF2Signature) fCollectionFont.SetContainsCFFBasedOutlines(true);

    if (TSFNTTable* shared = collection.Tables().GetTableByOffset(record.offset)) {
      if (shared->GetSignature() == record.tag) {
        if (fCollectionFont.Tables().Exists(record.tag)) {
          Integrity().AddIssue("Duplicate table found (%s)", {SFNTTagToString(record.tag)}, TIssueType::itWarning);
        } else {
          fCollectionFont.AddSharedTable(shared);
        }
        continue;
      }
      Integrity().AddIssue("Tables of different types referenced at same offset (%d)", {record.offset},
                           TIssueType::itWarning);
    }
    if (!TSFNTTables::Registered(TSFNTTables::KeyOf(record.tag))) continue;
    if (fCollectionFont.Tables().Exists(record.tag)) {
      Integrity().AddIssue("Duplicate table found (%s)", {SFNTTagToString(record.tag)}, TIssueType::itWarning);
      continue;
    }
    // Table checksums are not compared for the fonts of a collection.
    TSFNTTable* table = collection.AddTable(CreateTable(record));
    fCollectionFont.AddSharedTable(table);
  }
}

}  // namespace vm

VM_FONT_FORMAT_UNIT(fontformats_collection, ".ttc", vm::TTrueTypeCollection)
