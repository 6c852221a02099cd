#pragma once
// The settings feature (node "SETT"): a local copy of the service's settings store.
// Sections, keys and texts are UTF-16; section and key are zero-terminated.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TSettingsChangedCallback = void (*)(void* aUserData);

class IGlintSettings : public IGlintUnknown {
 public:
  virtual void LoadSettings() = 0;
  virtual bool GetLoaded() = 0;
  virtual bool RegisterCallback(TSettingsChangedCallback aCallback, void* aUserData) = 0;
  virtual bool UnregisterCallback(TSettingsChangedCallback aCallback, void* aUserData) = 0;
  virtual bool GetNotificationsEnabled() = 0;
  virtual void SetNotificationsEnabled(bool aValue) = 0;
  virtual void BeginUpdate() = 0;
  // False (nothing changes) for an EndUpdate without a matching BeginUpdate.
  virtual bool EndUpdate() = 0;
  virtual bool SectionExists(const char16_t* aSection) = 0;
  virtual void DeleteSection(const char16_t* aSection) = 0;
  virtual void SaveChanges() = 0;
  virtual bool ReadBool(const char16_t* aSection, const char16_t* aKey, bool aDefault) = 0;
  virtual double ReadFloat(const char16_t* aSection, const char16_t* aKey, double aDefault) = 0;
  virtual int32_t ReadInteger(const char16_t* aSection, const char16_t* aKey, int32_t aDefault) = 0;
  // The whole 64-bit value.
  virtual int64_t ReadInt64(const char16_t* aSection, const char16_t* aKey, int64_t aDefault) = 0;
  // Copies the value (or aDefault when the key is missing or the value does not fit) without a
  // terminator; returns the code units copied.
  virtual int32_t ReadString(const char16_t* aSection, const char16_t* aKey, const char16_t* aDefault,
                             char16_t* aBuffer, int32_t aBufferLength) = 0;
  virtual bool ReadBoolEx(const char16_t* aSection, const char16_t* aKey, bool& aValue) = 0;
  virtual bool ReadFloatEx(const char16_t* aSection, const char16_t* aKey, double& aValue) = 0;
  virtual bool ReadIntegerEx(const char16_t* aSection, const char16_t* aKey, int32_t& aValue) = 0;
  virtual bool ReadInt64Ex(const char16_t* aSection, const char16_t* aKey, int64_t& aValue) = 0;
  // False (buffer and length untouched) when the key is missing or the value is longer than aLength.
  virtual bool ReadStringEx(const char16_t* aSection, const char16_t* aKey, char16_t* aBuffer, int32_t& aLength) = 0;
  virtual void WriteBool(const char16_t* aSection, const char16_t* aKey, bool aValue) = 0;
  virtual void WriteInteger(const char16_t* aSection, const char16_t* aKey, int32_t aValue) = 0;
  virtual void WriteString(const char16_t* aSection, const char16_t* aKey, const char16_t* aText, int32_t aLength) = 0;
  virtual void WriteInt64(const char16_t* aSection, const char16_t* aKey, int64_t aValue) = 0;
  virtual void WriteFloat(const char16_t* aSection, const char16_t* aKey, double aValue) = 0;

 protected:
  ~IGlintSettings() = default;
};

}  // namespace vm
