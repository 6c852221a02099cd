#include "fontengine/core/unitwarningcollector.h"

#include <mutex>

namespace vm::fe {
namespace {
// Never filled, so reading it from any thread is safe.
const std::vector<std::string> gWarnings;
std::mutex gSinkLock;  // guards gSink
TWarningCollector::TSink gSink;
}  // namespace

void TWarningCollector::Add(std::string_view Msg) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  if (gSink) gSink(Msg);
}

TWarningCollector::TSink TWarningCollector::SetSink(TSink aSink) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  std::swap(gSink, aSink);
  return aSink;
}
void TWarningCollector::AddFmt(std::string_view Msg, FormatArgs Args) { Add(SafeFormat(Msg, Args)); }
void TWarningCollector::Clear() {}
const std::vector<std::string>& TWarningCollector::Warnings() { return gWarnings; }

}  // namespace vm::fe
