#pragma once
// What the font operator needs of the session client that loads fonts: four lists it can hand
// over (load, unload, delete, save), each answered later through a completion method. The font
// operator node implements it.
#include <functional>

#include "service/kerndale/fontoperator/workqueue.h"

namespace vm {

using TIFontLoaderIntfRequestReady = std::function<void(TFontOperatorWorkQueue& aLoadQueue, bool aResult)>;

class IFontLoaderInterface {
 public:
  virtual ~IFontLoaderInterface() = default;
  // Each answers true when the list was handed to a session client; the completion method is
  // then called once, later (with the client's per-item results merged into the queue, or with
  // false when the client went away). The caller keeps the queue until then or until it abandons
  // the list.
  virtual bool LoadFonts(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) = 0;
  virtual bool UnloadFonts(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) = 0;
  virtual bool DeleteFiles(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) = 0;
  virtual bool SaveFiles(TFontOperatorWorkQueue& aQueue, const TIFontLoaderIntfRequestReady& aReady) = 0;
  // The caller gives up waiting for aQueue (time-out): the pending list is dropped and its
  // completion method is not called after this returns.
  virtual void AbandonRequest(TFontOperatorWorkQueue& aQueue) = 0;
};

using TFontLoaderInterfaceRef = std::shared_ptr<IFontLoaderInterface>;

}  // namespace vm
