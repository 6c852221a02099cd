#pragma once
// Glyph range lists and the class definition table (ClassDef) of OpenType layout.
//
// ClassDef, big-endian:
//   format 1: classFormat u16 = 1, startGlyphID u16, glyphCount u16, classValueArray u16[glyphCount]
//   format 2: classFormat u16 = 2, classRangeCount u16, ClassRangeRecord[classRangeCount]
//             ClassRangeRecord: startGlyphID u16, endGlyphID u16, class u16
// Class 0 holds every glyph no other class lists; a table may also list glyphs in class 0.
#include <cstdint>
#include <map>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

// Seeks to aPosition, writes aCount bytes of aBuffer, seeks back; answers the position it came
// from. Writers reserve a field, write what follows, then fill the field in.
int64_t WriteAtPosition(TStream& aStream, const void* aBuffer, int64_t aCount, int64_t aPosition);

// One run of consecutive glyph ids with the run's value: a class (ClassRangeRecord) or the
// coverage index of its first glyph (RangeRecord).
struct TGlyphRangeEntry {
  int32_t StartGlyph = 0;
  int32_t EndGlyph = 0;  // inclusive
  int32_t Data = 0;
};

class TAbstractGlyphRangeList {
 public:
  virtual ~TAbstractGlyphRangeList() = default;
  // Appends the runs of aGlyphs, taken in the given order (callers sort first): a glyph that is not
  // its predecessor + 1 starts a run.
  void Assign(const std::vector<uint16_t>& aGlyphs);
  virtual void SortByRange();
  const std::vector<TGlyphRangeEntry>& Items() const { return fItems; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  void Clear() { fItems.clear(); }

 protected:
  // Sets Data of a run when it closes.
  virtual void InitRangeData(TGlyphRangeEntry& aEntry) { aEntry.Data = 0; }
  std::vector<TGlyphRangeEntry> fItems;
};

class TClassRangeList : public TAbstractGlyphRangeList {
 public:
  int32_t fClassId = 0;

 protected:
  void InitRangeData(TGlyphRangeEntry& aEntry) override { aEntry.Data = fClassId; }
};

class TCoverageRangeList : public TAbstractGlyphRangeList {
 public:
  int32_t fCoverageIndex = 0;
  // Sorted by start, then the coverage indexes updated.
  void SortByRange() override;
  // Every run's Data becomes the number of glyphs in the runs before it.
  void UpdateCoverageIndexes();

 protected:
  void InitRangeData(TGlyphRangeEntry& aEntry) override {
    aEntry.Data = fCoverageIndex;
    fCoverageIndex += aEntry.EndGlyph - aEntry.StartGlyph + 1;
  }
};

struct TGlyphClassEntry {
  int32_t GlyphId = 0;
  int32_t ClassId = 0;
};

// A flat list of (glyph, class) entries.
class TGlyphClassEntryList {
 public:
  void AddGlyphList(const std::vector<uint16_t>& aGlyphs, int32_t aClassId);
  // The class of the first entry with the glyph; 0 when none.
  int32_t GlyphClass(int32_t aGlyphId) const;
  void SortByGlyphId();
  const std::vector<TGlyphClassEntry>& Items() const { return fItems; }

 private:
  std::vector<TGlyphClassEntry> fItems;
};

// A ClassDef table in memory: class n holds its glyph ids in the order they were added. After
// construction and Clear the table holds one empty class 0. Only classes that were given glyphs are
// stored, so a table of a few records with high class values stays as small as its bytes; the class
// count is still the highest class met plus one.
//
// A table read from a stream keeps its records (runs of glyphs with their class, in table order)
// and makes the class lists from them when they are first asked for or changed; ClassOf answers
// from the runs without making the lists.
constexpr int64_t kMaxClassDefGlyphs = 65536;

class TOTClassDef : public TObjectEx {
  VM_CLASS(TOTClassDef, Exception)

