// The style attributes' axis value records: added one by one, taken from the words of the named
// instances' style names, or the built-in records of the registered axes; the masters named from
// them; an instance's OS/2 classes from its coordinates.
#include <algorithm>
#include <cmath>

#include "fontengine/container/fontcontainer.h"

namespace vm::fe {
namespace {

// Turns instance names or fixed tables into axis value records, and records back into master
// names. Both generators end in AddAxisValue, which drops a value outside its axis's range. On the
// instance route, names are grouped by their value on one axis, the words a group shares become
// its label and leave the names, and the remaining axes are tried again on what is left.
// ProcessFontMasters reads the stored records, so they must exist before it runs for their labels
// to reach a master's name. UpdateAxisValues stands apart and changes only the instance it is
// given.
bool Near(double a, double b, double aTolerance = 1e-4) { return std::fabs(a - b) <= aTolerance; }

std::vector<std::u16string> Words(std::u16string_view aText) {
  std::vector<std::u16string> out;
  size_t at = 0;
  while (at < aText.size()) {
    const size_t end = std::min(aText.find(u' ', at), aText.size());
    if (end > at) out.emplace_back(aText.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::u16string Joined(const std::vector<std::u16string>& aWords, size_t aFrom = 0, size_t aTo = std::u16string::npos) {
  std::u16string s;
  for (size_t i = aFrom; i < std::min(aTo, aWords.size()); ++i) s += (s.empty() ? u"" : u" ") + aWords[i];
  return s;
}

// The axis's value of a location (design coordinates at the used axes' location indexes), in user
// space; its default where the location has no value for it.
double UserValueAt(const TVariationAxis& aAxis, const TVarCoordinates& aCoordinates) {
  const int32_t i = aAxis.LocationIndex;
  return i >= 0 && i < aCoordinates.Count() ? aAxis.DesignSpaceToUser(aCoordinates[i]) : aAxis.defaultValue;
}

// ---- axis values from the instances' names

struct TVarInstanceName {
  TVarInstance* Instance = nullptr;
  bool IsDefault = false;
  std::u16string Name;  // the words no axis has claimed yet
};

// Names point into the caller's vector, which must not grow while groups exist. A group needs at
// least one name, and FindMatching must run before SplitMatching, which uses its words and count.
struct TVarAxisValueGroup {
  std::vector<TVarInstanceName*> Names;
  double Value = 0;
  std::u16string Name;
  std::vector<std::u16string> MatchingWords;
  size_t MatchCount = 0;

  // The leading words that the names share, the default instance's name weighed last (and left
  // out when every word of it was claimed already).
  bool FindMatching() {
    // With the default last, the words to match come from another name whenever the group has one;
    // an empty default name at the front would make the count zero at once.
    std::stable_sort(Names.begin(), Names.end(), [](const TVarInstanceName* a, const TVarInstanceName* b) { return !a->IsDefault && b->IsDefault; });
    MatchingWords = Words(Names.front()->Name);
    MatchCount = MatchingWords.size();
    for (size_t n = 1; n < Names.size(); ++n) {
      if (Names[n]->IsDefault && Names[n]->Name.empty()) continue;
      const std::vector<std::u16string> words = Words(Names[n]->Name);
      size_t shared = 0;
      while (shared < std::min(words.size(), MatchingWords.size()) && words[shared] == MatchingWords[shared]) ++shared;
      // The shortest shared run wins: "Bold Condensed" and "Bold Italic" give 1, and one name that
      // shares nothing brings the whole group to 0.
      MatchCount = std::min(MatchCount, shared);
    }
    return MatchCount > 0;
  }

  // The shared words become the group's label and leave its names.
  void SplitMatching() {
    if (MatchCount == 0) return;
    Name = Joined(MatchingWords, 0, MatchCount);
    for (TVarInstanceName* n : Names) {
      std::vector<std::u16string> words = Words(n->Name);
      const bool starts = words.size() >= MatchCount && std::equal(MatchingWords.begin(), MatchingWords.begin() + static_cast<std::ptrdiff_t>(MatchCount), words.begin());
      n->Name = Joined(words, starts ? MatchCount : 0);
    }
  }
};

// The instance's value on the axis: its coordinate, or for an axis outside the variations what
// its OS/2 classes or its remaining name say.
double InstanceValue(const TVariationAxis& aAxis, const TVarInstanceName& aName) {
  if (aAxis.axisUsed) return UserValueAt(aAxis, aName.Instance->Coordinates);
  if (SameTag(aAxis.AxisTag, "wght")) return aName.Instance->WeightClass;
  if (SameTag(aAxis.AxisTag, "wdth")) return WidthClassToPercent(aName.Instance->WidthClass);
  // Only a name with no other word left counts as italic: "Bold Italic" gives 0 until another axis
  // has claimed "Bold".
  if (SameTag(aAxis.AxisTag, "ital")) return aName.Name == u"Italic" ? 1 : 0;
  return 0;
}

// Groups the names by their value on the axis; false (groups of no use) unless all groups but one
// at most share leading words.
bool ProcessAxis(const TVariationAxis& aAxis, std::vector<TVarInstanceName>& aNames, std::vector<TVarAxisValueGroup>& aGroups) {
  aGroups.clear();
  for (TVarInstanceName& n : aNames) {
    const double v = InstanceValue(aAxis, n);
    auto g = std::find_if(aGroups.begin(), aGroups.end(), [&](const TVarAxisValueGroup& x) { return Near(x.Value, v); });
    if (g == aGroups.end()) {
      g = aGroups.emplace(aGroups.end());
      g->Value = v;
    }
    g->Names.push_back(&n);
  }
  std::stable_sort(aGroups.begin(), aGroups.end(), [](const TVarAxisValueGroup& a, const TVarAxisValueGroup& b) { return a.Value < b.Value; });
  size_t matching = 0;
  for (TVarAxisValueGroup& g : aGroups) matching += g.FindMatching() ? 1 : 0;
  // Of three groups, two must share words. A single group passes even with nothing shared, and so
  // does an empty list. Leaving here, before SplitMatching, a refused axis claims no words.
  if (matching + 1 < aGroups.size()) return false;
  // A word that ends the match of every value is common to all values: it does not name this axis.
  if (aGroups.size() >= 2)
    for (;;) {
      // "Light Italic" and "Bold Italic" as two weight groups end in the same word, so both counts
      // fall from 2 to 1 and "Italic" stays in the names for another axis. Testing for counts
      // above zero also keeps the index MatchCount - 1 in bounds. A lone group is left out, since
      // each of its words would count as common and be lost.
      const bool allMatch = std::all_of(aGroups.begin(), aGroups.end(), [](const TVarAxisValueGroup& g) { return g.MatchCount > 0; });
      if (!allMatch) break;
      const std::u16string& last = aGroups.front().MatchingWords[aGroups.front().MatchCount - 1];
      if (!std::all_of(aGroups.begin(), aGroups.end(), [&](const TVarAxisValueGroup& g) { return g.MatchingWords[g.MatchCount - 1] == last; }))
        break;
      for (TVarAxisValueGroup& g : aGroups) --g.MatchCount;
    }
  for (TVarAxisValueGroup& g : aGroups) g.SplitMatching();
  // Names such as "Italic Text" and "Italic Display" were valued 0 by InstanceValue because of the
  // extra word; the shared label shows that the group is italic.
  if (!aAxis.axisUsed && SameTag(aAxis.AxisTag, "ital") && aGroups.size() == 1 && aGroups[0].Name == u"Italic") aGroups[0].Value = 1;
  return true;
}

// The midpoint of two optical sizes to a tenth, halves to even.
double OpticalMidpoint(double a, double b) { return static_cast<double>(RoundValue((a + b) / 0.2)) / 10; }

constexpr int32_t kFixedMax = 0x7FFFFFFF;

int32_t ToFixed(double aValue) {
  TFixedRec f;
  f.SetValue(aValue);
  return f.AsInt32();
}

}  // namespace

// Adds nothing and returns null when the value is outside the axis's range; the three variants
// below build on this and pass the null on. The format set here is the plain one, which they
// overwrite.
TStatAxisValue* TFontContainer::AddAxisValue(TVariationAxis& aVariationAxis, double aValue, const std::u16string& aName,
                                             bool aElided) {
  if (!aVariationAxis.InRange(aValue)) return nullptr;
  TStatAxisValue& v = fStyleAttributes.StatAxisValues.AddStatAxisValue();
  v.AddAxisValue(&aVariationAxis, aValue);
  v.format = 1;
  v.ValueNames.SetDefaultName(aName);
  v.Elidable = aElided;
  return &v;
}

TStatAxisValue* TFontContainer::AddAxisValueLinked(TVariationAxis& aVariationAxis, double aValue, double aLinkedValue,
                                                   const std::u16string& aName, bool aElided) {
  TStatAxisValue* v = AddAxisValue(aVariationAxis, aValue, aName, aElided);
  // A link the axis can't reach is left off and the record stays format 1: on an axis of 100 to
  // 600, 400 linked to 700 becomes a plain 400.
  if (v && aVariationAxis.InRange(aLinkedValue)) {
    v->format = 3;
    v->linkedValue = aLinkedValue;
  }
  return v;
}

// aMin and aMax are raw fixed-point integers, while aValue is in axis units. Only aValue is held
// against the axis's range, so the bounds may reach beyond it.
TStatAxisValue* TFontContainer::AddAxisValueRange(TVariationAxis& aVariationAxis, int32_t aMin, double aValue, int32_t aMax,
                                                  const std::u16string& aName, bool aElided) {
  TStatAxisValue* v = AddAxisValue(aVariationAxis, aValue, aName, aElided);
  if (v) {
    v->format = 2;
    v->rangeMinValue = TFixedRec::FromInt32(aMin);
    v->rangeMaxValue = TFixedRec::FromInt32(aMax);
  }
  return v;
}

// One record carries both axis values. Only the first is held against its axis's range; the second
// is stored as given, so the caller answers for it.
TStatAxisValue* TFontContainer::AddAxisValueCombi(TVariationAxis& aVariationAxis1, double aValue1, TVariationAxis& aVariationAxis2,
                                                  double aValue2, const std::u16string& aName, bool aElided) {
  TStatAxisValue* v = AddAxisValue(aVariationAxis1, aValue1, aName, aElided);
  if (v) {
    v->format = 4;
    v->AddAxisValue(&aVariationAxis2, aValue2);
  }
  return v;
}

void TFontContainer::GenerateAxisValuesFromInstances() {
  fVariationAxes.RebuildIds();
  std::vector<TVarInstanceName> names;
  for (int32_t i = 0; i < fVarInstances.Count(); ++i) {
    TVarInstance& inst = fVarInstances[i];
    if (!inst.Include) continue;
    bool isDefault = true;
    for (int32_t a = 0; a < fVariationAxes.Count(); ++a) {
      const TVariationAxis& axis = fVariationAxes[a];
      if (axis.axisUsed && !Near(UserValueAt(axis, inst.Coordinates), axis.defaultValue)) isDefault = false;
    }
    // Splitting and joining leaves single spaces between words. The list is complete before the
    // first ProcessAxis call, as the groups keep pointers to its elements.
    names.push_back({&inst, isDefault, Joined(Words(inst.StyleName.DefaultName()))});
  }
  std::vector<TVariationAxis*> axes = fVariationAxes.InOrder();
  const std::u16string elidedFallback = fStyleAttributes.ElidedFallbackNames.DefaultName();
  std::vector<TVarAxisValueGroup> groups;
  // Claiming words for one axis can make a refused one readable, hence the restart at 0. With
  // "Light", "Bold", "Light Condensed" and "Bold Condensed", width tried first shares nothing in
  // either group and is refused; weight then claims "Light" and "Bold", and on the second try the
  // width groups hold "Condensed" and empty names, which passes. Each restart has one axis fewer,
  // so the loop ends.
  for (size_t i = 0; i < axes.size();) {
    TVariationAxis& axis = *axes[i];
    if (!ProcessAxis(axis, names, groups)) {
      ++i;
      continue;
    }
    const TTag& tag = axis.AxisTag;
    for (size_t j = 0; j < groups.size(); ++j) {
      const double v = groups[j].Value;
      std::u16string label = groups[j].Name;
      bool elided = false;
      if (!label.empty()) {
        elided = SameTag(tag, "wght") && Near(v, 400) && label == elidedFallback;
      } else {
        // The names share no word for this value, so it gets a stock label and is elided.
        elided = true;
        label = SameTag(tag, "wdth") && Near(v, 100) ? u"Normal"
                : SameTag(tag, "ital") && Near(v, 0) ? u"Roman"
                : SameTag(tag, "YTDE")               ? u"Default"
                                                     : u"Regular";
      }
      // The exact 400, not v, is stored, so a value within the tolerance is snapped to it. The
      // link to 700 is kept only if the axis reaches that far.
      if (SameTag(tag, "wght") && Near(v, 400)) {
        AddAxisValueLinked(axis, 400, 700, label, elided);
      } else if (SameTag(tag, "ital") && Near(v, 0)) {
        AddAxisValueLinked(axis, 0, 1, label, elided);
      } else if (SameTag(tag, "opsz")) {
        // Neighbours meet at the same rounded midpoint, so the ranges leave no gap; this relies on
        // ProcessAxis having sorted the groups by value. Sizes 8, 12 and 17 give 0 to 10, 10 to
        // 14.5, and 14.5 up to the largest raw value.
        const int32_t lo = j == 0 ? 0 : ToFixed(OpticalMidpoint(groups[j - 1].Value, v));
        const int32_t hi = j + 1 == groups.size() ? kFixedMax : ToFixed(OpticalMidpoint(v, groups[j + 1].Value));
        AddAxisValueRange(axis, lo, v, hi, label, elided);
      } else {
        AddAxisValue(axis, v, label, elided);
      }
    }
    axes.erase(axes.begin() + static_cast<std::ptrdiff_t>(i));
    i = 0;
  }
}

// Adds records without clearing those already present. The tables can hold the full scale since
// AddAxisValue drops what the axis can't reach: a weight axis of 300 to 700 gets five records,
// with 400 linked to 700.
void TFontContainer::GenerateDefaultAxisValues() {
  struct TRecord {
    double Value;
    const char16_t* Name;
    bool Elided = false;
    bool Linked = false;
    double LinkedValue = 0;
  };
  const auto add = [this](TVariationAxis& aAxis, const std::vector<TRecord>& aRecords) {
    for (const TRecord& r : aRecords)
      if (r.Linked) AddAxisValueLinked(aAxis, r.Value, r.LinkedValue, r.Name, r.Elided);
      else AddAxisValue(aAxis, r.Value, r.Name, r.Elided);
  };
  TVariationAxis* axis = nullptr;
  if (fVariationAxes.FindUsedByTag("wght", axis)) {
    // A minimum below 75 selects a scale with Thin at 50, which shifts the light names: 100 is
    // then ExtraLight, not Thin, and 300 is SemiLight, not Light.
    std::vector<TRecord> records = axis->minValue < 75
                                       ? std::vector<TRecord>{{50, u"Thin"}, {100, u"ExtraLight"}, {200, u"Light"}, {300, u"SemiLight"}}
                                       : std::vector<TRecord>{{100, u"Thin"}, {200, u"ExtraLight"}, {300, u"Light"}};
    records.insert(records.end(), {{400, u"Regular", true, true, 700}, {500, u"Medium"}, {600, u"SemiBold"}, {700, u"Bold"},
                                   {800, u"ExtraBold"}, {900, u"Black"}, {1000, u"ExtraBlack"}});
    add(*axis, records);
  }
  if (fVariationAxes.FindUsedByTag("wdth", axis))
    add(*axis, {{50, u"UltraCondensed"}, {62.5, u"ExtraCondensed"}, {75, u"Condensed"}, {87.5, u"SemiCondensed"},
                {100, u"Normal", true}, {112.5, u"SemiExpanded"}, {125, u"Expanded"}, {150, u"ExtraExpanded"}, {200, u"UltraExpanded"}});
  if (fVariationAxes.FindUsedByTag("opsz", axis))
    add(*axis, {{8, u"8pt"}, {12, u"12pt"}, {18, u"18pt"}, {24, u"24pt"}, {36, u"36pt"}, {48, u"48pt"}, {72, u"72pt"}, {96, u"96pt"}});
  if (fVariationAxes.FindUsedByTag("ital", axis)) add(*axis, {{0, u"Roman", true, true, 1}, {1, u"Italic"}});
  if (fVariationAxes.FindUsedByTag("CASL", axis)) add(*axis, {{0, u"Linear", true}, {1, u"Casual"}});
  if (fVariationAxes.FindUsedByTag("slnt", axis)) {
    TVariationAxis* cursive = nullptr;
    // With CRSV in use and a negative slant available, slant values are written only in
    // combination with it: an axis of -10 to 0 gets Upright at 0 with 0.5 and Italic at -10 with
    // 1. No Backslanted record follows on this path.
    if (fVariationAxes.FindUsedByTag("CRSV", cursive) && axis->minValue < 0) {
      AddAxisValueCombi(*axis, 0, *cursive, 0.5, u"Upright", true);
      AddAxisValueCombi(*axis, axis->minValue, *cursive, 1.0, u"Italic", false);
    } else {
      if (axis->minValue < 0) {
        AddAxisValue(*axis, axis->minValue, u"Slanted", false);
        AddAxisValueLinked(*axis, 0, axis->minValue, u"Upright", true);
      } else {
        AddAxisValue(*axis, 0, u"Upright", false);
      }
      if (axis->maxValue > 0) AddAxisValue(*axis, axis->maxValue, u"Backslanted", false);
    }
  }
  if (fVariationAxes.FindUsedByTag("FILL", axis)) add(*axis, {{0, u"Normal", true}, {1, u"Fill"}});
  if (fVariationAxes.FindUsedByTag("MONO", axis)) add(*axis, {{0, u"Proportional", true}, {1, u"Mono"}});
  if (fVariationAxes.FindUsedByTag("WONK", axis)) add(*axis, {{0, u"Normal", true}, {1, u"Wonky"}});
}

namespace {

// A master's name part for an axis value without a record that covers it: the registered style
// word of a registered value (empty for the regular ones), else "tag=value".
std::u16string FallbackName(const TVariationAxis& aAxis, double aValue) {
  struct TWord {
    double Value;
    const char16_t* Name;
  };
  static const TWord kWeights[] = {{100, u"Thin"},  {200, u"ExtraLight"}, {300, u"Light"}, {400, u""},
                                   {500, u"Medium"}, {600, u"SemiBold"},  {700, u"Bold"},  {800, u"ExtraBold"},
                                   {900, u"Black"}, {1000, u"ExtraBlack"}};
  static const TWord kWidths[] = {{50, u"UltraCondensed"}, {62.5, u"ExtraCondensed"}, {75, u"Condensed"},
                                  {87.5, u"SemiCondensed"}, {100, u""},                {112.5, u"SemiExpanded"},
                                  {125, u"Expanded"},       {150, u"ExtraExpanded"},   {200, u"UltraExpanded"}};
  static const TWord kItalics[] = {{0, u""}, {1, u"Italic"}};
  const std::span<const TWord> words = SameTag(aAxis.AxisTag, "wght")   ? std::span<const TWord>(kWeights)
                                       : SameTag(aAxis.AxisTag, "wdth") ? std::span<const TWord>(kWidths)
                                       : SameTag(aAxis.AxisTag, "ital") ? std::span<const TWord>(kItalics)
                                                                         : std::span<const TWord>();
  // An empty word is still a match, so weight 400 returns an empty string. The tolerance is
  // tighter than Near's default: 400.00005 is not taken for 400 and gets the "tag=value" form.
  for (const TWord& w : words)
    if (Near(w.Value, aValue, 1e-7)) return w.Name;
  std::u16string tag;
  for (char c : aAxis.AxisTag) tag += static_cast<char16_t>(static_cast<unsigned char>(c));
  return tag + u"=" + FloatToDisplayStr(aValue, false);
}

std::u16string Trimmed(const std::u16string& aText) {
  const size_t b = aText.find_first_not_of(u' '), e = aText.find_last_not_of(u' ');
  return b == std::u16string::npos ? std::u16string{} : aText.substr(b, e - b + 1);
}

}  // namespace

void TFontContainer::ProcessFontMasters() {
  fVariationAxes.RebuildIds();
  const std::vector<TVariationAxis*> axes = fVariationAxes.InOrder();
  const bool variable = fVariationAxes.Used() > 0;
  for (int32_t m = 0; m < fFontMasters.Count(); ++m) {
    TFontMaster& master = fFontMasters[m];
    if (!master.Name().empty()) continue;
    std::u16string name;
    TVarInstance* inst = nullptr;
    // An instance at the master's coordinates decides the name on its own unless its style name is
    // blank, which leads to the fallbacks below.
    if (fVarInstances.FindByCoordinates(master.Coordinates(), inst)) {
      name = inst->StyleName.DefaultName();
    } else {
      bool allElided = true;
      std::vector<std::u16string> parts;
      for (TVariationAxis* axis : axes) {
        if (!axis->axisUsed) {
          const TStatAxisValue* best = fStyleAttributes.StatAxisValues.GetBestValue(axis, 0);
          if (best && !best->Elidable) {
            allElided = false;
            parts.push_back(best->ValueNames.DefaultName());
          }
          continue;
        }
        const int32_t i = axis->LocationIndex;
        const double v = i >= 0 && i < master.Coordinates().Count() ? master.Coordinates()[i] : axis->DesignSpaceDef();
        const TStatAxisValue* best = fStyleAttributes.StatAxisValues.GetBestValue(axis, v);
        // The best record need not cover v, hence the range test before its label is used.
        if (best && best->InRange(v)) {
          if (best->Elidable) continue;
          allElided = false;
          parts.push_back(best->ValueNames.DefaultName());
        } else {
          // Clearing allElided matters even when FallbackName returns an empty word, as for weight
          // 400 without a record: a name that stays blank then goes to DisplayName and not to the
          // elided fallback.
          allElided = false;
          parts.push_back(FallbackName(*axis, v));
        }
      }
      for (size_t p = 0; p < parts.size(); ++p) name += (p == 0 ? u"" : u" ") + parts[p];
      if (Trimmed(name).empty()) {
        const TVarInstance* def = GetDefaultVarInstance();
        name = !variable ? (def ? def->StyleName.DefaultName() : std::u16string{})
               : allElided ? fStyleAttributes.ElidedFallbackNames.DefaultName()
                           : fVariationAxes.DisplayName(master.Coordinates());
      }
    }
    master.SetName(Trimmed(name));
  }
  // Runs once the loop has named the masters, since two of them can come out alike, for instance
  // when both find only elidable records.
  fFontMasters.ForceUniqueNames();
  fFontMasters.ForceColors();
}

void TFontContainer::UpdateAxisValues(TVarInstance& aVarInstance) {
  for (int32_t a = 0; a < fVariationAxes.Count(); ++a) {
    const TVariationAxis& axis = fVariationAxes[a];
    const int32_t i = axis.LocationIndex;
    // An axis that is not in use or has no coordinate here leaves the instance's class as it was.
    if (!axis.axisUsed || i < 0 || i >= aVarInstance.Coordinates.Count()) continue;
    const double v = aVarInstance.Coordinates[i];
    if (SameTag(axis.AxisTag, "wght")) aVarInstance.WeightClass = static_cast<int32_t>(RoundValue(v));
    if (SameTag(axis.AxisTag, "wdth")) aVarInstance.WidthClass = WidthPercentToWidthClass(static_cast<float>(v));
  }
  // Must follow the loop, so that it uses the weight class just set. Other family types keep their
  // Weight digit.
  const uint8_t family = aVarInstance.Panose.FamilyType;
  if (family >= 2 && family <= 4) aVarInstance.Panose.Weight = static_cast<uint8_t>(WeightClassToPanoseWeight(aVarInstance.WeightClass));
}

}  // namespace vm::fe
