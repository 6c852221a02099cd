#include "common/types/managedresource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vm {
namespace {

std::atomic<int> gFreed{0};
std::atomic<std::thread::id> gFreedOn;

struct TRequest : TManagedResource {
  ~TRequest() override {
    ++gFreed;
    gFreedOn = std::this_thread::get_id();
  }
};

TEST(TManagedResource, TheCreatorsReleaseFreesALoneObject) {
  gFreed = 0;
  auto* request = new TRequest();
  EXPECT_EQ(request->RefCount(), 1);
  EXPECT_EQ(request->_Release(), 0);
  EXPECT_EQ(gFreed, 1);
}

TEST(TManagedResource, TheLastHolderFreesItOnItsOwnThread) {
  gFreed = 0;
  auto* request = new TRequest();
  request->_AddRef();  // for the worker
  std::thread worker([request] {
    // Waits until the creator has let go, then releases the last reference.
    while (request->RefCount() != 1) std::this_thread::yield();
    request->_Release();
  });
  const std::thread::id workerId = worker.get_id();
  EXPECT_EQ(request->_Release(), 1);  // the creator's: the object stays alive
  worker.join();
  EXPECT_EQ(gFreed, 1);
  EXPECT_EQ(gFreedOn.load(), workerId);
}

TEST(TManagedResource, ManyHoldersOnManyThreadsFreeItExactlyOnce) {
  gFreed = 0;
  auto* request = new TRequest();
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    request->_AddRef();
    threads.emplace_back([request] {
      for (int k = 0; k < 1000; ++k) {
        request->_AddRef();
        request->_Release();
      }
      request->_Release();
    });
  }
  auto ref = TManagedRef<TRequest>::Adopt(request);  // the creator's reference, released at scope end
  for (auto& t : threads) t.join();
  EXPECT_EQ(gFreed, 0);
  ref.Reset();
  EXPECT_EQ(gFreed, 1);
}

}  // namespace
}  // namespace vm
