#pragma once
// A context lookup (GSUB 5 / GPOS 7) on the context base, for the tests and the fuzz target until
// the real context lookup kinds exist: the three context formats' rule readers.
//   format 2: coverageOffset u16, classDefOffset u16, classSetCount u16, classSetOffsets u16[]
//   format 3: glyphCount u16, seqLookupCount u16, coverageOffsets u16[glyphCount], records
//   rules:    glyphCount u16, seqLookupCount u16, input u16[glyphCount - 1] (glyphs or classes), records
#include <memory>

#include "fontengine/layout/classdef.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/contextrules.h"
#include "fontengine/shaping/coverage.h"

namespace vm::fe::testing {

class TTestContextSub : public TAbstractContextBaseLookupSub {
 public:
  using TAbstractContextBaseLookupSub::TAbstractContextBaseLookupSub;

 protected:
  bool ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) override {
    const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
    TGlyphClassList& classes = FeatureSet()->GlyphClasses();
    for (uint32_t i = 0; i < glyphCount && (i == 0 || RemainingBytes(aStream) >= 2); ++i)
      aRule.Input().Add(classes.ForceByGlyphId(i == 0 ? aFirstGlyph : ReadUInt16BE(aStream)));
    ReadLookupRecords(aStream, aRule, records);
    return true;
  }

  void ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override {
    ReadUInt16BE(aStream);  // the coverage: the rules' first classes decide
    const uint16_t classDefOffset = ReadUInt16BE(aStream);
    const int64_t count = std::min<int64_t>(ReadUInt16BE(aStream), RemainingBytes(aStream) / 2);
    std::vector<uint16_t> sets(static_cast<size_t>(count));
    for (auto& o : sets) o = ReadUInt16BE(aStream);
    if (classDefOffset == 0) throw EOTLFTableReaderException("ClassDef table offset is 0 ?");
    TChainedContextFormat2Helper helper(FeatureSet());
    TOTClassDef classDef;
    aStream.SetPosition(std::min<int64_t>(aStart + classDefOffset, aStream.Size()));
    classDef.LoadFromStream(aStream);
    ClassDefToClassList(classDef, helper.Input());
    for (size_t i = 0; i < sets.size(); ++i) {
      if (sets[i] == 0 || aStart + sets[i] > aStream.Size()) continue;
      aStream.SetPosition(aStart + sets[i]);
      ReadClassSet(aStream, helper, static_cast<int32_t>(i));
    }
  }

  void ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper, int32_t aClassValue,
                     TContextRule& aRule) override {
    const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
    for (uint32_t i = 0; i < glyphCount && (i == 0 || RemainingBytes(aStream) >= 2); ++i) {
      const int32_t value = i == 0 ? aClassValue : ReadUInt16BE(aStream);
      if (value >= aHelper.Input().Count()) throw EListError("List index out of bounds");
      aRule.Input().Add(value == 0 ? FeatureSet()->GlyphClasses().Class0() : aHelper.Input().Items(value));
    }
    ReadLookupRecords(aStream, aRule, records);
  }

  void ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) override {
    const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
    TContextRule& rule = *AddRule();
    const int64_t n = std::min<int64_t>(glyphCount, RemainingBytes(aStream) / 2);
    std::vector<uint16_t> offsets(static_cast<size_t>(n));
    for (auto& o : offsets) o = ReadUInt16BE(aStream);
    const int64_t after = aStream.Position();
    TGlyphClassList& classes = FeatureSet()->GlyphClasses();
    for (uint16_t o : offsets) {
      TOpenTypeCoverageTable coverage(FeatureSet());
      aStream.SetPosition(std::min<int64_t>(aStart + o, aStream.Size()));
      coverage.LoadFromStream(aStream);
      auto cls = std::make_unique<TGlyphClass>(FeatureSet(), gcsFont);
      for (uint16_t g : coverage.Glyphs()) cls->AddGlyphByID(g);
      TGlyphClass* found = nullptr;
      if (classes.ForceByClass(std::move(cls), found)) classes.CreateUniqueContextClassName(*found);
      rule.Input().Add(found);
    }
    aStream.SetPosition(after);
    ReadLookupRecords(aStream, rule, records);
  }
};

class TTestContextLookup : public TAbstractContextBaseLookup {
 public:
  using TAbstractContextBaseLookup::TAbstractContextBaseLookup;
  TLookupKind GetLookupKind() const override { return 15; }
  std::unique_ptr<TAbstractFeatureSetLookupSub> CreateSubTable() override {
    return std::make_unique<TTestContextSub>(FeatureSet(), this);
  }
  TTestContextSub& Sub(int32_t aIndex = 0) {
    while (SubTables().Count() <= aIndex) AddSubTable();
    return static_cast<TTestContextSub&>(*SubTables().Items(aIndex));
  }
};

}  // namespace vm::fe::testing
