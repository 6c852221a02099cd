#pragma once
// The base of every object of the layout model, and the two generic lists of such objects.
//
// Every object belongs to exactly one feature set and carries a name, a comment, an id (its
// position in its owning list after the last RebuildIds), a state and a reference count (valid
// right after the feature set's recount). An owning list frees its items; a reference list never
// does. Every deletion of a model object goes through the feature set, which first removes every
// reference to it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/utils/exceptions.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

class TOpenTypeFeatureSet;
class TTableOptimizer;

// The exception classes of the layout model: the feature set and its objects, malformed layout
// data, kerning conversion, the table writer and the table optimizer. Running out of the shaping
// time budget has a type of its own.
VM_EXCEPTION(EFeatureSetException, Exception);
VM_EXCEPTION(EOTLFTableReaderException, Exception);
VM_EXCEPTION(EKernConverterException, Exception);
VM_EXCEPTION(EOTLFTableWriterException, FontException);
VM_EXCEPTION(TableOptimizerOffsetException, FontException);
VM_EXCEPTION(EShapingOutOfTime, Exception);

// The memory stream that carries a binary GSUB, GPOS or GDEF table or subtable.
// The bytes of a GSUB, GPOS or GDEF table as its readers take them. Offsets may share data, so a
// reader may read some bytes more than once; all it reads in all is capped at a generous multiple
// of the table's size, so that offsets pointing at each other's data cannot make a small table
// take without end (a read past the cap raises EOTLFTableReaderException).
class TOpenTypeFeatureFontStream final : public TMemoryStream {
 public:
  // Charge(aBytes) on aStream when it is a layout table's stream.
  static void ChargeIf(TStream& aStream, int64_t aBytes) {
    if (auto* table = dynamic_cast<TOpenTypeFeatureFontStream*>(&aStream)) table->Charge(aBytes);
  }

 public:
  using TMemoryStream::TMemoryStream;
  static constexpr int64_t kReadFactor = 32;
  static constexpr int64_t kReadAllowance = 1 << 20;

  int64_t Read(void* aBuffer, int64_t aCount) override;
  // Counts aBytes as read without reading them: what a range of glyph ids expands to, two bytes
  // for each glyph, as a list of the glyphs would take.
  void Charge(int64_t aBytes) {
    if (!CanCharge(aBytes)) RaiseOverread();
    fBytesRead += std::max<int64_t>(aBytes, 0);
  }
  // Whether aBytes more can be read (or charged) without passing the cap.
  bool CanCharge(int64_t aBytes) const {
    return fBytesRead + std::max<int64_t>(aBytes, 0) <= kReadFactor * static_cast<int64_t>(ByteCount()) + kReadAllowance;
  }
  int64_t BytesRead() const { return fBytesRead; }

  // The codecs' reads of one value (ReadUInt16BE and kin below), charged and bounded as Read is.
  template <class T>
  T ReadBE() {
    Charge(sizeof(T));
    return static_cast<T>(TakeBE(sizeof(T)));
  }

  // The words ReadWords(*this, aCount) of otlreading.h gives (as many whole words as the stream
  // holds, charged as one read), each handed to aTake in order without a list of them; answers
  // how many.
  template <class F>
  int64_t ForEachWordBE(int64_t aCount, F aTake) {
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(aCount, BytesLeft() / 2));
    Charge(2 * n);
    const uint8_t* p = TakeBytes(2 * n);
    for (int64_t i = 0; i < n; ++i) aTake(static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]));
    return n;
  }

 private:
  [[noreturn]] static void RaiseOverread();

  int64_t fBytesRead = 0;
};

// The big-endian codecs of fontstreams.h on a layout table's stream, without a virtual call per
// value.
inline uint8_t ReadUInt8(TOpenTypeFeatureFontStream& s) { return s.ReadBE<uint8_t>(); }
inline uint16_t ReadUInt16BE(TOpenTypeFeatureFontStream& s) { return s.ReadBE<uint16_t>(); }
inline int16_t ReadInt16BE(TOpenTypeFeatureFontStream& s) { return s.ReadBE<int16_t>(); }
inline uint32_t ReadUInt32BE(TOpenTypeFeatureFontStream& s) { return s.ReadBE<uint32_t>(); }
inline int32_t ReadInt32BE(TOpenTypeFeatureFontStream& s) { return s.ReadBE<int32_t>(); }

enum TOTFeatureSetState : uint8_t { fssMarkedForDeletion = 1 };

class TAbstractFeatureSetObject;

// The name turned into 7-bit ASCII ("?" for other characters), keeping only the characters 33 to
// 126 other than % ( ) / < > [ ] { }.
std::string CleanObjectName(const std::string& aName);

// Declares the class-level operations of a layout-model class (see VM_CLASS), plus the test that
// a source object is an instance of this class or of a class derived from it.
#define VM_FS_CLASS(Cls, Exc)                                                           \
  VM_CLASS(Cls, Exc)                                                                    \
  bool IsInstance(const ::vm::fe::TAbstractFeatureSetObject* aObject) const override { \
    return dynamic_cast<const Cls*>(aObject) != nullptr;                                \
  }

