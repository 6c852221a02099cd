#pragma once
// The process-wide sink for non-fatal reader warnings. Warnings are formatted and dropped: the
// list stays empty.
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/strings.h"

namespace vm::fe {

class TWarningCollector {
 public:
  static void Add(std::string_view Msg);
  static void AddFmt(std::string_view Msg, FormatArgs Args);
  static void Clear();
  static const std::vector<std::string>& Warnings();
};

}  // namespace vm::fe
