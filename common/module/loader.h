#pragma once
// A loader for a shared library whose entry points are bound by name into procedure variables.
//
// TModuleLoader<T> is used only through class-level operations; each instantiation keeps one
// library handle. T derives from TModuleLoader<T> and supplies a static BindMethods that calls
// LoadMethod for each entry point. While no library is loaded every entry point is a stub that
// raises ": Module not loaded, call .LoadModule first", so a call made too early fails cleanly.
//
// Loading happens once, at start-up, before anything calls into the library; the class-level
// state is not guarded.
#include <string>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EModuleLoaderException, Exception);

namespace moduleloader {

// The raising stub of an entry point type: the same signature, so it can sit in the procedure
// variable until the library is bound.
template <class F>
struct Stub;
template <class R, class... A>
struct Stub<R (*)(A...)> {
  static R Call(A...) { throw EModuleLoaderException(": Module not loaded, call .LoadModule first"); }
};

// Library plumbing shared by every instantiation (the platform calls live in vm_common's .cpp).
void* Open(const std::string& aPath, std::string& aError);
void* Symbol(void* aHandle, const char* aName);
void Close(void* aHandle);
void LogLoadFailure(const std::string& aPath, const std::string& aError);

}  // namespace moduleloader

// The stub of an entry point type, usable to initialise a procedure variable at compile time.
template <class F>
constexpr F ModuleStub() {
  return &moduleloader::Stub<F>::Call;
}

template <class T>
class TModuleLoader : public TObjectEx {
  VM_CLASS(TModuleLoader, EModuleLoaderException)

  // Loads aPath once and binds its entry points. False when the file cannot be loaded or an entry
  // point is missing (the library then stays loaded); raises "Library has already been loaded!"
  // when a library is loaded.
  static bool LoadLibrary(const std::string& aPath) {
    if (fHandle) throw EModuleLoaderException("Library has already been loaded!");
    std::string error;
    void* handle = moduleloader::Open(aPath, error);
    if (!handle) {
      moduleloader::LogLoadFailure(aPath, error);
      return false;
    }
    fHandle = handle;
    try {
      T::BindMethods();
    } catch (...) {
      return false;
    }
    return true;
  }

  // Frees the library, if loaded, and binds again (every entry point then raises).
  static void UnLoadLibrary() {
    void* handle = fHandle;
    fHandle = nullptr;
    if (handle) moduleloader::Close(handle);
    Initialize();
  }

  // Binds the entry points while no library is loaded: every one becomes its raising stub.
  static void Initialize() {
    if (fHandle) return;
    try {
      T::BindMethods();
    } catch (...) {
    }
  }

  static bool Loaded() { return fHandle != nullptr; }
  static void* Handle() { return fHandle; }

  // Binds one entry point: the exported aName when a library is loaded (a name it does not export
  // raises "LoadMethod: Failed to find entrypoint for "%s""), the raising stub otherwise.
  template <class F>
  static void LoadMethod(F& aProc, const char* aName) {
    if (!fHandle) {
      aProc = ModuleStub<F>();
      return;
    }
    void* address = moduleloader::Symbol(fHandle, aName);
    if (!address)
      throw EModuleLoaderException(SafeFormat("LoadMethod: Failed to find entrypoint for \"%s\"", {aName}));
    aProc = reinterpret_cast<F>(address);
  }

 protected:
  // The generic loader binds nothing.
  static void BindMethods() {}

 private:
  static inline void* fHandle = nullptr;
};

}  // namespace vm