class TAbstractFeatureSetObject : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TAbstractFeatureSetObject";
  static const ExceptionClass& StaticExceptionClass() { return ExceptionClassOf<EFeatureSetException>(); }
  std::string_view ClassName() const override { return kClassName; }
  const ExceptionClass& GetExceptionClass() const override { return StaticExceptionClass(); }
  std::string_view LogTagName() const override { return "DBG:FeatureSet"; }
  // True when aObject is an instance of this object's class or of a class derived from it.
  virtual bool IsInstance(const TAbstractFeatureSetObject* aObject) const {
    return dynamic_cast<const TAbstractFeatureSetObject*>(aObject) != nullptr;
  }

  explicit TAbstractFeatureSetObject(TOpenTypeFeatureSet* aFeatureSet) : fFeatureSet(aFeatureSet) {}
  ~TAbstractFeatureSetObject() override = default;
  TAbstractFeatureSetObject(const TAbstractFeatureSetObject&) = delete;
  TAbstractFeatureSetObject& operator=(const TAbstractFeatureSetObject&) = delete;

  const std::string& Name() const { return fName; }
  void SetName(std::string aName) {
    if (aName == fName) return;
    std::string old = std::exchange(fName, std::move(aName));
    NameChanged(old);
  }
  const std::string& Comment() const { return fExtras ? fExtras->Comment : EmptyComment(); }
  void SetComment(std::string aComment) {
    if (fExtras || !aComment.empty()) Extras().Comment = std::move(aComment);
  }
  // An object the model's owner attaches; owned and freed with this object.
  TObjectEx* UserData() const { return fExtras ? fExtras->UserData.get() : nullptr; }
  void SetUserData(std::unique_ptr<TObjectEx> aData) {
    if (fExtras || aData) Extras().UserData = std::move(aData);
  }
  int32_t Id234() const { return fId234; }
  void SetId234(int32_t aId) { fId234 = aId; }
  uint8_t State() const { return fState; }
  void SetState(uint8_t aState) { fState = aState; }
  int32_t RefCount() const { return fRefCount; }
  TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }

  // The name cleaned to the characters PostScript names allow (CleanObjectName).
  void ForceValidName();

  std::string DisplayName() const { return GetDisplayName(); }
  std::string DisplayNameEx() const { return GetDisplayNameEx(); }
  bool Empty() const { return GetEmpty(); }

  // Deep copy. A null source raises "Cannot assign "nil" to "<class>"".
  void Assign(const TAbstractFeatureSetObject* aObject);
  // Shallow copy that shares the source's parts; only between objects of one feature set and
  // from an instance of this class (or one derived from it).
  void AssignByRef(const TAbstractFeatureSetObject* aObject);

  virtual std::string GetDisplayName() const { return fName; }
  virtual std::string GetDisplayNameEx() const { return GetDisplayName(); }
  virtual bool GetEmpty() const { return false; }
  virtual void Clear() {}
  // Clear, then copy the name and the comment.
  virtual void AssignQS14(const TAbstractFeatureSetObject& aSource);
  virtual void ClearReferences() { fRefCount = 0; }
  virtual void Reference() { ++fRefCount; }
  virtual void LoadFromFontStream(TOpenTypeFeatureFontStream&) {}
  virtual void SaveToFontStream(TOpenTypeFeatureFontStream&, TTableOptimizer*) {}

 protected:
  virtual void DoAssign(const TAbstractFeatureSetObject& aSource);
  virtual void DoAssignByRef(const TAbstractFeatureSetObject& aSource);
  // Told after every change of the name (lists that find objects by name keep up through it).
  virtual void NameChanged(const std::string& /*aOldName*/) {}

 private:
  // The comment and the user data, made when one is first set (a font's many pairs and classes
  // have neither).
  struct TExtras {
    std::string Comment;
    std::unique_ptr<TObjectEx> UserData;
  };
  TExtras& Extras() {
    if (!fExtras) fExtras = std::make_unique<TExtras>();
    return *fExtras;
  }
  static const std::string& EmptyComment();

  std::string fName;
  std::unique_ptr<TExtras> fExtras;
  int32_t fId234 = 0;
  int32_t fRefCount = 0;
  TOpenTypeFeatureSet* fFeatureSet;
  uint8_t fState = 0;  // last: a derived object's first small members take the room after it
};

// An indexed list of feature-set objects. When it owns its objects (the owning lists of the
// model), removing or clearing an entry frees it; a list that does not own them only points.
template <class T>
class TFeatureSetObjectList {
 public:
  TFeatureSetObjectList(TOpenTypeFeatureSet* aFeatureSet, bool aOwnsObjects)
      : fFeatureSet(aFeatureSet), fOwnsObjects(aOwnsObjects) {}
  virtual ~TFeatureSetObjectList() { Clear(); }
  TFeatureSetObjectList(const TFeatureSetObjectList&) = delete;
  TFeatureSetObjectList& operator=(const TFeatureSetObjectList&) = delete;

