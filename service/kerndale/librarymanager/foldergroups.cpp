// The library worker's folder groups: a library's folder tree as a subtree of the group tree,
// either copied once into ordinary groups or mirrored and kept in line with the disk after every
// scan. The operations work directly on the nested set of groups (see kerndale/groupmanager.h),
// on the worker's connection inside its unit of work, except DeleteEntryGroups, which runs on the
// caller connection under the caller's write lock. Deleting groups deletes their memberships too.
#include <climits>

#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/librarymanager/worker.h"

namespace vm {

namespace {
constexpr int64_t kTreeEnd = INT32_MAX;
}

// Adds a group as the last child of aParentGroupId and returns its id. With aLinked the group
// keeps the folder's id and stays empty here: SyncLibraryGroups adds the child folders and
// SyncGroupFonts the fonts. Without it the call fills the group and recurses through the available
// subfolders; a folder with no available file, neither in itself nor in an available folder below,
// gives -1 and no group.
int32_t TLibraryWorker::WorkerAddGroupByResourcePath(int32_t aParentGroupId, int32_t aResPathId,
                                                     const std::string& aName, bool aLinked) {
  TDBConnection& c = *fWorkerDBConn;
  if (!aLinked) {
    auto direct = Select(c, "SELECT 1 FROM resources WHERE file_path_id = ?1 AND available = 'Y' LIMIT 1",
                         {aResPathId}, "Query error: %s");
    if (direct->NumRows() == 0) {
      auto below = Select(c,
                          "SELECT 1 FROM resource_paths f, resource_paths p JOIN resources r ON r.file_path_id = p.id "
                          "WHERE f.id = ?1 AND p.tree_l BETWEEN f.tree_l AND f.tree_r AND p.available = 'Y' AND "
                          "r.available = 'Y' LIMIT 1",
                          {aResPathId}, "Query error: %s");
      if (below->NumRows() == 0) return -1;
    }
  }
  // Read afresh in each call, because a group added below the parent moves its tree_r; bounds kept
  // from an earlier call would misplace the next sibling.
  auto parent = Select(c, "SELECT tree_l, tree_r, parent_id FROM groups WHERE id = ?1", {aParentGroupId},
                       "Failed to execute query: %s");
  TDBRow* row = nullptr;
  if (!parent->FetchRow(row)) RaiseError("Failed to execute query: %s", {SafeFormat("no group %d", {aParentGroupId})});
  const int64_t r = row->FieldByIndex(1)->AsInt64();
  // Opens a gap of two at the parent's right edge. For a parent at 1..4, r is 4: the parent
  // becomes 1..6 and the new group takes 4..5. The two columns are shifted separately because an
  // ancestor's right edge moves while its left edge stays.
  Exec(c, "UPDATE groups SET tree_l = tree_l + 2 WHERE tree_l BETWEEN ?1 AND ?2", {r, kTreeEnd},
       "Failed to update tree bounds left: %s");
  Exec(c, "UPDATE groups SET tree_r = tree_r + 2 WHERE tree_r BETWEEN ?1 AND ?2", {r, kTreeEnd},
       "Failed to update tree bounds left: %s");
  auto insert = c.NewQuery();
  if (!insert->Prepare("INSERT INTO groups (tree_l, tree_r, name, comment, icon, count, resource_paths_id, parent_id) "
                       "VALUES (?1, ?2, ?3, '', 0, 0, ?4, ?5)"))
    RaiseError("Failed to prepare query: %s", {c.GetLastError()});
  insert->BindInt64(1, r);
  insert->BindInt64(2, r + 1);
  insert->BindText(3, std::string_view(aName));
  // FindLinkedGroup searches by this folder id; NULL keeps a one-off copy out of later syncs.
  if (aLinked)
    insert->BindInteger(4, aResPathId);
  else
    insert->BindNull(4);
  insert->BindInteger(5, aParentGroupId);
  if (!insert->Execute(nullptr)) RaiseError("Failed to execute query: %s", {c.GetLastError()});
  // Taken before the inserts that follow on this connection, which would change the last id.
  const int32_t id = static_cast<int32_t>(c.LastInsertID());
  if (!aLinked) {
    fAddFontsToGrp->BindInteger(1, id);
    fAddFontsToGrp->BindInteger(2, aResPathId);
    if (!fAddFontsToGrp->Execute(nullptr)) RaiseError("Query failed: %s", {c.GetLastError()});
    auto children = c.NewResultSet();
    fSelParent->BindInteger(1, aResPathId);
    if (!fSelParent->Execute(children.get())) RaiseError("Query failed: %s", {c.GetLastError()});
    TDBRow* child = nullptr;
    // The recursive call rebinds and reruns fSelParent while this loop is still reading, so the
    // rows must live in the result set and not in the statement.
    while (children->FetchRow(child)) {
      WorkerAddGroupByResourcePath(id, child->FieldByIndex(0)->AsInteger(), child->FieldByIndex(1)->AsWideString(),
                                   false);
    }
  }
  return id;
}

// Copies the library's tree below group 0. The folder is found by its path, not by
// resource_paths_id, so the entry need not be linked yet. Without a folder row, or while the entry
// is refreshing, nothing is copied.
void TLibraryWorker::CopyFolderTreeToGroups(int32_t aId) {
  auto rs = fWorkerDBConn->NewResultSet();
  fSelResPathId->BindInteger(1, aId);
  if (!fSelResPathId->Execute(rs.get())) RaiseError("Query failed : %s", {fWorkerDBConn->GetLastError()});
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row)) return;
  if ((row->FieldByIndex(2)->AsInteger() & LIB_FLAG_REFRESHING) != 0) return;
  WorkerAddGroupByResourcePath(0, row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsWideString(), false);
  BroadcastGroups(*fWorkerDBConn, 0, 0);
}

