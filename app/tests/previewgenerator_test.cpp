// The preview generator module over a stand-in of the library's preview feature: the id list it
// sends, answers handed to the main thread, and aborted answers dropped without a trace.
#include <gtest/gtest.h>

#include "app/tests/moduletesting.h"
#include "app/tests/previewlibrary.h"
#include "app/typara/previewgenerator.h"
#include "platform/thread.h"

namespace vm::typara {
namespace {

using moduletest::TMainLoop;
using moduletest::TPreviewLibrary;

struct TReceiver {
  void Ready(TTyparaPreviewGeneratorReadyParms* aParms, bool& aAccepted) {
    EXPECT_EQ(platform::CurrentThreadId(), platform::MainThreadId());
    ids.push_back(aParms->RequestId());
    // Taking the previews and setting aAccepted go together: with keep false the list stays in
    // aParms and aAccepted is left as it came in.
    if (keep) {
      kept = std::move(aParms->fPreviews);
      aAccepted = true;
    }
  }
  TTyparaPreviewGeneratorReadyCallback Callback() {
    return TTyparaPreviewGeneratorReadyCallback::Of<&TReceiver::Ready>(this);
  }
  std::vector<int32_t> ids;
  bool keep = false;
  std::unique_ptr<TFontPreviewList> kept;
};

// The id doubles as the content, so value 3 gives a preview with collection id 3 and the bytes
// "font bytes 3".
TFontPreviewList Answer(uint32_t aValue) { return moduletest::PreviewOf(aValue, "font bytes " + std::to_string(aValue)); }

TEST(PreviewGenerator, TheListSentHoldsTheIdOrForAType1FontItsNegation) {
  TMainLoop loop;
  TPreviewLibrary library(Answer, true);
  TTyparaPreviewGenerator generator;
  generator.Load(&library);
  TReceiver receiver;
  generator.RequestPreview(7, receiver.Callback());
  generator.RequestPreview(7, false, receiver.Callback());
  generator.RequestPreview(7, true, receiver.Callback());
  // The list holds unsigned 32-bit values, so the Type 1 request for 7 goes out as -7 modulo 2^32:
  // 4294967296 - 7 = 4294967289.
  EXPECT_EQ(library.Requests(), (std::vector<TCardinalList>{{7}, {7}, {4294967289u}}));
  for (bool post : {false, true}) {
    try {
      post ? generator.RequestPreview(0, true, receiver.Callback()) : generator.RequestPreview(0, receiver.Callback());
      ADD_FAILURE() << "id 0 was sent";
    } catch (const ETyparaPreviewGeneratorException& e) {
      EXPECT_STREQ(e.what(), post ? "TPreviewGenerator.RequestPreview (POST) aCollectionId = 0"
                                  : "TPreviewGenerator.RequestPreview aCollectionId = 0");
    }
  }
  // Still the three lists from above: id 0 raised before anything reached the library.
  EXPECT_EQ(library.Requests().size(), 3u);
  library.ReleaseAnswers();
  // The answers start on the library's thread while Ready expects the main one, so the loop has to
  // run until the requests are done.
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return generator.PendingCount() == 0; }));
  EXPECT_EQ(receiver.ids.size(), 3u);
}

// A receiver that accepts keeps the previews; an aborted request's answer reaches nobody and its
// request is gone; the abort cuts off every receiver of the same method.
TEST(PreviewGenerator, AcceptedPreviewsAreKeptAndAbortedAnswersReachNobody) {
  TMainLoop loop;
  TPreviewLibrary library(Answer, true);
  TTyparaPreviewGenerator generator;
  generator.Load(&library);
  TReceiver keeper, other;
  keeper.keep = true;
  const int32_t kept = generator.RequestPreview(3, keeper.Callback());
  library.ReleaseAnswers();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return generator.PendingCount() == 0; }));
  EXPECT_EQ(keeper.ids, std::vector<int32_t>{kept});
  ASSERT_TRUE(keeper.kept);
  ASSERT_EQ(keeper.kept->Count(), 1u);
  EXPECT_EQ((*keeper.kept)[0].CollectionId(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>((*keeper.kept)[0].ResBlob()), (*keeper.kept)[0].ResSize()),
            "font bytes 3");

  // The first library no longer holds answers once released, so a second one is needed to keep
  // both requests open until after the abort.
  TPreviewLibrary held(Answer, true);
  generator.Load(&held);
  generator.RequestPreview(4, keeper.Callback());
  generator.RequestPreview(5, other.Callback());
  generator.AbortRequests(keeper.Callback());
  // Aborting leaves the requests counted as pending; they go only when their answers arrive.
  EXPECT_EQ(generator.PendingCount(), 2);
  held.ReleaseAnswers();
  // Answered() rises after the module's callback has returned, so the counts checked below are
  // settled by then.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return held.Answered() == 2; }));
  EXPECT_EQ(generator.PendingCount(), 0);
  // The one id is from the earlier request for 3.
  EXPECT_EQ(keeper.ids.size(), 1u);
  EXPECT_TRUE(other.ids.empty());
  EXPECT_EQ(held.Raised(), 0);
  // held is declared after generator and is destroyed before it, so the generator is unloaded
  // while held still exists.
  generator.Unload();
}

}  // namespace
}  // namespace vm::typara
