// The feature set's project stream: writer of version 12, readers of versions 2 to 12.
#include "fontengine/shaping/featuresetstreams.h"

#include <array>
#include <cstdio>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

namespace {

// Writes a feature set to a binary stream and reads it back, as a whole project record, as undo
// records for deletions, or as single subtables and lookups. The writer and the reader are mirror
// images: both walk the same sections through one dispatcher, and the records name other objects
// by list index, so ids must be current before writing and referenced lists must be filled before
// the lists that refer to them. The whole-set, whole-undo and lookup-undo loaders read twice,
// first into a scratch object and then into the real one, so the stream must be able to seek back.
// The stream holds no type tags below the lookup kind: the class of a subtable decides which
// fields follow.
static_assert(kFeatureSetStreamVersion == kProjectStreamVersion, "the layout model copies subtables at the version written");

// Also the number of Int32 entries in the offset table of version 12, so the table takes 8 * 4 =
// 32 bytes. Changing it changes the stream format.
constexpr int32_t kSectionCount = 8;
// The values are the positions in the version 12 offset table, so reordering the names would make
// existing streams read the wrong sections.
enum TSection : uint8_t { sAnchorClasses, sAnchors, sGlyphClasses, sLookups, sFeatures, sScripts, sParams, sVariations };
// The marker of the older feature-parameter record after which the character variants follow.
constexpr uint16_t kCharacterVariantsMarker = 1244;

// An Int32 count of records of at least aMinSize bytes each; a negative count is none, a count the
// rest of the stream cannot hold raises before anything is allocated.
int32_t ReadCount(TStream& aStream, int64_t aMinSize) {
  // The count is checked against the bytes left before a caller resizes or loops on it. Example: a
  // count of 1000 with records of at least 13 bytes needs 13000 bytes, so a stream with 500 left
  // raises. The product is taken in 64 bits because a large Int32 count times the size would
  // overflow 32.
  const int32_t n = ReadInteger(aStream);
  if (n <= 0) return 0;
  if (static_cast<int64_t>(n) * aMinSize > RemainingBytes(aStream))
    throw EReadError(Format("Feature set stream: %d records do not fit in the stream", {n}));
  return n;
}

// The writer's or the reader's part of a section.
template <class T>
void DoSection(T& aPart, TSection aSection) {
  // Template code, so the writer and the reader must keep methods of the same names. A new section
  // needs a case here, a place in kSections and a case in SectionEmpty.
  switch (aSection) {
    case sAnchorClasses: return aPart.AnchorClasses();
    case sAnchors: return aPart.Anchors();
    case sGlyphClasses: return aPart.GlyphClasses();
    case sLookups: return aPart.Lookups();
    case sFeatures: return aPart.Features();
    case sScripts: return aPart.Scripts();
    case sParams: return aPart.FeatureParams();
    case sVariations: return aPart.Variations();
  }
}

}  // namespace

// The lookup of a kind; unknown and extension lookups are of aTable (a stream gives them the table of
// the lookup before them, GSUB's coming first). A project this program wrote holds such lookups
// when a font had them; refusing them on reading would leave the user's project unreadable, so
// they are read back. Every other kind is the feature set's lookup class of that kind
// (GetLookupClass): the context kinds 8 and 16, which no lookup reports, have none and are refused
// with "Unsupported Lookup type", as are numbers without a name.
std::unique_ptr<TAbstractFeatureSetLookup> CreateLookupOfKind(TOpenTypeFeatureSet& aSet, int32_t aKind, TLookupType aTable) {
  // Type 0 asks for the table's placeholder lookup. The table has to come from the caller, because
  // the kind number alone does not tell GSUB from GPOS.
  if (aKind == kLookupKindUnknown) return CreateLookupOfType(&aSet, aTable, 0);
  // Extension lookups have a different type number in each table: 7 in GSUB and 9 in GPOS.
  if (aKind == kLookupKindExtension) return CreateLookupOfType(&aSet, aTable, aTable == ltGSUB ? 7 : 9);
  // The range is tested before the cast, so a number from a damaged stream does not reach
  // GetLookupClass as an enumerator outside the range. Such a number ends as nullptr and is
  // reported below.
  const TAbstractFeatureSetLookupClass lookupClass =
      aKind > 0 && aKind < kLookupKindExtension ? TOpenTypeFeatureSet::GetLookupClass(static_cast<TLookupKind>(aKind)) : nullptr;
  if (!lookupClass) aSet.RaiseError("Unsupported Lookup type \"%d\"", {aKind});
  return lookupClass(&aSet);
}

namespace {

// ---- writing ----

class TWriter {
  friend class vm::fe::TGSUBSimpleItem;  // its project record

 public:
  TWriter(TOpenTypeFeatureSet& aSet, TStream& aStream) : fSet(aSet), s(aStream) {}

  // Nearly every record starts with this pair of texts. Two empty texts still take 8 bytes, one
  // Int32 length each, and the minimum sizes given to ReadCount build on that.
  void Base(const TAbstractFeatureSetObject& aObject) { Texts(aObject.Name(), aObject.Comment()); }
  void Texts(const std::string& aName, const std::string& aComment) {
    WriteUnicodeString(s, Utf8ToUtf16(aName));
    WriteUnicodeString(s, Utf8ToUtf16(aComment));
  }
  void Tag(uint32_t aTag) { WriteCardinal(s, aTag); }
  // A class is stored as its id, which the reader uses as an index into the glyph class list. The
  // id must therefore match the list position when this runs, and the whole-set entry points
  // renumber first for that reason.
  void ClassId(const TGlyphClass* aClass) { WriteInteger(s, aClass ? aClass->Id234() : -1); }
  template <class List>
  void Ids(const List& aList) {
    WriteInteger(s, static_cast<int32_t>(aList.size()));
    for (const auto* p : aList) WriteInteger(s, p ? p->Id234() : -1);
  }
  void ClassRefs(const TGlyphClassReferenceList& aList) { Ids(aList.List()); }
  void ClassVector(const std::vector<TGlyphClass*>& aList) { Ids(aList); }

  void AnchorClasses() { fSet.AnchorClasses().SaveToStreamQS14(s); }
  void Anchors() { fSet.Anchors().SaveToProjectStream(s); }

  // Two passes: first every class with its glyphs, then every subclass list. A class may list one
  // that stands later, so the reader must have created them all before it can resolve the
  // references.
  void GlyphClasses() {
    TGlyphClassList& list = fSet.GlyphClasses();
    WriteInteger(s, list.Count());
    for (TGlyphClass* c : list) ClassRecord(*c);
    for (const TGlyphClass* c : list) ClassRefs(c->SubClasses());
  }
  void ClassRecord(const TGlyphClass& aClass) {
    Base(aClass);
    WriteByte(s, aClass.Source());
    WriteInteger(s, aClass.Count());
    // Glyphs are stored by index in the font, so the record fits a font container with the same
    // glyph order.
    for (const TLayoutGlyph* g : aClass.Glyphs()) WriteInteger(s, g->GlyphIndex());
  }

  // ---- undo records of a glyph deletion (the deletion flags are set) ----

