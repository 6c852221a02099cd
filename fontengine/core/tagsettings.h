#pragma once
// Glyph tags: the font's list of coloured tag definitions (TTagSettings) and the tag of one glyph or
// glyph layer (TTagObject: none, a custom colour, or an index into the font's list).
//
// Stream forms (little-endian):
//   TTagSettings  Int32 version (1), Int32 count n, n x UInt32 colour (AARRGGBB),
//                 n x (Int32 code-unit count, UTF-16LE code units)
//   TTagObject    UInt16 type (0 none, 1 custom, 2 index), UInt32 data
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/streams/stream.h"
#include "common/utils/exceptions.h"
#include "fontengine/core/fontenums.h"

namespace vm::fe {

using TAlphaColor = uint32_t;

class TTagEntry : public TObjectEx {
 public:
  TAlphaColor TagColor() const { return fTagColor; }
  void SetTagColor(TAlphaColor aColor) { fTagColor = aColor; }
  const std::u16string& TagDescription() const { return fTagDescription; }
  void SetTagDescription(std::u16string aText) { fTagDescription = std::move(aText); }
  int32_t ItemIndex() const { return fItemIndex; }
  // The index (0 to 4) of the built-in tag of TTagSettings::Reset with exactly this colour; -1.
  int32_t DefaultIndex() const;

 private:
  friend class TTagSettings;
  TAlphaColor fTagColor = 0;
  std::u16string fTagDescription;
  int32_t fItemIndex = -1;
};

class TTagSettings {
 public:
  using TOnTagSettingsChanged = std::function<void(TTagSettings&)>;

  // Holds the five built-in tags.
  TTagSettings();
  TTagSettings(const TTagSettings&) = delete;
  TTagSettings& operator=(const TTagSettings&) = delete;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TTagEntry& operator[](int32_t aIndex);
  const TTagEntry& operator[](int32_t aIndex) const;
  void Clear() { fItems.clear(); }

  // The five built-in tags ("Important" ... "Workspace").
  void Reset();
  // The twelve colour tags ("Red" ... "Dark Gray").
  void InitGlyphs();
  // Appends an entry: colour 0, empty description, item index -1.
  TTagEntry& AddTag();
  void RebuildIds();
  bool ValidIndex(int32_t aTagIndex) const { return aTagIndex >= 0 && aTagIndex < Count(); }
  // The entry's colour; 0 for an invalid index.
  TAlphaColor TagColor(int32_t aTagIndex) const;
  // The index of the first entry of exactly this colour, or of a new entry for it, described by
  // the nearest colour name (within 32) or "Tag <index>".
  int32_t ForceColor(TAlphaColor aColor);
  // Copies colours and descriptions, then raises OnChange.
  void Assign(const TTagSettings& aSettings);
  // Clears the list, then reads it; an unknown version raises FontException with the list empty.
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;

  const TOnTagSettingsChanged& OnChange() const { return fOnChange; }
  void SetOnChange(TOnTagSettingsChanged aHandler) { fOnChange = std::move(aHandler); }

 private:
  std::vector<std::unique_ptr<TTagEntry>> fItems;
  TOnTagSettingsChanged fOnChange;
};

class TTagObject : public TObjectEx {
 public:
  explicit TTagObject(TTagSettings* aTags) : fTags(aTags) {}

  TTagType TagType() const { return fTagType; }
  void SetTagType(TTagType aType);
  uint32_t TagData() const { return fTagData; }
  // The custom colour, the colour of the indexed tag (0 when the index is not valid), or 0.
  TAlphaColor TagColor() const;
  void SetTagColor(TAlphaColor aColor);
  // The index for ttIndex, else -1.
  int32_t TagIndex() const;
  // A negative index makes the tag ttNone (the data stays); any other selects that tag.
  void SetTagIndex(int32_t aIndex);
  bool Available() const { return fTagType != ttNone && TagColor() != 0; }
  // Copies type and data; raises OnChange once when anything changed.
  void Assign(const TTagObject& aSource);
  // Both ttNone, or both ttIndex with the same index.
  bool EqualsEx(const TTagObject& aTagObject) const;
  void SaveToStream(TStream& aStream) const;
  // Through the setters, so OnChange follows what changes. A type above 2 raises FontException.
  void LoadFromStream(TStream& aStream);

  void SetOnChange(std::function<void()> aHandler) { fOnChange = std::move(aHandler); }

 private:
  void SetTagData(uint32_t aData);
  void Changed() {
    if (fOnChange) fOnChange();
  }

  TTagSettings* fTags;  // the font's list, not owned
  TTagType fTagType = ttNone;
  uint32_t fTagData = 0;
  std::function<void()> fOnChange;
};

}  // namespace vm::fe
