#pragma once
// The view generator: produces the font lists that clients show (saved user views compiled from
// their sources, system views, the active fonts, a group's fonts, the files that failed to index,
// the lists of views) on a pool of four workers. Each worker has its own main and views
// connections and its own clients of the "DBMain" and "DBView" locks.
//
// A request is answered through its callback exactly once, whatever happens: a failed statement, a
// source that does not compile or a request the dispatcher aborted (more than one newer request
// waiting) completes with fResult false and empty sets. A font lacking its family, foundry or
// user-data row is listed with empty values there, so the static and dynamic sets always match.
// System views (type "S") are neither deleted nor renamed.
//
// A worker remembers the saved views it answered (views compiled from a source, whose statement
// reads the font database only): a view's table is built again, and its answer computed again,
// only when the view's statement or state in the views database changed or when another connection
// committed a change to the font database since (the engine's data version of the attached font
// database, read before the build). The worker's own connections never write the font database.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/threading/threadpool.h"
#include "service/kerndale/modules.h"

namespace vm {

class TDBConnection;
class TDBResultSet;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EViewGeneratorException, EKerndaleModuleException);

enum TViewGeneratorList : uint8_t { tglSystem = 0, tglDynamic = 1, tglUser = 2 };

// The three sets of an answer in transfer form, one after the other (static, dynamic, tags).
struct TViewTransfer {
  std::string Bytes;
  uint32_t StaticLength = 0;
  uint32_t DynamicLength = 0;
  uint32_t TagLength = 0;
  int32_t Fonts = 0;  // rows of the static set
};

class TViewGeneratorRequest;
using TViewGeneratorRequestReady = std::function<void(TViewGeneratorRequest&)>;

class TViewGeneratorRequest {
 public:
  virtual ~TViewGeneratorRequest() = default;
  // Checks the row counts (a mismatch empties both sets and fails the request), then calls back.
  void Done();
  // The row count check of Done: false (both sets emptied, fResult false) on a mismatch.
  bool CheckRowCounts();

  std::unique_ptr<TDBResultSet> fStaticSet;
  std::unique_ptr<TDBResultSet> fDynamicSet;
  std::unique_ptr<TDBResultSet> fTagSet;
  bool fResult = false;
  std::atomic<bool> fProcessed{false};
  std::atomic<bool> fAborted{false};
  TViewGeneratorRequestReady fCallBack;
  int32_t fViewId = 0;
  // The connection the request came from (0: from inside the service).
  uint32_t fSocketId = 0;
  // Set by a caller that only passes the sets on in transfer form (the pipe node): a saved view is
  // then answered with fTransfer (shared with the worker's memory of the view), and the sets it
  // was made from, if any, are left for the caller to free after sending.
  bool fTransferOnly = false;
  std::shared_ptr<const TViewTransfer> fTransfer;
};
using TViewGeneratorRequestRef = std::shared_ptr<TViewGeneratorRequest>;

// The request's three sets in transfer form (each left at its end).
std::shared_ptr<const TViewTransfer> MakeViewTransfer(TViewGeneratorRequest& aRequest);

class TViewGeneratorJobData {
 public:
  TViewGeneratorJobData(uint32_t aIndex, TMREWSynchronizer& aMainSync, TMREWSynchronizer& aViewSync);
  ~TViewGeneratorJobData();
  std::unique_ptr<TDBConnection> fMainConn;
  std::unique_ptr<TMREWSClient> fMainSync;
  std::unique_ptr<TDBConnection> fViewConn;
  std::unique_ptr<TMREWSClient> fViewSync;

  // A saved view as this worker last built it: its table is current while Query, Source and the
  // font database's data version are unchanged and the views database still marks it valid.
  struct TBuiltView {
    std::string Query;
    std::string Source;
    int64_t DataVersion = 0;
    std::shared_ptr<const TViewTransfer> Transfer;  // its answer, when kept
    uint64_t LastUse = 0;
  };
  // At most this many views are remembered, and at most this many bytes of answers kept.
  static constexpr size_t kBuiltViewsKept = 8;
  static constexpr size_t kTransferBytesKept = 16 * 1024 * 1024;
  std::map<int32_t, TBuiltView> fBuiltViews;
  uint64_t fUseCounter = 0;
  // The data version of the attached font database as the views connection sees it.
  int64_t FontsDataVersion();
  // Records view aId as built at aDataVersion (its kept answer dropped), forgetting the least
  // recently used view beyond kBuiltViewsKept.
  TBuiltView& RememberBuilt(int32_t aId, const std::string& aQuery, const std::string& aSource, int64_t aDataVersion);
  // Keeps aTransfer as the answer of aView, dropping the answers of the least recently used views
  // while the total would exceed kTransferBytesKept; an answer larger than that is not kept.
  void KeepTransfer(TBuiltView& aView, std::shared_ptr<const TViewTransfer> aTransfer);
};

class TViewGeneratorPool;

