#pragma once
// The ground types that the client library and its hosts share: the 16-byte interface identifier,
// the reference-counted base of every interface, and a holder for one counted reference.
//
// The interfaces are abstract classes whose virtual operations stand in a fixed order (hosts and
// the library may be built apart); after the three reference-counting operations of
// IGlintUnknown each interface lists its own. A host never deletes a library object: it releases
// its references. Booleans are one byte; callbacks are plain functions whose first argument is
// the caller's user-data pointer.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace vm {

// An interface identifier in the usual GUID layout: Data1 to Data3 little-endian, Data4 as written.
struct TGlintGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  bool operator==(const TGlintGuid& aOther) const {
    return Data1 == aOther.Data1 && Data2 == aOther.Data2 && Data3 == aOther.Data3 &&
           std::memcmp(Data4, aOther.Data4, 8) == 0;
  }
};
static_assert(sizeof(TGlintGuid) == 16);

// The identifier's 16 bytes in the order in which a GUID is written (the first three groups most
// significant byte first), each byte as the character of its code and a byte below 32 as a blank:
// the feature identifiers spell their names this way ("SETTINGS        ").
std::string GUIDToASCII(const TGlintGuid& aGuid);

inline constexpr int32_t kGlintS_OK = 0;
inline constexpr int32_t kGlintE_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The base of every interface: the three reference-counting operations.
class IGlintUnknown {
 public:
  // Interfaces here carry no identifiers of their own: the answer is always "no interface".
  virtual int32_t QueryInterface(const TGlintGuid& aIID, void** aObject) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  ~IGlintUnknown() = default;
};

// One counted reference to an interface, released when the holder goes.
template <class T>
class TGlintPtr {
 public:
  TGlintPtr() = default;
  // Takes over a reference the caller already holds (an out parameter of the library).
  static TGlintPtr Adopt(T* aIntf) {
    TGlintPtr p;
    p.fIntf = aIntf;
    return p;
  }
  // Takes a new reference.
  explicit TGlintPtr(T* aIntf) : fIntf(aIntf) {
    if (fIntf) fIntf->AddRef();
  }
  TGlintPtr(const TGlintPtr& aOther) : TGlintPtr(aOther.fIntf) {}
  TGlintPtr(TGlintPtr&& aOther) noexcept : fIntf(std::exchange(aOther.fIntf, nullptr)) {}
  TGlintPtr& operator=(TGlintPtr aOther) noexcept {
    std::swap(fIntf, aOther.fIntf);
    return *this;
  }
  ~TGlintPtr() { reset(); }

  void reset() {
    if (T* i = std::exchange(fIntf, nullptr)) i->Release();
  }
  // For out parameters: releases what is held and gives the slot.
  T** put() {
    reset();
    return &fIntf;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* get() const { return fIntf; }
  T* operator->() const { return fIntf; }
  explicit operator bool() const { return fIntf != nullptr; }

 private:
  T* fIntf = nullptr;
};

}  // namespace vm
