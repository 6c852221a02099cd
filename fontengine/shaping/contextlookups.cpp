#include "fontengine/shaping/contextlookups.h"

#include <algorithm>

#include "common/utils/strings.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/shaping/coverage.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/otlreading.h"
#include "fontengine/shaping/scriptsegment.h"

namespace vm::fe {

namespace {

// Reads a class value sequence of aCount values (the first given) into a rule part.
void ReadGlyphRulePart(TOpenTypeFeatureFontStream& aStream, TGlyphClassList& aClasses, TGlyphClassReferenceList& aList,
                       int64_t aCount) {
  for (uint16_t g : ReadWords(aStream, aCount)) aList.Add(aClasses.ForceByGlyphId(g));
}

// The offsets of a count-prefixed offset array (the count bounded by the stream).
std::vector<uint16_t> ReadCountedWords(TOpenTypeFeatureFontStream& aStream) { return ReadOffsets(aStream); }

// The classes of the coverage tables at the offsets (existing equal classes, else new "CG_"); the
// stream stays where it was.
void CoverageClasses(TOpenTypeFeatureSet* aSet, TStream& aStream, int64_t aStart, const std::vector<uint16_t>& aOffsets,
                     TGlyphClassReferenceList& aList) {
  const int64_t after = aStream.Position();
  TGlyphClassList& classes = aSet->GlyphClasses();
  for (uint16_t o : aOffsets) {
    TOpenTypeCoverageTable coverage(aSet);
    if (SeekTo(aStream, aStart, o)) coverage.LoadFromStream(aStream);
    auto cls = std::make_unique<TGlyphClass>(aSet, gcsFont);
    for (uint16_t g : coverage.Glyphs()) cls->AddGlyphByID(g);
    TGlyphClass* found = nullptr;
    if (classes.ForceByClass(std::move(cls), found)) classes.CreateUniqueContextClassName(*found);
    aList.Add(found);
  }
  aStream.SetPosition(after);
}

}  // namespace

// ---- context ----

bool TContextLookupSub::AddClassValue(TGlyphClassReferenceList& aTarget, TGlyphClassReferenceList& aClasses, int32_t aValue,
                                      TGlyphClass* aClass0) {
  if (aValue < 0 || aValue >= aClasses.Count()) return false;
  aTarget.Add(aValue == 0 ? aClass0 : aClasses.Items(aValue));
  return true;
}

void TContextLookupSub::AddClassValues(TGlyphClassReferenceList& aTarget, TGlyphClassReferenceList& aClasses,
                                       const std::vector<uint16_t>& aValues, TGlyphClass* aClass0) {
  for (uint16_t v : aValues)
    if (!AddClassValue(aTarget, aClasses, v, aClass0)) return;
}

bool TContextLookupSub::ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) {
  const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  if (glyphCount > 0) {
    aRule.Input().Add(classes.ForceByGlyphId(aFirstGlyph));
    ReadGlyphRulePart(aStream, classes, aRule.Input(), glyphCount - 1);
  }
  ReadLookupRecords(aStream, aRule, records);
  return true;
}

void TContextLookupSub::ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  ReadUInt16BE(aStream);  // the coverage: the rules' first classes decide
  const uint16_t classDefOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadCountedWords(aStream);
  if (classDefOffset == 0) throw EOTLFTableReaderException("ClassDef table offset is 0 ?");
  TChainedContextFormat2Helper helper(FeatureSet());
  TOTClassDef classDef;
  if (SeekTo(aStream, aStart, classDefOffset)) classDef.LoadFromStream(aStream);
  ClassDefToClassList(classDef, helper.Input());
  // Only the class sets of the input classes that the ClassDef holds.
  for (size_t i = 0; i < sets.size() && i < static_cast<size_t>(helper.Input().Count()); ++i)
    if (sets[i] != 0 && SeekTo(aStream, aStart, sets[i])) ReadClassSet(aStream, helper, static_cast<int32_t>(i));
}

