#pragma once
// The ignored fonts module: lists the font collections on the ignore list (fonts_ignored, filled by
// the font operator's ignore operation) and takes collections off it; the database then makes
// their fonts available again.
#include <memory>
#include <mutex>

#include "common/lists/cardinallist.h"
#include "service/kerndale/modules.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EIgnoredFontsException, Exception);

class TIgnoredFontsModule : public TKerndaleModule {
  VM_CLASS(TIgnoredFontsModule, EIgnoredFontsException)
  std::string_view LogTagName() const override { return "Modules.IgnoredFonts"; }

  explicit TIgnoredFontsModule(TKerndaleInstance& aService);
  TIgnoredFontsModule(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TIgnoredFontsModule() override;

  void Load() override;
  void Unload() override;
  // Every ignored collection: id, description, fonttype_id, inserted. The caller owns the result.
  std::unique_ptr<TDBResultSet> GetIgnoredList();
  void UnIngoreItems(const TCardinalList& aItemIds);
  void SetChangeNotifier(TChangeNotifier* aNotifier) { fChangeNotifier = aNotifier; }

 private:
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::mutex fLock;  // one list or un-ignore at a time
  std::unique_ptr<TDBQuery> fSelIgnored, fDelIgnored;
  TChangeNotifier* fChangeNotifier = nullptr;
};

}  // namespace vm
