/*
 * Manages a list of coloured, described tags and the tag that a single object carries. A
 * TTagObject stores a type and one 32-bit value, which is either a colour of its own or an index
 * resolved through the TTagSettings in fTags. Its setters call Changed only when a value really
 * differs. The settings start from the default table, can be switched to the glyph table, and grow
 * through ForceColor when it meets a new colour. TTagSettings::Assign rebuilds the entries and
 * then calls fOnChange.
 */
#include "fontengine/core/tagsettings.h"

#include <string>

#include "common/utils/colorhelpers.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

namespace {

struct TagRow {
  TAlphaColor color;
  std::u16string_view description;
};

constexpr TagRow kDefaultTags[] = {
    {0xFFFF6666, u"Important"}, {0xFFFFC066, u"Incomplete"}, {0xFF99FF9A, u"Completed"},
    {0xFFCD99FF, u"Review"},    {0xFF99FEFF, u"Workspace"},
};

constexpr TagRow kGlyphTags[] = {
    {0xFFE1683F, u"Red"},        {0xFFFDB149, u"Orange"},     {0xFFB8955C, u"Brown"},  {0xFFF9EB33, u"Yellow"},
    {0xFFBCF581, u"Light Green"}, {0xFF3BA73B, u"Dark Green"}, {0xFF3FADFB, u"Cyan"},   {0xFF335CE6, u"Blue"},
    {0xFF9945D4, u"Purple"},     {0xFFFB7DBC, u"Pink"},       {0xFFCCCCCC, u"Light Gray"}, {0xFF666666, u"Dark Gray"},
};

struct ColorName {
  uint8_t r, g, b;
  std::u16string_view name;
};

// Searched in order; the last row within reach names the colour.
constexpr ColorName kColorNames[] = {
    {0xFF, 0x99, 0x99, u"Red"},     {0x9A, 0x99, 0xFF, u"Blue"},       {0x9A, 0xFF, 0x99, u"Light Green"},
    {0xFF, 0x99, 0xCD, u"Orchid"},  {0x99, 0xFF, 0xFF, u"Cyan"},       {0x99, 0xCD, 0xFF, u"Cyan"},
    {0xFF, 0x99, 0xFD, u"Magenta"}, {0xFF, 0xFE, 0x99, u"Yellow"},     {0xFF, 0xCC, 0x99, u"Orange"},
    {0xCD, 0xFF, 0x99, u"Sulu"},    {0x99, 0xFF, 0xCD, u"Aquamarine"}, {0xFF, 0x99, 0xCC, u"Rose"},
    {0xF7, 0xFF, 0x00, u"Yellow"},  {0x80, 0x17, 0xC9, u"Purple"},     {0xFA, 0x5C, 0xAB, u"Pink"},
    {0xAB, 0xF2, 0x61, u"Green"},   {0x40, 0x40, 0x40, u"Dark Gray"},
};

// to_string yields only ASCII digits and a minus sign here, so each char widens directly to its
// UTF-16 unit.
std::u16string DecimalText(int32_t aValue) {
  const std::string s = std::to_string(aValue);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// The result is a position in kDefaultTags, not in a settings list. Only the full colour value,
// alpha included, is compared, so a default tag with a changed description is still recognised.
int32_t TTagEntry::DefaultIndex() const {
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kDefaultTags)); ++i) {
    if (kDefaultTags[i].color == fTagColor) return i;
  }
  return -1;
}

TTagSettings::TTagSettings() { Reset(); }

TTagEntry& TTagSettings::operator[](int32_t aIndex) {
  if (!ValidIndex(aIndex)) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

const TTagEntry& TTagSettings::operator[](int32_t aIndex) const {
  if (!ValidIndex(aIndex)) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

void TTagSettings::Reset() {
  fItems.clear();
  for (const TagRow& r : kDefaultTags) {
    TTagEntry& e = AddTag();
    e.fTagColor = r.color;
    e.fTagDescription = r.description;
  }
}

void TTagSettings::InitGlyphs() {
  fItems.clear();
  for (const TagRow& r : kGlyphTags) {
    TTagEntry& e = AddTag();
    e.fTagColor = r.color;
    e.fTagDescription = r.description;
  }
}

// Each entry sits behind its own unique_ptr, so the returned reference stays valid when the list
// grows.
TTagEntry& TTagSettings::AddTag() {
  fItems.push_back(std::make_unique<TTagEntry>());
  return *fItems.back();
}

void TTagSettings::RebuildIds() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->fItemIndex = static_cast<int32_t>(i);
}

// An index outside the list gives 0 instead of the exception that operator[] throws, so a tag
// object may hold an index its settings no longer have.
TAlphaColor TTagSettings::TagColor(int32_t aTagIndex) const {
  return ValidIndex(aTagIndex) ? fItems[static_cast<size_t>(aTagIndex)]->fTagColor : 0;
}

// Returns the first entry with exactly this colour, or appends one; the near match below serves
// only to describe the new entry.
int32_t TTagSettings::ForceColor(TAlphaColor aColor) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (fItems[static_cast<size_t>(i)]->fTagColor == aColor) return i;
  }
  // Taken before the append, so it is the position of the new entry.
  const int32_t index = Count();
  TTagEntry& e = AddTag();
  e.fTagColor = aColor;
  const uint32_t redLow = SwapRedBlue(aColor);
  std::u16string_view name;
  for (const ColorName& row : kColorNames) {
    // Built with red in the lowest byte to match redLow: the row 0xFF, 0xCC, 0x99 becomes
    // 0x99CCFF.
    const uint32_t rowColor = row.r | (static_cast<uint32_t>(row.g) << 8) | (static_cast<uint32_t>(row.b) << 16);
    if (ColorDistance(redLow, rowColor) <= 32) name = row.name;
  }
  // With five entries already present, a colour near none of the rows is described as "Tag 5".
  e.fTagDescription = name.empty() ? u"Tag " + DecimalText(index) : std::u16string(name);
  return index;
}