  // The stored classes by class id, ascending; class 0 is always present.
  using TClassMap = std::map<int32_t, std::vector<uint16_t>>;

  TOTClassDef() { Clear(); }

  // The first class, from class 0 upward, that lists the glyph; -1 when none does.
  int32_t ClassOf(uint16_t aGlyphId) const;
  // The same, starting the search at the run aRun names (0 at first) and leaving there the run
  // where it ended: glyphs asked in ascending order are answered in one pass over the runs.
  int32_t ClassOf(uint16_t aGlyphId, size_t& aRun) const;
  const std::vector<uint16_t>& GetClass(int32_t aIndex) const;
  int32_t ClassCount() const { return fClassCount; }
  // The classes that hold glyphs (and class 0), without the empty ones between them.
  const TClassMap& ListedClasses() const { return Classes(); }
  // The runs read from a stream (glyphs with their class, in table order) while the class lists
  // are not made from them yet: empty once they are, or for a table built by hand.
  const std::vector<TGlyphRangeEntry>& ReadRuns() const { return fRecords; }

  void AddSingle(int32_t aClassId, uint16_t aGlyphId);
  void ForceValue(int32_t aClassId, uint16_t aValue) { AddSingle(aClassId, aValue); }
  // Appends aStart..aEnd ascending; a reversed range appends nothing but still creates its class.
  void AddRange(int32_t aClassId, uint16_t aStart, uint16_t aEnd);
  void ForceClass(int32_t aClassId);
  // A new last class holding the glyph indexes of aClass in class order.
  void AddFromGlyphClass(const class TGlyphClass& aClass);
  void MoveToClass(uint16_t aGlyphId, int32_t aOldClass, int32_t aNewClass);
  void Assign(const TOTClassDef& aClassDef) {
    fClasses = aClassDef.fClasses;
    fRecords = aClassDef.fRecords;
    fClassCount = aClassDef.fClassCount;
    fLookup.clear(), fLookupBuilt = false;
  }
  void Clear() {
    fClasses.clear();
    fClasses[0];
    fRecords.clear();
    fLookup.clear(), fLookupBuilt = false;
    fClassCount = 1;
  }
  void ClearFull() {
    fClasses.clear();
    fRecords.clear();
    fLookup.clear(), fLookupBuilt = false;
    fClassCount = 0;
  }
  // Every class's glyph ids ascending, class 0 included.
  void SortClasses();

  // Reads the table at the stream's position. Never fails on content: an unknown format leaves the
  // empty class 0, reversed ranges add no glyph, bytes past the end read as 0, and no count makes
  // it reserve more than the stream still holds.
  void LoadFromStream(TStream& aStream);
  // Writes format 1 or format 2, whichever is shorter, format 2 on a tie. A glyph listed in two
  // classes (or twice in one) rules format 2 out; a table with no glyph outside class 0 is
  // written as format 2 without ranges.
  void SaveToStream(TStream& aStream);

 private:
  // The class lists, made from the records read when there are any.
  const TClassMap& Classes() const;
  // The class lists for a change: ClassOf's runs are made again on its next call.
  TClassMap& EditClasses();
  // The stored class aClassId (created empty when missing); the class count grows to hold it.
  std::vector<uint16_t>& Stored(int32_t aClassId);
  void BuildLookup() const;
  // Format 2's aCount range records read where a memory stream holds them, as reading them one by
  // one reads them; false, with nothing read, for another stream or when the layout table's read
  // limit would stop them.
  bool ReadRangesInPlace(TStream& aStream, int64_t aCount);
  mutable TClassMap fClasses;
  // Runs read and not yet added to fClasses, in table order (Data: the class).
  mutable std::vector<TGlyphRangeEntry> fRecords;
  // Runs by start glyph, none overlapping another, each with the lowest class listing its glyphs.
  mutable std::vector<TGlyphRangeEntry> fLookup;
  mutable bool fLookupBuilt = false;
  int32_t fClassCount = 0;
};

}  // namespace vm::fe
