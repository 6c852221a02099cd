#pragma once
// The known vendor signatures (foundries_known): which foundry a font's four-character vendor tag
// stands for, and whether the foundry rules may still judge fonts of that vendor.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/fontinformation.h"
#include "common/utils/exceptions.h"

namespace vm {

class TDBConnection;

VM_EXCEPTION(EKnownFoundryException, Exception);

class TKnownFoundryEntry {
 public:
  int32_t FoundryId = 0;
  uint32_t Signature = 0;  // the tag's four bytes read as a little-endian number
  bool Process = false;
};

class TKnownFoundryList : public TObjectEx {
  VM_CLASS(TKnownFoundryList, EKnownFoundryException)

  // Replaces the entries with the rows of foundries_known in id order. Raises "Failed to prepare
  // query: %s" or "Failed to execute query: %s".
  void LoadFromDatabase(TDBConnection& aConn);
  // The entry of aSignature (the first in id order); false with nullptr when there is none.
  bool GetFoundry(uint32_t aSignature, const TKnownFoundryEntry*& aEntry) const;
  // The entry's foundry id, or 1 (no known foundry) when there is none.
  int32_t FoundryIdOf(uint32_t aSignature) const;
  int32_t FoundryIdOf(const TFontFoundry& aFoundry) const { return FoundryIdOf(aFoundry.Signature()); }
  // aTag padded with blanks or cut to four characters.
  int32_t FoundryIdOf(std::string_view aTag) const;

  void Add(const TKnownFoundryEntry& aEntry) { fItems.push_back(aEntry); }
  size_t Count() const { return fItems.size(); }
  const TKnownFoundryEntry& operator[](size_t aIndex) const { return fItems[aIndex]; }
  void Clear() { fItems.clear(); }

 private:
  std::vector<TKnownFoundryEntry> fItems;
};

}  // namespace vm
