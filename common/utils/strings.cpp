#include "common/utils/strings.h"
namespace vm {
std::string Format(std::string_view aFormat, FormatArgs) { return std::string(aFormat); }
std::string SafeFormat(std::string_view aFormat, FormatArgs aArgs) { return Format(aFormat, aArgs); }
}  // namespace vm
