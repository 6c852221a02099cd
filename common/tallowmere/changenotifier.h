#pragma once
// Change notifications: what changed about which font, broadcast by the service to every client
// that asked for them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

enum class TChangeNotificationField : uint8_t {
  nfUnknown = 0,
  nfAvailable = 1,
  nfInstalled = 2,
  nfLoaded = 3,
  nfInstalledLoaded = 4,
  nfFoundry = 5,
  nfRating = 6,
  nfGrouped = 7,
  nfTags = 8,
  nfComment = 9,
  nfResources = 10,
};

// Setting a property sets the kind and its payload; the payload fields are shared by the kinds.
class TChangeNotification {
 public:
  explicit TChangeNotification(int32_t aFontId) : fFontId(aFontId) {}

  int32_t FontId() const { return fFontId; }
  TChangeNotificationField Field() const { return fField; }

  bool Available() const { return fBool1; }
  void SetAvailable(bool aValue) { SetBool(TChangeNotificationField::nfAvailable, aValue); }
  bool Installed() const { return fBool1; }
  void SetInstalled(bool aValue) { SetBool(TChangeNotificationField::nfInstalled, aValue); }
  // The second flag for nfInstalledLoaded, the first otherwise.
  bool Loaded() const { return fField == TChangeNotificationField::nfInstalledLoaded ? fBool2 : fBool1; }
  void SetLoaded(bool aValue) { SetBool(TChangeNotificationField::nfLoaded, aValue); }
  bool Grouped() const { return fBool1; }
  void SetGrouped(bool aValue) { SetBool(TChangeNotificationField::nfGrouped, aValue); }
  int32_t Rating() const { return fInt1; }
  void SetRating(int32_t aValue);
  int32_t FoundryId() const { return fInt1; }
  const std::string& Foundry() const { return fString1; }
  const std::string& Tags() const { return fString1; }
  void SetTags(std::string aValue) { SetString(TChangeNotificationField::nfTags, std::move(aValue)); }
  const std::string& Comment() const { return fString1; }
  void SetComment(std::string aValue) { SetString(TChangeNotificationField::nfComment, std::move(aValue)); }
  void SetInstalledLoaded(bool aInstalled, bool aLoaded);
  void SetFoundry(int32_t aFoundryId, std::string aName);
  void SetResources() { fField = TChangeNotificationField::nfResources; }

 private:
  void SetBool(TChangeNotificationField aField, bool aValue) {
    fField = aField;
    fBool1 = aValue;
  }
  void SetString(TChangeNotificationField aField, std::string aValue) {
    fField = aField;
    fString1 = std::move(aValue);
  }

  int32_t fFontId;
  TChangeNotificationField fField = TChangeNotificationField::nfUnknown;
  bool fBool1 = false;
  bool fBool2 = false;
  int32_t fInt1 = 0;
  std::string fString1;
};

// Owns its notifications.
class TChangeNotificationList {
 public:
  size_t Count() const { return fItems.size(); }
  TChangeNotification& operator[](size_t aIndex) const { return *fItems[aIndex]; }
  TChangeNotification& Add(std::unique_ptr<TChangeNotification> aNotification);
  TChangeNotification& Add(int32_t aFontId) { return Add(std::make_unique<TChangeNotification>(aFontId)); }
  void Clear() { fItems.clear(); }

  // "i" count; per notification "i" font id, "S" kind, then the kind's payload.
  std::string Serialize() const;
  // Appends the notifications read; malformed data raises EReadException. A kind this build does
  // not know reads no payload and stays nfUnknown.
  void DeSerialize(std::string_view aData) { DeSerialize(aData.data(), aData.size()); }
  void DeSerialize(const void* aData, int64_t aSize);

 private:
  std::vector<std::unique_ptr<TChangeNotification>> fItems;
};

}  // namespace vm