class TViewGeneratorJob : public TPoolJob {
  VM_CLASS(TViewGeneratorJob, EViewGeneratorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "ViewGeneratorJob"; }

  enum TKind { vjActive, vjCompile, vjGroup, vjNamed, vjViewList, vjDelete, vjRename, vjViewSource, vjResError };

  TViewGeneratorJob(TViewGeneratorPool& aPool, TKind aKind, TViewGeneratorRequestRef aRequest)
      : fPool(aPool), fKind(aKind), fRequest(std::move(aRequest)) {}
  void Execute(uint32_t aWorkerId) override;
  // What a newer request of the same client replaces: 1 the list of fonts a client shows (active,
  // group or named view), 2 its list of invalid resources, 0 nothing (the lists of views, changes
  // to views, compiled views, which are saved too, and view sources are always built).
  int Supersedes() const {
    if (fKind == vjActive || fKind == vjGroup || fKind == vjNamed) return 1;
    return fKind == vjResError ? 2 : 0;
  }

  TViewGeneratorPool& fPool;
  TKind fKind;
  TViewGeneratorRequestRef fRequest;
  std::string fName;      // named view, view source, delete; old display name of a rename
  std::string fNewName;   // rename
  std::string fSource;    // compile
  int32_t fGroupId = 0;
  bool fRecursive = false;
  uint8_t fSection = tglUser;

 private:
  void Run(TViewGeneratorJobData& aData);
  bool ExecuteNamedView(TViewGeneratorJobData& aData, const std::string& aName);
  void RebuildTable(TViewGeneratorJobData& aData, int32_t aViewId, const std::string& aQuery, const std::string& aSource,
                    std::string& aTable);
  // The answer to the view of aTable in transfer form, read straight from the engine: the static
  // and dynamic columns of its fonts (with group flag and tag list) and the number of fonts per tag.
  std::shared_ptr<TViewTransfer> ReadTransfer(TDBConnection& aConn, const std::string& aTable);
  // Hands aTransfer to the request, and to a request that is not transfer-only its sets as well.
  void Deliver(std::shared_ptr<const TViewTransfer> aTransfer);
  std::string SaveView(TViewGeneratorJobData& aData, const std::string& aDisplayName, const std::string& aSource,
                       const std::string& aQuery);
  void ViewList(TViewGeneratorJobData& aData, uint8_t aSection);
  void ActiveView(TViewGeneratorJobData& aData);
  void GroupView(TViewGeneratorJobData& aData);
  void ResErrorView(TViewGeneratorJobData& aData);
  void DeleteOrRename(TViewGeneratorJobData& aData);
};

class TViewGeneratorPool : public TThreadPool {
  VM_CLASS(TViewGeneratorPool, EViewGeneratorException)
  VM_KERNDALE_LOGGING
  std::string_view LogTagName() const override { return "Modules.ViewGenerator.Pool"; }
  static constexpr uint32_t kPoolSize = 4;

  TViewGeneratorPool(TMREWSynchronizer& aMainSync, TMREWSynchronizer& aViewSync);
  ~TViewGeneratorPool() override;
  TViewGeneratorJobData& JobData(uint32_t aWorker) { return *fJobData.at(aWorker); }

 protected:
  bool JobCanStart(TPoolJob* aJob) override;

 private:
  std::vector<std::unique_ptr<TViewGeneratorJobData>> fJobData;
};

class TViewGenerator : public TKerndaleModule {
  VM_CLASS(TViewGenerator, EViewGeneratorException)
  std::string_view LogTagName() const override { return "Modules.ViewGenerator"; }

  explicit TViewGenerator(TKerndaleInstance& aService);
  // With explicit synchronisers (tests without a running instance).
  TViewGenerator(TKerndaleInstance& aService, TMREWSynchronizer* aMainSync, TMREWSynchronizer* aViewSync);
  ~TViewGenerator() override;

  void Start() override;
  void Stop() override;

  void GetActiveView(TViewGeneratorRequestRef aRequest);
  void GetCompileView(TViewGeneratorRequestRef aRequest, const std::string& aSource);
  void GetGroupView(TViewGeneratorRequestRef aRequest, int32_t aGroupId, bool aRecursive);
  void GetNamedView(TViewGeneratorRequestRef aRequest, const std::string& aName);
  void GetViewList(TViewGeneratorRequestRef aRequest, uint8_t aSection);
  void GetViewSource(TViewGeneratorRequestRef aRequest, const std::string& aName);
  void GetResErrorView(TViewGeneratorRequestRef aRequest);
  void DeleteView(TViewGeneratorRequestRef aRequest, const std::string& aName);
  void RenameView(TViewGeneratorRequestRef aRequest, const std::string& aOldName, const std::string& aNewName);

  TViewGeneratorPool& Pool() { return *fPool; }

 private:
  void Queue(std::unique_ptr<TViewGeneratorJob> aJob);
  std::unique_ptr<TViewGeneratorPool> fPool;
};

}  // namespace vm
