/*
 * Computes SHA-512 through libcrypto, either in one call or piece by piece through a context that
 * is started by its constructor, fed by Update and closed once by Final. Both ways share one
 * cached digest method. A libcrypto failure is raised as the TSHA512Hash exception.
 */
#include "common/hashing/sha512.h"

#include <openssl/evp.h>

namespace vm {

namespace {

// The digest method, fetched from libcrypto once: fetching it for every file would cost a lookup
// in the provider tables each time.
const EVP_MD* Sha512Method() {
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> method(EVP_MD_fetch(nullptr, "SHA512", nullptr),
                                                                     &EVP_MD_free);
  // A failed fetch stays cached as null, so this test raises on each later call too.
  if (!method) RaiseErrorOf<TSHA512Hash>("libcrypto has no SHA-512");
  return method.get();
}

}  // namespace

struct TSHA512Context::TState {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

TSHA512Context::TSHA512Context() : fState(std::make_unique<TState>()) {
  if (!fState->Ctx || EVP_DigestInit_ex(fState->Ctx.get(), Sha512Method(), nullptr) != 1)
    RaiseErrorOf<TSHA512Hash>("Cannot start a SHA-512 digest");
}

// These members are defaulted here because unique_ptr needs the complete TState to destroy it, and
// the header only declares that type.
TSHA512Context::~TSHA512Context() = default;
TSHA512Context::TSHA512Context(TSHA512Context&&) noexcept = default;
TSHA512Context& TSHA512Context::operator=(TSHA512Context&&) noexcept = default;

void TSHA512Context::Update(const void* aData, std::size_t aSize) {
  if (aSize == 0) return;
  if (EVP_DigestUpdate(fState->Ctx.get(), aData, aSize) != 1) RaiseErrorOf<TSHA512Hash>("SHA-512 update failed");
}

TSHA512Digest TSHA512Context::Final() {
  TSHA512Digest out;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(fState->Ctx.get(), out.data(), &size) != 1 || size != out.size())
    RaiseErrorOf<TSHA512Hash>("SHA-512 final failed");
  return out;
}

TSHA512Digest TSHA512Hash::Digest(const void* aData, std::size_t aSize) {
  TSHA512Digest out;
  unsigned int size = 0;
  // Empty input gets a valid address to point at, so aData may be null when aSize is 0.
  static const uint8_t kNothing = 0;
  if (EVP_Digest(aSize == 0 ? &kNothing : aData, aSize, out.data(), &size, Sha512Method(), nullptr) != 1 ||
      size != out.size())
    RaiseErrorOf<TSHA512Hash>("SHA-512 digest failed");
  return out;
}

std::u16string TSHA512Hash::HashBin(const void* aData, int32_t aSize) {
  if (aSize < 0) RaiseErrorOf<TSHA512Hash>(SafeFormat("HashBin: Invalid size %d", {aSize}));
  TSHA512Digest d = Digest(aData, static_cast<std::size_t>(aSize));
  // Each unsigned byte widens to one char16_t, so 0xFF becomes U+00FF.
  return std::u16string(d.begin(), d.end());
}

std::string TSHA512Hash::ToHex(const TSHA512Digest& aDigest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(128);
  for (uint8_t b : aDigest) {
    // The high half comes first: 0xA7 gives "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace vm