  // An Int32 count written first and filled in when the records are written.
  template <class F>
  void Counted(F aRecords) {
    // Writes 0 as a placeholder, lets the callback write its records and return how many there
    // were, then goes back to fill in the count and returns to the end. Each call keeps its own
    // position, so calls can be nested, as in GlyphClassesUndo. The stream must allow seeking and
    // overwriting.
    const int64_t at = s.Position();
    WriteInteger(s, 0);
    const int32_t n = aRecords();
    const int64_t end = s.Position();
    s.SetPosition(at);
    WriteInteger(s, n);
    s.SetPosition(end);
  }
  static bool Marked(const TGlyphClass* aClass) { return aClass && (aClass->Flags() & kgfMarkedForDeletion); }
  // The listed classes that go: position and id.
  template <class List>
  void RefsUndo(const List& aList) {
    // Positions are those in the list before the deletion, in ascending order. From A B C D with B
    // and D going, the records are (1, B) and (3, D), and the reader can insert them one after the
    // other.
    Counted([&] {
      int32_t n = 0, i = 0;
      for (const TGlyphClass* c : aList) {
        if (Marked(c)) WriteInteger(s, i), ClassId(c), ++n;
        ++i;
      }
      return n;
    });
  }
  void GlyphClassesUndo() {
    Counted([&] {
      int32_t n = 0, i = 0;
      for (TGlyphClass* c : fSet.GlyphClasses()) {
        // Relies on flags set before the call. Classes without this flag leave no record, so the
        // position counter advances outside the test to keep counting every class.
        if (c->Flags() & kgfHasGlyphsDeleting) {
          ++n;
          // Kind 1 stores a class that goes as a whole, kind 2 the lost glyphs of a class that
          // stays. A class of four glyphs losing its second and fourth gives kind 2, the class
          // index, a count of 2, then position 1 and position 3, each with its glyph index.
          if (Marked(c)) {
            WriteByte(s, 1);
            WriteInteger(s, i);
            ClassRecord(*c);
          } else {
            WriteByte(s, 2);
            WriteInteger(s, i);
            Counted([&] {
              int32_t glyphs = 0;
              for (size_t k = 0; k < c->Glyphs().size(); ++k)
                if (c->Glyphs()[k]->DeletePending())
                  WriteInteger(s, static_cast<int32_t>(k)), WriteInteger(s, c->Glyphs()[k]->GlyphIndex()), ++glyphs;
              return glyphs;
            });
          }
        }
        ++i;
      }
      return n;
    });
  }
  void LookupUndo(TAbstractFeatureSetLookup& aLookup) {
    // Written for every lookup, changed or not, because the reader loads a filter class for each
    // lookup before it looks at the subtables.
    aLookup.SaveFilterClassToStream(s);
    if (dynamic_cast<TGSUBRevChainingContextLookup*>(&aLookup)) {
      // The subtables that go: index, 1, the whole record.
      Counted([&] {
        int32_t n = 0;
        for (int32_t i = 0; i < aLookup.SubTables().Count(); ++i) {
          auto* sub = static_cast<TGSUBRevChainingContextLookupSub*>(aLookup.SubTables()[i]);
          // Positions count every subtable, also the skipped ones, so that the reader can insert
          // at the original index.
          if (!(sub->Flags() & ccfDelete)) continue;
          WriteInteger(s, i);
          WriteByte(s, 1);
          SubTable(*sub);
          ++n;
        }
        return n;
      });
      return;
    }
    if (dynamic_cast<TAbstractContextBaseLookup*>(&aLookup)) {
      // The subtables that change or go: index, 1 for one that goes, its whole record.
      Counted([&] {
        int32_t n = 0;
        for (int32_t i = 0; i < aLookup.SubTables().Count(); ++i) {
          auto* sub = dynamic_cast<TAbstractContextBaseLookupSub*>(aLookup.SubTables()[i]);
          // A changed context subtable is stored whole, since loading it overwrites the subtable
          // that stayed. An untouched one leaves no record.
          if (!sub || !(sub->Flags() & (ccfDelete | ccfChanged | ccfExclusionChanged))) continue;
          WriteInteger(s, i);
          // 1 makes the reader insert a new subtable at this index, 0 makes it reload the one
          // already there.
          WriteByte(s, (sub->Flags() & ccfDelete) ? 1 : 0);
          SubTable(*sub);
          ++n;
        }
        return n;
      });
      return;
    }
    // These lookups write one record per subtable, even when nothing goes and the record holds
    // just zero counts. The reader pairs records and subtables by index, so the subtables must
    // stand in the same order when the undo is loaded.
    WriteInteger(s, aLookup.SubTables().Count());
    for (TAbstractFeatureSetLookupSub* sub : aLookup.SubTables()) SubTableUndo(*sub);
  }
  void Undo() {
    // The classes come first: the lookup records that follow name classes by their ids before the
    // deletion, and those ids hold again once the reader has put the deleted classes back.
    GlyphClassesUndo();
    for (TAbstractFeatureSetLookup* l : fSet.Lookups()) LookupUndo(*l);
    fSet.Anchors().SaveToUndoStream(s);
  }

  // Undo data of a master deletion (the masters to go are marked): every lookup's subtables' records
  // (single and pair adjustments write theirs), then the anchors'.
  void MastersUndo() {
    // Each lookup passes the call on to its subtables; for single and pair adjustments it comes
    // back to SingleMastersUndo and PairMastersUndo through the members defined near the end of
    // this source.
    for (TAbstractFeatureSetLookup* l : fSet.Lookups()) l->SaveToUndoStreamMasters(s);
    fSet.Anchors().SaveToUndoStreamMasters(s);
  }
  // The entries with a value at a marked master: Boolean true for one that the deletion takes away
  // (no value of it keeps a layer), false for one that stays, then position and record.
  void SingleMastersUndo(TGPOSSingleLookupSub& aSub) {
    MarkedMasters(aSub.Entries(), [](const TGPOSSingle& e) { return e.ContainsMasterMarkedForDeletion(); }, [&](const TGPOSSingle& e) { Entry(e); });
  }
  // The decision is made in two steps: whether any value of the pair has a marked master at all,
  // then whether the pair as a whole disappears. If the first side varies over masters that all go
  // but the second keeps one, the result is drSome and the pair is restored in place.
  void PairMastersUndo(TGPOSPairLookupSub& aSub) {
    MarkedMasters(aSub.Pairs(), [](const TGPOSPair& p) {
      const TDeleteRange range = p.ContainsMasterMarkedForDeletion();
      // The pair goes only when neither side keeps a layer: sides that vary over different
      // masters can leave one side some.
      return range == drNone ? drNone : p.GoesWithMarkedMasters() ? drAll : drSome;
    }, [&](const TGPOSPair& p) { PairRecord(p); });
  }
  template <class List, class Range, class Record>
  void MarkedMasters(const List& aList, Range aRange, Record aRecord) {
    // Shared by single and pair entries. Entries that report drNone are skipped but still counted
    // in the position, so the stored index is the one before the deletion.
    Counted([&] {
      int32_t n = 0, i = 0;
      for (const auto& e : aList) {
        if (const TDeleteRange range = aRange(e); range != drNone) WriteBoolean(s, range == drAll), WriteInteger(s, i), aRecord(e), ++n;
        ++i;
      }
      return n;
    });
  }

  void Lookups() {
    WriteInteger(s, fSet.Lookups().Count());
    for (TAbstractFeatureSetLookup* l : fSet.Lookups()) Lookup(*l);
  }
  // The kind, then the lookup record.
  void Lookup(TAbstractFeatureSetLookup& aLookup) {
    // The kind stands in front of the record because the reader must know it to create the object;
    // TReader::Lookup therefore starts one field later, at the name.
    WriteInteger(s, aLookup.GetLookupKind());
    Base(aLookup);
    WriteWord(s, aLookup.Flags());
    aLookup.SaveFilterClassToStream(s);
    SubTables(aLookup.SubTables());
  }
  // Int32 count, then every subtable's record.
  void SubTables(TFeatureSetLookupSubList& aList) {
    WriteInteger(s, aList.Count());
    for (TAbstractFeatureSetLookupSub* sub : aList) SubTable(*sub);
  }

  void Feature(const TOpenTypeFeature& aFeature) {
    Base(aFeature);
    Tag(aFeature.Tag().Tag);
    // Features name their lookups by id, so the lookup section has to be read before this one.
    Ids(aFeature.Lookups().List());
    const std::vector<uint8_t>& params = aFeature.FeatureParams().Bytes();
    // The parameter block is copied as raw bytes behind a big-endian length, and the length is
    // written also when the block is empty because the reader expects it from version 9 on.
    WriteUInt32BE(s, static_cast<uint32_t>(params.size()));
    if (!params.empty()) s.Write(params.data(), static_cast<int64_t>(params.size()));
  }
  void Features() { Features(fSet.Features()); }
  void Features(TOpenTypeFeatureList& aList) {
    WriteInteger(s, aList.Count());
    for (TOpenTypeFeature* f : aList) Feature(*f);
  }

  void Language(const TOpenTypeFeatureLanguage& aLanguage) {
    Base(aLanguage);
    Tag(aLanguage.Tag().Tag);
    Ids(aLanguage.Features().List());
  }
  void Scripts() {
    WriteInteger(s, fSet.Scripts().Count());
    for (TOpenTypeFeatureScript* script : fSet.Scripts()) {
      Tag(script->Tag().Signature);
      // 1 or 0 tells whether the default language record follows. It is kept apart from the
      // counted list, so the language count below does not include it.
      WriteInteger(s, script->DefaultLanguage() ? 1 : 0);
      if (script->DefaultLanguage()) Language(*script->DefaultLanguage());
      WriteInteger(s, script->Languages().Count());
      for (TOpenTypeFeatureLanguage* l : script->Languages()) Language(*l);
    }
  }

  // Stored by column: all language ids, then all name ids, then all texts. The three loops and
  // their counterparts in TReader::Names must keep the same order.
  void Names(const TFeatureParamNames& aNames) {
    WriteInteger(s, static_cast<int32_t>(aNames.size()));
    for (const TFeatureParamName& n : aNames) WriteInteger(s, n.LanguageID);
    for (const TFeatureParamName& n : aNames) WriteInteger(s, n.NameID);
    for (const TFeatureParamName& n : aNames) WriteUnicodeString(s, n.Text);
  }
  void FeatureParams() {
    TFeatureParams& p = fSet.FeatureParams();
    const TFeatureParamOpticalSize& size = p.fOTLFFeatureParamOpticalSize;
    for (uint16_t v : {size.fDesignSize, size.fSubfamilyValue, size.fRangeStartAfter, size.fRangeEndAt}) WriteUInt16BE(s, v);
    Names(size.fNames);
    Names(p.fOTLFFeatureParamStylisticSets.fNames);
    // No item count is written. The reader walks its own fItems, so both sides must hold the same
    // number of character variants.
    for (const TCharacterVariant& cv : p.fOTLFFeatureParamCharacterVariants.fItems) {
      Names(cv.fNames);
      WriteInteger(s, static_cast<int32_t>(cv.fCharacters.size()));
      for (int32_t c : cv.fCharacters) WriteInteger(s, c);
    }
  }