  TOpenTypeFeatureSet* FeatureSet() const { return fFeatureSet; }
  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool aOwns) { fOwnsObjects = aOwns; }

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  // Room for aCount entries in all, made at once.
  void Reserve(int32_t aCount) { fItems.reserve(static_cast<size_t>(std::max(aCount, 0))); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  T* operator[](int32_t aIndex) const { return Items(aIndex); }
  T* Items(int32_t aIndex) const {
    if (!ValidIndex(aIndex)) RaiseListIndex(aIndex);
    return fItems[static_cast<size_t>(aIndex)];
  }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }
  const std::vector<T*>& List() const { return fItems; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

  // Takes an object (owning lists): the list frees it with itself.
  T* Add(std::unique_ptr<T> aItem) { return Insert(Count(), std::move(aItem)); }
  T* Insert(int32_t aIndex, std::unique_ptr<T> aItem) {
    if (aIndex < 0 || aIndex > Count()) RaiseListIndex(aIndex);
    T* p = aItem.release();
    fItems.insert(fItems.begin() + aIndex, p);
    return p;
  }
  // Points at an object another list owns (non-owning lists).
  void Add(T* aItem) { fItems.push_back(aItem); }
  void Insert(int32_t aIndex, T* aItem) {
    if (aIndex < 0 || aIndex > Count()) RaiseListIndex(aIndex);
    fItems.insert(fItems.begin() + aIndex, aItem);
  }
  int32_t IndexOf(const T* aItem) const {
    auto it = std::find(fItems.begin(), fItems.end(), aItem);
    return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
  }
  bool Contains(const T* aItem) const { return IndexOf(aItem) >= 0; }
  // Removes the entry, freeing its object when the list owns it.
  void Delete(int32_t aIndex) {
    T* p = Items(aIndex);
    fItems.erase(fItems.begin() + aIndex);
    if (fOwnsObjects) delete p;
  }
  // Removes the first entry of aItem; answers its former index (-1 when absent).
  int32_t Remove(const T* aItem) {
    const int32_t i = IndexOf(aItem);
    if (i >= 0) Delete(i);
    return i;
  }
  // Removes every entry aMatches takes in one pass, freeing (last first) the objects the list
  // owns; answers how many went.
  template <class F>
  int32_t DeleteIf(F aMatches) {
    std::vector<T*> gone;
    std::erase_if(fItems, [&](T* p) {
      if (!aMatches(static_cast<const T*>(p))) return false;
      gone.push_back(p);
      return true;
    });
    if (fOwnsObjects)
      for (auto it = gone.rbegin(); it != gone.rend(); ++it) delete *it;
    return static_cast<int32_t>(gone.size());
  }
  // Removes the entry without freeing its object and hands it over.
  std::unique_ptr<T> Extract(int32_t aIndex) {
    T* p = Items(aIndex);
    fItems.erase(fItems.begin() + aIndex);
    return std::unique_ptr<T>(p);
  }
  void Move(int32_t aFrom, int32_t aTo) {
    T* p = Items(aFrom);
    fItems.erase(fItems.begin() + aFrom);
    fItems.insert(fItems.begin() + aTo, p);
  }
  void Clear() {
    std::vector<T*> items;
    items.swap(fItems);
    if (fOwnsObjects)
      for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
  }
  template <class Less>
  void Sort(Less aLess) {
    std::stable_sort(fItems.begin(), fItems.end(), aLess);
  }

  // Clears the list (freeing the items it owns), stops owning and points at aSource's items.
  virtual void AssignItemsByRef(const TFeatureSetObjectList<T>& aSource) {
    Clear();
    fOwnsObjects = false;
    fItems = aSource.fItems;
  }
  virtual void ClearReferences() {
    for (T* p : fItems) p->ClearReferences();
  }
  // Item i gets the id i.
  virtual void RebuildIds() {
    for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->SetId234(static_cast<int32_t>(i));
  }
  virtual void ReferenceAll() {
    for (T* p : fItems) p->Reference();
  }

 protected:
  [[noreturn]] static void RaiseListIndex(int32_t aIndex) {
    throw EListError(Format("List index out of bounds (%d)", {aIndex}));
  }

  TOpenTypeFeatureSet* fFeatureSet;
  bool fOwnsObjects;
  std::vector<T*> fItems;
};

// A non-owning list of objects of the same feature set.
template <class T>
class TFeatureSetReferenceList : public TFeatureSetObjectList<T> {
 public:
  explicit TFeatureSetReferenceList(TOpenTypeFeatureSet* aFeatureSet) : TFeatureSetObjectList<T>(aFeatureSet, false) {}
  // The ids of the listed objects belong to their owning list.
  void RebuildIds() override {}
  // Deletes every entry of aValue, scanning from the last; true when one was deleted.
  bool RemoveAll(const T* aValue) {
    return this->DeleteIf([aValue](const T* p) { return p == aValue; }) > 0;
  }
  void AddUnique(T* aValue) {
    if (!this->Contains(aValue)) this->Add(aValue);
  }
};

}  // namespace vm::fe
