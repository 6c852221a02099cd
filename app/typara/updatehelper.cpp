#include "app/typara/updatehelper.h"

#include <expat.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QUrl>
#include <QLocale>

#include <chrono>
#include <cmath>
#include <fstream>

#include "app/streams/textfile.h"
#include "app/utils/textformat.h"
#include "common/Ncl/System.h"
#include "common/utils/settings.h"
#include "platform/launch.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalid = "Invalid versioninfo format";

// The document as a small tree: elements with attributes, text and children.
struct TElement {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;
  std::vector<std::unique_ptr<TElement>> Children;
  TElement* Parent = nullptr;

  const TElement* Child(std::string_view aName) const {
    for (const auto& c : Children)
      if (c->Name == aName) return c.get();
    return nullptr;
  }
  const std::string* Attribute(std::string_view aName) const {
    for (const auto& [n, v] : Attributes)
      if (n == aName) return &v;
    return nullptr;
  }
};

struct TBuilder {
  std::unique_ptr<TElement> Root;
  TElement* Current = nullptr;
  XML_Parser Parser = nullptr;
  bool Refused = false;
};

void Refuse(TBuilder& b) {
  b.Refused = true;
  XML_StopParser(b.Parser, XML_FALSE);
}

std::unique_ptr<TElement> ParseDocument(std::string_view aText) {
  if (aText.size() > kMaxVersionInfoSize) throw EUpdateInfoException(kInvalid);
  TBuilder b;
  b.Parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(b.Parser, &b);
  // No document types, so no entities of any kind beyond the five predefined ones.
  XML_SetParamEntityParsing(b.Parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(b.Parser, [](void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Refuse(*static_cast<TBuilder*>(d));
  });
  XML_SetEntityDeclHandler(b.Parser, [](void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                        const XML_Char*, const XML_Char*, const XML_Char*) {
    Refuse(*static_cast<TBuilder*>(d));
  });
  XML_SetElementHandler(
      b.Parser,
      [](void* d, const XML_Char* aName, const XML_Char** aAttributes) {
        auto& s = *static_cast<TBuilder*>(d);
        auto e = std::make_unique<TElement>();
        e->Name = aName;
        for (int i = 0; aAttributes[i] != nullptr; i += 2) e->Attributes.emplace_back(aAttributes[i], aAttributes[i + 1]);
        e->Parent = s.Current;
        TElement* raw = e.get();
        if (s.Current) s.Current->Children.push_back(std::move(e));
        else s.Root = std::move(e);
        s.Current = raw;
      },
      [](void* d, const XML_Char*) {
        auto& s = *static_cast<TBuilder*>(d);
        if (s.Current) s.Current = s.Current->Parent;
      });
  XML_SetCharacterDataHandler(b.Parser, [](void* d, const XML_Char* aText, int aLength) {
    auto& s = *static_cast<TBuilder*>(d);
    if (s.Current) s.Current->Text.append(aText, static_cast<size_t>(aLength));
  });
  const bool ok = XML_Parse(b.Parser, aText.data(), static_cast<int>(aText.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(b.Parser);
  if (!ok || b.Refused || !b.Root) throw EUpdateInfoException(kInvalid);
  return std::move(b.Root);
}

std::string Lower(std::string aText) {
  for (char& c : aText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aText;
}

std::string Hex(const unsigned char* aData, size_t aSize) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < aSize; ++i) {
    out.push_back(kHex[aData[i] >> 4]);
    out.push_back(kHex[aData[i] & 15]);
  }
  return out;
}

std::string Base64Decode(const std::string& aText) {
  std::string clean;
  for (const char c : aText)
    if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
  if (clean.empty() || clean.size() % 4 != 0) return {};
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return {};
  size_t size = static_cast<size_t>(n);
  for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace

void TUpdateInfo::LoadFromText(std::string_view aText) {
  const std::unique_ptr<TElement> root = ParseDocument(aText);
  if (root->Name != "versioninfo") throw EUpdateInfoException(kInvalid);
  const std::string* version = root->Attribute("version");
  if (version == nullptr || *version > std::string("0.1")) throw EUpdateInfoException("Unsupported versioninfo format");
  const TElement* have = root->Child("haveupdate");
  if (have == nullptr || have->Text.empty()) throw EUpdateInfoException(kInvalid);
  const TElement* info = root->Child("updateinfo");
  if (info == nullptr || info->Text.empty()) throw EUpdateInfoException(kInvalid);
  fHasUpdates = have->Text == "true";
  fUpdateText = TrimBlanks(info->Text);
  fInstallers.clear();
  for (const auto& child : root->Children) {
    if (child->Name != "installer") continue;
    const std::string* id = child->Attribute("id");
    const std::string* ver = child->Attribute("version");
    const TElement* url = child->Child("url");
    const TElement* sig = child->Child("signature");
    if (!id || !ver || !url || url->Text.empty() || !sig || sig->Text.empty()) continue;
    TInstallerInfo installer;
    try {
      installer.ID = std::stoi(*id);
    } catch (const std::exception&) {
      installer.ID = 0;
    }
    installer.Version = *ver;
    installer.URL = TrimBlanks(url->Text);
    installer.Signature = TrimBlanks(sig->Text);
    if (const TElement* e = child->Child("nocache")) installer.NoCache = TrimBlanks(e->Text);
    if (const TElement* e = child->Child("sha256")) installer.Sha256 = TrimBlanks(e->Text);
    if (const TElement* e = child->Child("detachedsignature")) installer.DetachedSignature = TrimBlanks(e->Text);
    fInstallers.push_back(std::move(installer));
  }
}

const TInstallerInfo* TUpdateInfo::GetInstallerInfo(int32_t aIndex) const {
  for (const TInstallerInfo& i : fInstallers)
    if (i.ID == aIndex) return &i;
  return nullptr;
}

TUpdateRegistry::TUpdateRegistry(const std::string& aProductName)
    : fKey(platform::RegistryKey::Create(platform::RegistryHive::CurrentUser,
                                         "Software\\Velmora\\" + aProductName + "\\Updates")) {}

TUpdateRegistry::~TUpdateRegistry() = default;

std::string TUpdateRegistry::ReadString(std::string_view aName, std::string_view aDefault) {
  std::string value;
  if (fKey && fKey->ValueExists(aName) && fKey->ReadString(aName, value)) return value;
  return std::string(aDefault);
}

void TUpdateRegistry::WriteString(std::string_view aName, std::string_view aValue) {
  if (fKey) fKey->WriteString(aName, aValue);
}

void TUpdateRegistry::SetUpdateInformation(const TInstallerInfo& aInstaller, const std::string& aPath) {
  WriteString("Signature", aInstaller.Signature);
  WriteString("Version", aInstaller.Version);
  WriteString("Path", aPath);
  WriteString("Sha256", aInstaller.Sha256);
  WriteString("DetachedSignature", aInstaller.DetachedSignature);
}

bool TUpdateRegistry::GetUpdateInformation(TInstallerInfo& aInstaller, std::string& aPath) {
  aInstaller.Signature = ReadString("Signature", "NULL");
  aInstaller.Version = ReadString("Version", "NULL");
  aInstaller.Sha256 = ReadString("Sha256", "");
  aInstaller.DetachedSignature = ReadString("DetachedSignature", "");
  aPath = ReadString("Path", "");
  return aInstaller.Signature != "NULL";
}

void TUpdateRegistry::Reset() { WriteString("Path", ""); }

std::string UpdateQuery(const std::string& aEndpoint, bool aAutomatic, const std::string& aLanguage,
                        const std::string& aApplicationCode) {
  if (aEndpoint.empty()) return {};
  platform::KernelInfo kernel;
  platform::GetKernelInfo(kernel);
  int major = 0, minor = 0, build = 0;
  std::sscanf(kernel.Release.c_str(), "%d.%d.%d", &major, &minor, &build);
  std::string lang = QLocale::system().name().left(2).toStdString();
  if (lang.empty() || lang == "C") lang = "en";
  const std::string& machine = kernel.Machine;
  const std::string arc = machine == "x86_64" ? "x64" : machine == "aarch64" ? "arm64" : machine.rfind("arm", 0) == 0 ? "arm32" : "x86";
  const std::pair<const char*, std::string> keys[] = {
      {"plt", "linux"},
      {"pltver", std::to_string(major) + "." + std::to_string(minor)},
      {"pltverbld", std::to_string(build)},
      {"pltversp", "0.0"},
      {"pltlng", lang},
      {"app", aApplicationCode},
      {"ver", TSystemUtils::AppVersion()},
      {"tar", arc},
      {"arc", arc},
      {"lng", aLanguage},
      {"mod", aAutomatic ? "1" : "0"},
      {"hash", TSystemUtils::ModuleHash()},
  };
  std::string url = aEndpoint + "process.php?";
  for (size_t i = 0; i < std::size(keys); ++i) {
    if (i) url += "&";
    url += keys[i].first;
    url += "=";
    url += QUrl::toPercentEncoding(QString::fromStdString(keys[i].second)).toStdString();
  }
  return url;
}

std::string FileDigest(const fs::path& aPath) { return platform::Md5FileHex(aPath).value_or(""); }

bool InstallerVerifies(const fs::path& aPath, const TInstallerInfo& aInstaller, const std::string& aPublicKey) {
  if (aPublicKey.empty() || aInstaller.Sha256.empty() || aInstaller.DetachedSignature.empty()) return false;
  const std::string md5 = FileDigest(aPath);
  if (md5.empty() || md5 != Lower(aInstaller.Signature)) return false;
  const std::string signature = Base64Decode(aInstaller.DetachedSignature);
  if (signature.empty()) return false;
  BIO* bio = BIO_new_mem_buf(aPublicKey.data(), static_cast<int>(aPublicKey.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) return false;
  EVP_MD_CTX* verify = EVP_MD_CTX_new();
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  bool ok = verify && digest && EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1;
  std::ifstream in(aPath, std::ios::binary);
  ok = ok && in.good();
  char block[4096];
  while (ok && in) {
    in.read(block, sizeof block);
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    ok = EVP_DigestVerifyUpdate(verify, block, n) == 1 && EVP_DigestUpdate(digest, block, n) == 1;
  }
  ok = ok && !in.bad();
  unsigned char sha[EVP_MAX_MD_SIZE];
  unsigned int shaSize = 0;
  ok = ok && EVP_DigestFinal_ex(digest, sha, &shaSize) == 1 && Hex(sha, shaSize) == Lower(aInstaller.Sha256);
  ok = ok && EVP_DigestVerifyFinal(verify, reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) == 1;
  EVP_MD_CTX_free(verify);
  EVP_MD_CTX_free(digest);
  EVP_PKEY_free(key);
  return ok;
}

fs::path UpdateDownloadFolder() {
  const fs::path folder = platform::EnsureFolder(platform::Folder::UserAppData) / "Updates";
  fs::create_directories(folder);
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return folder;
}

fs::path UpdateDownloadTarget() { return UpdateDownloadFolder() / "typara-update.installer"; }

bool InstallPendingUpdate(bool aRun, const TAbstractSettings* aSettings, const std::string& aRunningVersion,
                          const std::function<bool()>& aAskToRun,
                          const std::function<bool(const fs::path&)>& aOpen) {
  TUpdateRegistry record;
  TInstallerInfo installer;
  std::string path;
  const bool recorded = record.GetUpdateInformation(installer, path);
  const std::string key = aSettings ? aSettings->ReadString(kUpdateSection, "publickey", "") : std::string();
  // Newer: the leading fields present in both compared; equal counts as not newer.
  const bool pending = recorded && !path.empty() && CompareVersionTexts(installer.Version, aRunningVersion) > 0 &&
                       InstallerVerifies(path, installer, key);
  if (!pending) {
    record.Reset();
    return false;
  }
  if (aRun && aAskToRun && aAskToRun()) {
    if (aOpen) aOpen(path);
    else platform::OpenWithDesktop(path);
  }
  return true;
}

double NowInDays() {
  const auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;
}

int32_t TodayNumber() { return static_cast<int32_t>(std::lround(NowInDays())); }

}  // namespace vm::app