  void Variations() {
    // The alternative features come before the variations that refer to them, because each
    // substitution is checked against this list when read.
    Features(fSet.VarFeatures());
    WriteInteger(s, fSet.Variations().Count());
    for (TOpenTypeFeatureVariation* v : fSet.Variations()) {
      WriteInteger(s, v->Conditions().Count());
      for (TVarCondition* c : v->Conditions()) {
        WriteInteger(s, c->Axis() ? c->Axis()->ItemIndex : -1);
        WriteDouble(s, c->MinValue());
        WriteDouble(s, c->MaxValue());
      }
      WriteInteger(s, v->Substitutions().Count());
      for (TVarFeatureSubstitution* sub : v->Substitutions()) {
        // The two ids index different lists: the replaced feature is one of the set's features,
        // the replacement one of the variation features.
        WriteInteger(s, sub->FeatureFrom() ? sub->FeatureFrom()->Id234() : -1);
        WriteInteger(s, sub->FeatureTo() ? sub->FeatureTo()->Id234() : -1);
      }
    }
  }

  void Section(TSection aSection) { DoSection(*this, aSection); }
  void SubTableRecord(TAbstractFeatureSetLookupSub& aSub) { SubTable(aSub); }
  // Decides which sections the version 12 writer leaves out. A section left out keeps offset 0,
  // and the reader then leaves that part as clearing the set made it.
  bool SectionEmpty(TSection aSection) {
    switch (aSection) {
      case sAnchorClasses: return fSet.AnchorClasses().IsEmpty();
      case sAnchors: return fSet.Anchors().IsEmpty();
      case sGlyphClasses: return fSet.GlyphClasses().IsEmpty();
      case sLookups: return fSet.Lookups().IsEmpty();
      case sFeatures: return fSet.Features().IsEmpty();
      case sScripts: return fSet.Scripts().IsEmpty();
      // The parameters have no emptiness test here, so this section is written each time.
      case sParams: return false;
      // Both lists share the section, so a set with variation features but no variations still
      // needs it.
      case sVariations: return fSet.Variations().IsEmpty() && fSet.VarFeatures().IsEmpty();
    }
    return true;
  }

 private:
  void SubTable(TAbstractFeatureSetLookupSub& aSub) {
    Base(aSub);
    // The extra data is collected in memory first, because the flag word and the byte count that
    // stand before it depend on whether there is any and how much.
    TMemoryStream extra;
    aSub.StoreExtraData(extra);
    TInternalLookupSubFlags flags = aSub.InternalFlags();
    if (extra.Size() > 0) flags |= kSubHasExtraData;
    // The flag is stored back on the subtable as well as written, so saving can change the object.
    // This is one reason why subtables are passed here by non-const reference.
    aSub.SetInternalFlags(flags);
    WriteWord(s, flags);
    if (extra.Size() > 0) {
      WriteInteger(s, static_cast<int32_t>(extra.Size()));
      s.Write(extra.Memory(), extra.Size());
    }
    SubTableData(aSub);
  }

  // The value-layer form: the layer of every master (one of the default master when the value
  // does not vary).
  void Value(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
    aLayers.SaveToStreamQS14(s, aValue, fSet.FontMasters());
  }

  // Private, but reached from outside the writer through the friend TGSUBSimpleItem, whose own
  // stream methods build a temporary writer or reader for one item.
  void Item(const TGSUBSimpleItem& aItem) {
    Base(aItem);
    ClassRefs(aItem.Input());
    ClassRefs(aItem.Output());
  }
  void Entry(const TGPOSSingle& aEntry) {
    ClassId(aEntry.Class);
    Value(aEntry.Value, aEntry.Layers);
  }
  void PairRecord(const TGPOSPair& aPair) {
    ClassId(aPair.fClassFirst);
    ClassId(aPair.fClassSecond);
    Value(aPair.ValueFirst, aPair.fLayersFirst);
    Value(aPair.ValueSecond, aPair.fLayersSecond);
  }
  // The anchor class is stored as its index in the anchor class list, looked up at this moment,
  // while the glyph class uses its id.
  void MarkPair(const TMarkBaseSetAnchorPair& aPair) {
    ClassId(aPair.fMarkClass);
    WriteInteger(s, aPair.fAnchorClass ? fSet.AnchorClasses().IndexOf(aPair.fAnchorClass) : -1);
  }

  void SubTableUndo(TAbstractFeatureSetLookupSub& aSub) {
    // Position and record of every entry that goes with its class.
    const auto going = [&](const auto& aList, auto aGoes, auto aRecord) {
      Counted([&] {
        int32_t n = 0, i = 0;
        for (const auto& e : aList) {
          if (aGoes(e)) WriteInteger(s, i), aRecord(e), ++n;
          ++i;
        }
        return n;
      });
    };
    // The order of these tests and the fields in each branch must match TReader::SubTableUndo,
    // since the stream does not say which branch wrote it.
    if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&aSub)) {
      simple->SaveToUndoStream(s);
    } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
      going(single->Entries(), [](const TGPOSSingle& e) { return Marked(e.Class); },
            [&](const TGPOSSingle& e) { Entry(e); });
    } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
      // Losing either class takes the whole pair away, so one marked side is enough. The record
      // keeps both classes and both values.
      going(pair->Pairs(), [](const TGPOSPair& p) { return Marked(p.fClassFirst) || Marked(p.fClassSecond); },
            [&](const TGPOSPair& p) { PairRecord(p); });
    } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
      RefsUndo(mark->BaseClasses());
      going(mark->MarkPairs(), [](const TMarkBaseSetAnchorPair& p) { return Marked(p.fMarkClass); },
            [&](const TMarkBaseSetAnchorPair& p) { MarkPair(p); });
    } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub)) {
      RefsUndo(cursive->Exits());
      RefsUndo(cursive->Entries());
    } else {
      SubTable(aSub);  // context and reverse subtables: the whole record
    }
  }

  // Name and comment, the three class lists, Int32 record count, per record lookup id and
  // sequence index.
  void RuleRecord(TContextRule& aRule) {
    Base(aRule);
    ClassRefs(aRule.BackTrack());
    ClassRefs(aRule.Input());
    ClassRefs(aRule.LookAhead());
    WriteInteger(s, aRule.SubstTables().Count());
    for (TContextSubstTable* r : aRule.SubstTables()) {
      // A reference resolved to a lookup is stored as that lookup's id, an unresolved one as the
      // raw index it holds. The reader takes both as an index and resolves it later.
      WriteInteger(s, r->Table() ? r->Table()->Id234() : r->Index());
      WriteInteger(s, r->Sequence());
    }
  }

  // Chooses the fields by the class of the subtable. On reading, that class comes from the parent
  // lookup's CreateSubTable, so a branch added here needs its twin in TReader::SubTableData.
  void SubTableData(TAbstractFeatureSetLookupSub& aSub) {
    if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&aSub)) {
      simple->Items().SaveToProjectStream(s);
    } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
      WriteInteger(s, static_cast<int32_t>(single->Entries().size()));
      for (const TGPOSSingle& e : single->Entries()) Entry(e);
    } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
      WriteInteger(s, static_cast<int32_t>(pair->Pairs().size()));
      for (const TGPOSPair& p : pair->Pairs()) PairRecord(p);
    } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
      ClassVector(mark->BaseClasses());
      // The mark classes are written twice: once as a plain list taken from the pairs, then again
      // inside each pair. The reader must consume the list to reach the pairs, although it then
      // drops it.
      std::vector<TGlyphClass*> marks;
      for (const TMarkBaseSetAnchorPair& p : mark->MarkPairs()) marks.push_back(p.fMarkClass);
      ClassVector(marks);
      WriteInteger(s, static_cast<int32_t>(mark->MarkPairs().size()));
      for (const TMarkBaseSetAnchorPair& p : mark->MarkPairs()) MarkPair(p);
    } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub)) {
      ClassVector(cursive->Exits());
      ClassVector(cursive->Entries());
    } else if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) {
      WriteInteger(s, context->Rules().Count());
      for (TContextRule* rule : context->Rules()) RuleRecord(*rule);
      ClassRefs(context->BackTrackExcl());
      ClassRefs(context->InputExcl());
      ClassRefs(context->LookAheadExcl());
    } else if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) {
      // The reader stops at any other value without reading a rule, so this number must stay 1.
      WriteInteger(s, 1);  // the rule follows
      RuleRecord(reverse->Rule());
    }
    // Extension, unknown and stub subtables carry only the base part.
  }

  TOpenTypeFeatureSet& fSet;
  TStream& s;
};

// ---- reading ----

class TReader {
  friend class vm::fe::TGSUBSimpleItem;  // its project record

 public:
  TReader(TOpenTypeFeatureSet& aSet, TStream& aStream, int32_t aVersion) : fSet(aSet), s(aStream), fVersion(aVersion) {}

