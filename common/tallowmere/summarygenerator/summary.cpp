/*
 * Moves the description of a font through a binary stream: each chosen block is written as a
 * marker, its ordinal and its payload, and the reader dispatches on the ordinal. The writing and
 * reading functions mirror each other value for value, so a change to one needs the same change in
 * its counterpart. The font information, character map and extended naming blocks all end up in
 * one TFontInformation reached through fFontInfo, which makes their order matter. The group and
 * resource lists also produce display text, and resources can be checked against the local file
 * system.
 */
#include "common/tallowmere/summarygenerator/summary.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/utils/filepair.h"
#include "common/utils/serialization.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

using B = TSummaryBlock;

// The order in which the blocks are written.
constexpr TSummaryBlock kWriteOrder[] = {B::sbFontStatus, B::sbFontInfo,  B::sbCMAPData, B::sbIntegrity,
                                         B::sbResources,  B::sbGroupInfo, B::sbTagInfo,  B::sbExtendedNaming,
                                         B::sbResBlob,    B::sbResPath};

// Lower bounds of the transfer form, for checking counts before anything is allocated for them.
constexpr int64_t kMinValueBytes = 3;  // a one-byte value with its letter and separator

// The values carry no names, so ReadFontInfo matches them by position alone. The character map and
// the extended naming are left out here because they travel in blocks of their own.
void WriteFontInfo(TBinarySerializer& s, const TFontInformation& fi) {
  s.WriteShortInt(static_cast<int8_t>(fi.fFontType));
  s.WriteWideChar(fi.fVariation);
  s.WriteCardinal(fi.fCharCount);
  s.WriteInteger(fi.fPlatformId);
  s.WriteInteger(fi.fEncodingId);
  s.WriteUInt64(fi.fCreated);
  s.WriteInteger(fi.fEmbedding);
  s.WriteString(fi.fFamily);
  s.WriteString(fi.fFamilyPref);
  s.WriteCardinal(fi.fFoundry.Signature());
  s.WriteString(fi.fFoundryStr);
  s.WriteString(fi.fFullFontName);
  s.WriteCardinal(fi.fGlyphCount);
  s.WriteWideChar(fi.fItalic);
  s.WriteInteger(fi.fItalicAngle);
  s.WriteWideChar(fi.fKerning);
  s.WriteWideChar(fi.fHasFeatures);
  s.WriteCardinal(fi.fModified);
  s.WriteWideChar(fi.fMonospaced);
  s.WriteData(&fi.fPanose, sizeof(fi.fPanose));
  s.WriteInteger(fi.fClassification);
  s.WriteInteger(fi.fColor);
  s.WriteString(fi.fSampleText);
  s.WriteWideChar(fi.fRegular);
  s.WriteString(fi.fSubFamily);
  s.WriteString(fi.fSubFamilyPref);
  s.WriteWideChar(fi.fSymbol);
  s.WriteWord(fi.fUnitsPerEM);
  s.WriteCardinal(fi.fVersion);
  s.WriteInteger(fi.fWeight);
  s.WriteInteger(fi.fWidth);
  s.WriteInteger(fi.fOS2Version);
  s.WriteInteger(fi.fTypoAscender);
  s.WriteInteger(fi.fTypoDescender);
  s.WriteInteger(fi.fTypoLineGap);
  s.WriteInteger(fi.fCapHeight);
  s.WriteInteger(fi.fxheight);
  // The count goes first so that the reader knows how many feature values follow.
  s.WriteInteger(static_cast<int32_t>(fi.Features().Count()));
  for (uint32_t f : fi.Features()) s.WriteCardinal(f);
}

