#include "platform/dynlib.h"

#include <dlfcn.h>
#include <link.h>

namespace vm::platform {

DynLibHandle LoadDynamicLibrary(const std::string& aPath, std::string& aError) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so a stand-in library never
  // serves symbols to another one, and looking a name up in this handle finds only its own.
  void* handle = dlopen(aPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    aError = text ? text : "unknown error";
  }
  return handle;
}

void* FindDynamicSymbol(DynLibHandle aHandle, const char* aName) {
  if (!aHandle) return nullptr;
  dlerror();
  return dlsym(aHandle, aName);
}

void FreeDynamicLibrary(DynLibHandle aHandle) {
  if (aHandle) dlclose(aHandle);
}

std::string DynamicLibraryFile(DynLibHandle aHandle) {
  if (!aHandle) return {};
  struct link_map* map = nullptr;
  if (dlinfo(aHandle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

}  // namespace vm::platform
