/*
 * Edits a nested-set tree of groups, and the font memberships attached to it, through SQL
 * statements that the constructor prepares once on a connection of the module's own. A changing
 * call takes the module lock, hands a lambda to Write and broadcasts after Write has returned, so
 * an exception skips the broadcast. Inside the lambda, SelectBounds reads a group's current
 * bounds, ShiftBounds opens or closes a gap in the numbering, and the other statements change the
 * rows. The statements and their bound values are shared between calls, so the helpers count on
 * their caller holding the module lock.
 */
#include "service/kerndale/groupmanager.h"

#include <climits>

#include "common/tallowmere/changenotifier.h"
#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/changenotifier.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

namespace {
// Upper limit for ShiftBounds when every bound from the low limit onward has to move, however
// large the tree is.
constexpr int32_t kTreeEnd = INT32_MAX;

// Characters of a UTF-8 text: every byte that does not continue a sequence.
size_t CharacterCount(std::string_view aText) {
  // A continuation byte has the form 10xxxxxx, so masking it with 0xC0 gives 0x80 and adds
  // nothing. "é" is stored as C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so
  // the result is 1.
  size_t n = 0;
  for (unsigned char c : aText) n += (c & 0xC0) != 0x80;
  return n;
}
}

TGroupManager::TGroupManager(TKerndaleInstance& aService) : TGroupManager(aService, aService.MainDBSync()) {}

TGroupManager::TGroupManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync) : TKerndaleModule(aService) {
  if (aSync == nullptr) RaiseError("Create: The main database synchroniser does not exist");
  fDBSync = aSync->NewClient("GroupManager");
  fDBConn = TMainDBMgr::NewConnection("GroupManager");
  // The view has to exist on this connection before fSelGroups, which reads it, can be prepared.
  if (!CreateTempView("groups", *fDBConn)) {
    RaiseError("Failed to create temporary view \"groups\": %s", {fDBConn->GetLastError()});
  }
  Prepare(fSelGroups, "fSelGroups", "SELECT * FROM __temp__groups");
  // The NOT EXISTS test makes adding a font that the group already holds a no-op, also when one
  // list names the font twice.
  Prepare(fAddFonts, "fAddFonts",
          "INSERT INTO groups_fonts (group_id, font_id) SELECT ?1, ?2 WHERE NOT EXISTS "
          "(SELECT 1 FROM groups_fonts WHERE group_id = ?1 AND font_id = ?2)");
  Prepare(fDelFonts, "fDelFonts", "DELETE FROM groups_fonts WHERE group_id = ?1 AND font_id = ?2");
  // BETWEEN includes its ends, so the group itself is covered along with its descendants. The
  // parameters have the same numbers as in fDelFonts, which lets RemoveFonts bind either statement
  // alike.
  Prepare(fDelFontsRec, "fDelFontsRec",
          "DELETE FROM groups_fonts WHERE font_id = ?2 AND group_id IN (SELECT g.id FROM groups g, groups p "
          "WHERE p.id = ?1 AND g.tree_l BETWEEN p.tree_l AND p.tree_r)");
  Prepare(fSelTreeBounds, "fSelTreeBounds", "SELECT tree_l, tree_r, parent_id FROM groups WHERE id = ?1");
  Prepare(fInsGroup, "fInsGroup",
          "INSERT INTO groups (tree_l, tree_r, name, comment, icon, count, resource_paths_id, parent_id) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 0, NULL, ?6)");
  Prepare(fUpdLeftTree, "fUpdLeftTree", "UPDATE groups SET tree_l = tree_l + ?1 WHERE tree_l BETWEEN ?2 AND ?3");
  Prepare(fUpdRightTree, "fUpdRightTree", "UPDATE groups SET tree_r = tree_r + ?1 WHERE tree_r BETWEEN ?2 AND ?3");
  Prepare(fUpdGroup, "fUpdGroup", "UPDATE groups SET name = ?1, comment = ?2, icon = ?3 WHERE id = ?4");
  // Replaces each bound by ?1 minus its value. With ?1 = 0 this negates the bounds; run on negated
  // bounds it yields the original plus ?1. MoveGroup uses it both ways.
  Prepare(fUpdBounds, "fUpdBounds",
          "UPDATE groups SET tree_l = ?1 - tree_l, tree_r = ?1 - tree_r WHERE tree_l BETWEEN ?2 AND ?3");
  Prepare(fDelGroup, "fDelGroup", "DELETE FROM groups WHERE tree_l BETWEEN ?1 AND ?2");
  Prepare(fDelGroupFonts, "fDelGroupFonts",
          "DELETE FROM groups_fonts WHERE group_id IN (SELECT id FROM groups WHERE tree_l BETWEEN ?1 AND ?2)");
  Prepare(fSetParent, "fSetParent", "UPDATE groups SET parent_id = ?1 WHERE id = ?2");
}

