#pragma once
// The re-indexer: reads every stored font again from the vault when the locale identifier the font
// analysis uses (sfntfont::SystemLocaleId, taken from the environment's language) differs from the
// one stored at the last start (setting "lcid" of section "system"), or when the system row
// "reindex" holds 1. Load marks the fonts ("Y" becomes "R", "N" becomes "S") and empties
// features_fonts in one transaction; Start hands one re-index data per waiting (vault id,
// collection id) to the resource grabber, which reads the vault through GrabResource and passes the
// data to the indexer; the indexer pool restores each font's availability. What is still marked at
// the next start is queued again, so re-indexing survives a restart.
#include <cstdint>
#include <memory>
#include <string>

#include "service/kerndale/fontindexer/indexdata.h"
#include "service/kerndale/modules.h"

namespace vm {

class TAbstractSettings;
class TDBConnection;
class TMREWSClient;
class TMREWSynchronizer;
class TResourceGrabber;
class TResourceVault;

VM_EXCEPTION(EFontReIndexerException, EKerndaleModuleException);

class TFontReIndexer : public TKerndaleModule {
  VM_CLASS(TFontReIndexer, EFontReIndexerException)
  std::string_view LogTagName() const override { return "Modules.FontReIndexer"; }

  explicit TFontReIndexer(TKerndaleInstance& aService);
  // With an explicit synchroniser (tests without a running instance).
  TFontReIndexer(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TFontReIndexer() override;

  // Takes the vault, grabber and settings modules, then checks and marks (see above).
  void Load() override;
  void Start() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests).
  void SetServiceObjects(TResourceVault* aVault, TResourceGrabber* aGrabber, TAbstractSettings* aSettings);

  // The current locale identifier as stored in the setting (decimal).
  static std::string CurrentLCID();
  // True when the stored identifier differs from the current one (which is stored then); a
  // missing setting is written and counts as unchanged.
  bool CheckLCID();
  // True when the system row "reindex" is 1 (it is reset to 0).
  bool CheckForcedReIndex();
  // Marks every font for re-indexing; false (and nothing changed) on failure.
  bool InvalidateDatabase();
  // Queues every waiting collection with the grabber; answers their number. Raises
  // "Failed to resume indexing: %s".
  int32_t ResumeReIndexing();
  // The grab procedure of re-index data: the vault entry's files as resource records.
  bool GrabResource(TFontIndexData& aIndexData);

 private:
  TResourceVault* fResourceVault = nullptr;
  TResourceGrabber* fResourceGrabber = nullptr;
  TAbstractSettings* fSettings = nullptr;
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
};

}  // namespace vm
