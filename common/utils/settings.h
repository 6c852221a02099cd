#pragma once
// The settings store: named sections of named values, every value held as text, with typed reads
// and writes, dirty tracking, and the tagged binary form for sending the whole store or only its
// changes. Persistence belongs to the owner, which supplies SaveChanges.
//
// Names are UTF-8 and case-sensitive. Each name carries the CRC-32 of its UTF-16LE text as a
// signature: lookups compare it first, and then always compare the names themselves, so two names
// whose signatures collide stay two sections (or two values).
//
// The store holds no lock: an owner that shares it between threads guards every call with a lock
// of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

class TSettingsValue : public TObjectEx {
  VM_CLASS(TSettingsValue, Exception)

  TSettingsValue(std::string aName, std::string aValue);

  bool Dirty() const { return fDirty; }
  void SetDirty(bool aDirty) { fDirty = aDirty; }
  const std::string& Name() const { return fName; }
  uint32_t Signature() const { return fSignature; }
  const std::string& Value() const { return fValue; }
  void SetValue(std::string aValue) { fValue = std::move(aValue); }

 private:
  std::string fValue;
  std::string fName;
  uint32_t fSignature;
  bool fDirty = false;
};

using TSettingsValues = std::vector<std::unique_ptr<TSettingsValue>>;

class TSettingsSection : public TObjectEx {
  VM_CLASS(TSettingsSection, Exception)

  explicit TSettingsSection(std::string aName);

  bool Deleted() const { return fDeleted; }
  void SetDeleted(bool aDeleted) { fDeleted = aDeleted; }
  bool Dirty() const { return fDirty; }
  void SetDirty(bool aDirty) { fDirty = aDirty; }
  const std::string& Name() const { return fName; }
  uint32_t Signature() const { return fSignature; }
  TSettingsValues& Values() { return fValues; }
  const TSettingsValues& Values() const { return fValues; }

  // The first value whose signature and name both match, or null.
  TSettingsValue* FindValue(std::string_view aName, uint32_t aSignature) const;

 private:
  uint32_t fSignature;
  std::string fName;
  TSettingsValues fValues;
  bool fDirty = false;
  bool fDeleted = false;
};

using TSettingsSections = std::vector<std::unique_ptr<TSettingsSection>>;

// The interface through which programs read and write their preferences.
class TAbstractSettings : public TObjectEx {
  VM_CLASS(TAbstractSettings, Exception)

  virtual bool ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const = 0;
  virtual bool ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const = 0;
  virtual bool ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const = 0;
  virtual bool ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const = 0;
  virtual bool ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const = 0;
  virtual bool SectionExists(std::string_view aName) const = 0;
  virtual void DeleteSection(std::string_view aSection) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void WriteBool(std::string_view aSection, std::string_view aName, bool aValue) = 0;
  virtual void WriteFloat(std::string_view aSection, std::string_view aName, double aValue) = 0;
  virtual void WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue) = 0;
  virtual void WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue) = 0;
  virtual void WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) = 0;

  // The value, or aDefault when it is absent or its text does not convert.
  bool ReadBool(std::string_view aSection, std::string_view aName, bool aDefault) const;
  double ReadFloat(std::string_view aSection, std::string_view aName, double aDefault) const;
  int64_t ReadInt64(std::string_view aSection, std::string_view aName, int64_t aDefault) const;
  int32_t ReadInteger(std::string_view aSection, std::string_view aName, int32_t aDefault) const;
  std::string ReadString(std::string_view aSection, std::string_view aName, std::string_view aDefault) const;
};

// Typed reads and writes as text, in terms of ReadStringEx and WriteString.
class TBaseSettings : public TAbstractSettings {
  VM_CLASS(TBaseSettings, Exception)

  bool ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const override;
  bool ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const override;
  bool ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const override;
  bool ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const override;
  void WriteBool(std::string_view aSection, std::string_view aName, bool aValue) override;
  void WriteFloat(std::string_view aSection, std::string_view aName, double aValue) override;
  void WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue) override;
  void WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue) override;
};

// The store itself. Descendants supply SaveChanges (and may watch Changed).
class TCustomSettings : public TBaseSettings {
  VM_CLASS(TCustomSettings, Exception)

  TCustomSettings() = default;
  ~TCustomSettings() override = default;
  TCustomSettings(const TCustomSettings&) = delete;
  TCustomSettings& operator=(const TCustomSettings&) = delete;

  bool ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const override;
  bool SectionExists(std::string_view aName) const override;
  // Marks the visible section of that name deleted and dirty; it stays in the list, invisible,
  // until the owner removes it.
  void DeleteSection(std::string_view aSection) override;
  void BeginUpdate() override;
  // The outermost EndUpdate saves; one without a matching BeginUpdate raises
  // "Invalid Begin/End update sequence".
  void EndUpdate() override;
  // Stores the text, marking value and section dirty; an unchanged text marks nothing.
  void WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) override;

  // Called after every change made by WriteString or DeleteSection.
  virtual void Changed() {}
  // The owner's persistence.
  virtual void SaveChanges() = 0;

  // Every section and value, deleted sections included.
  std::string Serialize() const;
  // Only the changes since the last ClearDirty (empty when nothing changed); clears the dirty flags.
  std::string SerializeDirty();
  // Removes all sections.
  void Clear();
  void ClearDirty();
  // Replaces the content with the serialised store. Malformed data raises the deserialiser's
  // error and leaves the sections read before it.
  void Deserialize(std::string_view aData);
  // Merges serialised changes into the content, marks them dirty and calls SaveChanges. Malformed
  // data raises; the changes applied before the error stay, and SaveChanges is not called.
  void DeserializeDirty(std::string_view aData);

  // Direct access for owners (their SaveChanges walks the sections and removes deleted ones).
  TSettingsSections& Sections() { return fSections; }
  const TSettingsSections& Sections() const { return fSections; }
  int32_t UpdateCount() const { return fUpdateCount; }

 protected:
  // The first visible section whose signature and name both match, or null.
  TSettingsSection* FindSection(std::string_view aName) const;

 private:
  TSettingsSections fSections;
  int32_t fUpdateCount = 0;
};

// Text forms of typed values, shared by every settings owner. The parsers return false for text
// that does not convert and leave aValue untouched.
namespace settings_text {
std::string FromBool(bool aValue);      // "-1" or "0"
std::string FromFloat(double aValue);   // up to 15 significant digits, "." as separator
bool ToBool(std::string_view aText, bool& aValue);
bool ToInteger(std::string_view aText, int32_t& aValue);
bool ToInt64(std::string_view aText, int64_t& aValue);
bool ToFloat(std::string_view aText, double& aValue);
}  // namespace settings_text

}  // namespace vm