  // Clears the object before reading, which matters for objects that are reloaded in place, such
  // as the changed context subtables of an undo. The texts start from what Clear leaves, since an
  // empty text in the stream does not assign anything.
  void Base(TAbstractFeatureSetObject& aObject) {
    aObject.Clear();
    std::string name = aObject.Name(), comment = aObject.Comment();
    Texts(name, comment);
    aObject.SetName(std::move(name));
    aObject.SetComment(std::move(comment));
  }
  void Texts(std::string& aName, std::string& aComment) {
    for (std::string* text : {&aName, &aComment}) {
      // The length counts UTF-16 units, so a text of 10 units needs 20 bytes. The check comes
      // before the string is allocated, and the multiplication is in 64 bits.
      const int32_t n = ReadInteger(s);
      if (n <= 0) continue;
      if (static_cast<int64_t>(n) * 2 > RemainingBytes(s)) throw EReadError("Feature set stream: text outside the stream");
      std::u16string units(static_cast<size_t>(n), u'\0');
      for (char16_t& c : units) c = ReadWord(s);
      *text = Utf16ToUtf8(units);
    }
  }
  uint32_t Tag() { return ReadCardinal(s); }

  TGlyphClass* Class(int32_t aId) { return fSet.GlyphClasses().Items(aId); }  // -1: class 0; else checked
  void ClassRefs(TGlyphClassReferenceList& aList) {
    aList.Clear();
    const int32_t n = ReadCount(s, 4);
    for (int32_t i = 0; i < n; ++i) aList.Add(Class(ReadInteger(s)));
  }
  void ClassVector(std::vector<TGlyphClass*>& aList) {
    aList.clear();
    const int32_t n = ReadCount(s, 4);
    for (int32_t i = 0; i < n; ++i) aList.push_back(Class(ReadInteger(s)));
  }
  // Font glyph indexes come straight from the stream, so a project read against a font with fewer
  // glyphs raises here instead of reaching past the container.
  TLayoutGlyph* Glyph(int32_t aIndex) {
    if (aIndex < 0 || aIndex >= fSet.FontContainer().GlyphCount())
      throw EListError(Format("List index out of bounds (%d)", {aIndex}));
    return fSet.FontContainer().Glyph(aIndex);
  }

  void AnchorClasses() { fSet.AnchorClasses().LoadFromStreamQS14(s); }
  void Anchors() { fSet.Anchors().LoadFromStreamQS14(s); }

  void GlyphClasses() {
    TGlyphClassList& list = fSet.GlyphClasses();
    // Nothing else of the set may point at the classes that go.
    fSet.AttachClasses().Clear();
    fSet.FilterClasses().Clear();
    list.Clear();
    // 13 bytes is the smallest class record: two empty texts (8), the source byte (1) and the
    // glyph count (4).
    const int32_t n = ReadCount(s, 13);
    // The class is created undefined and without a name; ClassRecord then replaces both.
    for (int32_t i = 0; i < n; ++i) ClassRecord(*list.Add(list.AddGlyphClass(gcsUndefined, "")));
    list.RebuildIds();
    // Runs after the loop over all records, because a subclass id may point at a class that was
    // read later than the one listing it.
    for (TGlyphClass* c : list) ClassRefs(c->SubClasses());
    // Streams before version 5 get their classes of exactly one glyph marked as single, except
    // those whose source is the font or the user.
    if (fVersion < 5)
      for (TGlyphClass* c : list)
        if (c->Count() == 1 && c->Source() != gcsFont && c->Source() != gcsUser) c->SetSource(gcsSingle);
  }

  void ClassRecord(TGlyphClass& aClass) {
    Base(aClass);
    aClass.SetSource(static_cast<TGlyphClassSource>(ReadByte(s)));
    const int32_t glyphs = ReadCount(s, 4);
    // The reservation cannot exceed what the stream could hold, since ReadCount has already
    // compared the count with the bytes left.
    aClass.MutableGlyphs().reserve(static_cast<size_t>(glyphs));
    for (int32_t g = 0; g < glyphs; ++g) aClass.AddGlyph(Glyph(ReadInteger(s)));
  }

  // ---- undo records ----

