#pragma once
// The group manager: the user's tree of font groups and the fonts in each group, kept in the main
// database as a nested set (table groups, bounds tree_l and tree_r; the group with id 0 is the
// root of the whole tree) and a membership table (groups_fonts).
//
// Every operation takes the module lock, then the "DBMain" lock, and writes in one transaction
// that a failure rolls back, so a failed move or delete leaves the tree as it was. The change is
// broadcast through the change notifier after both locks are released; nothing is broadcast after
// a failure.
//
// A move whose destination is the source itself or lies inside the source's subtree, and a move
// beside the root group, are refused before anything is written. Deleting a group deletes the
// memberships of every group it removes.
#include <cstdint>
#include <memory>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/groupmanager.h"
#include "service/kerndale/modules.h"

namespace vm {

class TChangeNotifier;
class TDBConnection;
class TDBQuery;
class TDBResultSet;
class TMREWSClient;
class TMREWSynchronizer;

VM_EXCEPTION(EGroupManagerException, EKerndaleModuleException);

class TGroupManager : public TKerndaleModule {
  VM_CLASS(TGroupManager, EGroupManagerException)
  std::string_view LogTagName() const override { return "Modules.GroupManager"; }

  // The longest group name and comment, in characters: a name as long as a folder's name (library
  // groups mirror folders), a comment of a few paragraphs. Longer texts are refused, not cut.
  static constexpr size_t kMaxNameLength = 255;
  static constexpr size_t kMaxCommentLength = 4096;

  explicit TGroupManager(TKerndaleInstance& aService);
  // With an explicit synchroniser (tests without a running instance).
  TGroupManager(TKerndaleInstance& aService, TMREWSynchronizer* aSync);
  ~TGroupManager() override;

  void Load() override;
  void Unload() override;
  // What Load takes from the instance, given directly (tests); null stops broadcasting.
  void SetChangeNotifier(TChangeNotifier* aNotifier) { fNotifier = aNotifier; }

  // The rows of the temporary view "groups" (an empty set when the statement fails).
  std::unique_ptr<TDBResultSet> GetGroupList();
  // The new group's id; it becomes the last child of aParentGroupId.
  int32_t AddGroup(int32_t aParentGroupId, const TGroupItem& aItem);
  void ModGroup(const TGroupItem& aItem);
  // Deletes the group, its descendants and their memberships; nothing for 0 or an unknown id.
  void DelGroup(int32_t aGroupId);
  void MoveGroup(int32_t aSourceGroupId, int32_t aDestGroupId, TGroupMoveOp aOperation);
  void AddToGroup(int32_t aGroupId, const TCardinalList& aFontIds);
  void DelFromGroup(int32_t aGroupId, bool aRecursive, const TCardinalList& aFontIds);
  void MoveToGroup(int32_t aSourceGroupId, int32_t aDestGroupId, bool aRecursive, const TCardinalList& aFontIds);

 private:
  // Raises when the item's name or comment is longer than the limits above.
  void CheckTexts(const TGroupItem& aItem);
  struct TBounds {
    int32_t L = 0;
    int32_t R = 0;
    int32_t ParentId = 0;
  };
  void Prepare(std::unique_ptr<TDBQuery>& aQuery, std::string_view aName, std::string_view aSQL);
  // The bounds of aGroupId; false when there is no such group. Raises aError on a failure.
  bool SelectBounds(int32_t aGroupId, TBounds& aBounds, std::string_view aError);
  // Adds aAmount to every tree_l (then every tree_r) between aLow and aHigh.
  void ShiftBounds(int32_t aAmount, int32_t aLow, int32_t aHigh, std::string_view aLeftError,
                   std::string_view aRightError);
  void Exec(TDBQuery& aQuery, std::string_view aError);
  void RemoveFonts(int32_t aGroupId, bool aRecursive, const TCardinalList& aFontIds);
  void AddFonts(int32_t aGroupId, const TCardinalList& aFontIds);
  // Runs aWork under the write lock in one transaction (rolled back and re-raised on failure).
  template <class F>
  void Write(uint8_t aPriority, uint8_t aDuration, F&& aWork);
  void Broadcast(int32_t aSource, int32_t aDest);

  std::unique_ptr<TMREWSClient> fDBSync;
  std::unique_ptr<TDBConnection> fDBConn;
  TChangeNotifier* fNotifier = nullptr;
  std::unique_ptr<TDBQuery> fSelGroups;
  std::unique_ptr<TDBQuery> fAddFonts;
  std::unique_ptr<TDBQuery> fDelFonts;
  std::unique_ptr<TDBQuery> fDelFontsRec;
  std::unique_ptr<TDBQuery> fSelTreeBounds;
  std::unique_ptr<TDBQuery> fInsGroup;
  std::unique_ptr<TDBQuery> fUpdLeftTree;
  std::unique_ptr<TDBQuery> fUpdRightTree;
  std::unique_ptr<TDBQuery> fUpdGroup;
  std::unique_ptr<TDBQuery> fUpdBounds;
  std::unique_ptr<TDBQuery> fDelGroup;
  std::unique_ptr<TDBQuery> fDelGroupFonts;
  std::unique_ptr<TDBQuery> fSetParent;
};

}  // namespace vm
