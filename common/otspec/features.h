#pragma once
// OpenType layout feature tags: the table of the 250 known features with their display names and
// short names, tag validation and conversion, and a tag list with the operations the sample
// panel's shaping settings use. A tag is a 32-bit value whose lowest byte is its first character.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

using TOpenTypeFeatureTag = uint32_t;

struct TOpenTypeFeatureDesc {
  bool Deprecated;
  std::string Description;
  std::string ShortName;
  TOpenTypeFeatureTag Feature;
};

// The table in its fixed order.
const std::vector<TOpenTypeFeatureDesc>& OpenTypeFeatures();

bool IsValidTag(std::string_view aText);
bool TextToTag(std::string_view aText, TOpenTypeFeatureTag& aTag);
std::string TagToText(TOpenTypeFeatureTag aTag);
std::string FeatureDisplayName(TOpenTypeFeatureTag aTag);
std::string FeatureShortName(TOpenTypeFeatureTag aTag);
bool IsKnownFeature(TOpenTypeFeatureTag aTag);
bool IsDeprecatedFeature(TOpenTypeFeatureTag aTag);
// 1 "size", 2 "ssNN", 3 "cvNN", 0 otherwise; FeatureTagNumber gives NN (-1 when not digits).
int FeatureTagKind(TOpenTypeFeatureTag aTag);
int FeatureTagNumber(TOpenTypeFeatureTag aTag);
bool IsDefaultFeature(TOpenTypeFeatureTag aTag);
// The display names of the tags sorted case-insensitively, one per line (CR LF).
std::string FeatureListText(const std::vector<TOpenTypeFeatureTag>& aTags);

class TOpenTypeFeatureTagRecList : public std::vector<TOpenTypeFeatureTag> {
 public:
  bool AddFeature(TOpenTypeFeatureTag aTag);
  bool AddFeature(std::string_view aText);
  void AddAllKnownFeatures();
  void AddDefaultFeatures();
  void AddKernFeature();
  bool RemoveFeature(TOpenTypeFeatureTag aTag);
  void Assign(const TOpenTypeFeatureTagRecList& aSource) { *static_cast<std::vector<TOpenTypeFeatureTag>*>(this) = aSource; }
  void DoInclude(const TOpenTypeFeatureTagRecList& aSource);
  void DoExclude(const TOpenTypeFeatureTagRecList& aSource);
  void SortByTag();
  std::string SaveToString() const;
  void LoadFromString(std::string_view aText);
};

}  // namespace vm
