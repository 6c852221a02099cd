#pragma once
// The table optimizer: the parts of a layout table that its subtables reach by offset (coverage
// tables, class definitions, anchors, sequences, mark and base arrays, rule sets, condition sets,
// alternate Feature tables). A writer writes its own fields into the destination stream and, where
// an offset to such a part belongs, records the part here and writes the placeholder the optimizer
// answers; ProcessAll then places the parts after what the writer wrote and overwrites every
// placeholder with the real offset, each range-checked for its field before it is narrowed.
//
// Entries are flat (bytes only) or composite (bytes with offsets to child entries). Composites with
// equal bytes and equal children are written once: the later one uses the earlier one's place.
// Flat entries are placed in the order recorded (plain mode) or packed by a greedy overlap search
// over the part placed last (compressed mode, SetCompressDefault).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/featuresetobject.h"

namespace vm::fe {

class TOpenTypeCoverageTable;
class TOTClassDef;

// TOffsetFormat (ofuint16, ofuint32) is the engine's (fontenums.h); TableOptimizerOffsetException, an
// offset that does not fit its field, the layout model's (featuresetobject.h).

class TTableOptimizer;
class TOpenTypeCoverageTable;
class TOTClassDef;
class TContextRule;
class TChainedContextFormat2Helper;

// One recorded part.
class TTableOptimizerBase {
 public:
  explicit TTableOptimizerBase(std::string aClassName) : fClassName(std::move(aClassName)) {}
  virtual ~TTableOptimizerBase() = default;

  const std::string& ClassName() const { return fClassName; }
  std::vector<uint8_t>& Bytes() { return fBytes; }
  const std::vector<uint8_t>& Bytes() const { return fBytes; }
  bool IsComposite() const { return fComposite; }
  // Same bytes and, for composites, children that are the same pairwise.
  bool Matches(const TTableOptimizerBase& aEntry) const;

 private:
  friend class TTableOptimizer;
  struct TChild {
    int64_t Position;  // of the offset field, from the composite's first byte
    TOffsetFormat Format;
    TTableOptimizerBase* Entry;
  };
  std::string fClassName;
  std::vector<uint8_t> fBytes;
  std::vector<TChild> fChildren;  // composites only
  TOffsetFormat fOffsetFormat = ofuint16;
  int64_t fPosition = -1;   // of the offset field in the destination; -1: none (not referenced)
  int64_t fSubOffset = -1;  // what the offset counts from; -1: the optimizer's base
  int64_t fOffset = -1;     // where the part was placed
  TTableOptimizerBase* fUse = nullptr;
  bool fRegularCandidate = true;
  bool fComposite = false;
  bool fComplex = false;
  bool fDead = false;  // a child of a composite that shares another's place
};

class TTableOptimizer {
 public:
  // aDestination may be null until ProcessAll; aOffset is the base of offsets without one of
  // their own.
  explicit TTableOptimizer(TStream* aDestination = nullptr, int64_t aOffset = 0)
      : fStreamDest(aDestination), fOffset(aOffset) {}

  // The program-wide placement mode (plain unless the program changes it).
  static void SetCompressDefault(bool aCompress);
  static bool CompressDefault();

  void SetSubOffset(int64_t aSubOffset) { fSubOffset = aSubOffset; }
  int64_t SubOffset() const { return fSubOffset; }
  void SetDummyMode(bool aDummy) { fDummyMode = aDummy; }
  bool Empty() const { return fEntries.empty(); }
  // Removes every entry.
  void ClearFull();

  // A flat part whose offset field is at aPosition of aStream; answers the placeholder to write
  // there. The Instant form writes the Offset16 placeholder at the stream's position itself.
  uint32_t OptStore(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat, std::vector<uint8_t> aBytes,
                    const char* aClassName = "TTableOptimizerBase");
  void OptStoreInstant(TStream& aStream, std::vector<uint8_t> aBytes, const char* aClassName = "TTableOptimizerBase");

