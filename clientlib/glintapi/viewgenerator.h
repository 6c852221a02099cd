/*
 * Declares the requests by which a client has the service compile, delete, rename, list and fetch
 * views. Each takes a callback with an opaque aUserData pointer, which is handed back with the
 * answer. The id a request returns comes back as aViewID, so one callback can tell several
 * outstanding requests apart. The sizes count bytes, and a set whose size is zero has nothing to
 * read.
 */
#pragma once
// The view generator feature (node "VGEN"). Every method returns the request id; the answer's
// three serialised result sets reach the callback.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TViewGeneratorReadyCallback = void (*)(void* aUserData, int32_t aViewID, const void* aSet1, const void* aSet2,
                                             const void* aSet3, int32_t aSet1Size, int32_t aSet2Size,
                                             int32_t aSet3Size);

class IGlintViewGenerator : public IGlintUnknown {
 public:
  virtual int32_t CompileView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aViewName,
                              const char16_t* aSource) = 0;
  virtual int32_t DeleteView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aViewName) = 0;
  virtual int32_t RequestActiveView(TViewGeneratorReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t RequestGroupView(TViewGeneratorReadyCallback aCallback, void* aUserData, int32_t aGroupId,
                                   bool aRecursive) = 0;
  virtual int32_t RequestNamedView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                   const char16_t* aViewName) = 0;
  virtual int32_t RequestViewList(TViewGeneratorReadyCallback aCallback, void* aUserData, uint8_t aSection) = 0;
  virtual int32_t RequestViewSource(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                    const char16_t* aViewName) = 0;
  virtual int32_t RequestResErrorView(TViewGeneratorReadyCallback aCallback, void* aUserData) = 0;
  virtual int32_t RenameView(TViewGeneratorReadyCallback aCallback, void* aUserData, const char16_t* aOldName,
                             const char16_t* aNewName) = 0;

 protected:
  // Protected and not virtual, so a caller cannot delete the object through this interface; a
  // reference obtained from GetInterface is given back with Release.
  ~IGlintViewGenerator() = default;
};

}  // namespace vm
