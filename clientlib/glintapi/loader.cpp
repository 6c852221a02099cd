#include "clientlib/glintapi/loader.h"

#include <mutex>

#include "platform/dynlib.h"
#include <filesystem>

namespace vm {

namespace {

std::mutex gLock;  // guards gHandle and gLastError
platform::DynLibHandle gHandle = nullptr;
std::string gLastError;

[[noreturn]] void NotLoaded() {
  RaiseException(ExceptionClassOf<EGlintraryLoaderException>(),
                 std::string(TGlintraryLoader::kClassName) + ": Module not loaded, call .LoadModule first");
}

int32_t StubGetClientInterface(const TGlintClientIdentRecord*, IGlintClient*, IVMKDSClient**) { NotLoaded(); }
void StubFinalizeLibrary() { NotLoaded(); }
bool StubBool() { NotLoaded(); }
int32_t StubStartProxy() { NotLoaded(); }

template <class F>
void Bind(F& aTarget, const char* aName) {
  void* p = platform::FindDynamicSymbol(gHandle, aName);
  if (!p)
    RaiseException(ExceptionClassOf<EGlintraryLoaderException>(),
                   std::string("LoadMethod: Failed to find entrypoint for \"") + aName + "\"");
  aTarget = reinterpret_cast<F>(p);
}

}  // namespace

TGetClientInterface TGlintraryLoader::GetClientInterface = &StubGetClientInterface;
TFinalizeLibrary TGlintraryLoader::FinalizeLibrary = &StubFinalizeLibrary;
TIsServiceInstalled TGlintraryLoader::IsServiceInstalled = &StubBool;
TIsServiceRunning TGlintraryLoader::IsServiceRunning = &StubBool;
TIsProxyRunning TGlintraryLoader::IsProxyRunning = &StubBool;
TIsProxyConnected TGlintraryLoader::IsProxyConnected = &StubBool;
TStartProxy TGlintraryLoader::StartProxy = &StubStartProxy;

void TGlintraryLoader::BindMethods() {
  if (!gHandle) {
    GetClientInterface = &StubGetClientInterface;
    FinalizeLibrary = &StubFinalizeLibrary;
    IsServiceInstalled = IsServiceRunning = IsProxyRunning = IsProxyConnected = &StubBool;
    StartProxy = &StubStartProxy;
    return;
  }
  Bind(GetClientInterface, kGlintExportNames[0]);
  Bind(FinalizeLibrary, kGlintExportNames[1]);
  Bind(IsServiceInstalled, kGlintExportNames[2]);
  Bind(IsServiceRunning, kGlintExportNames[3]);
  Bind(IsProxyRunning, kGlintExportNames[4]);
  Bind(IsProxyConnected, kGlintExportNames[5]);
  Bind(StartProxy, kGlintExportNames[6]);
}

bool TGlintraryLoader::SmartLoad() {
  std::string self;
  try {
    self = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / kGlintLibraryFileName).string();
  } catch (const std::exception& e) {
    std::lock_guard g(gLock);
    gLastError = e.what();
    return false;
  }
  return LoadLibrary(self);
}

bool TGlintraryLoader::LoadLibrary(const std::string& aPath) {
  std::lock_guard g(gLock);
  if (gHandle)
    RaiseException(ExceptionClassOf<EGlintraryLoaderException>(), "Library has already been loaded!");
  std::string error;
  gHandle = platform::LoadDynamicLibrary(aPath, error);
  if (!gHandle) {
    gLastError = "LoadLibrary " + aPath + " failed: [" + error + "]";
    return false;
  }
  try {
    BindMethods();
  } catch (const std::exception& e) {
    // A library without every export is of no use: let it go, so the next attempt loads afresh.
    gLastError = e.what();
    platform::FreeDynamicLibrary(gHandle);
    gHandle = nullptr;
    BindMethods();
    return false;
  }
  return true;
}

void TGlintraryLoader::UnLoadLibrary() {
  std::lock_guard g(gLock);
  if (!gHandle) return;
  platform::FreeDynamicLibrary(gHandle);
  gHandle = nullptr;
  BindMethods();
}

bool TGlintraryLoader::Loaded() {
  std::lock_guard g(gLock);
  return gHandle != nullptr;
}

std::string TGlintraryLoader::LastError() {
  std::lock_guard g(gLock);
  return gLastError;
}

}  // namespace vm
