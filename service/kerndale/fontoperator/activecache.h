#pragma once
// The font operator's list of the fonts active now (installed, loaded or both), refreshed from the
// database before every job and kept in step by the job as it installs, loads and unloads.
// Used only on the font operator's single worker.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/kerndale/main.h"

namespace vm {

class TDBConnection;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EFontOperatorActiveCacheException, Exception);

enum TActiveCacheFontStatus : uint8_t { asInstalled = 1, asLoaded = 2 };

struct TActiveCacheItem {
  int32_t FontId = -1;
  uint32_t FontType = 0;
  uint8_t Status = 0;
  int32_t Resource = 0;
  std::string UpName;
  uint32_t Version = 0;
  bool Installed() const { return (Status & asInstalled) != 0; }
  bool Loaded() const { return (Status & asLoaded) != 0; }
};

class TFontOperatorActiveCache : public TObjectEx {
  VM_CLASS(TFontOperatorActiveCache, EFontOperatorActiveCacheException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.FontOperator.ActiveCache"; }

  explicit TFontOperatorActiveCache(TMREWSynchronizer* aSynchronizer);
  ~TFontOperatorActiveCache() override;

  void Update();
  bool InCache(int32_t aFontId, TActiveCacheItem*& aItem);
  bool InCache(const std::string& aFontName, TActiveCacheItem*& aItem);
  bool InCache(int32_t aFontId) {
    TActiveCacheItem* i;
    return InCache(aFontId, i);
  }
  bool InCache(const std::string& aFontName) {
    TActiveCacheItem* i;
    return InCache(aFontName, i);
  }
  void Add(int32_t aFontId, uint32_t aFontType, uint8_t aStatus, const std::string& aName, uint32_t aVersion);
  void Del(int32_t aFontId);
  size_t Count() const { return fList.size(); }

 private:
  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  std::vector<std::unique_ptr<TActiveCacheItem>> fList;
};

// Upper case of ASCII letters (full names are compared this way).
std::string UpperName(std::string_view aName);

}  // namespace vm