  // The classes that went, back at their positions.
  template <class List>
  void RefsUndo(List& aList) {
    // Each record is a position and an id, 8 bytes. With A C left of A B C D, inserting B at 1
    // gives A B C, and D at 3 then equals the size, which is why the position may be equal to the
    // size but not beyond it.
    const int32_t n = ReadCount(s, 8);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t at = ReadInteger(s), id = ReadInteger(s);
      if (at < 0 || at > static_cast<int32_t>(aList.size()))
        fSet.RaiseError("Undo/Redo stream error: Group index out of bounds (%d)", {at});
      // -1 is let through here because Class accepts it; other ids must exist in the glyph class
      // list, which the undo has already restored.
      if (id < -1 || id >= fSet.GlyphClasses().Count())
        fSet.RaiseError("Undo/Redo stream error: GroupId out of bounds (%d)", {id});
      aList.insert(aList.begin() + at, Class(id));
    }
  }
  void GlyphClassesUndo() {
    TGlyphClassList& list = fSet.GlyphClasses();
    const int32_t n = ReadCount(s, 5);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t kind = ReadByte(s);
      const int32_t at = ReadInteger(s);
      if (kind == 1) {
        // Inserting allows the position just after the last class, while kind 2 below edits an
        // existing class and therefore needs a position inside the list.
        if (at < 0 || at > list.Count()) fSet.RaiseError("Undo/Redo data corrupted: Invalid class index %d", {at});
        ClassRecord(*list.Insert(at, list.AddGlyphClass(gcsUndefined, "")));
      } else if (kind == 2) {
        if (at < 0 || at >= list.Count()) fSet.RaiseError("Undo/Redo data corrupted: Invalid class index %d", {at});
        TGlyphClass& c = *list[at];
        const int32_t glyphs = ReadCount(s, 8);
        for (int32_t k = 0; k < glyphs; ++k) {
          const int32_t pos = ReadInteger(s), glyph = ReadInteger(s);
          // The count grows with each insertion, so the test must use the current count. For a
          // class left with 2 glyphs, positions 1 and 3 both pass: the first insertion makes it 3
          // long.
          if (pos < 0 || pos > c.Count()) fSet.RaiseError("Undo/Redo data corrupted: Invalid glyphlist index");
          if (glyph < 0 || glyph >= fSet.FontContainer().GlyphCount())
            fSet.RaiseError("Undo/Redo data corrupted: Invalid glyph index");
          c.MutableGlyphs().insert(c.MutableGlyphs().begin() + pos, fSet.FontContainer().Glyph(glyph));
        }
      }
    }
    // With the deleted classes back in place, renumbering gives every class its id from before the
    // deletion, which the lookup records that follow use.
    list.RebuildIds();
  }
  void LookupUndo(TAbstractFeatureSetLookup& aLookup) {
    aLookup.LoadFilterClassFromStream(s);
    if (dynamic_cast<TAbstractContextBaseLookup*>(&aLookup) || dynamic_cast<TGSUBRevChainingContextLookup*>(&aLookup)) {
      const int32_t n = ReadCount(s, 13);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t at = ReadInteger(s);
        const bool gone = ReadByte(s) != 0;
        // A new subtable may go just after the last one, but a reload needs an existing one. With
        // 2 subtables, index 2 is accepted for an insertion and refused for a reload.
        if (at < 0 || at > aLookup.SubTables().Count() || (!gone && at == aLookup.SubTables().Count()))
          fSet.RaiseError("Undo/Redo stream error: Chain index out of bounds (%d)", {at});
        TAbstractFeatureSetLookupSub* sub =
            gone ? aLookup.SubTables().Insert(at, aLookup.CreateSubTable()) : aLookup.SubTables()[at];
        SubTable(*sub);
      }
      // The records bring rules with plain lookup indexes, so the links to the lookup objects have
      // to be made again.
      ResolveReferences(aLookup);
      return;
    }
    const int32_t n = ReadInteger(s);
    // The count is the number of subtables at saving time. It is compared with the lookup itself
    // rather than with the bytes left, because the loop below indexes existing subtables.
    if (n < 0 || n > aLookup.SubTables().Count())
      fSet.RaiseError("Undo/Redo stream error: Sub table index out of bounds (%d)", {n});
    for (int32_t i = 0; i < n; ++i) SubTableUndo(*aLookup.SubTables()[i]);
    ResolveReferences(aLookup);
  }
  void Undo() {
    GlyphClassesUndo();
    for (TAbstractFeatureSetLookup* l : fSet.Lookups()) LookupUndo(*l);
    fSet.Anchors().LoadFromUndoStream(s);
  }

  void MastersUndo() {
    for (TAbstractFeatureSetLookup* l : fSet.Lookups()) l->LoadFromUndoStreamMasters(s);
    fSet.Anchors().LoadFromUndoStreamMasters(s);
  }
  void SingleMastersUndo(TGPOSSingleLookupSub& aSub) {
    MarkedMastersBack(aSub.Entries(), "Single", 16, [&](TGPOSSingle& e) { Entry(e); });
  }
  void PairMastersUndo(TGPOSPairLookupSub& aSub) { MarkedMastersBack(aSub.Pairs(), "Pair", 32, [&](TGPOSPair& p) { PairRecord(p); }); }
  // Entries read back at their positions (one that went is inserted anew); aText names the list.
  template <class List, class Record>
  void MarkedMastersBack(List& aList, const char* aText, int64_t aMinSize, Record aRecord) {
    // Each record starts with a Boolean and an Int32 position, 5 bytes, in front of the entry
    // itself.
    const int32_t n = ReadCount(s, 5 + aMinSize);
    for (int32_t i = 0; i < n; ++i) {
      const bool isNew = ReadBoolean(s);
      const int32_t at = ReadInteger(s);
      const int32_t size = static_cast<int32_t>(aList.size());
      if (at < 0 || at > size || (!isNew && at == size))
        fSet.RaiseError(std::string("Undo/Redo stream error: ") + aText + " index out of bounds (%d)", {at});
      // An entry that went is first inserted empty, one that stayed keeps its place; in both cases
      // the record then overwrites it. Ascending positions make each insertion land where the
      // entry stood.
      if (isNew) aList.emplace(aList.begin() + at);
      aRecord(aList[static_cast<size_t>(at)]);
    }
  }

  void Lookups() {
    fSet.Scripts().Clear();  // they point at the features, which point at the lookups
    fSet.Features().Clear();
    fSet.Variations().Clear();
    fSet.VarFeatures().Clear();
    fSet.Lookups().Clear();
    const int32_t n = ReadCount(s, 12);
    // Unknown and extension lookups do not tell their table in the stream, so the table of the
    // lookup before is carried along. For the order GSUB, unknown, GPOS, unknown, the first
    // unknown lookup becomes a GSUB one and the second a GPOS one.
    TLookupType table = ltGSUB;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t kind = ReadInteger(s);
      TAbstractFeatureSetLookup* l = fSet.AddLookup(CreateLookupOfKind(fSet, kind, table));
      const auto* extension = dynamic_cast<const TAbstractExtensionLookup*>(l);
      // An extension lookup is asked for its table directly; the others answer through IsGPOS.
      table = extension ? extension->Table() : l->IsGPOS() ? ltGPOS : ltGSUB;
      Lookup(*l);
    }
    fSet.Lookups().RebuildIds();
    // Must wait until the whole list is read: a context rule may call a lookup that stands later
    // than its own.
    for (TAbstractFeatureSetLookup* l : fSet.Lookups()) ResolveReferences(*l);
  }
  void ResolveReferences(TAbstractFeatureSetLookup& aLookup) {
    // The full list is passed because the indexes in the rules count over all lookups of the set,
    // not over those of one table.
    const std::vector<TAbstractFeatureSetLookup*>& all = fSet.Lookups().List();
    for (TAbstractFeatureSetLookupSub* sub : aLookup.SubTables())
      if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(sub))
        context->ResolveLookupReferences(&all);
      else if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(sub))
        reverse->ResolveLookupReferences(&all);
  }

  void Features() { Features(fSet.Features(), false); }
  // aVar must agree with aList: it chooses whether new features go to the variation features or to
  // the ordinary ones, while aList is the list cleared and renumbered here.
  void Features(TOpenTypeFeatureList& aList, bool aVar) {
    aList.Clear();
    const int32_t n = ReadCount(s, 20);
    for (int32_t i = 0; i < n; ++i) {
      TOpenTypeFeature* f = aVar ? fSet.AddVarFeature({}) : fSet.AddFeature({});
      Base(*f);
      f->SetTag({Tag()});
      const int32_t lookups = ReadCount(s, 4);
      for (int32_t k = 0; k < lookups; ++k) {
        const int32_t id = ReadInteger(s);
        // Features hold pointers to lookups, so the index is checked before it is turned into one.
        // This needs the lookups to be loaded already.
        if (!fSet.Lookups().ValidIndex(id)) fSet.RaiseError("Lookup index out of bounds (%d)", {id});
        f->Lookups().Add(fSet.Lookups()[id]);
      }
      if (fVersion >= 9) {
        const uint32_t size = ReadUInt32BE(s);
        // The length is unsigned and can reach 4 GiB, so it is checked against the remaining bytes
        // before the buffer is allocated.
        if (size > static_cast<uint64_t>(RemainingBytes(s))) throw EReadError("Feature set stream: parameters outside the stream");
        if (size > 0) {
          std::vector<uint8_t> bytes(size);
          s.Read(bytes.data(), size);
          f->FeatureParams().Clear();
          f->FeatureParams().Write(bytes.data(), size);
          // Writing leaves the position at the end of the parameter stream; it is set back so that
          // later reading starts at the first byte.
          f->FeatureParams().SetPosition(0);
        }
      }
    }
    aList.RebuildIds();
  }

  void Language(TOpenTypeFeatureLanguage& aLanguage) {
    Base(aLanguage);
    aLanguage.SetTag({Tag()});
    const int32_t n = ReadCount(s, 4);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t id = ReadInteger(s);
      if (!fSet.Features().ValidIndex(id)) fSet.RaiseError("Kerning feature index out of bounds (%d)", {id});
      aLanguage.Features().Add(fSet.Features()[id]);
    }
  }
  void Scripts() {
    fSet.Scripts().Clear();
    const int32_t n = ReadCount(s, 12);
    for (int32_t i = 0; i < n; ++i) {
      TOpenTypeFeatureScript* script =
          fSet.Scripts().Add(std::make_unique<TOpenTypeFeatureScript>(&fSet, TOpenTypeScriptTag{Tag()}));
      // The lowest bit alone is tested, so 1 announces a default language and 0 none.
      if (ReadInteger(s) & 1) Language(*script->AddLanguage({}));
      const int32_t languages = ReadCount(s, 16);
      for (int32_t k = 0; k < languages; ++k) {
        // A tag of 0 read here still makes a tagged language system.
        auto l = std::make_unique<TOpenTypeFeatureLanguage>(&fSet, &script->Languages(), TOpenTypeLanguageTag{});
        Language(*l);
        script->Languages().Add(std::move(l));
      }
    }
  }

  void Names(TFeatureParamNames& aNames) {
    aNames.clear();
    // 12 bytes per name: the language id, the name id and the length of an empty text. The bytes
    // are spread over three columns, but their sum is the same.
    const int32_t n = ReadCount(s, 12);
    aNames.resize(static_cast<size_t>(n));
    for (TFeatureParamName& name : aNames) name.LanguageID = ReadInteger(s);
    for (TFeatureParamName& name : aNames) name.NameID = ReadInteger(s);
    for (TFeatureParamName& name : aNames) name.Text = ReadUnicodeString(s);
  }
  void OpticalSize() {
    TFeatureParamOpticalSize& size = fSet.FeatureParams().fOTLFFeatureParamOpticalSize;
    size.fDesignSize = ReadUInt16BE(s);
    size.fSubfamilyValue = ReadUInt16BE(s);
    size.fRangeStartAfter = ReadUInt16BE(s);
    size.fRangeEndAt = ReadUInt16BE(s);
    Names(size.fNames);
  }
  void CharacterVariants() {
    for (TCharacterVariant& cv : fSet.FeatureParams().fOTLFFeatureParamCharacterVariants.fItems) {
      Names(cv.fNames);
      const int32_t n = ReadCount(s, 4);
      cv.fCharacters.resize(static_cast<size_t>(n));
      for (int32_t& c : cv.fCharacters) c = ReadInteger(s);
    }
  }
  void FeatureParams() {
    fSet.FeatureParams().Clear();
    OpticalSize();
    Names(fSet.FeatureParams().fOTLFFeatureParamStylisticSets.fNames);
    CharacterVariants();
  }
  // The record of versions 9 and 10.
  void OlderFeatureParams() {
    (void)ReadBoolean(s);
    OpticalSize();
    (void)ReadBoolean(s);
    Names(fSet.FeatureParams().fOTLFFeatureParamStylisticSets.fNames);
    (void)ReadBoolean(s);
    // The character variants follow just when the marker matches; otherwise reading ends after the
    // two marker bytes and the variants stay as they are.
    if (ReadUInt16BE(s) == kCharacterVariantsMarker) CharacterVariants();
  }

  void Variations() {
    // Variations go before the features they point at are replaced in the next step.
    fSet.Variations().Clear();
    Features(fSet.VarFeatures(), true);
    TVariationAxes& axes = fSet.FontContainer().Axes();
    const int32_t n = ReadCount(s, 8);
    for (int32_t i = 0; i < n; ++i) {
      TOpenTypeFeatureVariation* v = fSet.Variations().AddVariation();
      const int32_t conditions = ReadCount(s, 20);
      for (int32_t k = 0; k < conditions; ++k) {
        const int32_t axis = ReadInteger(s);
        if (axis < 0 || axis >= axes.Count()) throw EListError(Format("List index out of bounds (%d)", {axis}));
        // The two values are read in separate declarators, which C++ evaluates from left to right.
        // As arguments of one call their order would not be fixed, and the bounds could be
        // swapped.
        const double lo = ReadDouble(s), hi = ReadDouble(s);
        v->Conditions().AddConditionUser(&axes[axis], lo, hi);
      }
      const int32_t substitutions = ReadCount(s, 8);
      for (int32_t k = 0; k < substitutions; ++k) {
        const int32_t from = ReadInteger(s), to = ReadInteger(s);
        // Checked against two different lists, both of which must be loaded by now: the ordinary
        // features by their own section, the variation features at the start of this one.
        if (!fSet.Features().ValidIndex(from)) throw EListError(Format("List index out of bounds (%d)", {from}));
        if (!fSet.VarFeatures().ValidIndex(to)) throw EListError(Format("List index out of bounds (%d)", {to}));
        v->Substitutions().AddSubstitution(fSet.Features()[from], fSet.VarFeatures()[to]);
      }
    }
    fSet.Variations().RebuildIds();
  }

  void Section(TSection aSection) { DoSection(*this, aSection); }
  void SubTableRecord(TAbstractFeatureSetLookupSub& aSub) { SubTable(aSub); }

 private:
  // The record has grown: version 2 has no flags, versions 3 to 6 have the flags, and from version
  // 7 on the mark filter class follows them.
  void Lookup(TAbstractFeatureSetLookup& aLookup) {
    Base(aLookup);
    if (fVersion > 2) aLookup.SetFlags(ReadWord(s));
    if (fVersion > 6) aLookup.LoadFilterClassFromStream(s);
    SubTables(aLookup.SubTables());
  }

 public:
  // The subtables go; Int32 count, then that many subtables made by the parent lookup, each
  // reading its record.
  void SubTables(TFeatureSetLookupSubList& aList) {
    // The parent lookup creates each subtable, which fixes its class and so the fields that
    // SubTableData reads.
    aList.Clear();
    const int32_t n = ReadCount(s, 8);
    for (int32_t i = 0; i < n; ++i) SubTable(*aList.Add(aList.Parent()->CreateSubTable()));
  }

 private:

  void SubTable(TAbstractFeatureSetLookupSub& aSub) {
    Base(aSub);
    std::vector<uint8_t> extra;
    TInternalLookupSubFlags flags = 0;
    // Older streams have no flag word, so the subtable gets flags of 0 and no extra bytes.
    if (fVersion >= 10) {
      flags = ReadWord(s);
      if (flags & kSubHasExtraData) {
        const int32_t size = ReadCount(s, 1);
        extra.resize(static_cast<size_t>(size));
        if (size > 0) s.Read(extra.data(), size);
      }
    }
    // The flags must be set before SubTableData runs, because the pair branch takes its format
    // from them.
    aSub.SetInternalFlags(flags);
    SubTableData(aSub, extra);
  }

  // Versions up to 10 hold the default value alone; later ones a value per master.
  void Value(TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
    if (fVersion <= 10) return aLayers.LoadFromStreamQS13(s, aValue);
    aLayers.LoadFromStreamQS14(s, aValue, fSet.FontMasters());
  }

  void Item(TGSUBSimpleItem& aItem) {
    Base(aItem);
    ClassRefs(aItem.Input());
    ClassRefs(aItem.Output());
  }
  void Entry(TGPOSSingle& aEntry) {
    aEntry.Class = Class(ReadInteger(s));
    Value(aEntry.Value, aEntry.Layers);
  }
  void PairRecord(TGPOSPair& aPair) {
    aPair.fClassFirst = Class(ReadInteger(s));
    aPair.fClassSecond = Class(ReadInteger(s));
    Value(aPair.ValueFirst, aPair.fLayersFirst);
    Value(aPair.ValueSecond, aPair.fLayersSecond);
  }
  void MarkPair(TMarkBaseSetAnchorPair& aPair) {
    // Version 2 has one more Int32 at the start of the pair; it has to be read to reach the mark
    // class.
    if (fVersion == 2) (void)ReadInteger(s);
    aPair.fMarkClass = Class(ReadInteger(s));
    int32_t anchor = ReadInteger(s);
    // Up to version 10 the anchor classes are numbered from 1, later from 0. A stored 3 therefore
    // means index 2 in an old stream, and an old 0 becomes -1.
    if (fVersion <= 10) --anchor;
    aPair.fAnchorClass = fSet.AnchorClasses().FindClassByIndex(anchor);
    if (!aPair.fAnchorClass) throw EListError(Format("List index out of bounds (%d)", {anchor}));
  }

  // Undo records are read at the current version (12).
  void SubTableUndo(TAbstractFeatureSetLookupSub& aSub) {
    // Entries back at their positions; aText names the list in the error.
    const auto back = [&](auto& aList, const char* aText, int64_t aMinSize, auto aRecord) {
      const int32_t n = ReadCount(s, aMinSize);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t at = ReadInteger(s);
        // Equal to the size is allowed, since the entry may have been the last. The entries arrive
        // in ascending order of their old positions, so each insertion sees the list already
        // restored in front of it.
        if (at < 0 || at > static_cast<int32_t>(aList.size()))
          fSet.RaiseError(std::string("Undo/Redo stream error: ") + aText + " index out of bounds (%d)", {at});
        // The entry is read completely into a local before the list is touched, so a record that
        // raises does not leave a half-filled entry in the list.
        typename std::remove_reference_t<decltype(aList)>::value_type entry{};
        aRecord(entry);
        aList.insert(aList.begin() + at, entry);
      }
    };
    if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&aSub)) {
      simple->LoadFromUndoStream(s);
    } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
      back(single->Entries(), "Single", 16, [&](TGPOSSingle& e) { Entry(e); });
    } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
      back(pair->Pairs(), "Pair", 28, [&](TGPOSPair& p) { PairRecord(p); });
    } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
      RefsUndo(mark->BaseClasses());
      back(mark->MarkPairs(), "Anchor Pair", 12, [&](TMarkBaseSetAnchorPair& p) { MarkPair(p); });
    } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub)) {
      RefsUndo(cursive->Exits());
      RefsUndo(cursive->Entries());
    } else {
      SubTable(aSub);
    }
  }

  void SubTableData(TAbstractFeatureSetLookupSub& aSub, const std::vector<uint8_t>& aExtra) {
    if (auto* simple = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(&aSub)) {
      simple->Items().LoadFromProjectStream(s, fVersion);
      simple->MarkAlternateItems();
    } else if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(&aSub)) {
      const int32_t n = ReadCount(s, 12);
      single->Entries().resize(static_cast<size_t>(n));
      for (TGPOSSingle& e : single->Entries()) Entry(e);
    } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(&aSub)) {
      pair->SetPairPosFormat1(aSub.InternalFlags() & kSubPairFormat1);
      const int32_t n = ReadCount(s, 24);
      pair->Pairs().resize(static_cast<size_t>(n));
      TValueFormats first = 0, second = 0;
      // Without extra data the two value formats are the union over all pairs: first values with
      // formats 0x0001 and 0x0004 give 0x0005.
      for (TGPOSPair& p : pair->Pairs()) {
        PairRecord(p);
        first |= p.ValueFirst.ValueFormats();
        second |= p.ValueSecond.ValueFormats();
      }
      // Stored formats win over the computed ones. They are two little-endian words, so the bytes
      // 04 00 01 00 give a first format of 0x0004 and a second of 0x0001.
      if (aExtra.size() >= 4) {
        first = static_cast<TValueFormats>(aExtra[0] | aExtra[1] << 8);
        second = static_cast<TValueFormats>(aExtra[2] | aExtra[3] << 8);
      }
      pair->SetValueFormats(first, second);
    } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(&aSub)) {
      // Before version 6 another list of Int32 values stands in front of the base classes; it is
      // read past without being used.
      if (fVersion < 6) {
        const int32_t skip = ReadCount(s, 4);
        for (int32_t i = 0; i < skip; ++i) (void)ReadInteger(s);
      }
      ClassVector(mark->BaseClasses());
      // Read just to move past the list, since every pair below brings its mark class itself.
      std::vector<TGlyphClass*> marks;
      ClassVector(marks);
      const int32_t n = ReadCount(s, 8);
      mark->MarkPairs().resize(static_cast<size_t>(n));
      for (TMarkBaseSetAnchorPair& p : mark->MarkPairs()) MarkPair(p);
    } else if (auto* cursive = dynamic_cast<TGPOSCursiveLookupSub*>(&aSub)) {
      ClassVector(cursive->Exits());
      ClassVector(cursive->Entries());
    } else if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) {
      if (fVersion >= 8) {
        const int32_t n = ReadCount(s, 20);
        for (int32_t i = 0; i < n; ++i) {
          // AddRule appends, so the subtable has to be empty at this point; Base has cleared it in
          // SubTable.
          TContextRule* rule = context->AddRule();
          Base(*rule);
          Rule(*rule);
        }
        ClassRefs(context->BackTrackExcl());
        ClassRefs(context->InputExcl());
        ClassRefs(context->LookAheadExcl());
      } else {
        // Before version 8 a context subtable is one rule without texts, count or exclusion
        // classes, so the rule gets a fixed name here.
        TContextRule* rule = context->AddRule();
        rule->SetName("Rule 1");
        Rule(*rule);
      }
    } else if (auto* reverse = dynamic_cast<TGSUBRevChainingContextLookupSub*>(&aSub)) {
      if (ReadInteger(s) != 1) return;
      Base(reverse->Rule());
      Rule(reverse->Rule());
    }
  }

  void Rule(TContextRule& aRule) {
    ClassRefs(aRule.BackTrack());
    ClassRefs(aRule.Input());
    ClassRefs(aRule.LookAhead());
    const int32_t n = ReadCount(s, 8);
    for (int32_t k = 0; k < n; ++k) {
      // Read into a local first: had both reads been arguments of AddIndex, C++ would not fix
      // their order and the lookup and sequence index could be exchanged.
      const int32_t lookup = ReadInteger(s);
      aRule.SubstTables().AddIndex(lookup, ReadInteger(s));
    }
  }

  TOpenTypeFeatureSet& fSet;
  TStream& s;
  int32_t fVersion;
};