// Disconnect runs in this body, before the members are destroyed, so the statements prepared on
// the connection have to be released by hand first.
TGroupManager::~TGroupManager() {
  fSelGroups.reset();
  fAddFonts.reset();
  fDelFonts.reset();
  fDelFontsRec.reset();
  fSelTreeBounds.reset();
  fInsGroup.reset();
  fUpdLeftTree.reset();
  fUpdRightTree.reset();
  fUpdGroup.reset();
  fUpdBounds.reset();
  fDelGroup.reset();
  fDelGroupFonts.reset();
  fSetParent.reset();
  fDBSync.reset();
  if (fDBConn) fDBConn->Disconnect();
}

// The notifier is borrowed from the instance, not owned. While the pointer is null, changes are
// still written but nothing is broadcast.
void TGroupManager::Load() { fNotifier = &Service().GetModule<TChangeNotifier>(); }

void TGroupManager::Unload() { fNotifier = nullptr; }

void TGroupManager::Prepare(std::unique_ptr<TDBQuery>& aQuery, std::string_view aName, std::string_view aSQL) {
  aQuery = fDBConn->NewQuery();
  if (!aQuery->Prepare(aSQL)) RaiseError("Failed to prepare %s: %s", {aName, fDBConn->GetLastError()});
}

// For statements that return no rows. aError is a format string with one %s, which receives the
// connection's error text.
void TGroupManager::Exec(TDBQuery& aQuery, std::string_view aError) {
  if (!aQuery.Execute(nullptr)) RaiseError(aError, {fDBConn->GetLastError()});
}

// Takes the write lock first and opens the transaction inside it; the lock is released only after
// the commit or rollback. A plain return from aWork commits, so work that must be undone has to
// leave by an exception.
template <class F>
void TGroupManager::Write(uint8_t aPriority, uint8_t aDuration, F&& aWork) {
  fDBSync->BeginWrite(aPriority, aDuration);
  try {
    if (!fDBConn->TransactionBegin()) RaiseError("Failed to begin transaction: %s", {fDBConn->GetLastError()});
    try {
      aWork();
      if (!fDBConn->TransactionCommit()) RaiseError("Failed to commit: %s", {fDBConn->GetLastError()});
    } catch (...) {
      // A failed commit lands here too. The rollback is tried only while a transaction is still
      // open.
      if (fDBConn->InTransaction()) fDBConn->TransactionRollback();
      throw;
    }
  } catch (...) {
    // Also reached when the transaction could not begin, so the write lock is given back on each
    // failing path.
    fDBSync->EndWrite();
    throw;
  }
  fDBSync->EndWrite();
}

void TGroupManager::Broadcast(int32_t aSource, int32_t aDest) {
  if (fNotifier != nullptr) fNotifier->BroadcastGroupChange(static_cast<uint32_t>(aSource), static_cast<uint32_t>(aDest));
}

bool TGroupManager::SelectBounds(int32_t aGroupId, TBounds& aBounds, std::string_view aError) {
  auto rs = fDBConn->NewResultSet();
  fSelTreeBounds->BindInteger(1, aGroupId);
  if (!fSelTreeBounds->Execute(rs.get())) RaiseError(aError, {fDBConn->GetLastError()});
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row)) return false;
  aBounds.L = row->FieldByIndex(0)->AsInteger();
  aBounds.R = row->FieldByIndex(1)->AsInteger();
  aBounds.ParentId = row->FieldByIndex(2)->AsInteger();
  return true;
}

