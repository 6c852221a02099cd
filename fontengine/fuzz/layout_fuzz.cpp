// libFuzzer target: the layout model's readers of ClassDef tables, value records, anchors, the
// "size" and character-variant feature parameters, and feature variations over arbitrary bytes. The first byte selects the
// reader (for value records the second byte is the ValueFormat, for character variants the
// variant); the rest is the subtable. What was read is written and read again: the second
// reading must give the same classes, values, anchors or parameters. Nothing may crash, leak, read outside
// the bytes or allocate beyond what the bytes can describe.
//   build/fuzz/fontengine/layout_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/layout_fuzz
// The seeds are ClassDef tables and value records cut from the GDEF and GPOS of Debian's fonts,
// written at build time by fontengine/fuzz/make_seeds.py.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fontengine/layout/anchors.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/layout/featureparams.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/valuerecord.h"

using namespace vm;
using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

// The classes of a table that hold glyphs, without class 0, each sorted (the writer sorts them).
std::vector<std::pair<int32_t, std::vector<uint16_t>>> Sorted(const TOTClassDef& aClassDef) {
  std::vector<std::pair<int32_t, std::vector<uint16_t>>> classes;
  for (const auto& [id, glyphs] : aClassDef.ListedClasses()) {
    if (id == 0 || glyphs.empty()) continue;
    classes.emplace_back(id, glyphs);
    std::sort(classes.back().second.begin(), classes.back().second.end());
  }
  return classes;
}

// Reads aFirst from the bytes with aLoad, writes it with aSave and reads the writing into aSecond.
template <class T, class Load, class Save>
void ReadWriteRead(const uint8_t* aData, size_t aSize, T& aFirst, T& aSecond, Load aLoad, Save aSave) {
  TMemoryStream in(aData, aSize);
  aLoad(aFirst, in);
  TMemoryStream out;
  aSave(aFirst, out);
  out.SetPosition(0);
  aLoad(aSecond, out);
}

void FuzzClassDef(const uint8_t* aData, size_t aSize) {
  TOTClassDef first, second;
  ReadWriteRead(
      aData, aSize, first, second, [](TOTClassDef& c, TStream& s) { c.LoadFromStream(s); },
      [](TOTClassDef& c, TStream& s) { c.SaveToStream(s); });
  // A glyph listed in two classes is written in one of them: compare only tables without such.
  std::vector<uint8_t> seen(65536, 0);
  for (const auto& [id, glyphs] : first.ListedClasses())
    if (id > 0)
      for (uint16_t g : glyphs)
        if (seen[g]++) return;
  if (Sorted(first) != Sorted(second)) Fail("a ClassDef read back differs from the one written");
}

void FuzzValueRecord(uint8_t aFormat, const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize);
  TOTGPOSValue value;
  const TValueRecordDevices devices = ReadValueRecord(in, aFormat, value);
  TMemoryStream out;
  WriteValueRecord(out, aFormat, value, devices);
  if (out.Size() != ValueRecordSize(aFormat)) Fail("a value record was written at the wrong size");
  out.SetPosition(0);
  TOTGPOSValue again;
  ReadValueRecord(out, aFormat, again);
  if (!again.Matches(&value)) Fail("a value record read back differs from the one written");
}

void FuzzAnchors(const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize);
  TOTGPOSAnchorList list;
  list.LoadFromStream(in);
  TOTGPOSAnchorList qs;
  qs.LoadFromStreamQS14(in);
  for (const TOTGPOSAnchorList* l : {&list, &qs}) {
    TMemoryStream out;
    l->SaveToStream(out);
    out.SetPosition(0);
    TOTGPOSAnchorList back;
    back.LoadFromStream(out);
    if (!back.Matches(*l)) Fail("an anchor list read back differs from the one written");
  }
}

// The "size" parameters: five fields, written back as they were read.
void FuzzOpticalSize(const uint8_t* aData, size_t aSize) {
  TFeatureParamOpticalSize first, second;
  ReadWriteRead(
      aData, aSize, first, second, [](TFeatureParamOpticalSize& p, TStream& s) { p.LoadFromFontStream(s); },
      [](TFeatureParamOpticalSize& p, TStream& s) { p.SaveToFontStream(s); });
  if (first.fDesignSize != second.fDesignSize || first.fSubfamilyValue != second.fSubfamilyValue ||
      first.fUISubfamilyNameID != second.fUISubfamilyNameID || first.fRangeStartAfter != second.fRangeStartAfter ||
      first.fRangeEndAt != second.fRangeEndAt)
    Fail("optical-size parameters read back differ from the ones written");
}