// Features are added to those fi already holds; ReadBlock therefore passes a newly made object.
void ReadFontInfo(TBinaryDeSerializer& d, TFontInformation& fi) {
  fi.fFontType = static_cast<TFontType>(d.ReadInteger());
  fi.fVariation = d.ReadWideChar();
  fi.fCharCount = static_cast<uint32_t>(d.ReadInteger());
  fi.fPlatformId = d.ReadInteger();
  fi.fEncodingId = d.ReadInteger();
  fi.fCreated = static_cast<uint64_t>(d.ReadInt64());
  fi.fEmbedding = d.ReadInteger();
  fi.fFamily = d.ReadString();
  fi.fFamilyPref = d.ReadString();
  fi.fFoundry.SetSignature(static_cast<uint32_t>(d.ReadInteger()));
  fi.fFoundryStr = d.ReadString();
  fi.fFullFontName = d.ReadString();
  fi.fGlyphCount = static_cast<uint32_t>(d.ReadInteger());
  fi.fItalic = d.ReadWideChar();
  fi.fItalicAngle = d.ReadInteger();
  fi.fKerning = d.ReadWideChar();
  fi.fHasFeatures = d.ReadWideChar();
  fi.fModified = static_cast<uint32_t>(d.ReadInteger());
  fi.fMonospaced = d.ReadWideChar();
  // Reset first because the read may deliver fewer bytes than the structure has; the remainder
  // then keeps its default values.
  fi.fPanose = TPanose{};
  d.Read(&fi.fPanose, sizeof(fi.fPanose));
  fi.fClassification = d.ReadInteger();
  fi.fColor = d.ReadInteger();
  fi.fSampleText = d.ReadString();
  fi.fRegular = d.ReadWideChar();
  fi.fSubFamily = d.ReadString();
  fi.fSubFamilyPref = d.ReadString();
  fi.fSymbol = d.ReadWideChar();
  fi.fUnitsPerEM = d.ReadWord();
  fi.fVersion = static_cast<uint32_t>(d.ReadInteger());
  fi.fWeight = d.ReadInteger();
  fi.fWidth = d.ReadInteger();
  fi.fOS2Version = d.ReadInteger();
  fi.fTypoAscender = d.ReadInteger();
  fi.fTypoDescender = d.ReadInteger();
  fi.fTypoLineGap = d.ReadInteger();
  fi.fCapHeight = d.ReadInteger();
  fi.fxheight = d.ReadInteger();
  const int32_t features = d.ReadInteger();
  // Checks the count against the bytes left before looping: at three bytes or more per feature, 30
  // remaining bytes can hold at most 10.
  d.CheckCount(features, kMinValueBytes, "TFontSummary.DeSerialize");
  for (int32_t i = 0; i < features; ++i) fi.Features().Add(d.ReadCardinal());
}