// Looks only inside the subtree of aRootGroup, since another library's mirror may hold a group for
// the same folder. Returns -1 when there is none.
int32_t TLibraryWorker::FindLinkedGroup(int32_t aFolderId, int32_t aRootGroup) {
  auto rs = Select(*fWorkerDBConn,
                   "SELECT g.id FROM groups g, groups r WHERE r.id = ?1 AND g.tree_l BETWEEN r.tree_l AND r.tree_r "
                   "AND g.resource_paths_id = ?2 LIMIT 1",
                   {aRootGroup, aFolderId}, "Query failed: %s");
  TDBRow* row = nullptr;
  return rs->FetchRow(row) ? row->FieldByIndex(0)->AsInteger() : -1;
}

// Carries out the steps that have become due since the last call. flags_1 holds the steps reported
// for a folder, flags_2 those already done here: with 7 and 1, steps 2 and 4 run, flags_2 becomes
// 7 and the row drops out of the next selection. The worker can therefore call this repeatedly
// while a scan is going on.
void TLibraryWorker::SyncLibraryGroups(int32_t aId) {
  TDBConnection& c = *fWorkerDBConn;
  auto lib = Select(c,
                    "SELECT rp.tree_l, rp.tree_r, rp.id, l.group_id FROM library l JOIN resource_paths rp ON rp.id = "
                    "l.resource_paths_id WHERE l.id = ?1 AND l.resource_paths_id <> 0",
                    {aId}, "Query failed: %s");
  TDBRow* row = nullptr;
  if (!lib->FetchRow(row)) return;
  const int32_t libL = row->FieldByIndex(0)->AsInteger();
  const int32_t libR = row->FieldByIndex(1)->AsInteger();
  const int32_t libFolder = row->FieldByIndex(2)->AsInteger();
  int32_t root = row->FieldByIndex(3)->IsNull() ? -1 : row->FieldByIndex(3)->AsInteger();

  // tree_l order puts a folder before its subfolders, so the parent's group can exist by the time
  // EnsureFolderGroup looks for it. Rows carrying the 8 that RemoveDeletedFolders writes are left
  // out.
  auto folders = Select(c,
                        "SELECT id, flags_1, flags_2, tree_l, tree_r, folder FROM resource_paths WHERE tree_l BETWEEN "
                        "?1 AND ?2 AND flags_1 <> (flags_2 & 7) AND (flags_2 & 8) = 0 ORDER BY tree_l",
                        {libL, libR}, "Query failed: %s");
  bool processed = false;
  TDBRow* folder = nullptr;
  while (folders->FetchRow(folder)) {
    const int32_t id = folder->FieldByIndex(0)->AsInteger();
    const int32_t seen = folder->FieldByIndex(1)->AsInteger();
    int32_t done = folder->FieldByIndex(2)->AsInteger();
    if ((seen & 1) != 0 && (done & 1) == 0) {
      EnsureFolderGroup(id, aId, libFolder, root,
                        folder->FieldByIndex(5)->AsWideString());
      done |= 1;
    }
    if ((seen & 2) != 0 && (done & 2) == 0) {
      if (root < 0) RaiseError("Root group not created yet, and current item has wrong resource path id! (0x02)");
      RemoveDeletedFolders(id, root);
      done |= 2;
    }
    if ((seen & 4) != 0 && (done & 4) == 0) {
      if (root >= 0) RemoveVanishedFiles(id, root);
      done |= 4;
    }
    Exec(c, "UPDATE resource_paths SET flags_2 = ?1 WHERE id = ?2", {done, id}, "Query failed: %s");
    processed = true;
  }
  // Comes after the folder loop, so that new folders have their groups and the memberships of
  // vanished files are gone before missing fonts are added.
  const bool fonts = SyncGroupFonts(libL, libR, root);
  if (processed || fonts) BroadcastGroups(*fWorkerDBConn, UINT32_MAX, 0);
}