// The two bounds need separate statements because a group may have only one of them in the range.
// An ancestor of the place being changed keeps its left bound and moves only its right one.
void TGroupManager::ShiftBounds(int32_t aAmount, int32_t aLow, int32_t aHigh, std::string_view aLeftError,
                                std::string_view aRightError) {
  fUpdLeftTree->BindInteger(1, aAmount);
  fUpdLeftTree->BindInteger(2, aLow);
  fUpdLeftTree->BindInteger(3, aHigh);
  Exec(*fUpdLeftTree, aLeftError);
  fUpdRightTree->BindInteger(1, aAmount);
  fUpdRightTree->BindInteger(2, aLow);
  fUpdRightTree->BindInteger(3, aHigh);
  Exec(*fUpdRightTree, aRightError);
}

std::unique_ptr<TDBResultSet> TGroupManager::GetGroupList() {
  std::lock_guard guard(Lock());
  auto rs = fDBConn->NewResultSet();
  fDBSync->BeginRead(40, 20);
  // A failure is only logged, so that the read lock is released below and the caller still gets a
  // result set.
  if (!fSelGroups->Execute(rs.get())) LogError("GetGroupList: %s", {fDBConn->GetLastError()});
  fDBSync->EndRead();
  return rs;
}

void TGroupManager::CheckTexts(const TGroupItem& aItem) {
  if (const size_t n = CharacterCount(aItem.Name); n > kMaxNameLength)
    RaiseError("A group name holds at most %d characters; this one has %d",
               {static_cast<int32_t>(kMaxNameLength), static_cast<int64_t>(n)});
  if (const size_t n = CharacterCount(aItem.Comment); n > kMaxCommentLength)
    RaiseError("A group comment holds at most %d characters; this one has %d",
               {static_cast<int32_t>(kMaxCommentLength), static_cast<int64_t>(n)});
}

int32_t TGroupManager::AddGroup(int32_t aParentGroupId, const TGroupItem& aItem) {
  CheckTexts(aItem);
  int32_t id = -1;
  {
    std::lock_guard guard(Lock());
    LogTagged("Adding group \"%s\" to parentid \"%d\"", {aItem.Name, aParentGroupId}, 0);
    Write(40, 2, [&] {
      TBounds parent;
      if (!SelectBounds(aParentGroupId, parent, "Failed to select tree bounds: %s")) {
        RaiseError("Failed to select tree bounds: %s", {std::string("no group ") + std::to_string(aParentGroupId)});
      }
      const int32_t r = parent.R;
      // Makes room for two numbers just before the parent's right bound. With a parent at [2,5], r
      // is 5: the parent becomes [2,7] and the new group takes [5,6], to the right of any existing
      // children.
      ShiftBounds(2, r, kTreeEnd, "Failed to update tree bounds left: %s", "Failed to update tree bounds right: %s");
      fInsGroup->BindInteger(1, r);
      fInsGroup->BindInteger(2, r + 1);
      fInsGroup->BindText(3, std::string_view(aItem.Name));
      fInsGroup->BindText(4, std::string_view(aItem.Comment));
      fInsGroup->BindInteger(5, aItem.IconIndex);
      fInsGroup->BindInteger(6, aParentGroupId);
      Exec(*fInsGroup, "Failed to insert new group: %s");
      // Read while the lock and the transaction are still held, before another insert on this
      // connection can replace the value.
      id = static_cast<int32_t>(fDBConn->LastInsertID());
    });
  }
  Broadcast(0, static_cast<int32_t>(aItem.GroupID));
  return id;
}

// Rewrites only name, comment and icon. The bounds and the parent stay as they are; changing a
// group's place is left to MoveGroup.
void TGroupManager::ModGroup(const TGroupItem& aItem) {
  CheckTexts(aItem);
  {
    std::lock_guard guard(Lock());
    Write(127, 20, [&] {
      fUpdGroup->BindText(1, std::string_view(aItem.Name));
      fUpdGroup->BindText(2, std::string_view(aItem.Comment));
      fUpdGroup->BindInteger(3, aItem.IconIndex);
      fUpdGroup->BindInteger(4, static_cast<int32_t>(aItem.GroupID));
      Exec(*fUpdGroup, "Failed to update group: %s");
    });
  }
  Broadcast(0, static_cast<int32_t>(aItem.GroupID));
}

