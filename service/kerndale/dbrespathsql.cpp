/*
 * Maps folder paths to rows of the table resource_paths, a tree that hangs from row 0. SplitPath
 * cuts a path into elements, and both FindFullPath and MakeFullPath walk them from the root,
 * passing the id found for one element as the parent of the next. FindFullPath only looks up,
 * while MakeFullPath inserts what is missing through FindOrInsert, which also keeps the nested set
 * numbers tree_l and tree_r in step. The prepared statements and the result set fSharedRes are
 * reused from call to call, so each lookup overwrites the one before.
 */
#include "service/kerndale/dbrespathsql.h"

#include "common/utils/strings.h"

namespace vm {

namespace respaths {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The part that stays whole as the first element: "C:" for "C:\Fonts", "\\server\share" for
// "\\server\share\a", "/" natively. It is empty for a relative path. "C:a" gives "C:" too;
// SplitPath is what checks for the separator after it.
std::string DrivePart(TPathStyle aStyle, std::string_view aPath) {
  if (aStyle == TPathStyle::Native) return aPath.starts_with('/') ? std::string("/") : std::string();
  if (aPath.size() >= 2 && aPath[1] == ':' && IsLetter(aPath[0])) return std::string(aPath.substr(0, 2));
  if (aPath.starts_with("\\\\")) {
    // "\\server\share": up to the separator after the share, or the whole text.
    size_t server = aPath.find('\\', 2);
    if (server == std::string_view::npos) return std::string(aPath);
    size_t share = aPath.find('\\', server + 1);
    return std::string(aPath.substr(0, share == std::string_view::npos ? aPath.size() : share));
  }
  return {};
}

// Gives "C:", "Windows", "Fonts" for "C:\Windows\Fonts\" and "/", "usr", "share" for "/usr/share".
// A path that doesn't start with a drive and a separator isn't split: "a\b" stays one element,
// less one trailing separator. An empty path gives no elements.
std::vector<std::string> SplitPath(TPathStyle aStyle, std::string_view aPath) {
  const char sep = aStyle == TPathStyle::Windows ? '\\' : '/';
  const std::string drive = DrivePart(aStyle, aPath);
  std::vector<std::string> elements;
  // Natively the drive "/" is itself the separator that follows it.
  const size_t restStart = aStyle == TPathStyle::Native ? drive.size() : drive.size() + 1;
  const bool driveThenSeparator = aStyle == TPathStyle::Native
                                      ? !drive.empty() && aPath.size() > drive.size()
                                      : !drive.empty() && aPath.size() > drive.size() && aPath[drive.size()] == sep;
  if (driveThenSeparator) {
    std::string_view rest = aPath.substr(restStart);
    if (rest.ends_with(sep)) rest.remove_suffix(1);
    std::vector<std::string> reversed;
    while (!rest.empty()) {
      size_t last = rest.rfind(sep);
      std::string_view name = last == std::string_view::npos ? rest : rest.substr(last + 1);
      // Reached at doubled separators: "C:\a\\b" yields "b" first, then the rest "a\", whose last
      // name is empty, so the elements are "C:", "a\", "b".
      if (name.empty()) {
        reversed.emplace_back(rest);  // a rest without a name is one element
        break;
      }
      reversed.emplace_back(name);
      rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
    }
    elements.push_back(drive);
    elements.insert(elements.end(), reversed.rbegin(), reversed.rend());
    return elements;
  }
  std::string_view whole = aPath;
  // The size test keeps the native root "/" from being stripped to nothing.
  if (whole.size() > drive.size() && whole.ends_with(sep)) whole.remove_suffix(1);
  if (!whole.empty()) elements.emplace_back(whole);
  return elements;
}

// Lookup and insert both go through this, so a change to it could stop rows already stored with
// the old form in folder_upname from being found.
std::string UpperName(std::string_view aText) { return UpperCaseAscii(aText); }

}  // namespace respaths

TDBResPathSQL::TDBResPathSQL(TDBConnection* aDBConn, TPathStyle aStyle) : fDBConn(aDBConn), fStyle(aStyle) {
  if (fDBConn == nullptr) RaiseError("Create: Cannot work without a connection");
  fSharedRes = fDBConn->NewResultSet();
  fSelectPath = fDBConn->NewQuery();
  fSelectRoot = fDBConn->NewQuery();
  fInsertPath = fDBConn->NewQuery();
  if (!fSelectPath->Prepare("SELECT id FROM resource_paths WHERE parent_id=? AND folder_upname=?")) {
    RaiseError("Create: Failed to prepare query fSelectPath");
  }
  if (!fSelectRoot->Prepare("SELECT id FROM resource_paths WHERE id=0")) {
    RaiseError("Create: Failed to prepare query fSelectRoot");
  }
  if (!fInsertPath->Prepare(
          "INSERT INTO resource_paths (parent_id, folder, folder_upname, path, path_upname, touched, tree_l, tree_r, "
          "flags_1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)")) {
    RaiseError("Create: Failed to prepare query fInsertPath");
  }
}

TDBResPathSQL::~TDBResPathSQL() {
  // The statements and the result set go before the connection that registered them.
  fInsertPath.reset();
  fSelectRoot.reset();
  fSelectPath.reset();
  fSharedRes.reset();
}

bool TDBResPathSQL::SelectChild(int32_t aParentId, const std::string& aName, int32_t& aId) {
  // The statement serves every element in turn, so it is reset before new values are bound.
  fSelectPath->Reset();
  if (!fSelectPath->BindInteger(aParentId) || !fSelectPath->BindText(respaths::UpperName(aName)) ||
      !fSelectPath->Execute(fSharedRes.get())) {
    RaiseError("MakePath: Failed to select path: %s", {fDBConn->GetLastError()});
  }
  TDBRow* row = nullptr;
  if (!fSharedRes->FetchRow(row) || row == nullptr) return false;
  aId = row->FieldByIndex(0)->AsInteger();
  return true;
}

// Answers false at the first missing element and leaves aPathId at the deepest folder found: the
// id of "/usr/" when "/usr/x" is missing. An empty path is the root, so it gives id 0 and true.
bool TDBResPathSQL::FindFullPath(std::string_view aPath, int32_t& aPathId) {
  aPathId = 0;
  for (const std::string& element : respaths::SplitPath(fStyle, aPath)) {
    int32_t id = 0;
    if (!SelectChild(aPathId, element, id)) return false;
    aPathId = id;
  }
  return true;
}

int32_t TDBResPathSQL::FindOrInsert(int32_t aParentId, const std::string& aPath, const std::string& aName,
                                    uint32_t aTouched, bool& aNew) {
  aNew = false;
  int32_t id = 0;
  if (SelectChild(aParentId, aName, id)) {
    // With aTouched 0 an existing row stays as it is; any other value also marks the row available
    // again.
    if (aTouched != 0 &&
        !fDBConn->Query("UPDATE resource_paths SET touched=%d, available='Y', flags_1=flags_1 | 1 WHERE id=%d",
                        {aTouched, id}, nullptr)) {
      RaiseError("Query failed: %s", {fDBConn->GetLastError()});
    }
    return id;
  }
  aNew = true;
  std::unique_ptr<TDBResultSet> rs = fDBConn->NewResultSet();
  if (!fDBConn->Query("SELECT tree_r FROM resource_paths WHERE id=%d", {aParentId}, rs.get())) {
    RaiseError("Query failed: %s", {fDBConn->GetLastError()});
  }
  TDBRow* row = nullptr;
  if (!rs->FetchRow(row) || row == nullptr) return 0;
  const int64_t right = row->FieldByIndex(0)->AsInt64();
  // Makes room for a new last child of the parent. If the parent has tree_l 3 and tree_r 8, all
  // bounds from 8 up move by 2, the parent's right becomes 10 and the new row takes 8 and 9. The
  // shift has to come before the insert, or it would move the new row too. No transaction is
  // opened here, so grouping the statements is up to the caller.
  if (!fDBConn->Query("UPDATE resource_paths SET tree_l=tree_l + 2 WHERE tree_l >= %d", {right}, nullptr) ||
      !fDBConn->Query("UPDATE resource_paths SET tree_r=tree_r + 2 WHERE tree_r >= %d", {right}, nullptr)) {
    RaiseError("Query failed: %s", {fDBConn->GetLastError()});
  }
  fInsertPath->Reset();
  // The binding order follows the column list. aTouched goes in as 64 bits because an unsigned
  // value above 2147483647 doesn't fit a signed 32-bit one.
  if (!fInsertPath->BindInteger(aParentId) || !fInsertPath->BindText(aName) ||
      !fInsertPath->BindText(respaths::UpperName(aName)) || !fInsertPath->BindText(aPath) ||
      !fInsertPath->BindText(respaths::UpperName(aPath)) || !fInsertPath->BindInt64(aTouched) ||
      !fInsertPath->BindInt64(right) || !fInsertPath->BindInt64(right + 1) || !fInsertPath->Execute(nullptr)) {
    RaiseError("MakePath: Failed to insert new path : %s", {fDBConn->GetLastError()});
  }
  return static_cast<int32_t>(fDBConn->LastInsertID());
}

int32_t TDBResPathSQL::MakeFullPath(std::string_view aPath, int32_t& aParentId, bool& aNewPath, uint32_t aTouched) {
  aNewPath = false;
  aParentId = 0;
  std::string running;
  int32_t id = 0;
  for (const std::string& element : respaths::SplitPath(fStyle, aPath)) {
    // Natively the drive "/" already is the separator.
    running += element;
    // The stored path ends in a separator at every level: "C:\", then "C:\Windows\".
    if (running.empty() || running.back() != Separator()) running += Separator();
    // Taken before id moves on, so after the loop aParentId is the parent of the last element, and
    // 0 for a path of one element or none.
    aParentId = id;
    bool isNew = false;
    id = FindOrInsert(id, running, element, aTouched, isNew);
    if (isNew) aNewPath = true;
  }
  return id;
}

}  // namespace vm
