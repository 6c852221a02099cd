#pragma once
// Named texts with a current choice, and their stored form: the font list's preview-text presets
// (TPreviewList) and the sample panel's text samples (TSampleList, typara/samples.h) share it.
//
// Stored form, version 2: values of the tagged binary format (integer: "i", 4 bytes little-endian,
// "|"; text: "U", byte length as 32 bits little-endian, UTF-16LE, "|"), no header:
//   i 2 (version) | i 0 (reserved, read and ignored) | i count | count x (U title, U text)
//   | i item index (-1: none) | U current text | U current title
// In the settings these bytes are Base64 text in 76-character lines separated by CR LF ("data2");
// the older key ("data") held the same bytes as text, one character per byte.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm::typara {

// One named text; the text keeps at most its first kMaxTextLength UTF-16 units.
class TTextPreset {
 public:
  static constexpr size_t kMaxTextLength = 2048;

  TTextPreset() = default;
  TTextPreset(std::string aTitle, std::string_view aText) : fTitle(std::move(aTitle)) { SetText(aText); }
  void Assign(const TTextPreset& aSource) {
    fTitle = aSource.fTitle;
    SetText(aSource.fText);
  }
  const std::string& Title() const { return fTitle; }
  void SetTitle(std::string aTitle) { fTitle = std::move(aTitle); }
  const std::string& Text() const { return fText; }
  // UTF-8; cut after kMaxTextLength UTF-16 units (never inside a character).
  void SetText(std::string_view aText);

 private:
  std::string fTitle;
  std::string fText;
};

// The owning list of texts, the chosen one and the text in use.
class TTextPresetList {
 public:
  virtual ~TTextPresetList() = default;

  size_t Count() const { return fItems.size(); }
  TTextPreset& Item(size_t aIndex) const { return *fItems.at(aIndex); }
  void Add(std::string aTitle, std::string_view aText);
  // Removes an item; the chosen index keeps naming the item it chose (-1 when that one goes), and
  // the current title and text stay.
  void Delete(size_t aIndex);
  void Clear() { fItems.clear(); }

  int32_t ItemIndex() const { return fItemIndex; }
  // Below -1 or not below Count: -1, the current title and text stay. Else the index, and for 0
  // or more the item's title and text become current.
  void SetItemIndex(int32_t aValue);
  const std::string& CurrentText() const { return fCurrentText; }
  void SetCurrentText(std::string aText) { fCurrentText = std::move(aText); }
  const std::string& CurrentTitle() const { return fCurrentTitle; }
  void SetCurrentTitle(std::string aTitle) { fCurrentTitle = std::move(aTitle); }

  // Moves an item; the chosen index follows the item it chose.
  void MoveEx(int32_t aCurIndex, int32_t aNewIndex);
  // Empties the list, copies index, current title and text as they stand, then every item.
  void Assign(const TTextPresetList& aSource);
  // Empties the list and adds the built-in texts, choosing the first.
  void RestoreDefaults();

  std::vector<uint8_t> Serialize2() const;
  std::string Serialize() const;
  // Reads the stored form over an emptied list: empty data gives the built-in texts; another
  // version than 2 leaves the list empty; an index past the end becomes -1; damaged data is
  // reported under ErrorName and gives the built-in texts.
  void DeSerialize2(const std::vector<uint8_t>& aData) {
    DeSerialize(std::string_view(reinterpret_cast<const char*>(aData.data()), aData.size()));
  }
  void DeSerialize(std::string_view aData);

  // The settings' Base64 text of Serialize2.
  std::string StoredText() const;
  // From the settings: aData2 (Base64) when not empty, else the older text aData, whose characters
  // are the bytes (Latin-1 standing in for the system's code page). Text that is not Base64 counts
  // as damaged data.
  void LoadStored(std::string_view aData2, std::string_view aData);

 protected:
  // The built-in texts, appended; the first becomes the chosen one.
  virtual void AddDefaults() = 0;
  // What empty stored data gives.
  virtual void AddEmptyDataDefaults() { AddDefaults(); }
  // The name damaged stored data is reported under.
  virtual std::string_view ErrorName() const = 0;

 private:
  std::vector<std::unique_ptr<TTextPreset>> fItems;
  int32_t fItemIndex = -1;
  std::string fCurrentText;
  std::string fCurrentTitle;
};

// The preview-text presets of the font list: settings section "previews", keys "data2", "data".
class TPreviewList : public TTextPresetList {
 public:
  static constexpr const char* kSection = "previews";

 protected:
  void AddDefaults() override;
  std::string_view ErrorName() const override { return "TPreviewList.DeSerialize"; }
};

}  // namespace vm::typara