// Reads a size and then an "x" block of at most that size into freshly allocated memory.
std::unique_ptr<uint8_t[]> ReadBlob(TBinaryDeSerializer& d, uint32_t& aSize) {
  // The size stays 0 until the block has been read, so a read that raises never leaves the caller
  // with a size that has no bytes behind it.
  aSize = 0;
  const uint32_t size = d.ReadCardinal();
  d.CheckCount(size, 1, "TFontSummary.DeSerialize");
  auto blob = std::make_unique_for_overwrite<uint8_t[]>(size);
  const int64_t filled = d.Read(blob.get(), size);
  // The memory was allocated without being zeroed. With size 8 and 5 bytes delivered, bytes 5 to 7
  // are cleared here.
  std::memset(blob.get() + filled, 0, static_cast<size_t>(size - filled));
  aSize = size;
  return blob;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TFontSummaryGroup& TFontSummaryGroups::Add(uint32_t aGroupId, std::string aName, std::string aPath) {
  auto g = std::make_unique<TFontSummaryGroup>();
  g->GroupId = aGroupId;
  g->Name = std::move(aName);
  g->Path = std::move(aPath);
  fItems.push_back(std::move(g));
  // Each group is a separate heap object, so the reference stays good when the vector grows, until
  // the group is removed.
  return *fItems.back();
}

std::string TFontSummaryGroups::ToString() const {
  if (fItems.empty()) return "(none)";
  std::string out;
  for (size_t i = 0; i < fItems.size(); ++i) {
    // The separator goes before every path but the first, so the text has no trailing line break.
    if (i) out += "\r\n";
    out += fItems[i]->Path;
  }
  return out;
}

TFontSummaryResource& TFontSummaryResources::Add(int32_t aPathId, std::string aPath, bool aAvailable) {
  auto r = std::make_unique<TFontSummaryResource>();
  r->PathId = aPathId;
  r->Path = std::move(aPath);
  r->Available = aAvailable;
  fItems.push_back(std::move(r));
  return *fItems.back();
}

void TFontSummaryResources::SortByName() {
  // The sort is stable: paths that differ only in the case of ASCII letters compare equal and keep
  // the order in which they were added.
  std::stable_sort(fItems.begin(), fItems.end(),
                   [](const auto& a, const auto& b) { return CompareTextAscii(a->Path, b->Path) < 0; });
}

void TFontSummaryResources::RemoveDuplicates() {
  // Besides saving the sort, this keeps size() - 1 below from wrapping around on an empty list.
  if (fItems.size() < 2) return;
  SortByName();
  // Runs from the second last item down to the first, so i + 1 is always a valid index: with 3
  // items, i is 1 and then 0. Deleting item i shifts only items that were already visited.
  for (size_t i = fItems.size() - 1; i-- > 0;)
    if (fItems[i]->Path == fItems[i + 1]->Path) Delete(i);
}

std::string TFontSummaryResources::ToString() const {
  if (fItems.empty()) return "(none)";
  std::string out;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i) out += "\r\n";
    for (char c : fItems[i]->Path) {
      // A two-file font stored as "a.pfm|a.pfb" is shown as "a.pfm + a.pfb".
      if (c == '|') out += " + "; else out.push_back(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

TFontSummary::TFontSummary() = default;
TFontSummary::~TFontSummary() = default;

// Frees the information owned before, if there was one. A pointer borrowed through SetFontInfo is
// merely replaced, never deleted. Passing null leaves the summary without information.
void TFontSummary::SetFontInfoEx(std::unique_ptr<TFontInformation> aInfo) {
  fFontInfoEx = std::move(aInfo);
  // Taken from the member, since aInfo is null after the move.
  fFontInfo = fFontInfoEx.get();
}

void TFontSummary::SetResBlob1(std::unique_ptr<uint8_t[]> aBlob, uint32_t aSize) {
  // Ownership becomes shared here, so a holder of the previous bytes obtained from SharedResBlob1
  // keeps them alive after this replacement.
  fResBlob1 = std::move(aBlob);
  fResSize1 = fResBlob1 ? aSize : 0;
}

void TFontSummary::SetResBlob2(std::unique_ptr<uint8_t[]> aBlob, uint32_t aSize) {
  fResBlob2 = std::move(aBlob);
  fResSize2 = fResBlob2 ? aSize : 0;
}

// Returns the information in use, whether owned or borrowed, and creates an owned one only when
// there is none. Writing through the result can therefore change an object that belongs to the
// caller of SetFontInfo.
TFontInformation& TFontSummary::EnsureFontInfo() {
  if (!fFontInfo) SetFontInfoEx(std::make_unique<TFontInformation>());
  return *fFontInfo;
}

void TFontSummary::Serialize(TBinarySerializer& s) const {
  s.WriteInteger(fFontId);
  // Must equal the number of blocks the loop writes, because the reader loops by this count.
  // SetBlocks keeps the two equal by dropping bits that have no entry in kWriteOrder.
  s.WriteInteger(fBlocks.Count());
  // Font information has to precede the character map and the extended naming: reading it installs
  // a new object, which would discard either of them if it had arrived earlier. The order is not
  // that of the ordinals: for font info (0) and font status (1) the stream holds marker, 1, the
  // status, marker, 0, the information.
  for (TSummaryBlock block : kWriteOrder) {
    if (!fBlocks.Contains(block)) continue;
    s.WriteInteger(kBlockMarker);
    s.WriteShortInt(static_cast<int8_t>(block));
    switch (block) {
      case B::sbFontStatus:
        s.WriteBoolean(fFontStatus.Installed);
        s.WriteBoolean(fFontStatus.Available);
        s.WriteBoolean(fFontStatus.Loaded);
        s.WriteCardinal(fFontStatus.CollectionId);
        s.WriteInteger(fFontStatus.FileIndex);
        s.WriteInteger(fFontStatus.FileSize);
        s.WriteCardinal(fFontStatus.Rating);
        s.WriteString(fFontStatus.Comment);
        break;
      case B::sbFontInfo:
        // The flag lets a requested block travel even when there is no information to put in it.
        s.WriteBoolean(fFontInfo != nullptr);
        if (fFontInfo) WriteFontInfo(s, *fFontInfo);
        break;
      case B::sbCMAPData:
        // Without information an empty string is written, because the reader expects a value for
        // each block that was counted.
        s.WriteRawByteString(fFontInfo ? std::string_view(fFontInfo->fCMAPData) : std::string_view());
        break;
      case B::sbIntegrity:
        s.WriteString(fIntegrity);
        break;
      case B::sbResources:
        s.WriteInteger(static_cast<int32_t>(fResources.Count()));
        for (size_t i = 0; i < fResources.Count(); ++i) {
          s.WriteInteger(fResources[i].PathId);
          s.WriteString(fResources[i].Path);
          s.WriteBoolean(fResources[i].Available);
        }
        break;
      case B::sbGroupInfo:
        s.WriteInteger(static_cast<int32_t>(fGroups.Count()));
        for (size_t i = 0; i < fGroups.Count(); ++i) {
          s.WriteCardinal(fGroups[i].GroupId);
          s.WriteString(fGroups[i].Name);
          s.WriteString(fGroups[i].Path);
        }
        break;
      case B::sbTagInfo:
        s.WriteString(TagString);
        break;
      case B::sbExtendedNaming: {
        // Stands in when there is no information, so that nine strings, all empty, are still
        // written for the reader's nine reads.
        static const TFontExtendedNaming kNone;
        const TFontExtendedNaming& n = fFontInfo ? fFontInfo->ExtendedNaming() : kNone;
        // The order of this list is the format; ReadBlock has to walk the same members in the same
        // order.
        for (const std::string* v : {&n.Copyright, &n.Trademark, &n.Description, &n.License, &n.Manufacturer,
                                     &n.Designer, &n.URLVendor, &n.URLDesigner, &n.URLLicense})
          s.WriteString(*v);
        break;
      }
      case B::sbResBlob:
        // Both sizes and both data blocks are written even for a font with one file, whose second
        // size is then 0.
        s.WriteCardinal(fResSize1);
        s.WriteData(fResBlob1.get(), fResSize1);
        s.WriteCardinal(fResSize2);
        s.WriteData(fResBlob2.get(), fResSize2);
        break;
      case B::sbResPath:
        s.WriteString(fResPath);
        break;
    }
  }
}

std::string TFontSummary::Serialize() const {
  TBinarySerializer s;
  Serialize(s);
  return s.AsRawByteString();
}

void TFontSummary::DeSerialize(const void* aBuffer, int64_t aSize) {
  TBinaryDeSerializer d(aBuffer, aSize);
  DeSerialize(d);
}

// Adds to what the summary already holds: blocks that are absent from the stream keep their
// earlier content and stay in fBlocks.
void TFontSummary::DeSerialize(TBinaryDeSerializer& d) {
  fFontId = d.ReadInteger();
  const int32_t blocks = d.ReadInteger();
  // Each block takes at least a marker and an ordinal, hence two values.
  d.CheckCount(blocks, 2 * kMinValueBytes, "TFontSummary.DeSerialize");
  for (int32_t i = 0; i < blocks; ++i) {
    // The marker shows that the previous block consumed exactly its own values; otherwise payload
    // could be taken for an ordinal.
    if (d.ReadInteger() != kBlockMarker) RaiseError("Block marker expected");
    const int32_t ordinal = d.ReadInteger();
    // Checked while still an integer, so ReadBlock only ever receives one of the named blocks.
    if (ordinal < 0 || ordinal >= kSummaryBlockCount) RaiseError("Unknown block");
    const auto block = static_cast<TSummaryBlock>(ordinal);
    ReadBlock(d, block);
    // Included after the read, so a block that raises is not newly reported as present.
    fBlocks.Include(block);
  }
}

// Counterpart of the switch in Serialize. Most values go straight into the members, so a failure
// inside a block can leave it partly updated.
void TFontSummary::ReadBlock(TBinaryDeSerializer& d, TSummaryBlock aBlock) {
  switch (aBlock) {
    case B::sbFontStatus:
      fFontStatus.Installed = d.ReadBoolean();
      fFontStatus.Available = d.ReadBoolean();
      fFontStatus.Loaded = d.ReadBoolean();
      fFontStatus.CollectionId = static_cast<uint32_t>(d.ReadInteger());
      fFontStatus.FileIndex = d.ReadInteger();
      fFontStatus.FileSize = d.ReadInteger();
      fFontStatus.Rating = static_cast<uint32_t>(d.ReadInteger());
      fFontStatus.Comment = d.ReadString();
      break;
    case B::sbFontInfo:
      // A false flag has nothing after it and leaves the information in use as it was.
      if (d.ReadBoolean()) {
        // A new object is installed before reading, so borrowed information is not overwritten by
        // the incoming values.
        SetFontInfoEx(std::make_unique<TFontInformation>());
        ReadFontInfo(d, *fFontInfo);
      }
      break;
    case B::sbCMAPData:
      // The character map can be requested without the font information block, so there may be no
      // object yet to hold it.
      EnsureFontInfo().fCMAPData = d.ReadRawByteString();
      break;
    case B::sbIntegrity:
      fIntegrity = d.ReadString();
      break;
    case B::sbResources: {
      const int32_t count = d.ReadInteger();
      // A resource has three values, so each one is counted as at least 9 bytes.
      d.CheckCount(count, 3 * kMinValueBytes, "TFontSummary.DeSerialize");
      for (int32_t i = 0; i < count; ++i) {
        // The id and the path are read in statements of their own because the evaluation order of
        // function arguments is not fixed; only the last read may sit inside the call.
        const int32_t pathId = d.ReadInteger();
        std::string path = d.ReadString();
        fResources.Add(pathId, std::move(path), d.ReadBoolean());
      }
      break;
    }
    case B::sbGroupInfo: {
      // Incoming groups replace the present ones, even when the count is 0.
      fGroups.Clear();
      const int32_t count = d.ReadInteger();
      d.CheckCount(count, 3 * kMinValueBytes, "TFontSummary.DeSerialize");
      for (int32_t i = 0; i < count; ++i) {
        const auto id = static_cast<uint32_t>(d.ReadInteger());
        std::string name = d.ReadString();
        fGroups.Add(id, std::move(name), d.ReadString());
      }
      break;
    }
    case B::sbTagInfo:
      TagString = d.ReadString();
      break;
    case B::sbExtendedNaming: {
      TFontExtendedNaming& n = EnsureFontInfo().ExtendedNaming();
      // Same members in the same order as in Serialize; swapping two here would exchange their
      // texts without any error.
      for (std::string* v : {&n.Copyright, &n.Trademark, &n.Description, &n.License, &n.Manufacturer,
                             &n.Designer, &n.URLVendor, &n.URLDesigner, &n.URLLicense})
        *v = d.ReadString();
      break;
    }
    case B::sbResBlob:
      // Both blobs and sizes are cleared before either is read. If the second read raises, the
      // first blob is kept and the second is empty with size 0. Others sharing the old first blob
      // keep their bytes.
      fResBlob1.reset(), fResBlob2.reset();
      fResSize1 = fResSize2 = 0;
      fResBlob1 = ReadBlob(d, fResSize1);
      fResBlob2 = ReadBlob(d, fResSize2);
      break;
    case B::sbResPath:
      fResPath = d.ReadString();
      break;
  }
}

// Carries over only the blocks that aSummary includes. Font information copied this way becomes an
// object owned by this summary, even if aSummary only borrowed its own.
void TFontSummary::Assign(const TFontSummary& aSummary) {
  TBinarySerializer s;
  aSummary.Serialize(s);
  // A view into the serializer's buffer, so s has to live until DeSerialize is done.
  const std::string_view bytes = s.View();
  DeSerialize(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The tag flags and ids are not in the stream and have to be copied separately.
  fHasTags = aSummary.fHasTags;
  fTagsDirty = aSummary.fTagsDirty;
  fTagIds.Assign(aSummary.fTagIds);
}

void TFontSummary::ValidateResources() {
  // Without this block the resource list was not requested, so it is left alone.
  if (!fBlocks.Contains(B::sbResources)) return;
  auto exists = [](const std::string& aPath) {
    std::error_code ec;
    // The overload with an error code returns false instead of throwing, so a path that cannot be
    // examined counts as missing.
    return !aPath.empty() && std::filesystem::exists(std::filesystem::path(aPath), ec);
  };
  // Goes backwards so that a deletion does not move items still to be visited.
  for (size_t i = fResources.Count(); i-- > 0;) {
    std::string first, second;
    const bool pair = SplitFilePair(fResources[i].Path, first, second);
    if (!exists(first)) {
      fResources.Delete(i);
      // Index i now refers to another resource or to the end of the list, so nothing more may be
      // done with it.
      continue;
    }
    fResources[i].Available = true;
    // A pair needs both files: with the first present and the second missing it is dropped,
    // although it was just marked available. For a single file, second is not looked at.
    if (pair && !exists(second)) fResources.Delete(i);
  }
}

// ---------------------------------------------------------------------------------------------

TFontSummary& TFontSummaryList::Add(std::unique_ptr<TFontSummary> aSummary) {
  fItems.push_back(std::move(aSummary));
  // aSummary must not be null, because it is dereferenced here.
  return *fItems.back();
}

void TFontSummaryList::Serialize(TBinarySerializer& s) const {
  s.WriteInteger(static_cast<int32_t>(fItems.size()));
  // Summaries follow one another without a length, so the reader finds the next one only if the
  // previous one was read to its exact end.
  for (const auto& summary : fItems) summary->Serialize(s);
}

std::string TFontSummaryList::Serialize() const {
  TBinarySerializer s;
  Serialize(s);
  return s.AsRawByteString();
}

void TFontSummaryList::DeSerialize(const void* aBuffer, int64_t aSize) {
  TBinaryDeSerializer d(aBuffer, aSize);
  const uint32_t count = d.ReadCardinal();
  // A summary takes at least its font id and its block count, two values.
  d.CheckCount(count, 2 * kMinValueBytes, "TFontSummaryList.DeSerialize");
  for (uint32_t i = 0; i < count; ++i) {
    auto summary = std::make_unique<TFontSummary>();
    summary->DeSerialize(d);
    // Appended once complete: if the third summary raises, the first two remain in the list.
    fItems.push_back(std::move(summary));
  }
}

void TFontSummaryList::ValidateResources() {
  for (auto& summary : fItems) summary->ValidateResources();
}

}  // namespace vm
