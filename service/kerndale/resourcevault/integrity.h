#pragma once
// The vault's integrity thread: once per start of the vault, and at most once a week, it walks the
// structure of every archive in slices of 50 entries under the vault's read lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/threading/readwritelock.h"
#include "common/threading/threadex.h"
#include "common/utils/settings.h"
#include "service/kerndale/resourcevault/datapool.h"

namespace vm {

VM_EXCEPTION(EVaultIntegrityThreadException, Exception);

class TVaultIntegrityThread : public TThreadEx {
  VM_CLASS(TVaultIntegrityThread, EVaultIntegrityThreadException)
  std::string_view LogTagName() const override { return "Modules.ResourceVault.Integrity"; }

  inline static constexpr std::string_view kSettingsSection = "system";
  inline static constexpr std::string_view kSettingsKey = "vault.lastintegritycheck";

  // Created suspended; aOnFatalError receives the text that puts the service into its fatal-error
  // status. aDelayMs is the wait before the pass (300000 in the service), aInterval the seconds
  // between two passes (604800).
  TVaultIntegrityThread(TVaultWorkerDataPool& aPool, TReadWriteLock& aLock,
                        std::function<void(const std::string&)> aOnFatalError, uint32_t aDelayMs = 300000,
                        int64_t aInterval = 604800);
  ~TVaultIntegrityThread() override;

  // The settings store read and written (borrowed; null: no pass is made).
  void SetServiceObjects(TAbstractSettings* aSettings) { fSettings = aSettings; }

  // What the last pass did (for diagnostics and tests).
  enum class TOutcome : uint8_t { ioNone, ioFirstRun, ioNotNeeded, ioChecked, ioStopped, ioFailed };
  TOutcome Outcome() const { return fOutcome.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  TVaultWorkerDataPool& fPool;
  TReadWriteLock& fLock;
  std::function<void(const std::string&)> fOnFatalError;
  uint32_t fDelayMs;
  int64_t fInterval;
  TAbstractSettings* fSettings = nullptr;
  std::atomic<bool> fAbort{false};
  std::unique_ptr<platform::Event> fEvent;  // set by the stop request
  std::atomic<TOutcome> fOutcome{TOutcome::ioNone};
};

}  // namespace vm
