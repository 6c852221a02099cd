/*
 * Lets a host register plain function pointers, each with a context pointer meant for the
 * callback's first argument. Five of the eight kinds of change carry no details and share one
 * signature; the others pass two integers or a block of bytes with its size.
 */
#pragma once
// The change notifier feature (node "CNOT"): one callback per kind of change the service pushes.
#include <cstdint>

#include "clientlib/glintapi/types.h"

namespace vm {

using TGlintNotifyCallback = void (*)(void* aUserData);
using TGlintGroupChangedCallback = void (*)(void* aUserData, int32_t aSourceGroup, int32_t aDestGroup);
using TGlintUserDataChangedCallback = void (*)(void* aUserData, const void* aData, int32_t aDataSize);
using TGlintRegistryFixerChangedCallback = void (*)(void* aUserData, int32_t aLastIssueId, int32_t aIssueCount);

class IGlintChangeNotifier : public IGlintUnknown {
 public:
  // The context comes before the callback here, the reverse of SetServiceFailureCallback in the
  // client interface.
  virtual void SetActiveChanged(void* aUserData, TGlintNotifyCallback aCallback) = 0;
  virtual void SetLibraryChanged(void* aUserData, TGlintNotifyCallback aCallback) = 0;
  virtual void SetLibraryManagerChanged(void* aUserData, TGlintNotifyCallback aCallback) = 0;
  virtual void SetPluginManagerChanged(void* aUserData, TGlintNotifyCallback aCallback) = 0;
  virtual void SetGroupChanged(void* aUserData, TGlintGroupChangedCallback aCallback) = 0;
  virtual void SetUserDataChanged(void* aUserData, TGlintUserDataChangedCallback aCallback) = 0;
  virtual void SetRegistryFixerChanged(void* aUserData, TGlintRegistryFixerChangedCallback aCallback) = 0;
  virtual void SetTagManagerChanged(void* aUserData, TGlintNotifyCallback aCallback) = 0;

 protected:
  // Protected and non-virtual, so deleting through this interface does not compile for outside
  // code.
  ~IGlintChangeNotifier() = default;
};

}  // namespace vm