void TContextLookupSub::ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper,
                                      int32_t aClassValue, TContextRule& aRule) {
  const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
  TGlyphClass* class0 = FeatureSet()->GlyphClasses().Class0();
  if (glyphCount > 0) {
    const std::vector<uint16_t> rest = ReadWords(aStream, glyphCount - 1);
    if (AddClassValue(aRule.Input(), aHelper.Input(), aClassValue, class0)) AddClassValues(aRule.Input(), aHelper.Input(), rest, class0);
  }
  ReadLookupRecords(aStream, aRule, records);
}

void TContextLookupSub::ReadCoverageClasses(TOpenTypeFeatureFontStream& aStream, int64_t aStart,
                                            const std::vector<uint16_t>& aOffsets, TGlyphClassReferenceList& aList) {
  CoverageClasses(FeatureSet(), aStream, aStart, aOffsets, aList);
}

void TContextLookupSub::ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  const uint16_t glyphCount = ReadUInt16BE(aStream), records = ReadUInt16BE(aStream);
  TContextRule& rule = *AddRule();
  ReadCoverageClasses(aStream, aStart, ReadWords(aStream, glyphCount), rule.Input());
  ReadLookupRecords(aStream, rule, records);
}

// ---- chained context ----

bool TChainedContextLookupSub::ReadSequenceRule(TOpenTypeFeatureFontStream& aStream, TContextRule& aRule, uint16_t aFirstGlyph) {
  TGlyphClassList& classes = FeatureSet()->GlyphClasses();
  ReadGlyphRulePart(aStream, classes, aRule.BackTrack(), ReadUInt16BE(aStream));
  const uint16_t inputCount = ReadUInt16BE(aStream);
  if (inputCount > 0) {
    aRule.Input().Add(classes.ForceByGlyphId(aFirstGlyph));
    ReadGlyphRulePart(aStream, classes, aRule.Input(), inputCount - 1);
  }
  ReadGlyphRulePart(aStream, classes, aRule.LookAhead(), ReadUInt16BE(aStream));
  ReadCountedLookupRecords(aStream, aRule);
  return true;
}

void TChainedContextLookupSub::ReadContextFormat2(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  ReadUInt16BE(aStream);  // the coverage: the rules' first classes decide
  const uint16_t backOffset = ReadUInt16BE(aStream), inputOffset = ReadUInt16BE(aStream), aheadOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> sets = ReadCountedWords(aStream);
  if (inputOffset == 0) throw EOTLFTableReaderException("ClassDef table offset is 0 ?");
  TChainedContextFormat2Helper helper(FeatureSet());
  const std::pair<uint16_t, TGlyphClassReferenceList*> parts[] = {
      {backOffset, &helper.BackTrack()}, {inputOffset, &helper.Input()}, {aheadOffset, &helper.Lookahead()}};
  TGlyphClassReferenceList* exclusions[] = {&BackTrackExcl(), &InputExcl(), &LookAheadExcl()};
  for (size_t k = 0; k < 3; ++k) {
    TOTClassDef classDef;
    if (parts[k].first != 0 && SeekTo(aStream, aStart, parts[k].first)) classDef.LoadFromStream(aStream);
    ClassDefToClassList(classDef, *parts[k].second);
    // Class 0 of a part: the glyphs of none of that ClassDef's classes.
    for (int32_t i = 1; i < parts[k].second->Count(); ++i)
      if (TGlyphClass* c = parts[k].second->Items(i); c->Count() > 0 && !exclusions[k]->Contains(c)) exclusions[k]->Add(c);
  }
  // Only the class sets of the input classes that the ClassDef holds.
  for (size_t i = 0; i < sets.size() && i < static_cast<size_t>(helper.Input().Count()); ++i)
    if (sets[i] != 0 && SeekTo(aStream, aStart, sets[i])) ReadClassSet(aStream, helper, static_cast<int32_t>(i));
}