// The order of writing and reading, chosen by dependency: anchor and glyph classes before the
// lookups that use them, lookups before features, features before scripts and variations.
constexpr std::array<TSection, kSectionCount> kSections = {sAnchorClasses, sAnchors, sGlyphClasses, sLookups,
                                                         sFeatures,      sScripts, sParams,       sVariations};

void ReadBody(TOpenTypeFeatureSet& aSet, TStream& aStream, int32_t aVersion) {
  TReader r(aSet, aStream, aVersion);
  // The old layouts are plain sequences without anchor classes, anchors or variations. The set is
  // not cleared as a whole here, so the anchor classes it already has remain for the mark pairs to
  // refer to.
  if (aVersion <= 10) {
    r.Section(sGlyphClasses);
    r.Section(sLookups);
    r.Section(sFeatures);
    r.Section(sScripts);
    if (aVersion >= 9) r.OlderFeatureParams();
  } else if (aVersion == 11) {
    // Versions 11 and 12 describe the whole set, so everything goes first. For version 12 this is
    // needed also because a section left out would otherwise keep its old content.
    aSet.Clear(true);
    for (TSection section : kSections) r.Section(section);
  } else {
    aSet.Clear(true);
    // Offsets count from the start of the table, not of the stream, so the record can stand
    // anywhere in a larger stream.
    const int64_t table = aStream.Position();
    std::array<int32_t, kSectionCount> offsets{};
    for (int32_t& o : offsets) o = ReadInteger(aStream);
    const int64_t size = aStream.Size();
    for (TSection section : kSections) {
      const int32_t o = offsets[section];
      if (o <= 0) continue;
      // An offset below 32 would point into the table itself. The sum is taken in 64 bits, and an
      // offset past the end is refused before seeking.
      if (o < kSectionCount * 4 || table + o > size)
        throw EReadError(Format("Feature set stream: section %d outside the stream", {static_cast<int32_t>(section)}));
      // Sections are found by seeking, so the stream is left after the last section read.
      aStream.SetPosition(table + o);
      r.Section(section);
    }
  }
  aSet.RebuildIds();
}

}  // namespace

