#include "service/kerndale/pluginmanager/installer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/registry.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

namespace fs = std::filesystem;

std::string Sha256Hex(std::string_view aBytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(aBytes.data(), aBytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

bool VerifyDetachedSignature(std::string_view aBytes, std::string_view aSignature, std::string_view aPublicKeyPem,
                             std::string& aError) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(aPublicKeyPem.data(), static_cast<int>(aPublicKeyPem.size())),
                                                &BIO_free);
  if (!bio) {
    aError = "out of memory";
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  if (!key) {
    aError = "the signing key is not a PEM public key";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    aError = "cannot set up the verification";
    return false;
  }
  const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(aSignature.data()),
                                  aSignature.size(), reinterpret_cast<const unsigned char*>(aBytes.data()),
                                  aBytes.size());
  if (rc != 1) {
    aError = "the signature does not match";
    return false;
  }
  return true;
}

std::string ConfiguredSigningKeyPath() {
  auto key = platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  std::string path;
  if (!key || !key->ReadString(kPluginSigningKeyValue, path)) return {};
  return path;
}

bool ReadWholeFile(const fs::path& aPath, std::string& aBytes, uintmax_t aMaxBytes) {
  std::error_code ec;
  if (!fs::is_regular_file(aPath, ec)) return false;
  const uintmax_t size = fs::file_size(aPath, ec);
  if (ec || size > aMaxBytes) return false;
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return false;
  aBytes.assign(static_cast<size_t>(size), '\0');
  in.read(aBytes.data(), static_cast<std::streamsize>(size));
  return static_cast<uintmax_t>(in.gcount()) == size;
}

namespace {

// "a.b.c.d" (one to four parts) into aVersion.
bool ParseDottedVersion(std::string_view aText, TVersionRec& aVersion) {
  uint16_t parts[4] = {};
  int count = 0;
  size_t at = 0;
  while (count < 4) {
    size_t end = at;
    uint32_t value = 0;
    while (end < aText.size() && aText[end] >= '0' && aText[end] <= '9' && end - at < 6) {
      value = value * 10 + static_cast<uint32_t>(aText[end] - '0');
      ++end;
    }
    if (end == at || value > 0xFFFF) return false;
    parts[count++] = static_cast<uint16_t>(value);
    if (end >= aText.size() || aText[end] != '.') {
      at = end;
      break;
    }
    at = end + 1;
  }
  aVersion = TVersionRec{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

}  // namespace

bool ReadPluginFileVersion(const fs::path& aPath, TVersionRec& aVersion, bool aProduct) {
  TVersionInfo info;
  if (ReadVersionInfo(aPath, info)) {
    aVersion = aProduct ? info.ProductVersionEx : info.FileVersionEx;
    return true;
  }
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return false;
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  constexpr std::string_view kTag = "# FileVersion:";
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + at, end - at);
    if (line.starts_with(kTag)) {
      line.remove_prefix(kTag.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return ParseDottedVersion(line, aVersion);
    }
    at = end + 1;
  }
  return false;
}

std::string VersionUnderscoreText(uint64_t aVersion) {
  TVersionRec v;
  v.SetVersion(aVersion);
  return std::to_string(v.Major) + "_" + std::to_string(v.Minor) + "_" + std::to_string(v.Release);
}

}  // namespace vm
