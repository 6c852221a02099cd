#pragma once
// The explorer: for one glyph or one glyph class of the font, the rules of the layout tables that
// touch it, as a tree of small nodes a view can list (one node per class that holds the glyph and
// one per rule: GSUB simple rule, GPOS pair, single adjustment, mark attachment side, context
// rule). Nodes point at the feature set's rules and classes and at the font's glyphs, never own
// them; a group owns the nodes appended to it.
#include <memory>
#include <string>
#include <vector>

#include "fontengine/layout/glyphclass.h"
#include "fontengine/layout/lookup.h"

namespace vm::fe {

class TGSUBSimpleItem;
struct TGPOSPair;
struct TGPOSSingle;
class TContextRule;

class TOTLFExplorerBase {
 public:
  explicit TOTLFExplorerBase(TOTLFExplorerBase* aParent) : fParent(aParent) {}
  virtual ~TOTLFExplorerBase() = default;
  TOTLFExplorerBase* Parent() const { return fParent; }
  virtual std::string DisplayName() const = 0;
  virtual bool IsEmpty() const { return false; }
  virtual void RemoveUnused() {}
  virtual int32_t GetIcon() const { return -1; }

 private:
  TOTLFExplorerBase* fParent;
};

// A node that keeps the nodes built under it.
class TOTLFExplorerGroup : public TOTLFExplorerBase {
 public:
  TOTLFExplorerGroup(TOTLFExplorerBase* aParent, std::string aName) : TOTLFExplorerBase(aParent), fName(std::move(aName)) {}
  std::string DisplayName() const override { return fName; }
  const std::vector<std::unique_ptr<TOTLFExplorerBase>>& Children() const { return fChildren; }
  template <class T, class... Args>
  T* Add(Args&&... aArgs) {
    fChildren.push_back(std::make_unique<T>(this, std::forward<Args>(aArgs)...));
    return static_cast<T*>(fChildren.back().get());
  }

 private:
  std::string fName;
  std::vector<std::unique_ptr<TOTLFExplorerBase>> fChildren;
};

class TOTLFExplorerClass : public TOTLFExplorerBase {
 public:
  TOTLFExplorerClass(TOTLFExplorerBase* aParent, TGlyphClass* aClass) : TOTLFExplorerBase(aParent), fGlyphClass(aClass) {}
  TGlyphClass* GlyphClass() const { return fGlyphClass; }
  std::string DisplayName() const override { return fGlyphClass->DisplayName(); }

 private:
  TGlyphClass* fGlyphClass;
};

// The common base of the rule nodes.
class TOTLFExplorerAction : public TOTLFExplorerBase {
 public:
  using TOTLFExplorerBase::TOTLFExplorerBase;
};

class TOTLFExplorerGSUBSimple : public TOTLFExplorerAction {
 public:
  TOTLFExplorerGSUBSimple(TOTLFExplorerBase* aParent, const TGSUBSimpleItem* aItem) : TOTLFExplorerAction(aParent), fGSUBSimple(aItem) {}
  // "<input> -> <output>".
  std::string DisplayName() const override;

 private:
  const TGSUBSimpleItem* fGSUBSimple;
};

class TOTLFExplorerGPOSPair : public TOTLFExplorerAction {
 public:
  TOTLFExplorerGPOSPair(TOTLFExplorerBase* aParent, const TGPOSPair* aPair) : TOTLFExplorerAction(aParent), fGPOSPair(aPair) {}
  // "<first class> <second class> - <first value> <second value>".
  std::string DisplayName() const override;

 private:
  const TGPOSPair* fGPOSPair;
};

class TOTLFExplorerGPOSSingle : public TOTLFExplorerAction {
 public:
  TOTLFExplorerGPOSSingle(TOTLFExplorerBase* aParent, const TGPOSSingle* aEntry) : TOTLFExplorerAction(aParent), fGPOSSingle(aEntry) {}
  // "<class> - <value>".
  std::string DisplayName() const override;

 private:
  const TGPOSSingle* fGPOSSingle;
};

class TOTLFExplorerContextRule : public TOTLFExplorerAction {
 public:
  TOTLFExplorerContextRule(TOTLFExplorerBase* aParent, TContextRule* aRule) : TOTLFExplorerAction(aParent), fContextRule(aRule) {}
  // "<rule> -> Backtrack: <in text order> Input: <input> Lookahead: <lookahead>".
  std::string DisplayName() const override;

 private:
  TContextRule* fContextRule;
};

// One side of a mark attachment (or cursive) entry: the first (base, ligature or first mark) or
// the second (mark) side.
class TOTLFExplorerGPOSXXX : public TOTLFExplorerAction {
 public:
  using TOTLFExplorerAction::TOTLFExplorerAction;
  TGlyphClass* GlyphClassFirst = nullptr;
  const TLayoutGlyph* GlyphFirst = nullptr;
  TGlyphClass* GlyphClassSecond = nullptr;
  const TLayoutGlyph* GlyphSecond = nullptr;
  // "", "<first> - ..." or "... - <second>" (the second side wins).
  std::string DisplayName() const override;
};

}  // namespace vm::fe