void TTagSettings::Assign(const TTagSettings& aSettings) {
  if (&aSettings == this) return;
  fItems.clear();
  for (const auto& source : aSettings.fItems) {
    TTagEntry& e = AddTag();
    e.fTagColor = source->fTagColor;
    e.fTagDescription = source->fTagDescription;
  }
  if (fOnChange) fOnChange(*this);
}

// The old entries go before anything is checked, so a failed load leaves the list empty or with
// only the entries added so far.
void TTagSettings::LoadFromStream(TStream& aStream) {
  fItems.clear();
  if (RemainingBytes(aStream) < 4) throw EReadError("Stream read error: tag settings version missing");
  const int32_t version = ReadInteger(aStream);
  if (version != 1) {
    throw FontException("Unknown tag settings version " + std::to_string(version) + ".");
  }
  const int32_t count = ReadInteger(aStream);
  // Each entry needs at least its colour and its description's count.
  if (count < 0 || static_cast<int64_t>(count) * 8 > RemainingBytes(aStream)) {
    throw FontException("Invalid tag count " + std::to_string(count) + ".");
  }
  // All colours precede the first description in the stream, so they are held here until the texts
  // can be paired with them.
  std::vector<TAlphaColor> colors(static_cast<size_t>(count));
  for (TAlphaColor& c : colors) c = ReadCardinal(aStream);
  for (TAlphaColor c : colors) {
    TTagEntry& e = AddTag();
    e.fTagColor = c;
    e.fTagDescription = ReadUnicodeString(aStream);
  }
}

void TTagSettings::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, 1);
  WriteInteger(aStream, Count());
  for (const auto& e : fItems) WriteCardinal(aStream, e->fTagColor);
  for (const auto& e : fItems) WriteUnicodeString(aStream, e->fTagDescription);
}

// ---- TTagObject

void TTagObject::SetTagType(TTagType aType) {
  if (aType == fTagType) return;
  fTagType = aType;
  Changed();
}

void TTagObject::SetTagData(uint32_t aData) {
  if (aData == fTagData) return;
  fTagData = aData;
  Changed();
}

TAlphaColor TTagObject::TagColor() const {
  switch (fTagType) {
    case ttCustom:
      return fTagData;
    case ttIndex:
      // The data is unsigned, and a value above 0x7FFFFFFF would turn negative in the cast, so it
      // gives 0 like a missing settings list.
      return fTags && fTagData <= 0x7FFFFFFF ? fTags->TagColor(static_cast<int32_t>(fTagData)) : 0;
    default:
      return 0;
  }
}

// Type and data are set one after the other, so Changed may run twice, the first time with the
// earlier data still in place.
void TTagObject::SetTagColor(TAlphaColor aColor) {
  SetTagType(ttCustom);
  SetTagData(aColor);
}

int32_t TTagObject::TagIndex() const { return fTagType == ttIndex ? static_cast<int32_t>(fTagData) : -1; }

void TTagObject::SetTagIndex(int32_t aIndex) {
  // Only the type is reset; fTagData keeps its last value and has no meaning under ttNone.
  if (aIndex < 0) {
    SetTagType(ttNone);
    return;
  }
  SetTagType(ttIndex);
  SetTagData(static_cast<uint32_t>(aIndex));
}

// Both fields are set before the single Changed call. fTags is not taken over, so an index is
// resolved through this object's own settings.
void TTagObject::Assign(const TTagObject& aSource) {
  if (fTagType == aSource.fTagType && fTagData == aSource.fTagData) return;
  fTagType = aSource.fTagType;
  fTagData = aSource.fTagData;
  Changed();
}

// Two untagged objects are equal whatever data an earlier tag left behind. Otherwise both must be
// index tags with the same index.
bool TTagObject::EqualsEx(const TTagObject& aTagObject) const {
  if (fTagType == ttNone && aTagObject.fTagType == ttNone) return true;
  return fTagType == ttIndex && aTagObject.fTagType == ttIndex && fTagData == aTagObject.fTagData;
}

void TTagObject::SaveToStream(TStream& aStream) const {
  WriteWord(aStream, fTagType);
  WriteCardinal(aStream, fTagData);
}

void TTagObject::LoadFromStream(TStream& aStream) {
  const uint16_t type = ReadWord(aStream);
  const uint32_t data = ReadCardinal(aStream);
  // Checked after both values are read but before either is set, so an invalid type leaves the
  // object as it was.
  if (type > ttIndex) throw FontException("Invalid tag type " + std::to_string(type) + ".");
  SetTagType(static_cast<TTagType>(type));
  SetTagData(data);
}

}  // namespace vm::fe
