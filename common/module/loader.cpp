#include "common/module/loader.h"

#include "common/debug/logging.h"
#include "platform/dynlib.h"

namespace vm::moduleloader {

void* Open(const std::string& aPath, std::string& aError) { return platform::LoadDynamicLibrary(aPath, aError); }

void* Symbol(void* aHandle, const char* aName) { return platform::FindDynamicSymbol(aHandle, aName); }

void Close(void* aHandle) { platform::FreeDynamicLibrary(aHandle); }

void LogLoadFailure(const std::string& aPath, const std::string& aError) {
  TLogCollector::LogError("LoadLibrary %s failed: [%s]", {aPath, aError});
}

}  // namespace vm::moduleloader
