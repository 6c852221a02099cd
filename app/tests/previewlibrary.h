#pragma once
// A stand-in for the client library's preview generator feature: it records each request's id
// list and answers, when the test releases the answers, from a thread of its own as the library
// does, with the previews the test's source gives for each requested value.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/previewgenerator.h"
#include "common/lists/cardinallist.h"
#include "common/tallowmere/previewgenerator.h"

namespace vm::moduletest {

class TPreviewLibrary final : public IVMKDSClient, public IGlintPreviewGenerator {
 public:
  // The previews answered for one requested list value (the id, or the negated id of a Type 1
  // font); the serialised list goes out as it is.
  using TSource = std::function<TFontPreviewList(uint32_t aValue)>;

  explicit TPreviewLibrary(TSource aSource, bool aHold = false) : fSource(std::move(aSource)), fHold(aHold) {
    fThread = std::thread([this] { Run(); });
  }
  // Answers with bytes made beforehand: the whole serialised answer to a request's id list, as the
  // service's reply carries it (benchmarks, so that the stand-in's own copying stays out of them).
  struct TSerialisedAnswers {
    std::function<std::string_view(const TCardinalList& aIds)> Source;
  };
  explicit TPreviewLibrary(TSerialisedAnswers aAnswers) : fAnswers(std::move(aAnswers.Source)), fHold(false) {
    fThread = std::thread([this] { Run(); });
  }
  ~TPreviewLibrary() {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fEnd = true;
      fHold = false;
    }
    fWake.notify_all();
    fThread.join();
  }

  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  bool GetInterface(const TGlintGuid& aIID, void** aIntf) override {
    *aIntf = aIID == IID_IGlintPreviewGenerator ? static_cast<IGlintPreviewGenerator*>(this) : nullptr;
    return *aIntf != nullptr;
  }
  bool HasInterface(const TGlintGuid& aIID) override { return aIID == IID_IGlintPreviewGenerator; }
  int32_t Connect() override { return 0; }
  int32_t Disconnect(TGlintStoppedCallback, void*) override { return 0; }
  void ForceCrash() override {}
  void SetServiceFailureCallback(TGlintServiceFailureCallback, void*) override {}

  int32_t RequestPreviews(TPreviewGeneratorReadyCallback aCallback, void* aUserData, const void* aData,
                          int32_t aDataSize) override {
    TCardinalList ids;
    ids.DeSerialize(aData, aDataSize);
    std::lock_guard<std::mutex> guard(fLock);
    const int32_t id = ++fLastId;
    fRequests.push_back(ids);
    fWaiting.push_back({id, ids, aCallback, aUserData});
    fWake.notify_all();
    return id;
  }

  // Lets the held answers go (and every later one).
  void ReleaseAnswers() {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fHold = false;
    }
    fWake.notify_all();
  }
  // The id lists of every request so far.
  std::vector<TCardinalList> Requests() {
    std::lock_guard<std::mutex> guard(fLock);
    return fRequests;
  }
  // Answers given so far.
  int32_t Answered() {
    std::lock_guard<std::mutex> guard(fLock);
    return fAnswered;
  }
  // Answers that raised in the module (an unknown id, an unreadable list).
  int32_t Raised() {
    std::lock_guard<std::mutex> guard(fLock);
    return fRaised;
  }

 private:
  struct TWaiting {
    int32_t id;
    TCardinalList ids;
    TPreviewGeneratorReadyCallback callback;
    void* userData;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(fLock);
    for (;;) {
      fWake.wait(lock, [&] { return fEnd || (!fHold && !fWaiting.empty()); });
      if (fWaiting.empty()) return;
      TWaiting next = fWaiting.front();
      fWaiting.pop_front();
      lock.unlock();
      std::string made;
      std::string_view data;
      if (fAnswers) {
        data = fAnswers(next.ids);
      } else {
        TFontPreviewList previews;
        for (uint32_t value : next.ids) {
          TFontPreviewList part = fSource(value);
          // Through the bytes, as the service sends them.
          previews.DeSerialize(part.Serialize());
        }
        made = previews.Serialize();
        data = made;
      }
      bool raised = false;
      try {
        next.callback(next.userData, next.id, data.data(), static_cast<int32_t>(data.size()));
      } catch (const std::exception&) {
        raised = true;
      }
      lock.lock();
      ++fAnswered;
      if (raised) ++fRaised;
    }
  }

  TSource fSource;
  std::function<std::string_view(const TCardinalList&)> fAnswers;  // instead of fSource when set
  std::mutex fLock;  // guards everything below
  std::condition_variable fWake;
  bool fHold;
  bool fEnd = false;
  int32_t fLastId = 0;
  int32_t fAnswered = 0;
  int32_t fRaised = 0;
  std::vector<TCardinalList> fRequests;
  std::deque<TWaiting> fWaiting;
  std::thread fThread;
};

// One preview holding aData (the data form), or aPath (the path form).
inline TFontPreviewList PreviewOf(uint32_t aCollectionId, const std::string& aData) {
  TFontPreviewList list;
  auto preview = std::make_unique<TFontPreview>();
  preview->SetCollectionId(static_cast<int32_t>(aCollectionId));
  auto blob = std::make_unique<uint8_t[]>(aData.size() + 1);
  std::copy(aData.begin(), aData.end(), blob.get());
  preview->SetResBlob(std::move(blob), static_cast<int32_t>(aData.size()));
  list.Add(std::move(preview));
  return list;
}
inline TFontPreviewList PreviewOfPath(uint32_t aCollectionId, const std::string& aPath) {
  TFontPreviewList list;
  auto preview = std::make_unique<TFontPreview>();
  preview->SetCollectionId(static_cast<int32_t>(aCollectionId));
  preview->SetByPath(true);
  preview->SetResPath(aPath);
  list.Add(std::move(preview));
  return list;
}

}  // namespace vm::moduletest
