/*
 * Stores attachment points as rounded 16-bit coordinates with a NULL flag, keeps them in lists
 * indexed by component, and names the classes they belong to. A list owns its anchors and marks an
 * absent one NULL instead of removing it, so the indexes of the others hold. Edits to coordinates
 * pass through the lock check, while loading and assigning do not. Each stream form has its own
 * record size, which bounds the count read before the loop starts.
 */
#include "fontengine/layout/anchors.h"

#include <atomic>
#include <limits>

#include "fontengine/layout/featuresetobject.h"

namespace vm::fe {
namespace {

int16_t RoundCoord(double v) {
  const int64_t r = RoundValue(v);
  // Clamping comes before the narrowing, so 40000 becomes 32767 instead of wrapping to a negative
  // coordinate.
  return static_cast<int16_t>(std::clamp<int64_t>(r, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Incremented before use, so the first default name is Anchor_00000001; atomic, so classes
// constructed on different threads get different numbers.
std::atomic<uint32_t> gAnchorClassNumber{0};

}  // namespace

// The class's operator new passes on only a size, so an anchor must not need stricter alignment
// than the block allocator gives.
static_assert(alignof(TOTGPOSAnchor) <= kLayoutBlockAlign);

int32_t BoundedCount(TStream& aStream, int32_t aCount, int64_t aRecordSize) {
  // With 20 bytes left and 6-byte records, a count of 1000 becomes 3; a negative count becomes 0.
  return static_cast<int32_t>(std::clamp<int64_t>(aCount, 0, RemainingBytes(aStream) / aRecordSize));
}

bool TOTGPOSAnchor::Matches(const TOTGPOSAnchor& aObject) const {
  // Two NULL anchors match whatever stale coordinates they hold.
  if (fIsNULL) return aObject.fIsNULL;
  return !aObject.fIsNULL && fXCoord == aObject.fXCoord && fYCoord == aObject.fYCoord;
}

TPoint TOTGPOSAnchor::Diff(const TOTGPOSAnchor& aAnchor) const {
  return TPoint{fXCoord - aAnchor.fXCoord, fYCoord - aAnchor.fYCoord};
}

void TOTGPOSAnchor::Assign(const TOTGPOSAnchor& aSource) {
  fIsNULL = aSource.fIsNULL;
  fXCoord = aSource.fXCoord;
  fYCoord = aSource.fYCoord;
}

// Rounding happens on every call, so fractions do not add up: moving 10 by 0.4 twice leaves 10,
// while one move by 0.8 gives 11.
void TOTGPOSAnchor::Move(double aDiffX, double aDiffY) {
  if (Locked()) return;
  fXCoord = RoundCoord(fXCoord + aDiffX);
  fYCoord = RoundCoord(fYCoord + aDiffY);
}

void TOTGPOSAnchor::Move(const TPoint& aDiff) { Move(static_cast<double>(aDiff.X), static_cast<double>(aDiff.Y)); }

void TOTGPOSAnchor::TransMatrix(const TCM& aMatrix) {
  if (Locked()) return;
  const TPoint p = TransformIntPoint(aMatrix, TPoint{fXCoord, fYCoord});
  fXCoord = static_cast<int16_t>(p.X);
  fYCoord = static_cast<int16_t>(p.Y);
}

void TOTGPOSAnchor::LoadFromStreamInternal(TStream& aStream) {
  const uint16_t format = ReadUInt16BE(aStream);
  fXCoord = ReadInt16BE(aStream);
  fYCoord = ReadInt16BE(aStream);
  if (format == 2) ReadUInt16BE(aStream);  // the anchor point index is not kept
}

void TOTGPOSAnchor::SaveToStream(TStream& aStream) const {
  WriteUInt16BE(aStream, 1);
  WriteInt16BE(aStream, fXCoord);
  WriteInt16BE(aStream, fYCoord);
}

void TOTGPOSAnchor::LoadFromStreamProject(TStream& aStream) {
  fIsNULL = ReadUInt8(aStream) != 0;
  // The coordinates are read for a NULL anchor too, because saving writes them regardless and the
  // next record starts after them.
  LoadFromStreamInternal(aStream);
}

void TOTGPOSAnchor::SaveToStreamProject(TStream& aStream) const {
  WriteUInt8(aStream, fIsNULL ? 1 : 0);
  SaveToStream(aStream);
}

void TOTGPOSAnchor::LoadFromStreamQS14(TStream& aStream) {
  fIsNULL = ReadUInt8(aStream) != 0;
  fXCoord = RoundCoord(ReadSingle(aStream));
  fYCoord = RoundCoord(ReadSingle(aStream));
}

void TOTGPOSAnchor::SaveToStreamQS14(TStream& aStream) const {
  WriteUInt8(aStream, fIsNULL ? 1 : 0);
  WriteSingle(aStream, static_cast<float>(fXCoord));
  WriteSingle(aStream, static_cast<float>(fYCoord));
}

// ---- anchor list ----

TOTGPOSAnchor* TOTGPOSAnchorList::FindAnchor(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < Count() ? fItems[static_cast<size_t>(aIndex)].get() : nullptr;
}

// aAnchor is set even when the result is false, and may then be nullptr or point to a NULL anchor.
bool TOTGPOSAnchorList::ValidAnchor(int32_t aIndex, TOTGPOSAnchor*& aAnchor) const {
  aAnchor = FindAnchor(aIndex);
  return TOTGPOSAnchor::IsDefined(aAnchor);
}

bool TOTGPOSAnchorList::ValidAnchor(int32_t aIndex) const { return TOTGPOSAnchor::IsDefined(FindAnchor(aIndex)); }

TOTGPOSAnchor* TOTGPOSAnchorList::ForceAnchor(int32_t aIndex) {
  if (aIndex < 0) throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  // With one anchor and index 3, positions 1 and 2 stay NULL and 3 becomes present at (0, 0). An
  // existing NULL anchor is revived with its old coordinates and flags.
  while (Count() <= aIndex) {
    auto a = std::make_unique<TOTGPOSAnchor>();
    a->fIsNULL = true;
    fItems.push_back(std::move(a));
  }
  TOTGPOSAnchor* a = fItems[static_cast<size_t>(aIndex)].get();
  a->fIsNULL = false;
  return a;
}

void TOTGPOSAnchorList::DeleteAnchor(int32_t aIndex) {
  if (auto* a = FindAnchor(aIndex)) a->fIsNULL = true;
}

void TOTGPOSAnchorList::Compact() {
  while (!fItems.empty() && fItems.back()->fIsNULL) fItems.pop_back();
}

bool TOTGPOSAnchorList::ContainsExistingAnchors() const {
  for (const auto& a : fItems)
    if (!a->fIsNULL) return true;
  return false;
}

void TOTGPOSAnchorList::ReferenceAnchor(int32_t aComponentIndex) {
  TOTGPOSAnchor* a;
  if (ValidAnchor(aComponentIndex, a)) a->Ref();
}

// Acts on the flag that ClearInternalFlags derives from afInherited, so that call must come first;
// a second one would drop the flag and keep these anchors.
void TOTGPOSAnchorList::RemoveInheritedAnchors() {
  for (auto& a : fItems)
    if (a->WasInherited()) a->fIsNULL = true;
}

void TOTGPOSAnchorList::LockAnchors(bool aLock) {
  for (auto& a : fItems) a->Lock(aLock);
}
// This also unlocks every anchor, since afLocked is not carried over.
void TOTGPOSAnchorList::ClearInternalFlags() {
  for (auto& a : fItems) a->ClearInternalFlags();
}
void TOTGPOSAnchorList::ClearReferences() {
  for (auto& a : fItems) a->ClearReferences();
}
void TOTGPOSAnchorList::TransMatrix(const TCM& aMatrix) {
  for (auto& a : fItems) a->TransMatrix(aMatrix);
}

// Trailing NULL anchors count towards the length, so lists differing only in those match only
// after Compact.
bool TOTGPOSAnchorList::Matches(const TOTGPOSAnchorList& aObject) const {
  if (Count() != aObject.Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!fItems[i]->Matches(*aObject.fItems[i])) return false;
  return true;
}

void TOTGPOSAnchorList::Assign(const TOTGPOSAnchorList& aSource) {
  fItems.clear();
  for (const auto& a : aSource.fItems) {
    auto copy = std::make_unique<TOTGPOSAnchor>();
    copy->Assign(*a);
    fItems.push_back(std::move(copy));
  }
}

// Appends one anchor, which is how the V2 form builds its list; the record has no NULL flag, so
// the anchor comes in present.
void TOTGPOSAnchorList::LoadFromStreamLegacyV1(TStream& aStream) {
  auto a = std::make_unique<TOTGPOSAnchor>();
  a->LoadFromStreamInternal(aStream);
  fItems.push_back(std::move(a));
}

void TOTGPOSAnchorList::LoadFromStreamLegacyV2(TStream& aStream) {
  Clear();
  // 6 bytes is the shortest anchor record; format 2 takes 8, so this is only an upper bound.
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 6);
  for (int32_t i = 0; i < n; ++i) LoadFromStreamLegacyV1(aStream);
}

void TOTGPOSAnchorList::LoadFromStream(TStream& aStream) {
  Clear();
  // 7 bytes are the NULL flag and the shortest anchor record.
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 7);
  for (int32_t i = 0; i < n; ++i) {
    auto a = std::make_unique<TOTGPOSAnchor>();
    a->LoadFromStreamProject(aStream);
    fItems.push_back(std::move(a));
  }
}

void TOTGPOSAnchorList::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& a : fItems) a->SaveToStreamProject(aStream);
}

void TOTGPOSAnchorList::LoadFromStreamQS14(TStream& aStream) {
  // 9 bytes are the NULL flag and two 4-byte singles.
  const int32_t n = BoundedCount(aStream, ReadInteger(aStream), 9);
  for (int32_t i = 0; i < n; ++i) {
    auto a = std::make_unique<TOTGPOSAnchor>();
    a->LoadFromStreamQS14(aStream);
    fItems.push_back(std::move(a));
  }
}

void TOTGPOSAnchorList::SaveToStreamQS14(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& a : fItems) a->SaveToStreamQS14(aStream);
}

// ---- anchor classes ----

TAnchorClass::TAnchorClass() : fName(Format("Anchor_%.8x", {++gAnchorClassNumber})) {}

std::string TAnchorClass::TypeName(bool aMark) const {
  if (fIsCursive) return aMark ? "Entry" : "Exit";
  return aMark ? "Mark" : "Base";
}

void TAnchorClass::ForceValidName() { fName = CleanObjectName(fName); }

// The base constructor has already taken a number from the counter, so creating this class also
// advances the default names of later ones.
TAnchorClassCursive::TAnchorClassCursive() {
  fIsCursive = true;
  fId = -1;
  fName = "Cursive";
}

}  // namespace vm::fe
