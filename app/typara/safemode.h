#pragma once
// Typara's safe mode as the user's "SafeMode" value under Typara's key holds it: an integer,
// non-zero for on. An absent value, one of another type or a key that cannot be read means
// normal mode. Typara reads it at start-up; Dalewright shows and switches it.
namespace vm::typara {

bool ReadSafeMode();
// False when the value could not be written.
bool WriteSafeMode(bool aOn);

}  // namespace vm::typara