void TLibraryWorker::EnsureFolderGroup(int32_t aFolderId, int32_t aEntryId, int32_t aLibFolderId, int32_t& aRootGroup,
                                       const std::string& aName) {
  TDBConnection& c = *fWorkerDBConn;
  // The first group must belong to the library's own folder, as the rest of the tree hangs below
  // it. aRootGroup is a reference, so the caller's later folders build on the root created here.
  if (aRootGroup < 0) {
    if (aFolderId != aLibFolderId && aLibFolderId != 0)
      RaiseError("Root group not created yet, and current item has wrong resource path id! (0x01)");
    Exec(c, "UPDATE library SET resource_paths_id = ?1 WHERE id = ?2", {aFolderId, aEntryId}, "Query failed: %s");
    aRootGroup = WorkerAddGroupByResourcePath(0, aFolderId, aName, true);
    Exec(c, "UPDATE library SET group_id = ?1 WHERE id = ?2", {aRootGroup, aEntryId}, "Query failed: %s");
    return;
  }
  if (FindLinkedGroup(aFolderId, aRootGroup) >= 0) return;
  auto parent = Select(c, "SELECT parent_id FROM resource_paths WHERE id = ?1", {aFolderId}, "Query failed: %s");
  TDBRow* row = nullptr;
  const int32_t parentGroup = parent->FetchRow(row) ? FindLinkedGroup(row->FieldByIndex(0)->AsInteger(), aRootGroup) : -1;
  if (parentGroup < 0) {
    LogWarning("Could not locate parent! whut ?!");
    return;
  }
  WorkerAddGroupByResourcePath(parentGroup, aFolderId, aName, true);
}

// aL and aR must be the current bounds of one group. Its subtree goes with it, and what lies to
// the right moves left by the width: deleting 4..7 under a root at 1..10 gives w = 4, so a sibling
// at 8..9 becomes 4..5 and the root 1..6.
void TLibraryWorker::DeleteGroupRange(TDBConnection& aConn, int32_t aL, int32_t aR) {
  auto run = [&](std::string_view aSQL, std::initializer_list<int64_t> aArgs) {
    auto q = aConn.NewQuery();
    bool ok = q->Prepare(aSQL);
    int32_t i = 0;
    for (int64_t v : aArgs) ok = ok && q->BindInt64(++i, v);
    if (!ok || !q->Execute(nullptr)) RaiseError("Query failed: %s", {aConn.GetLastError()});
  };
  const int64_t w = static_cast<int64_t>(aR) - aL + 1;
  // Memberships go first: the subquery finds them through the group rows that the next statement
  // deletes.
  run("DELETE FROM groups_fonts WHERE group_id IN (SELECT id FROM groups WHERE tree_l BETWEEN ?1 AND ?2)", {aL, aR});
  run("DELETE FROM groups WHERE tree_l BETWEEN ?1 AND ?2", {aL, aR});
  run("UPDATE groups SET tree_l = tree_l - ?1 WHERE tree_l BETWEEN ?2 AND ?3", {w, aR, kTreeEnd});
  run("UPDATE groups SET tree_r = tree_r - ?1 WHERE tree_r BETWEEN ?2 AND ?3", {w, aR, kTreeEnd});
}

// Treats a direct subfolder whose flags_1 is 0 as gone from the disk. The rows of its branch are
// marked before the group is looked up, so a folder that has no group is marked too.
void TLibraryWorker::RemoveDeletedFolders(int32_t aFolderId, int32_t aRootGroup) {
  TDBConnection& c = *fWorkerDBConn;
  auto gone = Select(c, "SELECT id, tree_l, tree_r, path FROM resource_paths WHERE parent_id = ?1 AND flags_1 = 0 AND id <> 0",
                     {aFolderId}, "Query failed: %s");
  TDBRow* row = nullptr;
  while (gone->FetchRow(row)) {
    const int32_t id = row->FieldByIndex(0)->AsInteger();
    LogInfo(SafeFormat("Detected that %s has been deleted!", {row->FieldByIndex(3)->AsWideString()}));
    Exec(c,
         "UPDATE resource_paths SET available = 'N', flags_2 = 8 WHERE tree_l BETWEEN ?1 AND ?2 AND flags_1 = 0",
         {row->FieldByIndex(1)->AsInt64(), row->FieldByIndex(2)->AsInt64()}, "Query failed: %s");
    const int32_t group = FindLinkedGroup(id, aRootGroup);
    if (group < 0) continue;
    // Read for each folder, because the previous DeleteGroupRange may have shifted this group.
    auto bounds = Select(c, "SELECT tree_l, tree_r FROM groups WHERE id = ?1", {group}, "Query failed: %s");
    TDBRow* b = nullptr;
    if (bounds->FetchRow(b)) DeleteGroupRange(c, b->FieldByIndex(0)->AsInteger(), b->FieldByIndex(1)->AsInteger());
  }
}

