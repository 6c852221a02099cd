#pragma once
// The view generator module: the fonts of a named view, of the active fonts, of a group or of the
// resources with errors; the view lists and sources; compiling, renaming and deleting views. Each
// request's answer (a main result set, optional font information and tag sets) reaches the
// caller's callback on the main thread, through the modules' answer queue: the library thread
// does not wait for the delivery. Unload drops the answers still queued.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "app/typara/nodedata.h"
#include "app/typara/tymodule.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "service/db/virtualset.h"

namespace vm::typara {

VM_EXCEPTION(ETyparaViewGeneratorException, ETyparaClientModuleException);

// Request arguments an answer carries back; one 32-byte block seen four ways.
union TViewParams {
  uint8_t BParams[32];
  uint16_t WParams[16];
  uint32_t DWParams[8];
  uint64_t QWParams[4];
};

class TTyparaViewGenerator;

// The answer handed to a caller. A receiver that wants to keep the main or font-information set
// takes it (moves the pointer out) during its callback and sets aAccepted; what is left is freed
// with the answer, later, on the garbage collector's thread.
class TTyparaViewGeneratorReadyParms : public TObjectEx {
  VM_CLASS(TTyparaViewGeneratorReadyParms, ETyparaViewGeneratorException)

  // The sets start null; the answer reader builds those the answer carries.
  TTyparaViewGeneratorReadyParms(TTyparaViewGenerator* aGenerator, std::string aName, int32_t aViewId);
  // Gives each set still null an empty one, so that a receiver always finds all three.
  void MakeMissingSets();

  TTyparaViewGenerator* fGenerator;
  std::unique_ptr<TVirtualResultSet> fStaticSet;
  std::unique_ptr<app::TFontInfoSet> fDynamicSet;
  std::unique_ptr<TVirtualResultSet> fTagSet;
  int32_t fViewId;
  std::string fViewName;
  TViewParams fParams{};
  bool fKeepSets = false;
};

using TViewGeneratorReadyCallBack = TMethod<void(TTyparaViewGeneratorReadyParms* aParms, bool& aAccepted)>;

struct TViewGeneratorRequest {
  int32_t RequestId = 0;  // the library's request id
  std::string Name;       // the view's name or the label of the request's kind
  TViewGeneratorReadyCallBack Callback;
  TViewParams Params{};
};

using TViewRequestList = TModuleRequestList<TViewGeneratorRequest>;

class TTyparaViewGenerator : public TTyparaClientModule {
  VM_CLASS(TTyparaViewGenerator, ETyparaViewGeneratorException)
  std::string_view LogTagName() const override { return "Modules.ViewGenerator"; }

  // The labels of requests that have no view name.
  static constexpr const char* kActiveLabel = "%active%";
  static constexpr const char* kGroupLabel = "%group%";
  static constexpr const char* kResErrorLabel = "%reserror%";
  static constexpr const char* kViewListLabel = "%viewlist%";

  void Load(IVMKDSClient* aClient) override;
  void Stop() override;
  void Unload() override;

  int32_t CompileView(const std::string& aName, const std::string& aSource, TViewGeneratorReadyCallBack aCallBack);
  int32_t DeleteView(TViewGeneratorReadyCallBack aCallBack, const std::string& aName);
  int32_t RenameView(TViewGeneratorReadyCallBack aCallBack, const std::string& aOldName, const std::string& aNewName);
  int32_t RequestActiveView(TViewGeneratorReadyCallBack aCallBack);
  int32_t RequestGroupView(TViewGeneratorReadyCallBack aCallBack, int32_t aGroupId, bool aRecursive);
  int32_t RequestNamedView(TViewGeneratorReadyCallBack aCallBack, const std::string& aName);
  int32_t RequestResErrorView(TViewGeneratorReadyCallBack aCallBack);
  int32_t RequestViewList(TViewGeneratorReadyCallBack aCallBack, uint8_t aSection);
  int32_t RequestViewSource(TViewGeneratorReadyCallBack aCallBack, const std::string& aName);

  // Clears the callbacks of the pending requests made with aCallback (the same method of the same
  // object); the requests wait for their answers, which are then dropped.
  void AbortRequests(const TViewGeneratorReadyCallBack& aCallback);
  void AbortAllRequests();

  // The library's answer (library thread).
  void RequestReady(int32_t aViewId, const void* aSet1, const void* aSet2, const void* aSet3, int32_t aSet1Size,
                    int32_t aSet2Size, int32_t aSet3Size);

 private:
  template <class F>
  int32_t Submit(const char* aOperation, std::string aName, TViewGeneratorReadyCallBack aCallBack,
                 const TViewParams& aParams, F&& aLibraryCall);
  static void HandleReady(void* aUserData, int32_t aViewID, const void* aSet1, const void* aSet2, const void* aSet3,
                          int32_t aSet1Size, int32_t aSet2Size, int32_t aSet3Size);

  TGlintPtr<IGlintViewGenerator> fViewGen;
  TViewRequestList fRequestList;
};

// A font list that shows views compiled from a definition text (the font views panel, for the view
// editor): under aDisplayName; aOnViewReadyRefreshViewsPanel for a view just saved.
class ICompiledViewTarget {
 public:
  virtual void SetCompileView(const std::string& aDisplayName, const std::string& aSource, const std::string& aTitle,
                              bool aOnViewReadyRefreshViewsPanel = false) = 0;

 protected:
  ~ICompiledViewTarget() = default;
};

}  // namespace vm::typara
