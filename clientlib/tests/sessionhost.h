#pragma once
// A user's session for the end-to-end tests of the session roles: its private D-Bus session bus
// (platform/testsupport/privatebus.h), fc-list under the session's and under the service's
// fontconfig configuration, the data of a library list, and font operations sent through the
// client library and waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clientlib/glintapi/fontoperator.h"
#include "clientlib/tests/glinthost.h"
#include "common/utils/serialization.h"
#include "platform/fontregistration.h"
#include "platform/sessionfonts.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::glinttest {

// fc-list under a fontconfig configuration file, one line per face in aFormat.
inline std::string FcList(const std::filesystem::path& aConfig, const std::string& aFormat) {
  return vm::testing::RunCommand("FONTCONFIG_FILE=" + vm::testing::ShellQuote(aConfig.string()) + " fc-list --format " +
                                 vm::testing::ShellQuote(aFormat) + " 2>/dev/null");
}
// The session's fonts, and the fonts the service has installed for the system.
inline std::string SessionFcList(const std::string& aFormat) { return FcList(platform::SessionFontConfigFile(), aFormat); }
inline std::string SystemFcList(const std::string& aFormat) { return FcList(platform::FontConfigFile(), aFormat); }

inline std::set<std::string> Lines(const std::string& aText) {
  std::set<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

// The data of a LIBM LIST answer naming aFolders (also what "ADD " takes for them).
inline std::string LibraryList(const std::vector<std::filesystem::path>& aFolders) {
  TBinarySerializer w;
  w.WriteInteger(4);
  w.WriteInteger(static_cast<int32_t>(aFolders.size()));
  for (const char* c : {"id", "path", "flags", "interval"}) w.WriteString(c);
  int32_t id = 0;
  for (const auto& f : aFolders) {
    w.WriteInteger(++id);
    w.WriteString(f.string() + "/");
    w.WriteInteger(0);
    w.WriteInteger(60);
  }
  return w.AsRawByteString();
}

// The outcomes of font operations, by request id.
struct TOperations {
  vm::testing::Watched<std::map<int32_t, int32_t>> Results;  // request id -> PERD result
  static void OnDone(void* aSelf, int32_t aRequestId, int32_t aResult) {
    static_cast<TOperations*>(aSelf)->Results.Update([&](auto& m) { m[aRequestId] = aResult; });
  }

  // Sends an operation on the font ids and waits up to aWait for its end; its result (-1 when it
  // did not end in time).
  int32_t Perform(IGlintFontOperator& aOperator, TFontOperation aOperation, const std::vector<int32_t>& aFonts,
                  std::chrono::milliseconds aWait = std::chrono::milliseconds(120000)) {
    TGlintPtr<IGlintFontOperatorRequest> request;
    EXPECT_TRUE(aOperator.NewRequest(request.put()));
    if (!request) return -1;
    request->BeginOperation(aOperation);
    for (int32_t id : aFonts) request->AddFontId(static_cast<uint32_t>(id));
    const int32_t id = request->EndOperation(&TOperations::OnDone, this);
    EXPECT_GT(id, 0);
    int32_t result = -1;
    if (!Results.WaitFor([&](const auto& m) { return m.count(id) > 0; }, aWait)) return -1;
    Results.Update([&](auto& m) { result = m[id]; });
    return result;
  }
};

}  // namespace vm::glinttest
