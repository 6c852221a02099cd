/*
 * Collects one font on construction, polls for its record and flushes the collection on
 * destruction.
 */
#include "app/export/grabone.h"

#include <chrono>
#include <thread>

namespace vm::app {

TGrabbedFont::TGrabbedFont(typara::TTyparaFontGrabber& aGrabber, const TBasicFontInfo& aFont, bool aIncludeBlobs,
                           const std::function<bool()>& aStop)
    : fGrabber(aGrabber), fCollectId(aGrabber.Collect({aFont}, aIncludeBlobs)) {
  const auto fontId = static_cast<int32_t>(aFont.fFontId);
  for (;;) {
    // Looked for before aStop is asked, so a record already available is still delivered.
    if (typara::TFontGrabInfo* record = fGrabber.FindAvailable(fontId)) {
      fRecord = record;
      return;
    }
    // With an empty aStop the wait has no end but the record.
    if (aStop && aStop()) return;

    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TGrabbedFont::~TGrabbedFont() { fGrabber.Flush(fCollectId); }

}  // namespace vm::app
