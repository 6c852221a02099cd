#include "service/kerndale/fontoperator/jobdata.h"

#include "common/threading/mrewsync.h"
#include "service/db.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbrespathsql.h"

namespace vm {

namespace {
// The path of a resources row r in folder p, and of the second file c (in folder cp) of a pair.
#define RES_PATH "p.path || r.file_name || r.file_extension"
#define CHILD_PATH "(SELECT cp.path || c.file_name || c.file_extension FROM resources c JOIN resource_paths cp ON cp.id = c.file_path_id WHERE c.parent_id = r.id ORDER BY c.id LIMIT 1)"
// The first available main file of a collection, preferring library files to cached copies.
#define COLLECTION_RES "(SELECT x.id FROM resources x WHERE x.collection_id = f.collection_id AND x.parent_id = -1 AND x.available = 'Y' ORDER BY x.cached, x.id LIMIT 1)"
}  // namespace

TFontOperatorJobData::TFontOperatorJobData(int aIndex, TMREWSynchronizer* aSync) {
  if (aSync == nullptr) RaiseError("Create: no database synchroniser");
  fDBSync = aSync->NewClient("font_operator%d", {aIndex});
  fDBConn = TMainDBMgr::NewConnection("font_operator%d", {aIndex});
  fDBResPathSQL = std::make_unique<TDBResPathSQL>(fDBConn.get());
  fSharedRes = fDBConn->NewResultSet();
  fRegistryCache = std::make_unique<TFontRegistryCache>();

  Prepare(fDelFromGroup, "SQL_REMOVE_FONT_FROM_GROUP", "DELETE FROM groups_fonts WHERE font_id = ?1");
  Prepare(fDelTags, "SQL_DELETE_TAGS", "DELETE FROM tags_fonts WHERE font_id = ?1");
  Prepare(fInsInstalled, "SQL_INSERT_INSTALLED_FONT", "INSERT INTO active_installed (font_id, resource_id) VALUES (?1, ?2)");
  Prepare(fInsLoaded, "SQL_INSERT_LOADED_FONT",
          "INSERT INTO active_loaded (font_id, resource_id, origin, uid) VALUES (?1, ?2, ?3, ?4)");
  Prepare(fInsIgnored, "SQL_INSERT_IGNORE_FONT",
          "INSERT INTO fonts_ignored (id, collection_id, description, fonttype_id, signature1, signature2, original_size, "
          "inserted) SELECT NULL, ?1, (SELECT group_concat(n, ' & ') FROM (SELECT d2.fullfontname AS n FROM fonts f2 JOIN "
          "fonts_data d2 ON d2.font_id = f2.id WHERE f2.collection_id = ?1 ORDER BY d2.file_index)), d.fonttype_id, "
          "d.signature1, d.signature2, d.original_size, 0 FROM fonts f JOIN fonts_data d ON d.font_id = f.id WHERE "
          "f.collection_id = ?1 ORDER BY d.file_index LIMIT 1");
  Prepare(fInsResource, "SQL_INSERT_RESOURCE",
          "INSERT INTO resources (collection_id, parent_id, file_name, file_extension, file_full_name, file_path_id, "
          "file_size, file_created, file_modified, available, cached, signature1, signature2, signature3, touched) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'Y', ?10, COALESCE((SELECT d.signature1 FROM fonts f JOIN "
          "fonts_data d ON d.font_id = f.id WHERE f.collection_id = ?1 LIMIT 1), ''), COALESCE((SELECT d.signature2 FROM "
          "fonts f JOIN fonts_data d ON d.font_id = f.id WHERE f.collection_id = ?1 LIMIT 1), 0), ?11, "
          "CAST(strftime('%s', 'now') AS INTEGER))");
  Prepare(fSelGroupFonts, "SQL_SELECT_GROUP_FONTS", "SELECT font_id FROM groups_fonts WHERE group_id = ?1 ORDER BY id");
  Prepare(fSelGroupFontsRecursive, "SQL_SELECT_GROUP_FONTS_RECURSIVE",
          "SELECT DISTINCT gf.font_id FROM groups_fonts gf JOIN groups g ON g.id = gf.group_id JOIN groups s ON s.id = ?1 "
          "WHERE g.tree_l BETWEEN s.tree_l AND s.tree_r ORDER BY gf.font_id");
  Prepare(fSelDeleteInfo, "SQL_SELECT_DELETE",
          "SELECT f.id, f.collection_id, d.fonttype_id, t.win_type_id, d.fullfontname, d.version, -1, f.available, '', '', "
          "NULL FROM fonts f JOIN fonts_data d ON d.font_id = f.id LEFT JOIN types t ON t.id = d.fonttype_id WHERE "
          "f.collection_id = (SELECT collection_id FROM fonts WHERE id = ?1) ORDER BY d.file_index, f.id");
  Prepare(fSelInstallInfo, "SQL_SELECT_INSTALL_LOAD",
          "SELECT f.id, f.collection_id, d.fonttype_id, t.win_type_id, d.fullfontname, d.version, r.id, f.available, "
          "COALESCE(" RES_PATH ", ''), CASE WHEN d.fonttype_id = 5 THEN " CHILD_PATH " ELSE '' END, NULL FROM fonts f "
          "JOIN fonts_data d ON d.font_id = f.id LEFT JOIN types t ON t.id = d.fonttype_id LEFT JOIN resources r ON r.id = "
          COLLECTION_RES " LEFT JOIN resource_paths p ON p.id = r.file_path_id WHERE f.collection_id = (SELECT "
          "collection_id FROM fonts WHERE id = ?1) ORDER BY d.file_index, f.id");
  Prepare(fSelUninstallInfo, "SQL_SELECT_UNINSTALL_UNLOAD",
          "SELECT f.id, f.collection_id, d.fonttype_id, t.win_type_id, d.fullfontname, d.version, r.id, f.available, "
          RES_PATH ", CASE WHEN d.fonttype_id = 5 THEN " CHILD_PATH " ELSE '' END, (SELECT l.font_id FROM active_loaded "
          "l WHERE l.font_id = f.id AND l.origin = 2 LIMIT 1) FROM fonts f JOIN fonts_data d ON d.font_id = f.id LEFT "
          "JOIN types t ON t.id = d.fonttype_id JOIN resources r ON r.id = COALESCE((SELECT a.resource_id FROM "
          "active_installed a WHERE a.font_id = f.id ORDER BY a.id LIMIT 1), f.resource_id) JOIN resource_paths p ON "
          "p.id = r.file_path_id WHERE f.collection_id = (SELECT collection_id FROM fonts WHERE id = ?1) ORDER BY "
          "d.file_index, f.id");
  Prepare(fSelFontByPostName, "SQL_SELECT_FONT_BY_POSTNAME",
          "SELECT f.id FROM fonts f JOIN fonts_data d ON d.font_id = f.id WHERE d.postscriptname = ?1 ORDER BY "
          "d.fonttype_id, d.version, d.modified DESC, d.glyphs LIMIT 1");
  // The collection's available main files in a group's folder (or its nested groups' folders),
  // outside the folder ?3 (-1: none).
  Prepare(fSelResByGroupId, "SQL_SELECT_RESOURCE_BY_GROUPFONT",
          "SELECT g.id, r.id, r.collection_id, r.available, " RES_PATH ", (SELECT c.id FROM resources c WHERE c.parent_id "
          "= r.id AND c.available = 'Y' LIMIT 1), " CHILD_PATH ", r.file_path_id FROM groups g JOIN resources r ON "
          "r.file_path_id = g.resource_paths_id JOIN resource_paths p ON p.id = r.file_path_id WHERE r.collection_id = "
          "?1 AND g.id = ?2 AND r.parent_id = -1 AND r.available = 'Y' AND r.file_path_id <> ?3");
  Prepare(fSelResByGroupIdRecursive, "SQL_SELECT_RESOURCE_BY_GROUPFONT_RECURSIVE",
          "SELECT g.id, r.id, r.collection_id, r.available, " RES_PATH ", (SELECT c.id FROM resources c WHERE c.parent_id "
          "= r.id AND c.available = 'Y' LIMIT 1), " CHILD_PATH ", r.file_path_id FROM groups s JOIN groups g ON g.tree_l "
          "BETWEEN s.tree_l AND s.tree_r JOIN resources r ON r.file_path_id = g.resource_paths_id JOIN resource_paths p "
          "ON p.id = r.file_path_id WHERE r.collection_id = ?1 AND s.id = ?2 AND r.parent_id = -1 AND r.available = 'Y' AND "
          "r.file_path_id <> ?3");
  Prepare(fSelRegIssueInfo, "SQL_SELECT_REGISSUE_INFO",
          "SELECT id, issuetype, collection_id, resid, regkey, regpath FROM registry_fixer_issues WHERE id = ?1");
  Prepare(fSelResErrorInfo, "SQL_SELECT_RESERROR_INFO",
          "SELECT e.id, p.path || e.file_name || e.file_extension FROM resources_error e JOIN resource_paths p ON p.id = "
          "e.file_path_id WHERE e.id = ?1");
  Prepare(fSelResByCollectionId, "SQL_SELECT_RESINFO_BY_COLLECTIONID",
          "SELECT DISTINCT r.id, r.collection_id, r.available, " RES_PATH ", r.file_size, r.file_created, r.file_modified, "
          "(SELECT c.id FROM resources c WHERE c.parent_id = r.id LIMIT 1), " CHILD_PATH " FROM resources r JOIN "
          "resource_paths p ON p.id = r.file_path_id WHERE r.collection_id = ?1 AND r.parent_id = -1 AND r.available = "
          "'Y' AND r.cached = 'N' ORDER BY r.id");
  Prepare(fUpdInstalled, "SQL_UPDATE_INSTALLED_FONT", "UPDATE active_installed SET resource_id = ?1 WHERE font_id = ?2");
  Prepare(fUpdLoaded, "SQL_UPDATE_LOADED_FONT",
          "UPDATE active_loaded SET resource_id = ?1, origin = ?2, uid = ?3 WHERE font_id = ?4");
  // All rows of the collection but the one ?2 names (0: none) and its child.
  Prepare(fUpdMarkDeleted, "SQL_UPDATE_FONT_MARK_DELETED",
          "UPDATE resources SET available = 'N' WHERE collection_id = ?1 AND (?2 = 0 OR (id <> ?2 AND "
          "IFNULL(parent_id, -1) <> ?2))");
  Prepare(fUpdMarkUninstalled, "SQL_UPDATE_FONT_UNINSTALLED", "DELETE FROM active_installed WHERE font_id = ?1");
  Prepare(fUpdMarkUnloadedA, "SQL_UPDATE_MARK_FONT_UNLOADED_A", "DELETE FROM active_loaded WHERE font_id = ?1 AND origin = 0");
  Prepare(fUpdMarkUnloadedB, "SQL_UPDATE_MARK_FONT_UNLOADED_B",
          "UPDATE active_loaded SET origin = 3 WHERE font_id = ?1 AND origin = 2");
  Prepare(fSelLibraryPaths, "SQL_SELECT_LIBRARY_PATHS", "SELECT path FROM library");
  // The error record of the very file a resources row names (same folder and file name).
  Prepare(fDelResErrorOfResource, "SQL_DELETE_RESERROR_OF_RESOURCE",
          "DELETE FROM resources_error WHERE id IN (SELECT e.id FROM resources_error e JOIN resources r ON r.id = ?1 "
          "WHERE e.file_path_id = r.file_path_id AND e.file_full_name = r.file_full_name)");
  Prepare(fDelRegIssue, "SQL_DELETE_REGISSUE", "DELETE FROM registry_fixer_issues WHERE id = ?1");
  Prepare(fDelActiveOfResource, "SQL_DELETE_ACTIVE_OF_RESOURCE",
          "DELETE FROM active_installed WHERE resource_id = ?1");
  Prepare(fDelLoadedOfResource, "SQL_DELETE_LOADED_OF_RESOURCE",
          "DELETE FROM active_loaded WHERE resource_id = ?1 AND origin = 0");
  Prepare(fDelResError, "SQL_DELETE_RESERROR", "DELETE FROM resources_error WHERE id = ?1");
  Prepare(fSelActiveResourceInGroup, "SQL_SELECT_ACTIVE_RES_IN_GROUP",
          "SELECT 1 FROM resources r JOIN groups g ON g.resource_paths_id = r.file_path_id WHERE r.id = ?1 AND "
          "r.collection_id = ?2 AND g.id = ?3 LIMIT 1");
  Prepare(fSelActiveResourceInGroupRec, "SQL_SELECT_ACTIVE_RES_IN_GROUP_RECURSIVE",
          "SELECT 1 FROM resources r JOIN groups g ON g.resource_paths_id = r.file_path_id JOIN groups s ON s.id = ?3 "
          "WHERE r.id = ?1 AND r.collection_id = ?2 AND g.tree_l BETWEEN s.tree_l AND s.tree_r LIMIT 1");
  Prepare(fUpdResUnavailableInFolder, "SQL_UPDATE_RES_UNAVAILABLE_IN_FOLDER",
          "UPDATE resources SET available = 'N' WHERE collection_id = ?1 AND file_path_id = ?2");
  Prepare(fDelGroupFont, "SQL_DELETE_GROUP_FONT", "DELETE FROM groups_fonts WHERE group_id = ?1 AND font_id = ?2");
  Prepare(fInsGroupFont, "SQL_INSERT_GROUP_FONT", "INSERT INTO groups_fonts (group_id, font_id) VALUES (?1, ?2)");
  // The installed and loaded marks follow the font's active rows.
  Prepare(fSyncActiveFlags, "SQL_SYNC_ACTIVE_FLAGS",
          "UPDATE fonts SET installed = CASE WHEN EXISTS (SELECT 1 FROM active_installed a WHERE a.font_id = fonts.id) "
          "THEN 'Y' ELSE 'N' END, loaded = CASE WHEN EXISTS (SELECT 1 FROM active_loaded l WHERE l.font_id = fonts.id "
          "AND l.origin <> 3) THEN 'Y' ELSE 'N' END, resource_id = COALESCE((SELECT a.resource_id FROM active_installed a "
          "WHERE a.font_id = fonts.id ORDER BY a.id LIMIT 1), resource_id) WHERE id = ?1");
  Prepare(fSelGroupFolder, "SQL_SELECT_GROUP_FOLDER",
          "SELECT p.id, p.path FROM groups g JOIN resource_paths p ON p.id = g.resource_paths_id WHERE g.id = ?1");
}

TFontOperatorJobData::~TFontOperatorJobData() {
  for (auto* q : {&fDelFromGroup, &fDelTags, &fInsInstalled, &fInsLoaded, &fInsIgnored, &fInsResource, &fSelGroupFonts,
                  &fSelGroupFontsRecursive, &fSelDeleteInfo, &fSelInstallInfo, &fSelFontByPostName, &fSelResByGroupId,
                  &fSelResByGroupIdRecursive, &fSelUninstallInfo, &fSelRegIssueInfo, &fSelResErrorInfo,
                  &fSelResByCollectionId, &fUpdInstalled, &fUpdLoaded, &fUpdMarkDeleted, &fUpdMarkUninstalled,
                  &fUpdMarkUnloadedA, &fUpdMarkUnloadedB, &fSelLibraryPaths, &fDelResErrorOfResource, &fDelRegIssue,
                  &fDelActiveOfResource, &fDelLoadedOfResource, &fDelResError, &fSelActiveResourceInGroup, &fSelActiveResourceInGroupRec,
                  &fUpdResUnavailableInFolder, &fDelGroupFont, &fInsGroupFont, &fSelGroupFolder, &fSyncActiveFlags})
    q->reset();
  fSharedRes.reset();
  fDBResPathSQL.reset();
  if (fDBConn) fDBConn->Disconnect();
  fDBConn.reset();
  fDBSync.reset();
}

void TFontOperatorJobData::Prepare(std::unique_ptr<TDBQuery>& aQuery, const char* aName, const char* aSQL) {
  aQuery = fDBConn->NewQuery();
  if (!aQuery->Prepare(aSQL))
    RaiseError(std::string("Create: Failed to prepare query ") + aName + ": %s", {fDBConn->GetLastError()});
}

void TFontOperatorJobData::Init(const TFontOperatorInitObject& aInitData) {
  fActiveCache = aInitData.ActiveCache;
  fFontStatusMonitor = aInitData.FontStatusMonitor;
  fResourceManager = aInitData.ResourceManager;
  fOperatorStatus = aInitData.OperatorStatus;
  fChangeNotifier = aInitData.ChangeNotifier;
}

TFontLoaderInterfaceRef TFontOperatorJobData::LoadInterface() {
  std::lock_guard g(fIntfLock);
  return fLoadInterface;
}

void TFontOperatorJobData::SetLoadInterface(TFontLoaderInterfaceRef aIntf) {
  std::lock_guard g(fIntfLock);
  fLoadInterface = std::move(aIntf);
}

TFontOperatorJobDataList::TFontOperatorJobDataList(int aSize, TMREWSynchronizer* aMainSync) {
  for (int i = 0; i < aSize; ++i) fItems.push_back(std::make_unique<TFontOperatorJobData>(i, aMainSync));
}

}  // namespace vm