  // ---- parts of the layout model ----
  // A Coverage table (its glyphs as they are listed) and a ClassDef, as flat parts.
  uint32_t OptStoreCoverage(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat, const TOpenTypeCoverageTable& aCoverage);
  void OptStoreInstantCoverage(TStream& aStream, const TOpenTypeCoverageTable& aCoverage);
  uint32_t OptStoreClassDefinition(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat, TOTClassDef& aClassDef);
  void OptStoreInstantClassDefinition(TStream& aStream, TOTClassDef& aClassDef);
  // The rule set of chained-context rules as a composite, one rule per child: per part its count
  // and its glyphs (the input's first left out), then the records that aRecords writes. The
  // Format2 form writes each class's value in aHelper's list of its part instead of its glyph
  // (TAbstractContextBaseLookupSub::Format2ClassValue).
  using TRuleRecordsWriter = std::function<void(TStream&, TContextRule&)>;
  uint32_t OptStoreChainedSequenceRuleSet(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat,
                                          const std::vector<TContextRule*>& aRules, const TRuleRecordsWriter& aRecords);
  void OptStoreInstantFormat2ClassSet(TStream& aStream, TChainedContextFormat2Helper& aHelper, const std::vector<TContextRule*>& aRules,
                                      const TRuleRecordsWriter& aRecords);

  // FeatureVariations: a ConditionSet composite of one format-1 Condition per entry (the axis's
  // index, the range's ends as F2Dot14), and a FeatureTableSubstitution composite (version 1.0) of
  // one record per entry (the substituted feature's index, an Offset32 to the alternate Feature
  // table's bytes), each for the Offset32 field at aPosition.
  struct TFeatVarCondition {
    uint16_t AxisIndex;
    double Min, Max;
  };
  uint32_t OptStoreFeatVarConditionSet(TStream& aStream, int64_t aPosition, const std::vector<TFeatVarCondition>& aConditions);
  uint32_t OptStoreFeatVarFeatureSubst(TStream& aStream, int64_t aPosition,
                                       const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& aSubstitutions);

  // Composites: built with NewComposite, filled with bytes and children, then recorded with
  // StoreComposite (the field of the table that points at it) or AddChild (inside another one).
  TTableOptimizerBase* NewComposite(const char* aClassName, bool aComplex);
  TTableOptimizerBase* NewFlat(std::vector<uint8_t> aBytes, const char* aClassName = "TTableOptimizerBase");
  // A child at aPosition of the composite's bytes (placeholder bytes are left as they are).
  void AddChild(TTableOptimizerBase* aComposite, int64_t aPosition, TOffsetFormat aFormat, TTableOptimizerBase* aChild);
  uint32_t StoreComposite(TStream& aStream, int64_t aPosition, TOffsetFormat aFormat, TTableOptimizerBase* aComposite);

  // Places the parts at the end of aStreamDest and writes every offset; the stream is left at its
  // end. Raises TableOptimizerOffsetException for an offset its field cannot hold.
  void ProcessAll(TStream& aStreamDest);
  // The number of bytes ProcessAll would append to a destination of aDestSize bytes.
  int64_t StreamSize(int64_t aDestSize = 0);

 private:
  void CheckStream(TStream& aStream) const;
  TTableOptimizerBase* Record(TTableOptimizerBase* aEntry, int64_t aPosition, TOffsetFormat aFormat);
  void Bury(TTableOptimizerBase* aEntry);
  void PlaceComposite(TStream& aDest, TTableOptimizerBase& aEntry);
  void PlaceFlatPlain(TStream& aDest);
  void PlaceFlatCompressed(TMemoryStream& aDest);
  void StoreOffset(TStream& aDest, const TTableOptimizerBase& aEntry) const;

  TStream* fStreamDest;
  int64_t fOffset;
  int64_t fSubOffset = -1;
  bool fDummyMode = false;
  std::vector<std::unique_ptr<TTableOptimizerBase>> fEntries;  // creation order
};

}  // namespace vm::fe
