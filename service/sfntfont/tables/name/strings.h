#pragma once
// The strings of a naming table, filed in a four-level tree: platform, encoding, language, and the
// strings of that language (by name id). Every list keeps the order in which its items first
// appear in the table's records; several records with one platform, encoding, language and name
// id give several strings, and look-ups return the first.
//
// A string keeps its raw bytes until its text is first asked for, then decodes them (see
// TNameIdString::Value) and drops them. These classes are the name table's own and unrelated to
// any library class of the same name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/sfntfont/tables/cmap.h"

namespace vm {

// One string of the naming table.
class TNameIdString {
 public:
  TNameIdString(TPlatformID aPlatformId, uint16_t aEncoding, uint16_t aLanguage)
      : fPlatformId(aPlatformId), fEncoding(aEncoding), fLanguage(aLanguage) {}
  TNameIdString(const TNameIdString&) = delete;
  TNameIdString& operator=(const TNameIdString&) = delete;

  // Frees the raw bytes.
  void Clear();
  // Stores a copy of aSize bytes.
  void SetRawString(const void* aBuffer, uint32_t aSize);

  // The text (UTF-8), decoded on the first call by platform and encoding:
  //  - Unicode (0) and Windows (3): big-endian UTF-16 (an odd last byte is ignored) up to the first
  //    zero unit; for Windows encodings 3, 4 and 5 each unit then gives its high byte (when not
  //    zero) and its low byte, and those bytes are decoded in code page 936, 950 or 949 (empty when
  //    they are not valid there). A lone surrogate becomes U+FFFD.
  //  - Macintosh (1): the bytes up to the first zero, in code page 10000 to 10003 for encodings 0
  //    to 3 (empty when not valid there), in the ANSI code page (Windows-1252) for any other.
  //  - any other platform: empty.
  // The text is cut at its first zero character. Decoding records no finding.
  const std::string& Value() const;

  TPlatformID PlatformId() const { return fPlatformId; }
  uint16_t EncodingId() const { return fEncoding; }
  uint16_t LanguageId() const { return fLanguage; }
  uint16_t NameId() const { return fNameId; }
  void SetNameId(uint16_t aNameId) { fNameId = aNameId; }
  bool IsRaw() const { return fIsRaw; }
  uint32_t RawSize() const { return fRawSize; }
  // The raw bytes, until Value decodes them (or Clear frees them).
  const std::string& RawValue() const { return fRawValue; }

  // The decoding rules of Value, for bytes that are not in a name table.
  static std::string Decode(uint16_t aPlatformId, uint16_t aEncodingId, std::string_view aBytes);

 private:
  TPlatformID fPlatformId;
  uint16_t fEncoding;
  uint16_t fLanguage;
  bool fIsRaw = true;
  // The decoding cache: a const Value() fills it on first use.
  mutable std::string fRawValue;
  uint32_t fRawSize = 0;
  mutable std::string fValue;
  mutable bool fDecoded = false;
  uint16_t fNameId = 0;
};

// The strings of one language, owned.
class TLanguage {
 public:
  explicit TLanguage(uint16_t aLanguageId) : fLanguageId(aLanguageId) {}
  uint16_t LanguageId() const { return fLanguageId; }

  // Appends aString and returns its index.
  int Add(std::unique_ptr<TNameIdString> aString);
  // The index of the first string with that name id, or -1.
  int IndexOf(uint16_t aNameId) const;
  // That string, or null.
  TNameIdString* GetNameIdString(uint16_t aNameId) const;

  int Count() const { return static_cast<int>(fItems.size()); }
  TNameIdString& operator[](int aIndex) const { return *fItems[aIndex]; }

 private:
  uint16_t fLanguageId;
  std::vector<std::unique_ptr<TNameIdString>> fItems;
};

// The languages of one encoding, owned.
class TEncoding {
 public:
  explicit TEncoding(uint16_t aEncodingId) : fEncodingId(aEncodingId) {}
  uint16_t EncodingId() const { return fEncodingId; }

  // Creates a language and returns its index.
  int Add(uint16_t aLanguageId);
  int IndexOf(uint16_t aLanguageId) const;
  // The first language with that id, or null.
  TLanguage* GetLanguage(uint16_t aLanguageId) const;

  int Count() const { return static_cast<int>(fItems.size()); }
  TLanguage& operator[](int aIndex) const { return *fItems[aIndex]; }

 private:
  uint16_t fEncodingId;
  std::vector<std::unique_ptr<TLanguage>> fItems;
};

// The encodings of one platform, owned.
class TPlatform {
 public:
  explicit TPlatform(TPlatformID aPlatformId) : fPlatformId(aPlatformId) {}
  TPlatformID PlatformId() const { return fPlatformId; }

  // Creates an encoding and returns its index.
  int Add(uint16_t aEncodingId);
  int IndexOf(uint16_t aEncodingId) const;

  int Count() const { return static_cast<int>(fItems.size()); }
  TEncoding& operator[](int aIndex) const { return *fItems[aIndex]; }

 private:
  TPlatformID fPlatformId;
  std::vector<std::unique_ptr<TEncoding>> fItems;
};

// The platforms of one naming table, owned.
class TPlatforms {
 public:
  // Creates a platform and returns its index.
  int Add(TPlatformID aPlatform);
  int IndexOf(TPlatformID aPlatform) const;

  int Count() const { return static_cast<int>(fItems.size()); }
  TPlatform& operator[](int aIndex) const { return *fItems[aIndex]; }

 private:
  std::vector<std::unique_ptr<TPlatform>> fItems;
};

}  // namespace vm
