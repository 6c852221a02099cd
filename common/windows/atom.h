#pragma once
// TGlobalAtom: a machine-wide name that exists until deleted (see platform/globalatom.h). A
// persistent atom is not deleted when closed and outlives the program until the machine
// restarts; a non-persistent one is deleted by Close, or when the process ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EGlobalAtomException, Exception);

class TGlobalAtom : public TObjectEx {
  VM_CLASS(TGlobalAtom, EGlobalAtomException)
  explicit TGlobalAtom(std::string_view aName, bool aPersistent = false);
  // Destructors cannot raise: an atom still open is reported through LogError ("Destroying an
  // atom that is still open") and, unless persistent, deleted so nothing is left behind.
  ~TGlobalAtom() override;

  void Open();
  void Close();
  // Deletes while the atom exists; returns the number of deletions. Stops when a deletion removes
  // nothing (references of other processes cannot be deleted from here).
  uint32_t ForceDeleteAtom();

  const std::string& Name() const { return fName; }
  uint16_t Atom() const { return fAtom; }
  bool Persistent() const { return fPersistent; }
  bool IsOpen() const { return fIsOpen; }
  bool Exists() const;

 private:
  std::string fName;
  uint16_t fAtom = 0;
  bool fPersistent;
  bool fIsOpen = false;
};

}  // namespace vm
