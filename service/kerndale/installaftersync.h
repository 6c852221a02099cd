#pragma once
// Install after sync: when a library entry flagged "install after sync" has finished its refresh,
// every font with an available file in an available folder of the library's tree is handed to the
// font operator for installation (smart or plain) and tagged "AutoInstall". The library worker
// runs it on its own thread inside its unit of work; the installation itself runs later on the
// font operator's worker.
#include <cstdint>
#include <functional>

#include "common/lists/cardinallist.h"
#include "service/kerndale/fontoperator/request.h"

namespace vm {

class TDBConnection;

namespace installaftersync {

// At most this many fonts go into one request; further fonts are skipped.
inline constexpr uint32_t kMaxFonts = 10000;
inline constexpr const char* kTagName = "AutoInstall";

// What the step needs of the worker and the modules.
struct THooks {
  std::function<void(const TFontOperatorRequestRef&)> Perform;  // the font operator's PerformOperation
  std::function<void(const TCardinalList&)> Tag;                // tags the fonts "AutoInstall"
  std::function<void()> CommitWork;                            // the worker's unit of work
  std::function<void()> BeginWork;
};

// The distinct fonts of library entry aLibraryId, in selection order, at most kMaxFonts; empty when
// the entry has no folder row. Raises EDBException on a database failure.
TCardinalList SelectFonts(TDBConnection& aConn, int32_t aLibraryId);

// The font operator's request for aFontIds: session 0, font ids, an internal client, no callback.
TFontOperatorRequestRef MakeRequest(const TCardinalList& aFontIds, bool aSmart);

// The whole step: select, hand the request over (inside the unit of work), commit, tag outside
// the worker's lock, begin a new unit of work. Nothing happens without fonts.
void Run(TDBConnection& aConn, int32_t aLibraryId, bool aSmart, const THooks& aHooks);

}  // namespace installaftersync
}  // namespace vm
