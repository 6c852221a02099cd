#pragma once
// The software updater's parts below its dialog: the version-information document the update
// endpoint returns, the query that asks for it, the per-user record of a downloaded installer,
// the installer check and the start-up rule for a pending installer.
//
// Safe form: the endpoint is a setting that is empty by default, and an empty endpoint means no
// check at all; the query sends no machine identifier and percent-encodes every value; the
// document is read with entities and document types refused and its size capped; an installer
// counts only when its MD5 (the document's "signature"), its SHA-256 digest ("sha256") and a
// detached signature over the file ("detachedsignature", base 64) verify against the public key of
// the setting "auto.update"/"publickey" (PEM); a verified installer is started only on the user's
// yes, through the desktop's handler, without installer switches.
//
// Threads: any; the record goes through the platform registry (one object per thread).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {
class TAbstractSettings;
namespace platform {
class RegistryKey;
}
}  // namespace vm

namespace vm::app {

VM_EXCEPTION(EUpdateInfoException, Exception);

inline constexpr const char* kUpdateSection = "auto.update";
inline constexpr size_t kMaxVersionInfoSize = 1 << 20;

struct TInstallerInfo {
  int32_t ID = 0;
  std::string Version, URL, Signature, NoCache;
  std::string Sha256, DetachedSignature;
};

class TUpdateInfo {
 public:
  // Reads a version-information document; raises "Invalid versioninfo format" or "Unsupported
  // versioninfo format". Installers with missing parts are dropped.
  void LoadFromText(std::string_view aText);
  bool HasUpdates() const { return fHasUpdates; }
  const std::string& UpdateText() const { return fUpdateText; }
  const std::vector<TInstallerInfo>& Installers() const { return fInstallers; }
  // The first installer with the id, or null.
  const TInstallerInfo* GetInstallerInfo(int32_t aIndex) const;

 private:
  std::vector<TInstallerInfo> fInstallers;
  std::string fUpdateText;
  bool fHasUpdates = false;
};

// The record of a downloaded installer: current user, "Software\Velmora\<product>\Updates".
class TUpdateRegistry {
 public:
  explicit TUpdateRegistry(const std::string& aProductName = "Typara");
  ~TUpdateRegistry();
  std::string ReadString(std::string_view aName, std::string_view aDefault);
  void WriteString(std::string_view aName, std::string_view aValue);
  void SetUpdateInformation(const TInstallerInfo& aInstaller, const std::string& aPath);
  // False when no "Signature" is recorded; "NULL" for a missing signature or version.
  bool GetUpdateInformation(TInstallerInfo& aInstaller, std::string& aPath);
  // Empties "Path" only.
  void Reset();

 private:
  std::unique_ptr<platform::RegistryKey> fKey;
};

// The address of the update query: aEndpoint + "process.php?" + the keys; empty for an empty
// endpoint.
std::string UpdateQuery(const std::string& aEndpoint, bool aAutomatic, const std::string& aLanguage,
                        const std::string& aApplicationCode);

// MD5 of a file as 32 lower-case digits; empty when it cannot be read.
std::string FileDigest(const std::filesystem::path& aPath);
// The MD5, the SHA-256 digest and the detached signature of aInstaller all hold for the file
// under the PEM public key aPublicKey (an empty key verifies nothing).
bool InstallerVerifies(const std::filesystem::path& aPath, const TInstallerInfo& aInstaller,
                       const std::string& aPublicKey);

// The private folder downloads go to (mode 0700, made when missing) and the fixed file name.
std::filesystem::path UpdateDownloadFolder();
std::filesystem::path UpdateDownloadTarget();

// Whether a verified installer newer than aRunningVersion is recorded; not pending resets the
// record. With aRun and a pending installer, aAskToRun decides, and on yes the installer is opened
// through the desktop's handler (aOpen, by default platform::OpenWithDesktop).
bool InstallPendingUpdate(bool aRun, const TAbstractSettings* aSettings, const std::string& aRunningVersion,
                          const std::function<bool()>& aAskToRun = {},
                          const std::function<bool(const std::filesystem::path&)>& aOpen = {});

// The day number stored as "last.check": days since 1899-12-30 (the classic date origin),
// rounded to the nearest whole day.
int32_t TodayNumber();
double NowInDays();

}  // namespace vm::app