// The item has no set of its own at hand and takes it from its input class list; the set supplies
// what the writer needs for the record.
void TGSUBSimpleItem::SaveToProjectStreamQS14(TStream& aStream) const { TWriter(*fInput.FeatureSet(), aStream).Item(*this); }

// The version is passed by the caller, as an item record does not carry one. The wrapping stream
// turns a short read into an error.
void TGSUBSimpleItem::LoadFromProjectStreamQS13(TStream& aStream, int32_t aVersion) {
  TExactReadStream in(aStream, "Feature set stream: truncated");
  TReader(*fInput.FeatureSet(), in, aVersion).Item(*this);
}

void SaveFeatureSetToProjectStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  // References are written as ids, so stale ids would make the stream point at the wrong classes,
  // lookups or features.
  aFeatureSet.RebuildIds();
  WriteInteger(aStream, kFeatureSetStreamVersion);
  const int64_t table = aStream.Position();
  std::array<int32_t, kSectionCount> offsets{};
  // Zeros hold the place of the table until the section offsets are known; a section that is
  // skipped keeps its zero.
  for (int32_t i = 0; i < kSectionCount; ++i) WriteInteger(aStream, 0);
  TWriter w(aFeatureSet, aStream);
  for (TSection section : kSections) {
    if (w.SectionEmpty(section)) continue;
    // Relative to the table: the first section written lands at offset 32. Offsets are Int32, so
    // one above INT32_MAX is refused rather than cut off.
    const int64_t at = aStream.Position() - table;
    if (at > INT32_MAX) throw EWriteError("Feature set stream: larger than 2 GiB");
    offsets[section] = static_cast<int32_t>(at);
    w.Section(section);
  }
  const int64_t end = aStream.Position();
  aStream.SetPosition(table);
  for (int32_t o : offsets) WriteInteger(aStream, o);
  // The position goes back to the end, so a caller can append more data after the record.
  aStream.SetPosition(end);
}

// The bare sections one after the other, with neither version number nor offset table, and with
// empty sections included. LoadFeatureSetFromProjectStream expects a version first, so it cannot
// read this form.
void SaveFeatureSetSections(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  aFeatureSet.RebuildIds();
  TWriter w(aFeatureSet, aStream);
  for (TSection section : kSections) w.Section(section);
}

void LoadFeatureSetFromProjectStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  TExactReadStream in(aStream, "Feature set stream: truncated");
  const int32_t version = ReadInteger(in);
  if (version < 2 || version > kFeatureSetStreamVersion) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%.8x", static_cast<uint32_t>(version));  // lower-case digits
    aFeatureSet.RaiseError("Unsupported OpenType feature format %s", {std::string(hex)});
  }
  // The start of the body is kept because it is read twice, once for the trial and once for the
  // real set.
  const int64_t body = in.Position();
  {
    // A trial over a scratch set: what fails here leaves the feature set untouched.
    TOpenTypeFeatureSet trial(aFeatureSet.FontContainer());
    // The trial needs the same masters and variation store as the real set, because the number of
    // value layers in the stream is read against the font's masters.
    trial.SetVariationSources(aFeatureSet.FontMasters(), aFeatureSet.ItemVariationStore());
    trial.Anchors().SetMasters(aFeatureSet.Anchors().Masters());
    // Up to version 10 the stream has no anchor classes, but its mark pairs name them by index.
    // Without this copy the trial would fail on a mark pair that loads correctly into the real
    // set.
    if (version <= 10) trial.AnchorClasses().Assign(aFeatureSet.AnchorClasses());
    ReadBody(trial, in, version);
  }
  in.SetPosition(body);
  ReadBody(aFeatureSet, in, version);
}

// Copies by writing the source and reading it into the target, so both must fit the same glyph
// order and axes. The source is renumbered on the way.
void CopyFeatureSet(TOpenTypeFeatureSet& aTarget, TOpenTypeFeatureSet& aSource) {
  TMemoryStream s;
  SaveFeatureSetToProjectStream(aSource, s);
  s.SetPosition(0);
  LoadFeatureSetFromProjectStream(aTarget, s);
  // The project record does not say which tables listed a language system: the copy takes it from
  // the source, so that it is written as the source is.
  for (TOpenTypeFeatureScript* script : aTarget.Scripts()) {
    const TOpenTypeFeatureScript* from = aSource.Scripts().FindByTag(script->Tag());
    if (!from) continue;
    auto mark = [](TOpenTypeFeatureLanguage* aTo, const TOpenTypeFeatureLanguage* aFrom) {
      if (!aTo || !aFrom) return;
      // ReadFromTables is a bit set with one bit per table, at the position of the table's
      // enumerator, so a language listed in both tables is marked twice.
      for (const TLookupType t : {ltGSUB, ltGPOS})
        if (aFrom->ReadFromTables() & (1u << t)) aTo->MarkReadFrom(t);
    };
    mark(script->DefaultLanguage(), from->DefaultLanguage());
    // Languages are matched by tag, not by position; one without a counterpart in the source is
    // left unmarked by the null test in the lambda.
    for (TOpenTypeFeatureLanguage* l : script->Languages()) mark(l, from->Languages().FindByTag(l->Tag()));
  }
}

std::unique_ptr<TAbstractFeatureSetLookup> CopyLookup(TOpenTypeFeatureSet& aFeatureSet,
                                                      TAbstractFeatureSetLookup& aLookup) {
  // The new lookup belongs to aFeatureSet but is not added to its list. The caller owns it, and
  // the trial in LoadLookupFromUndoStream relies on this to throw it away.
  std::unique_ptr<TAbstractFeatureSetLookup> copy =
      CreateLookupOfKind(aFeatureSet, aLookup.GetLookupKind(), aLookup.IsGPOS() ? ltGPOS : ltGSUB);
  copy->Clone(aLookup);
  copy->SetComment(aLookup.Comment());
  copy->SetFlags(aLookup.Flags());  // the word as it stands, also a filtering bit without a class
  return copy;
}

