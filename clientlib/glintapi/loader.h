#pragma once
// The host's loader of the client library: one process-wide library handle and its seven
// entry points, bound by name. While no library is loaded every entry point is a stub that
// raises ": Module not loaded, call .LoadModule first".
#include <string>

#include "clientlib/glintapi/client.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EGlintraryLoaderException, Exception);

class TGlintraryLoader {
 public:
  static constexpr std::string_view kClassName = "TGlintraryLoader";

  // Loads the library file from the running program's own folder and binds the entry points.
  static bool SmartLoad();
  // Raises "Library has already been loaded!" while one is loaded. False when the system refuses
  // the file or an export is missing; in the second case the library is unloaded again, so that
  // a later attempt can load it anew.
  static bool LoadLibrary(const std::string& aPath);
  static void UnLoadLibrary();
  static bool Loaded();
  // The last load failure ("LoadLibrary %s failed: [%s]" or the binding error).
  static std::string LastError();

  static TGetClientInterface GetClientInterface;
  static TFinalizeLibrary FinalizeLibrary;
  static TIsServiceInstalled IsServiceInstalled;
  static TIsServiceRunning IsServiceRunning;
  static TIsProxyRunning IsProxyRunning;
  static TIsProxyConnected IsProxyConnected;
  static TStartProxy StartProxy;

 private:
  static void BindMethods();
};

}  // namespace vm