void TChainedContextLookupSub::ReadClassRule(TOpenTypeFeatureFontStream& aStream, TChainedContextFormat2Helper& aHelper,
                                             int32_t aClassValue, TContextRule& aRule) {
  TGlyphClass* class0 = FeatureSet()->GlyphClasses().Class0();
  AddClassValues(aRule.BackTrack(), aHelper.BackTrack(), ReadWords(aStream, ReadUInt16BE(aStream)), class0);
  const uint16_t inputCount = ReadUInt16BE(aStream);
  if (inputCount > 0) {
    const std::vector<uint16_t> rest = ReadWords(aStream, inputCount - 1);
    if (AddClassValue(aRule.Input(), aHelper.Input(), aClassValue, class0)) AddClassValues(aRule.Input(), aHelper.Input(), rest, class0);
  }
  AddClassValues(aRule.LookAhead(), aHelper.Lookahead(), ReadWords(aStream, ReadUInt16BE(aStream)), class0);
  ReadCountedLookupRecords(aStream, aRule);
}

void TChainedContextLookupSub::ReadContextFormat3(TOpenTypeFeatureFontStream& aStream, int64_t aStart) {
  TContextRule& rule = *AddRule();
  ReadCoverageClasses(aStream, aStart, ReadCountedWords(aStream), rule.BackTrack());
  ReadCoverageClasses(aStream, aStart, ReadCountedWords(aStream), rule.Input());
  ReadCoverageClasses(aStream, aStart, ReadCountedWords(aStream), rule.LookAhead());
  ReadCountedLookupRecords(aStream, rule);
}

// ---- reverse chaining ----

void TReverseChainingSub::Clear() {
  fBackTrack.Clear();
  fLookAhead.Clear();
  fSubstitutions.clear();
}

void TReverseChainingSub::AssignQS14(const TAbstractFeatureSetObject& aSource) {
  TAbstractFeatureSetLookupSub::AssignQS14(aSource);
  const auto& src = dynamic_cast<const TReverseChainingSub&>(aSource);
  fBackTrack.AssignQS14(src.fBackTrack);
  fLookAhead.AssignQS14(src.fLookAhead);
  const bool here = src.FeatureSet() == FeatureSet();
  TLayoutFont& font = FeatureSet()->FontContainer();
  auto glyph = [&](TLayoutGlyph* aGlyph) {
    return here ? aGlyph : font.Glyph(font.ValidGlyphId(aGlyph->GlyphIndex()) ? aGlyph->GlyphIndex() : 0);
  };
  for (const auto& [in, out] : src.fSubstitutions) fSubstitutions.emplace_back(glyph(in), glyph(out));
}

bool TReverseChainingSub::Matches(const TAbstractFeatureSetLookupSub* aSubTable) const {
  const auto* other = dynamic_cast<const TReverseChainingSub*>(aSubTable);
  return other && other != this && other->fBackTrack.Matches(fBackTrack) && other->fLookAhead.Matches(fLookAhead) &&
         other->fSubstitutions == fSubstitutions;
}

void TReverseChainingSub::ReferenceClasses(bool) {
  for (TGlyphClassReferenceList* l : {&fBackTrack, &fLookAhead})
    for (TGlyphClass* c : *l)
      if (c) c->Reference();
}

void TReverseChainingSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  const int64_t start = aStream.Position();
  const uint16_t format = ReadUInt16BE(aStream);
  if (format != 1) RaiseError("Unsupported Reverse Chaining Contextual Single Substitution format %d", {static_cast<int32_t>(format)});
  const uint16_t coverageOffset = ReadUInt16BE(aStream);
  const std::vector<uint16_t> back = ReadOffsets(aStream), ahead = ReadOffsets(aStream), substitutes = ReadOffsets(aStream);
  TOpenTypeFeatureSet* set = FeatureSet();
  CoverageClasses(set, aStream, start, back, fBackTrack);
  CoverageClasses(set, aStream, start, ahead, fLookAhead);
  TOpenTypeCoverageTable coverage(set);
  if (SeekTo(aStream, start, coverageOffset)) coverage.LoadFromStream(aStream);
  if (coverage.Count() != static_cast<int32_t>(substitutes.size()))
    RaiseError("Expecting coverage table to be the same size as number of substitutes");
  TLayoutFont& font = set->FontContainer();
  for (size_t i = 0; i < substitutes.size(); ++i) {
    const uint16_t in = coverage.Items(static_cast<int32_t>(i)), out = substitutes[i];
    fSubstitutions.emplace_back(font.Glyph(font.ValidGlyphId(in) ? in : 0), font.Glyph(font.ValidGlyphId(out) ? out : 0));
  }
  // Of two entries for one glyph the first in the font stays.
  std::stable_sort(fSubstitutions.begin(), fSubstitutions.end(),
                   [](const auto& a, const auto& b) { return a.first->GlyphIndex() < b.first->GlyphIndex(); });
  fSubstitutions.erase(std::unique(fSubstitutions.begin(), fSubstitutions.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       fSubstitutions.end());
}

