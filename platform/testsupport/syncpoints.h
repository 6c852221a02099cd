#pragma once
// The environment that preloads the sync points (platform/testsupport/syncpoints.c, the library
// vm_syncpoints) into a program a test starts. In a sanitizer build the sanitizer's runtime then no
// longer comes first among the program's libraries, which it is told to accept.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vm::testing {

struct TSyncPoints {
  TSyncPoints(std::string aLibrary, std::string aProgram, std::filesystem::path aLog, long aAt = 0, bool aStop = false)
      : Library(std::move(aLibrary)), Program(std::move(aProgram)), Log(std::move(aLog)), At(aAt), Stop(aStop) {}
  std::string Library;            // the built libvm_syncpoints.so
  std::string Program;            // the file name of the program to count in
  std::filesystem::path Log;      // one line per point (empty: none)
  long At = 0;                    // the point to act at (0: only count)
  bool Stop = false;              // stopped there (SIGSTOP) rather than killed
  std::string After;              // counted from the first sync of a path holding this text
};

inline std::vector<std::string> SyncPointsEnvironment(const TSyncPoints& aPoints) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> environment = {
      "LD_PRELOAD=" + aPoints.Library, "VELMORA_SYNCPOINTS_PROGRAM=" + aPoints.Program,
      "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
  if (!aPoints.Log.empty()) environment.push_back("VELMORA_SYNCPOINTS_LOG=" + aPoints.Log.string());
  if (aPoints.At > 0) environment.push_back("VELMORA_SYNCPOINTS_AT=" + std::to_string(aPoints.At));
  if (aPoints.Stop) environment.push_back("VELMORA_SYNCPOINTS_ACTION=stop");
  if (!aPoints.After.empty()) environment.push_back("VELMORA_SYNCPOINTS_AFTER=" + aPoints.After);
  return environment;
}

}  // namespace vm::testing