// The subtable lists' project records for the layout model (TFeatureSetLookupSubList), set when a
// program that holds this code starts.
namespace {

void SaveSubTableList(TFeatureSetLookupSubList& aList, TStream& aStream) { TWriter(*aList.FeatureSet(), aStream).SubTables(aList); }

void LoadSubTableList(TFeatureSetLookupSubList& aList, TStream& aStream, int32_t aVersion) {
  // A list record has no version of its own, so the number given by the caller is checked here,
  // before a reader would use it to choose a layout.
  if (aVersion < 2 || aVersion > kFeatureSetStreamVersion)
    aList.FeatureSet()->RaiseError("Unsupported OpenType feature format %d", {aVersion});
  TExactReadStream in(aStream, "Feature set stream: truncated");
  TReader(*aList.FeatureSet(), in, aVersion).SubTables(aList);
}

// The constant exists for its initializer: the comma expression registers the two functions during
// static initialization and then yields true.
[[maybe_unused]] const bool kSubTableListStreamsSet = (SetSubTableListStreams({&SaveSubTableList, &LoadSubTableList}), true);

}  // namespace

// This and the following three members give each subtable its own part of the master undo record.
// A fresh writer or reader on the same stream is enough, as neither keeps state between records
// apart from the stream position.
void TGPOSSingleLookupSub::SaveToUndoStreamMasters(TStream& aStream) { TWriter(*FeatureSet(), aStream).SingleMastersUndo(*this); }

void TGPOSSingleLookupSub::LoadFromUndoStreamMasters(TStream& aStream) {
  TExactReadStream in(aStream, "Feature set undo stream: truncated");
  TReader(*FeatureSet(), in, kFeatureSetStreamVersion).SingleMastersUndo(*this);
}

void TGPOSPairLookupSub::SaveToUndoStreamMasters(TStream& aStream) { TWriter(*FeatureSet(), aStream).PairMastersUndo(*this); }

void TGPOSPairLookupSub::LoadFromUndoStreamMasters(TStream& aStream) {
  TExactReadStream in(aStream, "Feature set undo stream: truncated");
  TReader(*FeatureSet(), in, kFeatureSetStreamVersion).PairMastersUndo(*this);
}

void SaveFeatureSetToUndoStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  // Must come before writing, since the undo writer picks its records by the deletion flags, and
  // before the deletion itself, while the entries are still there.
  TFeatureSetEditor(aFeatureSet).PrepareForGlyphDeletion();
  TWriter(aFeatureSet, aStream).Undo();
}

void LoadFeatureSetFromUndoStream(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  TExactReadStream in(aStream, "Feature set undo stream: truncated");
  const int64_t start = in.Position();
  {
    // A trial over a copy: what fails here leaves the feature set untouched.
    TOpenTypeFeatureSet trial(aFeatureSet.FontContainer());
    trial.SetVariationSources(aFeatureSet.FontMasters(), aFeatureSet.ItemVariationStore());
    trial.Anchors().SetMasters(aFeatureSet.Anchors().Masters());
    TMemoryStream copy;
    // The copy goes through a full save and load, which also renumbers the real set. The trial
    // then has the same list positions as the set to which the undo records will be applied.
    SaveFeatureSetToProjectStream(aFeatureSet, copy);
    copy.SetPosition(0);
    LoadFeatureSetFromProjectStream(trial, copy);
    // A record that does not fit, such as a position beyond its list, raises here, before the real
    // set has been changed.
    TReader(trial, in, kFeatureSetStreamVersion).Undo();
  }
  in.SetPosition(start);
  TReader(aFeatureSet, in, kFeatureSetStreamVersion).Undo();
  aFeatureSet.RebuildIds();
}

void SaveFeatureSetToUndoStreamMasters(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  // The masters must already be marked by the caller: unlike the glyph undo, nothing is prepared
  // here except the ids.
  aFeatureSet.RebuildIds();
  TWriter(aFeatureSet, aStream).MastersUndo();
}

void LoadFeatureSetFromUndoStreamMasters(TOpenTypeFeatureSet& aFeatureSet, TStream& aStream) {
  // The records name glyph classes by id, so the set is renumbered before the trial copy and both
  // readings.
  aFeatureSet.RebuildIds();
  TExactReadStream in(aStream, "Feature set undo stream: truncated");
  const int64_t start = in.Position();
  {
    // A trial over a copy: what fails here leaves the feature set untouched.
    TOpenTypeFeatureSet trial(aFeatureSet.FontContainer());
    trial.SetVariationSources(aFeatureSet.FontMasters(), aFeatureSet.ItemVariationStore());
    trial.Anchors().SetMasters(aFeatureSet.Anchors().Masters());
    CopyFeatureSet(trial, aFeatureSet);
    TReader(trial, in, kFeatureSetStreamVersion).MastersUndo();
  }
  in.SetPosition(start);
  TReader(aFeatureSet, in, kFeatureSetStreamVersion).MastersUndo();
}

// Nothing is renumbered here, so the ids of the classes and lookups that the subtable refers to
// must be current at the call.
void SaveSubTableToProjectStream(TAbstractFeatureSetLookupSub& aSub, TStream& aStream) {
  TWriter(*aSub.FeatureSet(), aStream).SubTableRecord(aSub);
}

void LoadSubTableFromProjectStream(TAbstractFeatureSetLookupSub& aSub, TStream& aStream, int32_t aVersion) {
  // As with a subtable list, the record carries no version, so the caller must pass the one it was
  // written at.
  if (aVersion < 2 || aVersion > kFeatureSetStreamVersion)
    aSub.FeatureSet()->RaiseError("Unsupported OpenType feature format %d", {aVersion});
  TExactReadStream in(aStream, "Feature set stream: truncated");
  TReader(*aSub.FeatureSet(), in, aVersion).SubTableRecord(aSub);
}

void SaveLookupToUndoStream(TAbstractFeatureSetLookup& aLookup, TStream& aStream) {
  // Renumbers but sets no deletion flags; the records are chosen by the flags that stand on the
  // classes and subtables at this moment.
  aLookup.FeatureSet()->RebuildIds();
  TWriter(*aLookup.FeatureSet(), aStream).LookupUndo(aLookup);
}

void LoadLookupFromUndoStream(TAbstractFeatureSetLookup& aLookup, TStream& aStream) {
  TOpenTypeFeatureSet& set = *aLookup.FeatureSet();
  TExactReadStream in(aStream, "Feature set undo stream: truncated");
  const int64_t start = in.Position();
  {
    // A trial over a copy of the lookup: what fails here leaves the lookup untouched.
    std::unique_ptr<TAbstractFeatureSetLookup> trial = CopyLookup(set, aLookup);
    TReader(set, in, kFeatureSetStreamVersion).LookupUndo(*trial);
  }
  in.SetPosition(start);
  TReader(set, in, kFeatureSetStreamVersion).LookupUndo(aLookup);
}

bool TOpenTypeFeatureSet::EqualContent(TOpenTypeFeatureSet& aSource) { return FeatureSetsEqualContent(*this, aSource); }

void TOpenTypeFeatureSet::LoadFromProjectStreamEx(TStream& aStream) { LoadFeatureSetFromProjectStream(*this, aStream); }
void TOpenTypeFeatureSet::SaveToProjectStreamEx(TStream& aStream) { SaveFeatureSetToProjectStream(*this, aStream); }
// Differs from SaveToProjectStreamEx, which writes the version and offset table.
// LoadFromProjectStreamEx is the counterpart of the Ex form.
void TOpenTypeFeatureSet::SaveToProjectStream(TStream& aStream) { SaveFeatureSetSections(*this, aStream); }
void TOpenTypeFeatureSet::SaveToUndoStream(TStream& aStream) { SaveFeatureSetToUndoStream(*this, aStream); }
void TOpenTypeFeatureSet::LoadFromUndoStream(TStream& aStream) { LoadFeatureSetFromUndoStream(*this, aStream); }
void TOpenTypeFeatureSet::SaveToUndoStreamMasters(TStream& aStream) { SaveFeatureSetToUndoStreamMasters(*this, aStream); }
void TOpenTypeFeatureSet::LoadFromUndoStreamMasters(TStream& aStream) { LoadFeatureSetFromUndoStreamMasters(*this, aStream); }

// Two sets are equal when their written sections are equal byte for byte, so names, comments and
// list order count. The parameters are not const because renumbering and writing subtables can
// change both sets.
bool FeatureSetsEqualContent(TOpenTypeFeatureSet& aFirst, TOpenTypeFeatureSet& aSecond) {
  aFirst.RebuildIds();
  aSecond.RebuildIds();
  // Compared one section at a time, so the first difference ends the work and at most two sections
  // are in memory at once. No section refers to a stream position, so the order here need not be
  // that of kSections.
  for (TSection section : {sAnchorClasses, sAnchors, sGlyphClasses, sFeatures, sScripts, sParams, sVariations, sLookups}) {
    TMemoryStream a, b;
    TWriter(aFirst, a).Section(section);
    TWriter(aSecond, b).Section(section);
    if (!SameStreamContent(a, b)) return false;
  }
  return true;
}

}  // namespace vm::fe
