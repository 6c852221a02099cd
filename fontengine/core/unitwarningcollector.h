#pragma once
// The process-wide sink for non-fatal reader warnings. Warnings are formatted and dropped (the
// list stays empty) unless a receiver is installed with SetSink, which then gets every text.
#include <functional>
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
  // Installs the receiver of every warning text; an empty one restores dropping. Returns the
  // receiver it replaces.
  using TSink = std::function<void(std::string_view)>;
  static TSink SetSink(TSink aSink);
};

}  // namespace vm::fe