void TGroupManager::DelGroup(int32_t aGroupId) {
  // The root encloses the whole tree, so deleting it would remove every group.
  if (aGroupId == 0) return;
  bool deleted = false;
  {
    std::lock_guard guard(Lock());
    Write(127, 20, [&] {
      TBounds b;
      // Returning here commits a transaction without changes and leaves deleted false, which
      // suppresses the broadcast.
      if (!SelectBounds(aGroupId, b, "Failed to select tree bounds: %s")) return;
      const int32_t w = b.R - b.L + 1;
      // Memberships go first: their statement finds the group ids through the rows of groups that
      // the next statement deletes.
      fDelGroupFonts->BindInteger(1, b.L);
      fDelGroupFonts->BindInteger(2, b.R);
      Exec(*fDelGroupFonts, "Failed to delete group: %s");
      fDelGroup->BindInteger(1, b.L);
      fDelGroup->BindInteger(2, b.R);
      Exec(*fDelGroup, "Failed to delete group: %s");
      // Closes the gap. Deleting [2,5] gives w = 4, so a following sibling at [6,7] becomes [2,3]
      // and a root at [1,8] becomes [1,4].
      ShiftBounds(-w, b.R, kTreeEnd, "Failed to update left tree: %s", "Failed to update right tree: %s");
      deleted = true;
    });
  }
  if (deleted) Broadcast(aGroupId, aGroupId);
}

void TGroupManager::MoveGroup(int32_t aSourceGroupId, int32_t aDestGroupId, TGroupMoveOp aOperation) {
  {
    std::lock_guard guard(Lock());
    Write(127, 20, [&] {
      TBounds src;
      TBounds dst;
      if (!SelectBounds(aSourceGroupId, src, "Failed to select tree bounds: %s") ||
          !SelectBounds(aDestGroupId, dst, "Failed to select tree bounds: %s")) {
        RaiseError("Failed to select tree bounds: %s", {std::string("no such group")});
      }
      // The nesting would break: a group cannot go into its own subtree, and nothing goes beside
      // the root.
      if (aSourceGroupId == 0 || (dst.L >= src.L && dst.L <= src.R)) {
        RaiseError("MoveGroup: group %d cannot be moved into its own subtree (%d)", {aSourceGroupId, aDestGroupId});
      }
      if (aDestGroupId == 0 && aOperation != TGroupMoveOp::gmoChild) {
        RaiseError("MoveGroup: a group cannot be placed beside the root group");
      }
      // The count of numbers the subtree occupies, two for each group in it: [2,5] holds two
      // groups and gives 4.
      const int32_t w = src.R - src.L + 1;
      // The bound next to which the subtree lands. For a child it is the right bound, which makes
      // the moved group the last child; for below, the branches that follow step one past it.
      const int32_t p = aOperation == TGroupMoveOp::gmoAbove ? dst.L : dst.R;
      const int32_t newParent = aOperation == TGroupMoveOp::gmoChild ? aDestGroupId : dst.ParentId;
      const bool below = aOperation == TGroupMoveOp::gmoBelow;
      int32_t shift = 0;
      int32_t amount = 0;
      int32_t lo = 0;
      int32_t hi = 0;
      // Moving right: the groups between the source and the target slide left by w. Placing [2,5]
      // below [6,7] gives p = 7, shift = 2, amount = -4 and the range 5 to 7, so the target ends
      // at [2,3] and the source at [4,7].
      if (src.R < p) {
        shift = p - src.R - 1;
        amount = -w;
        lo = src.R;
        hi = p - 1;
        if (below) {
          hi = p;
          ++shift;
        }
      } else {
        // Moving left: the groups in between slide right by w. Placing [6,7] above [2,5] gives p =
        // 2, shift = -4, amount = 2 and the range 2 to 7, so the target ends at [4,7] and the
        // source at [2,3].
        shift = p - src.L;
        amount = w;
        lo = p;
        hi = src.R;
        if (below) {
          lo = p + 1;
          ++shift;
        }
      }
      // Parks the subtree on negative numbers, [2,5] becoming [-2,-5]. Without this the shift that
      // follows would also catch the bounds of the subtree, since its range overlaps them.
      fUpdBounds->BindInteger(1, 0);
      fUpdBounds->BindInteger(2, src.L);
      fUpdBounds->BindInteger(3, src.R);
      Exec(*fUpdBounds, "Failed to move affected items out of tree: %s");
      ShiftBounds(amount, lo, hi, "Failed to update left bounds: %s", "Failed to update right bounds: %s");
      // Brings the parked rows back, negated again and moved by shift. The limits swap because
      // negation reverses the order: left bounds 2 to 5 are now found between -5 and -2.
      fUpdBounds->BindInteger(1, shift);
      fUpdBounds->BindInteger(2, -src.R);
      fUpdBounds->BindInteger(3, -src.L);
      Exec(*fUpdBounds, "Failed to move affected items into tree: %s");
      // Only the moved group gets a new parent; its descendants keep theirs, as the subtree
      // travels whole.
      fSetParent->BindInteger(1, newParent);
      fSetParent->BindInteger(2, aSourceGroupId);
      Exec(*fSetParent, "Failed to set affected items into tree: %s");
    });
  }
  Broadcast(aSourceGroupId, aDestGroupId);
}

