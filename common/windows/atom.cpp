#include "common/windows/atom.h"

#include "platform/globalatom.h"

namespace vm {

TGlobalAtom::TGlobalAtom(std::string_view aName, bool aPersistent) : fName(aName), fPersistent(aPersistent) {}

TGlobalAtom::~TGlobalAtom() {
  if (fIsOpen) {
    if (!fPersistent) platform::GlobalAtomDelete(fName);
    LogError("Destroying an atom that is still open \"%s\"", {fName});
  }
}

bool TGlobalAtom::Exists() const { return platform::GlobalAtomExists(fName); }

void TGlobalAtom::Open() {
  if (fIsOpen) RaiseError("Opening an atom that is already open \"%s\"", {fName});
  fAtom = platform::GlobalAtomAdd(fName, fPersistent);
  fIsOpen = true;
}

void TGlobalAtom::Close() {
  if (!fIsOpen) RaiseError("Closing an atom that is not open \"%s\"", {fName});
  fIsOpen = false;
  if (!fPersistent) platform::GlobalAtomDelete(fName);
}

uint32_t TGlobalAtom::ForceDeleteAtom() {
  uint32_t deletions = 0;
  while (Exists() && platform::GlobalAtomDelete(fName)) ++deletions;
  return deletions;
}

}  // namespace vm
