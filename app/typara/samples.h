#pragma once
// The user's text samples of the sample panel and the options dialog: named texts, the chosen one
// and the memo's text, stored as the preview presets are (typara/previews.h) under "samples".
#include "app/typara/previews.h"

namespace vm::typara {

// Which program's built-in samples a list makes; this program makes atTypara lists.
enum class TAppTarget : uint8_t { atTypara = 0, atPellcrest = 1 };

using TTextSample = TTextPreset;

class TSampleList : public TTextPresetList {
 public:
  static constexpr const char* kSection = "samples";

  explicit TSampleList(TAppTarget aTarget = TAppTarget::atTypara) : fTarget(aTarget) {}
  TTextSample& GetTextSample(size_t aIndex) const { return Item(aIndex); }
  TAppTarget Target() const { return fTarget; }


 protected:
  // RestoreDefaults gives the target's samples; empty stored data atTypara's whatever the target.
  void AddDefaults() override;
  void AddEmptyDataDefaults() override { AddTyparaDefaults(); }
  std::string_view ErrorName() const override { return "TSampleList.DeSerialize"; }

 private:
  void AddTyparaDefaults();
  TAppTarget fTarget;
};

}  // namespace vm::typara