// Opens no transaction of its own: it must run inside Write, so that a failure at one font also
// undoes the fonts before it.
void TGroupManager::AddFonts(int32_t aGroupId, const TCardinalList& aFontIds) {
  for (uint32_t font : aFontIds) {
    fAddFonts->BindInteger(1, aGroupId);
    fAddFonts->BindInteger(2, static_cast<int32_t>(font));
    Exec(*fAddFonts, "Failed to insert font into group: %s");
  }
}

void TGroupManager::RemoveFonts(int32_t aGroupId, bool aRecursive, const TCardinalList& aFontIds) {
  TDBQuery& q = aRecursive ? *fDelFontsRec : *fDelFonts;
  for (uint32_t font : aFontIds) {
    q.BindInteger(1, aGroupId);
    q.BindInteger(2, static_cast<int32_t>(font));
    Exec(q, "Failed to move font into group: %s");
  }
}

void TGroupManager::AddToGroup(int32_t aGroupId, const TCardinalList& aFontIds) {
  TChangeNotificationList changes;
  {
    std::lock_guard guard(Lock());
    Write(127, 20, [&] { AddFonts(aGroupId, aFontIds); });
  }
  // Built from the whole list once the write has committed, so fonts that were already in the
  // group are reported as grouped too.
  for (uint32_t font : aFontIds) changes.Add(static_cast<int32_t>(font)).SetGrouped(true);
  if (fNotifier != nullptr) fNotifier->BroadcastUserDataChange(changes);
}

void TGroupManager::DelFromGroup(int32_t aGroupId, bool aRecursive, const TCardinalList& aFontIds) {
  {
    std::lock_guard guard(Lock());
    Write(127, 20, [&] { RemoveFonts(aGroupId, aRecursive, aFontIds); });
  }
  Broadcast(aGroupId, 0);
}

void TGroupManager::MoveToGroup(int32_t aSourceGroupId, int32_t aDestGroupId, bool aRecursive,
                                const TCardinalList& aFontIds) {
  // Without this return, a recursive call would take the fonts out of the subgroups and put them
  // back only into the group itself.
  if (aSourceGroupId == aDestGroupId) return;
  {
    std::lock_guard guard(Lock());
    Write(127, 20, [&] {
      // Removal has to come first. If the destination lies inside the source's subtree, a
      // recursive removal run afterwards would delete the memberships just added.
      RemoveFonts(aSourceGroupId, aRecursive, aFontIds);
      AddFonts(aDestGroupId, aFontIds);
    });
  }
  Broadcast(0, aDestGroupId);
}

}  // namespace vm

VM_KERNDALE_MODULE_UNIT(kerndale_groupmanager, vm::TGroupManager, vm::kmsGroupManager)