bool TReverseChainingSub::ApplyToRunAt(IScriptSegment& aSegment, int32_t aIndex, int32_t) {
  auto* s = aSegment.AsScriptSegment();
  if (!s || s->AtBreakPoint() || !s->Items(aIndex).IncludeGSUB) return false;
  const TAbstractFeatureSetLookup* lookup = Parent();
  const TOTLFLookupFlags flags = lookup ? lookup->Flags() : 0;
  const TGlyphClass* filter = lookup ? lookup->FilterClass() : nullptr;
  const int32_t glyph = s->GlyphAt(aIndex)->GlyphIndex();
  auto it = std::lower_bound(fSubstitutions.begin(), fSubstitutions.end(), glyph,
                             [](const auto& e, int32_t g) { return e.first->GlyphIndex() < g; });
  if (it == fSubstitutions.end() || it->first->GlyphIndex() != glyph) return false;
  for (int32_t i = 0, at = aIndex; i < fBackTrack.Count(); ++i) {
    at = s->GetPrevCompGlyph(at, flags, filter);
    if (at < 0 || !fBackTrack.Items(i)->Contains(s->GlyphAt(at))) return false;
  }
  for (int32_t i = 0, at = aIndex; i < fLookAhead.Count(); ++i) {
    at = s->GetNextCompGlyph(at, flags, filter);
    if (at < 0 || !fLookAhead.Items(i)->Contains(s->GlyphAt(at))) return false;
  }
  s->StoreSubstitutionSingle(aIndex, static_cast<TShapingGlyph*>(it->second));
  return true;
}

// ---- extension ----

std::unique_ptr<TAbstractFeatureSetLookupSub> TExtensionLookup::CreateSubTable() {
  return std::make_unique<TExtensionLookupSub>(FeatureSet(), this);
}

void TExtensionLookupSub::LoadFromFontStream(TOpenTypeFeatureFontStream& aStream) {
  auto* ext = static_cast<TExtensionLookup*>(Parent());
  const int64_t start = aStream.Position();
  ReadUInt16BE(aStream);  // format, not checked
  const uint16_t type = ReadUInt16BE(aStream);
  const uint32_t offset = ReadUInt32BE(aStream);
  const uint16_t extensionType = ext->Table() == ltGSUB ? 7 : 9;
  if (type == extensionType || (ext->fReal && type != ext->fRealType)) {
    // An extension inside an extension, or subtables of different inner types: refused.
    ext->fMalformed = true;
    throw EOTLFTableReaderException(type == extensionType ? "Extension lookup refers to an extension lookup"
                                                          : "Extension subtables of different lookup types");
  }
  if (!ext->fReal) {
    ext->fReal = CreateLookupOfType(FeatureSet(), ext->Table(), type);
    ext->fRealType = type;
  }
  TAbstractFeatureSetLookup& real = *ext->fReal;
  if (real.IsUnknown()) return;
  if (!SeekTo(aStream, start, offset)) throw EOTLFTableReaderException("Extension offset outside the table");
  TAbstractFeatureSetLookupSub* sub = real.AddSubTable();
  try {
    sub->LoadFromFontStream(aStream);
    sub->SortItems();
  } catch (...) {
    real.SubTables().Remove(sub);
    throw;
  }
}

// ---- the lookup of a type ----

std::unique_ptr<TAbstractFeatureSetLookup> CreateLookupOfType(TOpenTypeFeatureSet* aSet, TLookupType aTable, uint16_t aType) {
  return (aTable == ltGSUB ? TOpenTypeFeatureSet::GetGSUBLookupType(aType) : TOpenTypeFeatureSet::GetGPOSLookupType(aType))(aSet);
}

}  // namespace vm::fe
