#include "fontengine/core/unitwarningcollector.h"

namespace vm::fe {
namespace {
// Never filled, so reading it from any thread is safe.
const std::vector<std::string> gWarnings;
}  // namespace

void TWarningCollector::Add(std::string_view) {}
void TWarningCollector::AddFmt(std::string_view Msg, FormatArgs Args) { Add(SafeFormat(Msg, Args)); }
void TWarningCollector::Clear() {}
const std::vector<std::string>& TWarningCollector::Warnings() { return gWarnings; }

}  // namespace vm::fe
