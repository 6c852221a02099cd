#pragma once
// Loading shared libraries at run time and finding their exported symbols.
#include <string>

namespace vm::platform {

using DynLibHandle = void*;

// Loads the library aPath (a path, or a bare name the system's loader searches for) with its own
// symbol scope. nullptr on failure, with the loader's text in aError.
DynLibHandle LoadDynamicLibrary(const std::string& aPath, std::string& aError);
// The address of the exported aName, nullptr when the library does not export it.
void* FindDynamicSymbol(DynLibHandle aHandle, const char* aName);
// Releases a handle from LoadDynamicLibrary; nullptr is ignored.
void FreeDynamicLibrary(DynLibHandle aHandle);
// The file a loaded library was loaded from (the loader's answer), empty when unknown.
std::string DynamicLibraryFile(DynLibHandle aHandle);

}  // namespace vm::platform
