#pragma once
// A font operation request: what to do, to which items, for whom, and the two callbacks through
// which the requester hears of failures while the job runs and of the end. Shared (reference
// counted) between the requester and the job.
//
// Access: a request acts for its peer user only. fMachineWide tells whether that user may change
// the whole machine (install for all users, delete or move files, fix the registry); a request
// without it gets "Access denied" for every font of such an operation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/lists/cardinallist.h"
#include "service/kerndale/fontoperator/workqueue.h"

namespace vm {

class TFontOperatorRequest;
// Called once when the job has finished; the queue holds every item that failed. aRaised: the job
// ended by an error (the queue may then be empty).
using TFontOperatorRequestReady =
    std::function<void(TFontOperatorRequest& aRequest, const TFontOperatorWorkQueue& aErrorQueue, bool aRaised)>;
// Called during the job with the items that failed since the previous call.
using TFontOperatorRequestFeedback =
    std::function<void(TFontOperatorRequest& aRequest, const TFontOperatorWorkQueue& aWorkQueue)>;

class TFontOperatorRequest {
 public:
  TFontOperatorRequest(uint32_t aSessionId, TFontOperation aOperation, TFontOperatorItemType aItemType,
                       uint8_t aClientType, TFontOperatorRequestReady aCallback)
      : fCallback(std::move(aCallback)),
        fSessionId(aSessionId),
        fOperation(aOperation),
        fItemType(aItemType),
        fClientType(aClientType) {}
  virtual ~TFontOperatorRequest() = default;

  TFontOperatorRequestReady fCallback;
  TFontOperatorRequestFeedback fOnFeedback;
  uint32_t fSessionId;
  TFontOperation fOperation;
  TCardinalList fItemIds;
  std::vector<std::string> fItemNames;
  TFontOperatorItemType fItemType;
  uint8_t fClientType;
  // Who asks: the connection's peer user, and whether that user may change the whole machine.
  uint32_t fPeerUid = 0;
  bool fMachineWide = true;
};

using TFontOperatorRequestRef = std::shared_ptr<TFontOperatorRequest>;

}  // namespace vm
