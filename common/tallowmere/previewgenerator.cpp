/*
 * Moves font previews, single or in lists, through a byte stream. The by-path flag is written
 * before the content and tells the reader which of the two forms follows. A list passes one
 * serializer through all its previews, so each must read exactly the values it wrote.
 */
#include "common/tallowmere/previewgenerator.h"

#include <cstring>

#include "common/utils/serialization.h"

namespace vm {

void TFontPreview::SetResBlob(std::unique_ptr<uint8_t[]> aBlob, int32_t aSize) {
  fResBlob = std::move(aBlob);
  // A null blob forces the size to 0, so the size never promises bytes that are not there.
  fResSize = fResBlob ? aSize : 0;
  fByPath = false;
}

void TFontPreview::Serialize(TBinarySerializer& aSerializer) const {
  aSerializer.WriteInteger(fCollectionId);
  aSerializer.WriteBoolean(fByPath);
  if (fByPath) {
    aSerializer.WriteString(fResPath);
  } else {
    aSerializer.WriteInteger(fResSize);
    aSerializer.WriteData(fResBlob.get(), fResSize);
  }
}

std::string TFontPreview::Serialize() const {
  TBinarySerializer s;
  Serialize(s);
  return s.AsRawByteString();
}

void TFontPreview::DeSerialize(const void* aBuffer, int64_t aSize) {
  TBinaryDeSerializer d(aBuffer, aSize);
  DeSerialize(d);
}

void TFontPreview::DeSerialize(TBinaryDeSerializer& aDeserializer) {
  fCollectionId = aDeserializer.ReadInteger();
  fByPath = aDeserializer.ReadBoolean();
  if (fByPath) {
    fResPath = aDeserializer.ReadString();
    return;
  }
  // The old bytes and size go together before the new size is read; if that raises, the preview is
  // left empty and consistent.
  fResBlob.reset();
  fResSize = 0;
  const int32_t size = aDeserializer.ReadInteger();
  // The block cannot be larger than what is left of the stream.
  aDeserializer.CheckCount(size, 1, "TFontPreview.DeSerialize");
  auto blob = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
  const int64_t filled = aDeserializer.Read(blob.get(), size);
  // The allocation is not zeroed, so what the stream did not deliver is cleared here: with size 10
  // and 7 bytes read, bytes 7 to 9 become 0.
  std::memset(blob.get() + filled, 0, static_cast<size_t>(size - filled));
  fResBlob = std::move(blob);
  fResSize = size;
}

TFontPreview& TFontPreviewList::Add(std::unique_ptr<TFontPreview> aPreview) {
  fItems.push_back(std::move(aPreview));
  return *fItems.back();
}

std::string TFontPreviewList::Serialize() const {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(fItems.size()));
  for (const auto& p : fItems) p->Serialize(s);
  return s.AsRawByteString();
}

void TFontPreviewList::DeSerialize(const void* aBuffer, int64_t aSize) {
  TBinaryDeSerializer d(aBuffer, aSize);
  const int32_t count = d.ReadInteger();
  // 6 covers the collection id and the flag, at least three bytes each.
  d.CheckCount(count, 6, "TFontPreviewList.DeSerialize");
  for (int32_t i = 0; i < count; ++i) {
    auto p = std::make_unique<TFontPreview>();
    p->DeSerialize(d);
    fItems.push_back(std::move(p));
  }
}

}  // namespace vm