void TLibraryWorker::RemoveVanishedFiles(int32_t aFolderId, int32_t aRootGroup) {
  TDBConnection& c = *fWorkerDBConn;
  LogInfo("Checking for removed files");
  // A file row whose stamp differs from its folder's was not found by the walk.
  auto files = Select(c,
                      "SELECT r.id, r.collection_id FROM resources r JOIN resource_paths p ON p.id = r.file_path_id "
                      "WHERE r.file_path_id = ?1 AND r.touched <> p.touched",
                      {aFolderId}, "Query error: %s");
  LogInfo(SafeFormat("%d files removed", {files->NumRows()}));
  // Files that failed to index and are gone stop counting as errors the same way. An error row the
  // walk found again carries the walk's stamp; one the indexer wrote for the walk carries the time
  // it was written, which is not before the walk began but may come after the folder's completion:
  // only rows stamped before the walk are gone.
  Exec(c,
       "UPDATE resources_error SET available = 'N' WHERE file_path_id = ?1 AND available = 'Y' AND touched < "
       "(SELECT touched FROM resource_paths WHERE id = ?1)",
       {aFolderId}, "Query failed: %s");
  if (files->NumRows() == 0) return;
  const int32_t group = FindLinkedGroup(aFolderId, aRootGroup);
  if (group < 0) return;
  TDBRow* row = nullptr;
  while (files->FetchRow(row)) {
    Exec(c, "UPDATE resources SET available = 'N' WHERE id = ?1", {row->FieldByIndex(0)->AsInt64()}, "Query failed: %s");
    // Removes the fonts by collection, since one file can hold several. If another available file
    // of this folder has the same collection, SyncGroupFonts, which runs later in the same sync,
    // can add them back.
    Exec(c, "DELETE FROM groups_fonts WHERE group_id = ?1 AND font_id IN (SELECT id FROM fonts WHERE collection_id = ?2)",
         {group, row->FieldByIndex(1)->AsInt64()}, "Query failed: %s");
  }
}

// Adds missing fonts to the mirrored groups of folders with bit 4 in flags_1. True means that such
// a folder exists, not that a font was added.
bool TLibraryWorker::SyncGroupFonts(int32_t aLibTreeL, int32_t aLibTreeR, int32_t aRootGroup) {
  if (aRootGroup < 0) return false;
  TDBConnection& c = *fWorkerDBConn;
  auto pairs = Select(c,
                      "SELECT p.id, g.id FROM resource_paths p JOIN groups g ON g.resource_paths_id = p.id, groups r "
                      "WHERE r.id = ?1 AND g.tree_l BETWEEN r.tree_l AND r.tree_r AND p.tree_l BETWEEN ?2 AND ?3 AND "
                      "(p.flags_1 & 4) <> 0",
                      {aRootGroup, aLibTreeL, aLibTreeR}, "Query failed: %s");
  TDBRow* row = nullptr;
  bool any = false;
  while (pairs->FetchRow(row)) {
    any = true;
    // NOT IN keeps a repeated run from adding a font twice; DISTINCT does the same for a
    // collection that lies in several files of the folder.
    Exec(c,
         "INSERT INTO groups_fonts (group_id, font_id, flags) SELECT DISTINCT ?1, f.id, 0 FROM fonts f JOIN resources r "
         "ON r.collection_id = f.collection_id WHERE r.file_path_id = ?2 AND r.available = 'Y' AND r.parent_id = -1 AND "
         "f.id NOT IN (SELECT font_id FROM groups_fonts WHERE group_id = ?1) AND f.collection_id NOT IN (SELECT "
         "collection_id FROM fonts_ignored)",
         {row->FieldByIndex(1)->AsInt64(), row->FieldByIndex(0)->AsInt64()}, "Query failed: %s");
  }
  return any;
}

// Deletes the mirror that library.group_id points to; copies made by CopyFolderTreeToGroups have
// no such link and stay. An entry without a group is left as it is, with no broadcast.
void TLibraryWorker::DeleteEntryGroups(int32_t aIndex) {
  TDBConnection& c = *fCallerDBConn;
  auto rs = Select(c, "SELECT g.tree_l, g.tree_r FROM library l JOIN groups g ON g.id = l.group_id WHERE l.id = ?1",
                   {aIndex}, "Query failed: %s");
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row)) return;
  DeleteGroupRange(c, row->FieldByIndex(0)->AsInteger(), row->FieldByIndex(1)->AsInteger());
  Exec(c, "UPDATE library SET group_id = NULL WHERE id = ?1", {aIndex}, "Query failed: %s");
  BroadcastGroups(c, 0, 0);
}

}  // namespace vm
