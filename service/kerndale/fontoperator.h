#pragma once
// The font operator module: changes which fonts are active on the machine. A request from the
// font operator node becomes a job on a pool of exactly one worker (kerndale/fontoperator/*):
// install into the system's font registration, load and unload through the session client that
// holds the loading role, uninstall, delete, ignore, move and copy fonts, fix registry issues and
// remove files that failed indexing.
#include <memory>

#include "service/kerndale/fontoperator/loaderinterface.h"
#include "service/kerndale/fontoperator/request.h"
#include "service/kerndale/modules.h"

namespace vm {

class TCycleManager;
class TFontOperatorPool;
class TFontOperatorStatus;

VM_EXCEPTION(EFontOperatorException, EKerndaleModuleException);

// The machine registry value (under the service key) naming the group whose members may change the
// whole machine's fonts, besides the service's own user and root; and the value giving the time
// in milliseconds that a job waits for the session client's answer to one list (default 60000).
inline constexpr std::string_view kFontAdminGroupValue = "FontAdministratorsGroup";
inline constexpr std::string_view kFontClientTimeoutValue = "FontOperatorClientTimeout";

class TFontOperator : public TKerndaleModule {
  VM_CLASS(TFontOperator, EFontOperatorException)
  std::string_view LogTagName() const override { return "Modules.FontOperator"; }

  explicit TFontOperator(TKerndaleInstance& aService);
  ~TFontOperator() override;

  void Load() override;
  void Start() override;
  void Stop() override;
  void Unload() override;

  void PerformOperation(const TFontOperatorRequestRef& aRequest);
  void SetLoaderInterface(TFontLoaderInterfaceRef aIntf);
  // Whether user aUid may change the whole machine's fonts: the service's own user, root, or a
  // member of the group named by kFontAdminGroupValue.
  static bool MayChangeMachine(uint32_t aUid);

  TFontOperatorPool& Pool() { return *fPool; }

 private:
  TCycleManager* fCycleManager = nullptr;
  std::unique_ptr<TFontOperatorPool> fPool;
  std::unique_ptr<TFontOperatorStatus> fStatus;
};

}  // namespace vm
