#pragma once
// The font summary: the complete description of one font that the service sends to a client on
// request, with the blocks the requester chose. Whole font files travel in it as resource blobs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fontinformation.h"
#include "common/lists/cardinallist.h"
#include "common/tallowmere/summarygenerator.h"
#include "common/utils/exceptions.h"

namespace vm {

class TBinarySerializer;
class TBinaryDeSerializer;

class TFontStatus {
 public:
  bool Valid = false;  // not transferred
  bool Installed = false;
  bool Available = false;
  bool Loaded = false;
  uint32_t CollectionId = 0;
  int32_t FileIndex = 0;  // index of the font inside its file
  int32_t FileSize = 0;
  uint32_t Rating = 0;
  std::string Comment;
};

class TFontSummaryGroup {
 public:
  uint32_t GroupId = 0;
  std::string Name;
  std::string Path;  // the group's path of names
};

class TFontSummaryResource {
 public:
  int32_t PathId = 0;
  std::string Path;  // one file name, or two joined by "|" for a two-file font
  bool Available = false;
};

class TFontSummaryGroups {
 public:
  size_t Count() const { return fItems.size(); }
  TFontSummaryGroup& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  TFontSummaryGroup& Add(uint32_t aGroupId, std::string aName, std::string aPath);
  void Clear() { fItems.clear(); }
  // "(none)", or the groups' paths joined by CR LF.
  std::string ToString() const;

 private:
  std::vector<std::unique_ptr<TFontSummaryGroup>> fItems;
};

class TFontSummaryResources {
 public:
  size_t Count() const { return fItems.size(); }
  TFontSummaryResource& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  TFontSummaryResource& Add(int32_t aPathId, std::string aPath, bool aAvailable = false);
  void Delete(size_t aIndex) { fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(aIndex)); }
  void Clear() { fItems.clear(); }
  // By path, ignoring the case of ASCII letters.
  void SortByName();
  // Sorts, then keeps one resource per (case-sensitively) equal path.
  void RemoveDuplicates();
  // "(none)", or the paths (each "|" shown as " + ") joined by CR LF.
  std::string ToString() const;

 private:
  std::vector<std::unique_ptr<TFontSummaryResource>> fItems;
};

class TFontSummary : public TObjectEx {
  VM_CLASS(TFontSummary, Exception)

  static constexpr int32_t kBlockMarker = 305419896;  // 0x12345678

  TFontSummary();
  ~TFontSummary() override;
  TFontSummary(const TFontSummary&) = delete;
  TFontSummary& operator=(const TFontSummary&) = delete;

