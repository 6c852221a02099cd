#pragma once
// Global atoms: machine-wide names that exist until deleted, kept as marker files in the Runtime
// folder (a folder emptied when the machine starts, so nothing outlives a restart).
//
// An atom has two kinds of reference. A persistent reference is a count in the marker file and
// outlives the process that added it. A process reference is an open file holding a shared lock on
// the marker, so it disappears when its process ends, even by a crash. The atom exists while it
// has a reference of either kind. Names compare without regard to ASCII case.
#include <cstdint>
#include <string_view>

namespace vm::platform {

// Adds a reference (persistent or held by this process) to the atom aName, creating it when
// needed, and returns its value (0xC000 to 0xFFFF); 0 when the marker cannot be written.
uint16_t GlobalAtomAdd(std::string_view aName, bool aPersistent);

// Removes one reference: one held by this process if there is one, else one persistent
// reference. False when there was nothing this process could remove.
bool GlobalAtomDelete(std::string_view aName);

// Whether the atom has any reference now, from any process.
bool GlobalAtomExists(std::string_view aName);

// The value that GlobalAtomAdd gives for aName.
uint16_t GlobalAtomValue(std::string_view aName);

}  // namespace vm::platform
