#pragma once
// One font at a time from the font grabber, as the export workers take them: collect it, look for
// its record every 10 ms until it is available or the worker is told to stop, use it, flush it.
// So a worker holds one font (and its file contents) at a time, whatever the size of the export.
//
// Worker threads; the grabber's answers arrive on the main thread, which must keep running.
#include <cstdint>
#include <functional>

#include "app/fonttypes/fonttypes.h"
#include "app/typara/fontgrabber.h"

namespace vm::app {

class TGrabbedFont {
 public:
  // Collects aFont (with its font data when aIncludeBlobs) and waits while aStop says no.
  TGrabbedFont(typara::TTyparaFontGrabber& aGrabber, const TBasicFontInfo& aFont, bool aIncludeBlobs,
               const std::function<bool()>& aStop);
  // Flushes the collection.
  ~TGrabbedFont();
  TGrabbedFont(const TGrabbedFont&) = delete;
  TGrabbedFont& operator=(const TGrabbedFont&) = delete;

  // The available record, or null when the wait was stopped first.
  typara::TFontGrabInfo* Record() const { return fRecord; }

 private:
  typara::TTyparaFontGrabber& fGrabber;
  int32_t fCollectId;
  typara::TFontGrabInfo* fRecord = nullptr;
};

}  // namespace vm::app
