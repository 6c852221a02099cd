#pragma once
// The check that the main database and the vault database belong together. Both keep the rows
// "signature" and "sigid" in their table system: a new pair (signature 0) gets a random non-zero
// signature in both, and every passed check advances the common sigid by one, so a database
// restored from an older copy no longer matches its partner.
#include "common/utils/exceptions.h"
#include "service/db.h"

namespace vm {

class TSignatureChecker : public TObjectEx {
  VM_CLASS(TSignatureChecker, Exception)

  // True when the pair matches (and has been advanced); every failure gives false.
  bool SignaturesValid();
  // Whether the vault database of aConn and the main database attached to it as "maindb" belong
  // together, as SignaturesValid finds it; only reads. aSignature and aSigId get the pair's
  // values when it matches.
  static bool PairMatches(TDBConnection& aConn, int64_t* aSignature = nullptr, int64_t* aSigId = nullptr);

 private:
  bool CheckAndAdvance();

  TDBConnection* fDBConn = nullptr;  // the vault connection, while checking
};

}  // namespace vm
