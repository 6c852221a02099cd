#pragma once
// Anchors of mark and cursive attachment, their per-glyph lists and the anchor classes.
//
// OpenType Anchor table, big-endian: anchorFormat u16, xCoordinate i16, yCoordinate i16, then for
// format 2 anchorPoint u16 (formats 1 and 3 read 6 bytes, format 2 reads 8).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/layout/layoutblocks.h"

namespace vm::fe {

// A count read from a stream, held to what aRecordSize-byte records the stream still holds (and
// to at least 0).
int32_t BoundedCount(TStream& aStream, int32_t aCount, int64_t aRecordSize);

class TOTGPOSAnchor : public TObjectEx {
  VM_CLASS(TOTGPOSAnchor, Exception)

  static void* operator new(size_t aSize) { return TLayoutBlocks::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TLayoutBlocks::Free(aPointer); }

  bool fIsNULL = false;  // absent (a NULL offset); the coordinates then mean nothing
  int16_t fXCoord = 0;
  int16_t fYCoord = 0;
  TAnchorFlags fFlags;
  int32_t fRefCount = 0;

  // True when an anchor is given and it is not NULL.
  static bool IsDefined(const TOTGPOSAnchor* aAnchor) { return aAnchor && !aAnchor->fIsNULL; }
  bool Matches(const TOTGPOSAnchor& aObject) const;
  bool SameCoord(int16_t aX, int16_t aY) const { return !fIsNULL && fXCoord == aX && fYCoord == aY; }
  TPoint Diff(const TOTGPOSAnchor& aAnchor) const;
  // Copies the NULL flag and the coordinates (not the flags, not the reference count).
  void Assign(const TOTGPOSAnchor& aSource);
  // Unless locked: each coordinate moves and is rounded, halves to even.
  void Move(double aDiffX, double aDiffY);
  void Move(const TPoint& aDiff);
  void TransMatrix(const TCM& aMatrix);
  void Lock(bool aLock) { aLock ? fFlags.Include(afLocked) : fFlags.Exclude(afLocked); }
  bool Locked() const { return fFlags.Contains(afLocked); }
  bool UsedBy() const { return fFlags.Contains(afUsedBy); }
  bool AutoAttach() const { return fFlags.Contains(afInherited); }
  void UsedByOther() { fFlags.Include(afUsedBy); }
  void AutoAttached() { fFlags.Include(afInherited); }
  // The flags become exactly afWasInherited when afInherited was set, else none.
  void ClearInternalFlags() { fFlags = fFlags.Contains(afInherited) ? TAnchorFlags{afWasInherited} : TAnchorFlags{}; }
  bool WasInherited() const { return fFlags.Contains(afWasInherited); }
  void Ref() { ++fRefCount; }
  void ClearReferences() { fRefCount = 0; }

  // OpenType form (format 1 written; the NULL flag is not touched by reading).
  void LoadFromStreamInternal(TStream& aStream);
  void SaveToStream(TStream& aStream) const;
  // Project form: the NULL flag as one byte, then the OpenType form.
  void LoadFromStreamProject(TStream& aStream);
  void SaveToStreamProject(TStream& aStream) const;
  // Editor form: the NULL flag as one byte, X and Y as little-endian singles (rounded on reading).
  void LoadFromStreamQS14(TStream& aStream);
  void SaveToStreamQS14(TStream& aStream) const;
};

// The anchors of one glyph for one anchor class, one per ligature component; positions without an
// anchor hold a NULL anchor.
class TOTGPOSAnchorList {
 public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TOTGPOSAnchor* FindAnchor(int32_t aIndex) const;
  bool ValidAnchor(int32_t aIndex, TOTGPOSAnchor*& aAnchor) const;
  bool ValidAnchor(int32_t aIndex) const;
  // Appends NULL anchors until the position exists, then makes it present; a negative position is
  // a range error.
  TOTGPOSAnchor* ForceAnchor(int32_t aIndex);
  void DeleteAnchor(int32_t aIndex);
  // Drops NULL anchors from the end.
  void Compact();
  bool ContainsExistingAnchors() const;
  void ReferenceAnchor(int32_t aComponentIndex);
  void RemoveInheritedAnchors();
  void LockAnchors(bool aLock);
  void ClearInternalFlags();
  void ClearReferences();
  void TransMatrix(const TCM& aMatrix);
  bool Matches(const TOTGPOSAnchorList& aObject) const;
  void Assign(const TOTGPOSAnchorList& aSource);
  void Clear() { fItems.clear(); }

  // Stream forms. Counts are outside input: no count makes a list reserve more anchors than the
  // stream's remaining bytes can hold.
  void LoadFromStreamLegacyV1(TStream& aStream);
  void LoadFromStreamLegacyV2(TStream& aStream);
  void LoadFromStream(TStream& aStream);
  void SaveToStream(TStream& aStream) const;
  void LoadFromStreamQS14(TStream& aStream);
  void SaveToStreamQS14(TStream& aStream) const;

 private:
  std::vector<std::unique_ptr<TOTGPOSAnchor>, TLayoutBlockAllocator<std::unique_ptr<TOTGPOSAnchor>>> fItems;
};

// A named class that pairs a mark's anchor with its base's (or mark's, or component's).
class TAnchorClass {
 public:
  // Not cursive, id 0, a default name "Anchor_%.8x" from a process-wide counter: unique among the
  // classes of a run and the same on every run.
  TAnchorClass();
  virtual ~TAnchorClass() = default;

  bool IsCursive() const { return fIsCursive; }
  int32_t Id() const { return fId; }
  void SetId(int32_t aId) { fId = aId; }
  const std::string& Name() const { return fName; }
  void SetName(std::string aName) { fName = std::move(aName); }
  int32_t RefCount() const { return fRefCount; }
  void Reference() { ++fRefCount; }
  void ClearReferences() { fRefCount = 0; }
  // "Entry"/"Exit" for the cursive class, "Mark"/"Base" for the others.
  std::string TypeName(bool aMark) const;
  // Keeps only the characters allowed in PostScript names.
  void ForceValidName();

 protected:
  bool fIsCursive = false;
  std::string fName;
  int32_t fRefCount = 0;
  int32_t fId = 0;
};

// The single class of cursive attachment: id -1, name "Cursive".
class TAnchorClassCursive : public TAnchorClass {
 public:
  TAnchorClassCursive();
};

// The anchor classes a mark-attachment entry pairs: the base side's and the mark side's.
struct TMarkAnchorClasses {
  TAnchorClass* Base = nullptr;
  TAnchorClass* Mark = nullptr;
};

}  // namespace vm::fe
