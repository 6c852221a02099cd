#pragma once
// The font loader: parses the bytes of one font file into a new font container on a thread of its
// own, so that the sample panel's OpenType mode never blocks the user interface. Each loader
// handles one font and runs once. When the work is done the thread posts OnLoaded to the GUI thread
// (a queued call: the thread never waits for the GUI thread) and ends.
//
// A loader that is no longer wanted is released with Release: its OnLoaded is cleared (so the
// posted call finds nothing to call) and it goes to the garbage collector, whose thread waits for
// the import to end and frees it. Nothing on the GUI thread ever waits for a loader.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm::fe {
class TFontContainer;
}

namespace vm::app {

class TFontLoader : public TObjectEx {
  VM_CLASS(TFontLoader, Exception)

 public:
  using TOnLoaded = std::function<void(TFontLoader* aSender)>;

  TFontLoader();
  // Ends and waits for the thread (never call on the GUI thread while it works: use Release);
  // frees the container unless a receiver took it.
  ~TFontLoader() override;
  TFontLoader(const TFontLoader&) = delete;
  TFontLoader& operator=(const TFontLoader&) = delete;

  // A private copy of the font file's bytes; before Start.
  void InitStream(const uint8_t* aData, size_t aSize);
  // The first aSize bytes of a font file whose bytes are shared (a font summary's): no copy is made;
  // the loaded font reads them where they lie and keeps them while it does. Before Start.
  void InitStream(std::shared_ptr<const uint8_t[]> aBytes, size_t aSize);
  // Runs the import on the loader's thread; a second call does nothing.
  void Start();

  // Called on the GUI thread when the work is done; set and cleared on the GUI thread only.
  TOnLoaded OnLoaded;
  // The parsed font; null before the work and after a failed import. Read on the GUI thread in
  // OnLoaded (the thread has finished with it then).
  fe::TFontContainer* FontContainer() const { return fFontContainer.get(); }
  // Hands the container over: the loader no longer owns it.
  std::unique_ptr<fe::TFontContainer> TakeFontContainer();
  bool Finished() const { return fFinished.load(); }

  // Clears OnLoaded and hands the loader to the garbage collector.
  static void Release(std::unique_ptr<TFontLoader> aLoader);
  // Hands a container to the garbage collector (a large font takes a while to free).
  static void ReleaseContainer(std::unique_ptr<fe::TFontContainer> aContainer);

 private:
  struct TNotice;
  void Execute();

  std::vector<uint8_t> fBytes;                 // a private copy
  std::shared_ptr<const uint8_t[]> fSharedBytes;  // or shared bytes, fSharedSize of them
  size_t fSharedSize = 0;
  std::unique_ptr<fe::TFontContainer> fFontContainer;
  std::shared_ptr<TNotice> fNotice;
  std::thread fThread;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
};

}  // namespace vm::app
