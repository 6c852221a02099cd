#pragma once
// TFontFormatInformation: the information a font format yields, filled by ExtractFromFont of the
// format's information class and tidied by Normalize; TFontFormatInformationFactory finds the
// information class by the class name of the font format ("TTrueTypeFont").
#include <memory>
#include <string>
#include <vector>

#include "common/fontinformation.h"
#include "common/oop/patterns/classfactory.h"
#include "service/fontformats/fontformats.h"

namespace vm {

class TFontFormatInformation : public TFontInformation {
 public:
  TFontFormatInformation() = default;
  ~TFontFormatInformation() override = default;

  // Empty here; each information class reads its font.
  virtual void ExtractFromFont(TFontFormat& aFont);
  // The names (full, PostScript, family and style, and their preferred forms) get blanks for
  // control characters and at most kMaxNameLength characters (as the PostScript name is cut). A weight
  // outside 1..1000 becomes -1; a regular flag of '-' becomes 'Y'; italic, symbol and monospaced
  // flags of '-' become 'N'.
  static constexpr size_t kMaxNameLength = 129;
  virtual void Normalize();
  // Every field of TFontInformation but the variation mark and list, the extended naming, the
  // features, and the three fields below.
  void Assign(const TFontFormatInformation& aSource);

  const std::string& JoinedCopyright() const { return fJoinedCopyright; }
  bool ContainsFamilyPref() const { return fContainsFamilyPref; }
  bool ContainsSubFamilyPref() const { return fContainsSubFamilyPref; }

  std::string fJoinedCopyright;
  bool fContainsFamilyPref = false;
  bool fContainsSubFamilyPref = false;
};

using TFontFormatInformationList = std::vector<std::unique_ptr<TFontFormatInformation>>;

using TFontFormatInformationClass = std::unique_ptr<TFontFormatInformation> (*)();
template <class T>
std::unique_ptr<TFontFormatInformation> CreateFontFormatInformation() {
  return std::make_unique<T>();
}

class TFontFormatInformationFactory
    : public TClassFactory<TFontFormatInformationClass, TFontFormatInformation, TFontFormatInformationFactory> {
 public:
  static constexpr std::string_view kClassName = "TFontFormatInformationFactory";
  static std::unique_ptr<TFontFormatInformation> DoCreateInstance(TFontFormatInformationClass aClass) {
    return aClass();
  }
};

}  // namespace vm
