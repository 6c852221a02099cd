#pragma once
// Font previews as they travel to a client for rendering: the font file's bytes, or its path.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class TBinarySerializer;
class TBinaryDeSerializer;

class TFontPreview {
 public:
  TFontPreview() = default;
  TFontPreview(const TFontPreview&) = delete;
  TFontPreview& operator=(const TFontPreview&) = delete;

  int32_t CollectionId() const { return fCollectionId; }
  void SetCollectionId(int32_t aValue) { fCollectionId = aValue; }
  const uint8_t* ResBlob() const { return fResBlob.get(); }
  int32_t ResSize() const { return fResSize; }
  // Takes the font file's bytes (aSize of them) and switches to the data form.
  void SetResBlob(std::unique_ptr<uint8_t[]> aBlob, int32_t aSize);
  const std::string& ResPath() const { return fResPath; }
  void SetResPath(std::string aPath) { fResPath = std::move(aPath); }
  bool ByPath() const { return fByPath; }
  void SetByPath(bool aValue) { fByPath = aValue; }

  // "i" collection id, "b" by-path flag, then "U" path, or "i" size and "x" the bytes.
  std::string Serialize() const;
  void Serialize(TBinarySerializer& aSerializer) const;
  void DeSerialize(std::string_view aData) { DeSerialize(aData.data(), aData.size()); }
  void DeSerialize(const void* aBuffer, int64_t aSize);
  void DeSerialize(TBinaryDeSerializer& aDeserializer);

 private:
  int32_t fCollectionId = 0;
  std::unique_ptr<uint8_t[]> fResBlob;
  int32_t fResSize = 0;
  std::string fResPath;
  bool fByPath = false;
};

// Owns its previews.
class TFontPreviewList {
 public:
  size_t Count() const { return fItems.size(); }
  TFontPreview& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  TFontPreview& Add(std::unique_ptr<TFontPreview> aPreview);
  void Clear() { fItems.clear(); }

  std::string Serialize() const;
  // Appends the previews read; malformed data raises EReadException.
  void DeSerialize(std::string_view aData) { DeSerialize(aData.data(), aData.size()); }
  void DeSerialize(const void* aBuffer, int64_t aSize);

 private:
  std::vector<std::unique_ptr<TFontPreview>> fItems;
};

}  // namespace vm
