/*
 * Installs the available fonts found under a library's folder and then has them tagged. Run drives
 * the sequence: SelectFonts collects the ids, MakeRequest wraps them in an operator request, and
 * the caller's hooks perform it and do the tagging. The caller's unit of work is expected to be
 * open on entry; it is closed around the tagging and opened again before Run returns or throws.
 */
#include "service/kerndale/installaftersync.h"

#include "common/vmkdsapi/clienttypes.h"
#include "service/db.h"

namespace vm::installaftersync {

TCardinalList SelectFonts(TDBConnection& aConn, int32_t aLibraryId) {
  TCardinalList ids;
  auto range = aConn.NewQuery();
  if (!range->Prepare("SELECT rp.tree_l, rp.tree_r FROM library l JOIN resource_paths rp ON rp.id = l.resource_paths_id "
                      "WHERE l.id = ?1 AND l.resource_paths_id <> 0"))
    throw EDBException(aConn.GetLastError());
  range->BindInteger(aLibraryId);
  auto rs = aConn.NewResultSet();
  if (!range->Execute(rs.get())) throw EDBException(aConn.GetLastError());
  TDBRow* row = nullptr;
  // An unknown library, or one whose resource_paths_id is 0, gives no row and so an empty list.
  if (!rs->FetchRow(row) || row == nullptr) return ids;
  const int64_t treeL = row->FieldByIndex(0)->AsInt64();
  const int64_t treeR = row->FieldByIndex(1)->AsInt64();
  auto fonts = aConn.NewQuery();
  // A path belongs to the subtree when its bounds lie within the folder's, the folder included:
  // for [10,19], [12,13] counts and [20,21] does not. DISTINCT is needed because a collection with
  // several matching resources would repeat its fonts.
  if (!fonts->Prepare("SELECT DISTINCT f.id FROM fonts f JOIN resources r ON r.collection_id = f.collection_id "
                      "JOIN resource_paths p ON p.id = r.file_path_id WHERE r.available = 'Y' AND p.available = 'Y' "
                      "AND p.tree_l >= ?1 AND p.tree_r <= ?2 LIMIT ?3"))
    throw EDBException(aConn.GetLastError());
  fonts->BindInt64(treeL);
  fonts->BindInt64(treeR);
  fonts->BindInt64(kMaxFonts);
  auto list = aConn.NewResultSet();
  if (!fonts->Execute(list.get())) throw EDBException(aConn.GetLastError());
  while (list->FetchRow(row) && row != nullptr) ids.Add(row->FieldByIndex(0)->AsCardinal());
  return ids;
}

TFontOperatorRequestRef MakeRequest(const TCardinalList& aFontIds, bool aSmart) {
  auto request = std::make_shared<TFontOperatorRequest>(
      0, aSmart ? TFontOperation::foInstallSmart : TFontOperation::foInstall, itFontIds,
      static_cast<uint8_t>(sctInternal), TFontOperatorRequestReady());
  // The limit is applied here again, for lists that do not come from SelectFonts.
  for (size_t i = 0; i < aFontIds.Count() && i < kMaxFonts; ++i) request->fItemIds.Add(aFontIds[i]);
  return request;
}

void Run(TDBConnection& aConn, int32_t aLibraryId, bool aSmart, const THooks& aHooks) {
  const TCardinalList fonts = SelectFonts(aConn, aLibraryId);
  if (fonts.Count() == 0) return;
  TFontOperatorRequestRef request = MakeRequest(fonts, aSmart);
  if (aHooks.Perform) aHooks.Perform(request);
  // Copied after Perform, so it holds the ids as that hook left them, and before the request is
  // released.
  const TCardinalList tagged = request->fItemIds;
  request.reset();
  if (aHooks.CommitWork) aHooks.CommitWork();
  // The user-data manager takes the main-database write lock itself: tag outside the worker's.
  try {
    if (aHooks.Tag) aHooks.Tag(tagged);
  } catch (...) {
    // Reopens the work before passing the exception on, so that the caller finds the same state as
    // after a success.
    if (aHooks.BeginWork) aHooks.BeginWork();
    throw;
  }
  if (aHooks.BeginWork) aHooks.BeginWork();
}

}  // namespace vm::installaftersync