// A character variant's parameters (aIndex selects the variant, out-of-range ones read nothing).
void FuzzCharacterVariant(uint8_t aIndex, const uint8_t* aData, size_t aSize) {
  const int32_t index = aIndex % 100;  // 99 is outside the list
  TFeatureParamCharacterVariants first, second;
  if (index >= 99) {
    TMemoryStream in(aData, aSize);
    first.LoadFeatureParamsFromStream(index, in);
    return;
  }
  ReadWriteRead(
      aData, aSize, first, second,
      [&](TFeatureParamCharacterVariants& p, TStream& s) { p.LoadFeatureParamsFromStream(index, s); },
      [&](TFeatureParamCharacterVariants& p, TStream& s) { p.fItems[static_cast<size_t>(index)].SaveToFontStream(s); });
  const TCharacterVariant& v = first.fItems[static_cast<size_t>(index)];
  if (!v.fIsAvailable) Fail("a character variant read is not marked available");
  if (v.fCharacters.size() > 65535) Fail("a character variant holds more characters than its count can give");
  const TCharacterVariant& w = second.fItems[static_cast<size_t>(index)];
  if (w.fCharacters != v.fCharacters || w.fFeatUiLabelNameId != v.fFeatUiLabelNameId ||
      w.fFeatUiTooltipNameId != v.fFeatUiTooltipNameId || w.fSampleTextNameId != v.fSampleTextNameId ||
      w.fNumberOfNamedParameters != v.fNumberOfNamedParameters ||
      w.fFirstParamUiLabelNamedId != v.fFirstParamUiLabelNamedId)
    Fail("character-variant parameters read back differ from the ones written");
}

// Feature variations as the table reader builds them: the input gives up to three axes (three
// user values each) and then ConditionTables (a byte that starts a new variation when odd, an axis
// byte, F2Dot14 min and max), then the coordinates of one instance. The first variation that
// matches the instance is the one found; cutting the conditions to a range and preparing the
// list for saving must hold up too.
void FuzzFeatureVariations(const uint8_t* aData, size_t aSize) {
  TBigEndianReader in(aData, aSize);
  auto next16 = [&]() -> int16_t { return in.Remaining() >= 2 ? in.ReadInt16() : 0; };
  auto next8 = [&]() -> uint8_t { return in.Remaining() >= 1 ? in.ReadUInt8() : 0; };
  TStandaloneLayoutFont font;
  TOpenTypeFeatureSet fs{font};
  const int axisCount = 1 + next8() % 3;
  std::vector<TVariationAxis*> axes;
  for (int a = 0; a < axisCount; ++a) {
    int16_t v[3] = {next16(), next16(), next16()};
    std::sort(v, v + 3);
    const char tag[5] = {'a', 'x', 's', static_cast<char>('0' + a), 0};
    axes.push_back(&font.AddAxis(tag, v[0], v[1], v[2]));
  }
  TOpenTypeFeature* from = fs.AddFeature(TOpenTypeFeatureTagRec::FromString("rvrn"));
  TOpenTypeFeature* to = fs.AddVarFeature(TOpenTypeFeatureTagRec::FromString("rvrn"));
  to->Lookups().Add(fs.AddLookup(1));
  TOpenTypeFeatureVariation* variation = nullptr;
  for (int records = 0; in.Remaining() >= 6 + 2 * size_t(axisCount) && records < 64; ++records) {
    const uint8_t start = next8(), axis = next8();
    const double lo = next16() / 16384.0, hi = next16() / 16384.0;
    if (!variation || (start & 1)) {
      variation = fs.Variations().AddVariation();
      variation->Substitutions().AddSubstitution(from, to);
    }
    if (axis < axes.size()) variation->AddCondition(axes[axis], lo, hi);
  }
  TFontMaster instance;
  for (int a = 0; a < axisCount; ++a) instance.MutableTuple().Add(next16() / 16384.0);
  const TOpenTypeFeatureVariation* found = fs.Variations().FindReplacement(instance, ltGPOS);
  for (TOpenTypeFeatureVariation* v : fs.Variations().List()) {
    if (v == found) break;
    if (v->Matches(instance, ltGPOS)) Fail("a variation before the one found matches the instance");
  }
  if (found && !found->Matches(instance, ltGPOS)) Fail("the variation found does not match the instance");
  TVarCoordinates lo, hi;
  for (TVariationAxis* axis : axes) {
    lo.Add(next16());
    hi.Add(next16());
  }
  fs.Variations().SubSet(lo, hi);
  fs.Variations().PrepareForFontSave();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  switch (aData[0] % 6) {
    case 0: FuzzClassDef(aData + 1, aSize - 1); break;
    case 1: FuzzValueRecord(aData[1], aData + 2, aSize - 2); break;
    case 2: FuzzAnchors(aData + 1, aSize - 1); break;
    case 3: FuzzOpticalSize(aData + 1, aSize - 1); break;
    case 4: FuzzCharacterVariant(aData[1], aData + 2, aSize - 2); break;
    default: FuzzFeatureVariations(aData + 1, aSize - 1); break;
  }
  return 0;
}