  int32_t FontId() const { return fFontId; }
  void SetFontId(int32_t aValue) { fFontId = aValue; }
  TSummaryBlocks Blocks() const { return fBlocks; }
  // Bits beyond the known blocks are dropped: they could not be written, only counted.
  void SetBlocks(TSummaryBlocks aValue) { fBlocks = TSummaryBlocks::FromBits(aValue.Bits() & 0x3FF); }
  TFontSummaryResources& Resources() { return fResources; }
  const TFontSummaryResources& Resources() const { return fResources; }
  // The information in use, or null.
  TFontInformation* FontInfo() const { return fFontInfo; }
  TFontInformation* FontInfoEx() const { return fFontInfoEx.get(); }
  // Uses aInfo without owning it.
  void SetFontInfo(TFontInformation* aInfo) { fFontInfo = aInfo; }
  // Owns aInfo and uses it.
  void SetFontInfoEx(std::unique_ptr<TFontInformation> aInfo);
  TFontStatus& FontStatus() { return fFontStatus; }
  const TFontStatus& FontStatus() const { return fFontStatus; }
  TCardinalList& TagIds() { return fTagIds; }
  const TCardinalList& TagIds() const { return fTagIds; }
  bool HasTags() const { return fHasTags; }
  void SetHasTags(bool aValue) { fHasTags = aValue; }
  bool TagsDirty() const { return fTagsDirty; }
  void SetTagsDirty(bool aValue) { fTagsDirty = aValue; }
  TFontSummaryGroups& Groups() { return fGroups; }
  const TFontSummaryGroups& Groups() const { return fGroups; }
  const std::string& Integrity() const { return fIntegrity; }
  void SetIntegrity(std::string aValue) { fIntegrity = std::move(aValue); }
  const uint8_t* ResBlob1() const { return fResBlob1.get(); }
  const uint8_t* ResBlob2() const { return fResBlob2.get(); }
  uint32_t ResSize1() const { return fResSize1; }
  uint32_t ResSize2() const { return fResSize2; }
  // The font file's bytes, shared: they stay while any holder of them (the font loaded from them)
  // reads them, after the summary is gone.
  std::shared_ptr<const uint8_t[]> SharedResBlob1() const { return fResBlob1; }
  // Take the font file's bytes (no copy).
  void SetResBlob1(std::unique_ptr<uint8_t[]> aBlob, uint32_t aSize);
  void SetResBlob2(std::unique_ptr<uint8_t[]> aBlob, uint32_t aSize);
  const std::string& ResPath() const { return fResPath; }
  void SetResPath(std::string aValue) { fResPath = std::move(aValue); }
  // The font information's character map, or empty without one.
  std::string CMAPData() const { return fFontInfo ? fFontInfo->fCMAPData : std::string(); }

  std::string TagString;  // the font's tag names as one text

  std::string Serialize() const;
  void Serialize(TBinarySerializer& aSerializer) const;
  // Malformed data raises (EReadException, or this class's exception for a bad block); what was
  // read before the failure stays.
  void DeSerialize(std::string_view aData) { DeSerialize(aData.data(), aData.size()); }
  void DeSerialize(const void* aBuffer, int64_t aSize);
  void DeSerialize(TBinaryDeSerializer& aDeserializer);

  // Copies aSummary through its transfer form, then the client-side tag ids and flags.
  void Assign(const TFontSummary& aSummary);
  // Drops the resources whose files do not exist here and marks the others available.
  void ValidateResources();

 private:
  TFontInformation& EnsureFontInfo();
  void ReadBlock(TBinaryDeSerializer& d, TSummaryBlock aBlock);

  int32_t fFontId = 0;
  TSummaryBlocks fBlocks;
  TFontSummaryResources fResources;
  TFontInformation* fFontInfo = nullptr;
  std::unique_ptr<TFontInformation> fFontInfoEx;
  TFontStatus fFontStatus;
  TCardinalList fTagIds;
  bool fHasTags = false;
  bool fTagsDirty = false;
  TFontSummaryGroups fGroups;
  std::string fIntegrity;
  std::shared_ptr<const uint8_t[]> fResBlob1;  // shared with the fonts loaded from it
  std::unique_ptr<uint8_t[]> fResBlob2;
  uint32_t fResSize1 = 0, fResSize2 = 0;
  std::string fResPath;
};

// Owns its summaries.
class TFontSummaryList {
 public:
  size_t Count() const { return fItems.size(); }
  TFontSummary& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  TFontSummary& Add(std::unique_ptr<TFontSummary> aSummary);
  void Clear() { fItems.clear(); }
  // Hands every summary over to the caller, in order; the list is empty afterwards.
  std::vector<std::unique_ptr<TFontSummary>> TakeAll() { return std::exchange(fItems, {}); }

  // "i" count and every summary.
  std::string Serialize() const;
  void Serialize(TBinarySerializer& aSerializer) const;
  // Appends the summaries read; malformed data raises and appends nothing of the failing one.
  void DeSerialize(std::string_view aData) { DeSerialize(aData.data(), aData.size()); }
  void DeSerialize(const void* aBuffer, int64_t aSize);
  void ValidateResources();

 private:
  std::vector<std::unique_ptr<TFontSummary>> fItems;
};

}  // namespace vm
