#pragma once
// Whether some process (this one included) has the named machine-wide mutex aName open, without
// creating it or joining its holders: the probe behind "is that program running".
#include <string_view>

namespace vm::platform {

bool NamedMutexHeld(std::string_view aName);

}  // namespace vm::platform
