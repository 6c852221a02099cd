#pragma once
// The shaping trace: a tree of what shaping did, per segment the script and language system, the
// script-level steps, each feature, lookup and subtable, each context rule tried and matched and
// each substitution or positioning, with information, warnings and errors. Every node takes a
// creation number from its run when made; the number also drives the run's break point (lookups
// stop once a given node number is reached, and every node tells whether it lies before, at or
// after it). Every node owns its children; the run owns the root; action nodes also stand, not
// owned, in the action lists of the glyphs they concern.
//
// A run keeps a trace only when one is asked for (TGlyphRun::SetTracing, or a break point): else a
// segment's trace node records nothing and takes no numbers, and callers build no texts for it
// (TOTLFDebugData::On). Shaping's results are the same either way.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/core/recycledblocks.h"

namespace vm::fe {

class TGlyphRun;
class TShapingGlyph;
class TAbstractFeatureSetObject;
class TAbstractFeatureSetLookup;
class TAbstractFeatureSetLookupSub;
class TOpenTypeFeature;
class TOpenTypeFeatureScript;
class TOpenTypeFeatureLanguage;
class TOpenTypeFeatureVariation;

enum TOTLFDebugMessageType : uint8_t { dmtPlain, dmtInfo, dmtHint, dmtWarning, dmtError };
enum TBreakPointState : uint8_t { bpsNone, bpsProcessed, bpsAtBreakPoint, bpsIgnored };

class TOTLFDebugBase {
 public:
  // Takes the run's next creation number when aRoot is given.
  TOTLFDebugBase(TGlyphRun* aRoot, TOTLFDebugBase* aParent);
  virtual ~TOTLFDebugBase() = default;
  // Shaping makes and frees nodes by the thousand: their blocks are recycled per thread.
  static void* operator new(size_t aSize) { return AllocateRecycled(aSize); }
  static void operator delete(void* aPointer, size_t aSize) { FreeRecycled(aPointer, aSize); }
  virtual std::string DisplayName() const = 0;
  virtual bool IsEmpty() const { return true; }
  virtual void RemoveUnused() {}
  // The image number; -1 for none.
  virtual int32_t GetIcon() const { return -1; }
  int32_t InternalIndex() const { return fInternalIndex; }
  TOTLFDebugBase* Parent() const { return fParent; }
  TBreakPointState BreakPointState() const;

 protected:
  // A node that takes the creation number aInternalIndex, reserved from the run before.
  struct TReservedIndex {
    int32_t Index;
  };
  TOTLFDebugBase(TGlyphRun* aRoot, TOTLFDebugBase* aParent, TReservedIndex aIndex)
      : fRoot(aRoot), fParent(aParent), fInternalIndex(aIndex.Index) {}

  TGlyphRun* fRoot;
  TOTLFDebugBase* fParent;
  int32_t fInternalIndex = 0;
};

class TOTLFDebugInfo final : public TOTLFDebugBase {
 public:
  TOTLFDebugInfo(TGlyphRun* aRoot, TOTLFDebugBase* aParent, std::string aInfo, TOTLFDebugMessageType aType)
      : TOTLFDebugBase(aRoot, aParent), fInfo(std::move(aInfo)), fMessageType(aType) {}
  // A text made when first read (shaping stores many that are never looked at).
  TOTLFDebugInfo(TGlyphRun* aRoot, TOTLFDebugBase* aParent, std::function<std::string()> aMakeInfo,
                 TOTLFDebugMessageType aType)
      : TOTLFDebugBase(aRoot, aParent), fMakeInfo(std::move(aMakeInfo)), fMessageType(aType) {}
  std::string DisplayName() const override;
  bool IsEmpty() const override { return false; }
  int32_t GetIcon() const override { return fMessageType >= dmtWarning ? 158 : -1; }
  TOTLFDebugMessageType MessageType() const { return fMessageType; }
  const std::string& Info() const {
    if (fMakeInfo) {
      fInfo = fMakeInfo();
      fMakeInfo = nullptr;
    }
    return fInfo;
  }

