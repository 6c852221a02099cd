/*
 * Keeps an ordered list of titled texts together with a chosen index and a current title and text,
 * and converts all of it to and from a tagged binary form. The current text is a copy, not a view
 * of the chosen item, so it can differ from that item and survives the item's deletion. Loading
 * empties the list first and falls back to built-in texts when data is empty or damaged. Derived
 * classes supply those texts and the name used in error reports.
 */
#include "app/typara/previews.h"

#include <exception>

#include "common/utils/base64.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/readerwriter.h"
#include "common/utils/serialization.h"

namespace vm::typara {

namespace {
// Written by Serialize2 and demanded by DeSerialize: raising it makes lists already stored load as
// empty.
constexpr int32_t kStoredVersion = 2;
}

void TTextPreset::SetText(std::string_view aText) {
  // Each UTF-8 character takes at least as many bytes as UTF-16 units (four bytes for a pair), so
  // short input needs no conversion.
  if (aText.size() <= kMaxTextLength) {  // at most as many units as bytes
    fText = aText;
    return;
  }
  std::u16string units = Utf8ToUtf16(aText);
  if (units.size() > kMaxTextLength) {
    // With a pair at units 2047 and 2048, the unit at 2047 is its first half, so 2047 units are
    // kept.
    size_t length = kMaxTextLength;
    // A pair of surrogates stays whole: the cut goes before it.
    if (units[length - 1] >= 0xD800 && units[length - 1] <= 0xDBFF) --length;
    units.resize(length);
  }
  fText = Utf16ToUtf8(units);
}

void TTextPresetList::Add(std::string aTitle, std::string_view aText) {
  fItems.push_back(std::make_unique<TTextPreset>(std::move(aTitle), aText));
}

void TTextPresetList::Delete(size_t aIndex) {
  if (aIndex >= fItems.size()) return;
  fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(aIndex));
  const auto index = static_cast<int32_t>(aIndex);
  // With item 3 chosen, deleting 1 makes the index 2, deleting 3 makes it -1 and deleting 5 leaves
  // it alone.
  if (index == fItemIndex) fItemIndex = -1;
  else if (index < fItemIndex) --fItemIndex;
}

void TTextPresetList::SetItemIndex(int32_t aValue) {
  // The size is cast to signed because -1 is a valid value here; in an unsigned comparison it
  // would become huge.
  if (aValue < -1 || aValue >= static_cast<int32_t>(fItems.size())) {
    fItemIndex = -1;
    return;
  }
  fItemIndex = aValue;
  if (aValue >= 0) {
    fCurrentTitle = fItems[static_cast<size_t>(aValue)]->Title();
    fCurrentText = fItems[static_cast<size_t>(aValue)]->Text();
  }
}

void TTextPresetList::MoveEx(int32_t aCurIndex, int32_t aNewIndex) {
  const auto count = static_cast<int32_t>(fItems.size());
  if (aCurIndex < 0 || aCurIndex >= count || aNewIndex < 0 || aNewIndex >= count) return;
  auto item = std::move(fItems[static_cast<size_t>(aCurIndex)]);
  fItems.erase(fItems.begin() + aCurIndex);
  // aNewIndex is the final position, counted after the removal: moving 0 to 2 in A B C D gives B C
  // A D.
  fItems.insert(fItems.begin() + aNewIndex, std::move(item));
  if (aCurIndex == fItemIndex) SetItemIndex(aNewIndex);
}

void TTextPresetList::Assign(const TTextPresetList& aSource) {
  Clear();
  // Set directly, since SetItemIndex would reject it while the list is empty and would replace the
  // current text.
  fItemIndex = aSource.fItemIndex;
  fCurrentTitle = aSource.fCurrentTitle;
  fCurrentText = aSource.fCurrentText;
  for (const auto& item : aSource.fItems) {
    auto copy = std::make_unique<TTextPreset>();
    copy->Assign(*item);
    fItems.push_back(std::move(copy));
  }
}

void TTextPresetList::RestoreDefaults() {
  Clear();
  AddDefaults();
}

std::vector<uint8_t> TTextPresetList::Serialize2() const {
  TBinarySerializer writer;
  writer.WriteInteger(kStoredVersion);
  writer.WriteInteger(0);
  writer.WriteInteger(static_cast<int32_t>(fItems.size()));
  for (const auto& item : fItems) {
    writer.WriteString(item->Title());
    writer.WriteString(item->Text());
  }
  writer.WriteInteger(fItemIndex);
  // Text comes before title here, the reverse of the items; DeSerialize reads in the same order.
  writer.WriteString(fCurrentText);
  writer.WriteString(fCurrentTitle);
  return writer.GetBytes();
}

std::string TTextPresetList::Serialize() const {
  const std::vector<uint8_t> bytes = Serialize2();
  return {bytes.begin(), bytes.end()};
}

void TTextPresetList::DeSerialize(std::string_view aData) {
  Clear();
  if (aData.empty()) {
    AddEmptyDataDefaults();
    return;
  }
  try {
    TBinaryDeSerializer reader(aData);
    if (reader.ReadInteger() != kStoredVersion) return;
    reader.ReadInteger();
    const int32_t count = reader.ReadInteger();
    // Two texts of at least the letter, the length and the terminator each.
    reader.CheckCount(count, 12, "preset count");
    for (int32_t i = 0; i < count; ++i) {
      // Read in its own statement because the evaluation order of function arguments is
      // unspecified, and the title comes first in the data.
      std::string title = reader.ReadString();
      Add(std::move(title), reader.ReadString());
    }
    fItemIndex = reader.ReadInteger();
    fCurrentText = reader.ReadString();
    fCurrentTitle = reader.ReadString();
    // Choosing -1 keeps the current text and title just read.
    if (fItemIndex >= static_cast<int32_t>(fItems.size())) SetItemIndex(-1);
  } catch (const std::exception& e) {
    TExceptionHandler::StoreException(std::string(ErrorName()) + ": " + e.what());
    // Also discards presets read before the failure, so a half-read list is not kept.
    RestoreDefaults();
  }
}

std::string TTextPresetList::StoredText() const { return EncodeBase64(Serialize2()); }

void TTextPresetList::LoadStored(std::string_view aData2, std::string_view aData) {
  if (!aData2.empty()) {
    const std::optional<std::string> bytes = DecodeBase64(aData2);
    if (!bytes) {
      Clear();
      TExceptionHandler::StoreException(std::string(ErrorName()) + ": the stored text is not Base64");
      RestoreDefaults();
      return;
    }
    DeSerialize(*bytes);
    return;
  }
  std::string bytes;
  // One unit gives exactly one byte, so é becomes 0xE9 and later fields keep their offsets even
  // where '?' is substituted.
  for (const char16_t unit : Utf8ToUtf16(aData)) bytes += static_cast<char>(unit <= 0xFF ? unit : '?');
  DeSerialize(bytes);
}

void TPreviewList::AddDefaults() {
  Add("Font name", "{Font_Name}");
  Add("Characters in font", "{Font_Chars} characters in {Font_Name}");
  Add("Digits", "0123456789");
  Add("Alphabet (uppercase)", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  Add("Alphabet (lowercase)", "abcdefghijklmnopqrstuvwxyz");
  Add("Alphabet up and low", "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz");
  // Index 0 is the first built-in text only in an empty list; the callers clear it beforehand.
  SetItemIndex(0);
}

}  // namespace vm::typara