 private:
  mutable std::string fInfo;
  mutable std::function<std::string()> fMakeInfo;
  TOTLFDebugMessageType fMessageType;
};

class TOTLFDebugContextRule;

class TOTLFDebugActions : public TOTLFDebugBase {
 public:
  using TOTLFDebugBase::TOTLFDebugBase;
  int32_t Count() const {
    Materialize();
    return static_cast<int32_t>(fActions.size());
  }
  TOTLFDebugBase& Items(int32_t aIndex) const {
    Materialize();
    return *fActions.at(static_cast<size_t>(aIndex));
  }
  void Clear() {
    fActions.clear();
    fEmptyRules.clear();
  }
  bool IsEmpty() const override;
  void RemoveUnused() override;
  TOTLFDebugInfo* StoreInformation(const std::string& aInfo, TOTLFDebugMessageType aType, bool aInsert);
  TOTLFDebugInfo* StoreRootPlain(const std::string& aInfo) { return StoreInformation(aInfo, dmtPlain, false); }
  // A plain text appended, made when first read.
  TOTLFDebugInfo* StoreRootPlainLater(std::function<std::string()> aMakeInfo);
  // Appends a child made over this node.
  template <class T, class... A>
  T* Add(A&&... aArgs) {
    auto node = std::make_unique<T>(fRoot, this, std::forward<A>(aArgs)...);
    T* p = node.get();
    fActions.push_back(std::move(node));
    return p;
  }
  void Append(std::unique_ptr<TOTLFDebugBase> aNode) { fActions.push_back(std::move(aNode)); }

  // Context rules tried under this node: each takes its creation number when begun, and most
  // end with nothing recorded. Such an empty rule is kept as a small record and made a node only
  // when this node's children are read, in its place among them.
  int32_t ReserveIndex();
  TOTLFDebugContextRule* AddRule(const TAbstractFeatureSetObject* aRule, bool aReverse, int32_t aIndex);
  void AddEmptyRule(const TAbstractFeatureSetObject* aRule, bool aReverse, int32_t aIndex);

 private:
  struct TEmptyRule {
    const TAbstractFeatureSetObject* Rule;
    int32_t Index;     // the creation number
    int32_t Position;  // the number of children before it, empty rules apart
    bool Reverse;
  };
  // Turns the empty rules' records into nodes in their places.
  void Materialize() const {
    if (!fEmptyRules.empty()) MaterializeRules();
  }
  void MaterializeRules() const;

  mutable std::vector<std::unique_ptr<TOTLFDebugBase>, TRecycledAllocator<std::unique_ptr<TOTLFDebugBase>>> fActions;
  mutable std::vector<TEmptyRule, TRecycledAllocator<TEmptyRule>> fEmptyRules;
};

class TOTLFDebugRoot final : public TOTLFDebugActions {
 public:
  explicit TOTLFDebugRoot(TGlyphRun* aRun) : TOTLFDebugActions(nullptr, nullptr) { fRoot = aRun; }
  std::string DisplayName() const override { return "Glyph Run"; }
};

class TOTLFDebugGeneric final : public TOTLFDebugActions {
 public:
  TOTLFDebugGeneric(TGlyphRun* aRoot, TOTLFDebugBase* aParent, std::string aName)
      : TOTLFDebugActions(aRoot, aParent), fDisplayName(std::move(aName)) {}
  std::string DisplayName() const override { return fDisplayName; }

 private:
  std::string fDisplayName;
};

// The base of the four action kinds: never empty.
class TOTLFDebugActionBase : public TOTLFDebugBase {
 public:
  TOTLFDebugActionBase(TGlyphRun* aRoot, TOTLFDebugBase* aParent, std::string aText)
      : TOTLFDebugBase(aRoot, aParent), fText(std::move(aText)) {}
  std::string DisplayName() const override { return fText; }
  bool IsEmpty() const override { return false; }

 private:
  std::string fText;  // the display name, formatted when made
};
class TOTLFDebugActionSingle final : public TOTLFDebugActionBase {
 public:
  using TOTLFDebugActionBase::TOTLFDebugActionBase;
};
class TOTLFDebugActionPair final : public TOTLFDebugActionBase {
 public:
  using TOTLFDebugActionBase::TOTLFDebugActionBase;
};
class TOTLFDebugActionMark final : public TOTLFDebugActionBase {
 public:
  using TOTLFDebugActionBase::TOTLFDebugActionBase;
};
class TOTLFDebugActionSubstitution final : public TOTLFDebugActionBase {
 public:
  using TOTLFDebugActionBase::TOTLFDebugActionBase;
};

// The trace actions of one glyph; owns nothing.
class TOTLFDebugActionList : public std::vector<TOTLFDebugActionBase*> {
 public:
  bool Involve(const TOTLFDebugBase& aNode) const;
};

class TOTLFDebugLookup;

class TOTLFDebugLookupSub final : public TOTLFDebugActions {
 public:
  TOTLFDebugLookupSub(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TAbstractFeatureSetLookupSub* aSub)
      : TOTLFDebugActions(aRoot, aParent), fLookupSub(aSub) {}
  std::string DisplayName() const override;
  const TAbstractFeatureSetLookupSub* LookupSub() const { return fLookupSub; }

 private:
  const TAbstractFeatureSetLookupSub* fLookupSub;
};

class TOTLFDebugLookup final : public TOTLFDebugActions {
 public:
  TOTLFDebugLookup(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TAbstractFeatureSetLookup* aLookup, int32_t aSequence)
      : TOTLFDebugActions(aRoot, aParent), fLookup(aLookup), fSequence(aSequence) {}
  std::string DisplayName() const override;
  int32_t GetIcon() const override;
  const TAbstractFeatureSetLookup* Lookup() const { return fLookup; }
  int32_t Sequence() const { return fSequence; }
  TOTLFDebugLookupSub* StoreLookupSub(const TAbstractFeatureSetLookupSub* aSub) { return Add<TOTLFDebugLookupSub>(aSub); }

 private:
  const TAbstractFeatureSetLookup* fLookup;
  int32_t fSequence;
};

class TOTLFDebugActionRuleMatch final : public TOTLFDebugActions {
 public:
  TOTLFDebugActionRuleMatch(TGlyphRun* aRoot, TOTLFDebugBase* aParent, std::string aInfo)
      : TOTLFDebugActions(aRoot, aParent), fInfo(std::move(aInfo)) {}
  std::string DisplayName() const override { return fInfo; }

 private:
  std::string fInfo;
};

class TOTLFDebugContextRule final : public TOTLFDebugActions {
 public:
  TOTLFDebugContextRule(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TAbstractFeatureSetObject* aRule, bool aReverse)
      : TOTLFDebugActions(aRoot, aParent), fContextRule(aRule), fReverse(aReverse) {}
  // With the creation number reserved when the rule was begun.
  TOTLFDebugContextRule(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TAbstractFeatureSetObject* aRule, bool aReverse,
                        TReservedIndex aIndex)
      : TOTLFDebugActions(aRoot, aParent, aIndex), fContextRule(aRule), fReverse(aReverse) {}
  std::string DisplayName() const override;
  TOTLFDebugActionRuleMatch* StoreRuleMatch(const std::string& aInfo);
  // Only after a rule match: a lookup under it, which becomes the rule's last lookup.
  TOTLFDebugLookup* StoreLookup(const TAbstractFeatureSetLookup* aLookup, int32_t aSequence);
  TOTLFDebugLookupSub* StoreLookupSub(const TAbstractFeatureSetLookupSub* aSub);
  void StoreLookupDone() { fLastLookup = nullptr, fLastLookupSub = nullptr; }
  TOTLFDebugLookup* LastLookup() const { return fLastLookup; }
  TOTLFDebugLookupSub* LastLookupSub() const { return fLastLookupSub; }

 private:
  const TAbstractFeatureSetObject* fContextRule;
  bool fReverse;
  TOTLFDebugLookup* fLastLookup = nullptr;
  TOTLFDebugLookupSub* fLastLookupSub = nullptr;
  TOTLFDebugActionRuleMatch* fLastRuleMatch = nullptr;
};

class TOTLFDebugFeature final : public TOTLFDebugActions {
 public:
  TOTLFDebugFeature(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TOpenTypeFeature* aSource, const TOpenTypeFeature* aTarget);
  std::string DisplayName() const override;
  int32_t GetIcon() const override { return 182; }
  const TOpenTypeFeature* SourceFeature() const { return fSourceFeature; }
  const TOpenTypeFeature* TargetFeature() const { return fTargetFeature; }

 private:
  const TOpenTypeFeature* fSourceFeature;
  const TOpenTypeFeature* fTargetFeature;
};

class TOTLFDebugVariation final : public TOTLFDebugActions {
 public:
  TOTLFDebugVariation(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TOpenTypeFeatureVariation* aVariation)
      : TOTLFDebugActions(aRoot, aParent), fVariation(aVariation) {}
  std::string DisplayName() const override;

 private:
  const TOpenTypeFeatureVariation* fVariation;
};

class TOTLFDebugVariationSubstitution final : public TOTLFDebugActions {
 public:
  TOTLFDebugVariationSubstitution(TGlyphRun* aRoot, TOTLFDebugBase* aParent, const TOpenTypeFeature* aFrom,
                                  const TOpenTypeFeature* aTo)
      : TOTLFDebugActions(aRoot, aParent), fFeatureFrom(aFrom), fFeatureTo(aTo) {}
  std::string DisplayName() const override;

 private:
  const TOpenTypeFeature* fFeatureFrom;
  const TOpenTypeFeature* fFeatureTo;
};

// The trace node of one script segment; a child of the run's root.
class TOTLFDebugData final : public TOTLFDebugActions {
 public:
  // No creation number until Start; records only when the run keeps a trace.
  TOTLFDebugData(TGlyphRun* aRun, TOTLFDebugBase* aParent);
  std::string DisplayName() const override;
  // Whether this trace records anything (the run's choice when the segment was made).
  bool On() const { return fOn; }
  int32_t GetIcon() const override { return 181; }

  void Start();
  void StoreScriptLanguage(const TOpenTypeFeatureScript* aScript, const TOpenTypeFeatureLanguage* aLanguage,
                           uint32_t aClusterScript);
  void StoreFeature(const TOpenTypeFeature* aSource, const TOpenTypeFeature* aTarget);
  // The tag of the last feature node's source feature; 0 when none.
  uint32_t LastFeatureTag() const;
  void StoreLookup(const TAbstractFeatureSetLookup* aLookup, int32_t aSequence);
  void StoreLookupSub(const TAbstractFeatureSetLookupSub* aSub);
  void StoreLookupDone();
  void StoreBeginContextRule(const TAbstractFeatureSetObject* aRule, bool aReverse = false);
  void StoreEndContextRule();
  void StoreRuleMatch(const std::string& aInfo);
  void StoreVariation(const TOpenTypeFeatureVariation* aVariation);
  void StoreVariationSubstitution(const TOpenTypeFeature* aFrom, const TOpenTypeFeature* aTo);
  void StorePlain(const std::string& aInfo) { Store(aInfo, dmtPlain); }
  void StoreInfo(const std::string& aInfo) { Store(aInfo, dmtInfo); }
  void StoreWarning(const std::string& aInfo) { Store(aInfo, dmtWarning); }
  void StoreError(const std::string& aInfo) { Store(aInfo, dmtError); }
  void StoreNormalization(const std::string& aInfo) { StoreSection(fNormalization, "Normalization", aInfo); }
  void StoreInvalidCombiningMarks(const std::string& aInfo) {
    StoreSection(fInvalidCombiningMarks, "Invalid mark combinations", aInfo);
  }
  void StoreCharacterLevelMirroring(const std::string& aInfo) {
    StoreSection(fCharacterLevelMirroring, "Character Level Mirroring", aInfo);
  }
  // The texts below are made only when the trace records (the callables are called then).
  template <class F>
  void StoreInfoLater(F&& aMakeInfo) {
    if (fOn) Store(aMakeInfo(), dmtInfo);
  }
  template <class F>
  void StoreWarningLater(F&& aMakeInfo) {
    if (fOn) Store(aMakeInfo(), dmtWarning);
  }
  // An action under the current subtable; without one the error aFailure and nullptr.
  // The text is made by aMakeText, only when the trace records.
  template <class T, class F>
  T* StoreAction(F&& aMakeText, const char* aFailure) {
    if (!fOn) return nullptr;
    TOTLFDebugLookupSub* sub = CurrentLookupSub();
    if (!sub) {
      StoreError(aFailure);
      return nullptr;
    }
    return sub->Add<T>(aMakeText());
  }
  // The open rule, made a node when it is still a pending one.
  TOTLFDebugContextRule* OpenRule() { return RuleOpen() ? OpenRuleNode() : nullptr; }
  TOTLFDebugFeature* LastFeature() const { return fLastFeature; }
  TOTLFDebugLookupSub* CurrentLookupSub() const;

 private:
  void Store(const std::string& aInfo, TOTLFDebugMessageType aType);
  void StoreSection(TOTLFDebugGeneric*& aSection, const char* aName, const std::string& aInfo);
  bool RuleOpen() const { return fLastContextRule || fPendingRule.Sub; }
  TOTLFDebugContextRule* OpenRuleNode();

  // The open rule while nothing is recorded in it: its subtable node, rule and creation number.
  // It becomes a node when something is stored in it, else an empty rule of its subtable node.
  struct TPendingRule {
    TOTLFDebugActions* Sub = nullptr;
    const TAbstractFeatureSetObject* Rule = nullptr;
    int32_t Index = 0;
    bool Reverse = false;
  };
  TPendingRule fPendingRule;

  const TOpenTypeFeatureScript* fScript = nullptr;
  const TOpenTypeFeatureLanguage* fLanguage = nullptr;
  uint32_t fClusterScript = 0;
  TOTLFDebugFeature* fLastFeature = nullptr;
  TOTLFDebugLookup* fLastLookup = nullptr;
  TOTLFDebugLookupSub* fLastLookupSub = nullptr;
  TOTLFDebugContextRule* fLastContextRule = nullptr;
  TOTLFDebugVariation* fLastVariation = nullptr;
  TOTLFDebugGeneric* fNormalization = nullptr;
  TOTLFDebugGeneric* fInvalidCombiningMarks = nullptr;
  TOTLFDebugGeneric* fCharacterLevelMirroring = nullptr;
  std::vector<TOTLFDebugContextRule*> fStack;
  const TOpenTypeFeature* fLastSourceFeature = nullptr;  // kept also when nothing is recorded
  bool fOn;
};

}  // namespace vm::fe
