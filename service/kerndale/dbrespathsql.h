#pragma once
// The folder tree of the main database (table resource_paths): each folder row points to its
// parent, and the tree is also a nested set (tree_l, tree_r) so that a folder's subtree is a
// range. TDBResPathSQL finds the row of a full folder path and creates the missing rows of a
// path, keeping the nested set consistent.
//
// Native paths: "/" is a row under the root row 0, and the folders hang below it ("/usr/share/"
// is "/", "usr", "share"). Paths in the Windows form (drive letters, \\server\share, "\") are
// split by the same rules for data that carries them (TPathStyle::Windows).
//
// Names are compared through their upper-cased columns, where only a to z change case.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Ncl/System.h"
#include "common/utils/exceptions.h"
#include "service/db.h"

namespace vm {

namespace respaths {
// The drive part: natively "/" for a rooted path; in the Windows form a drive letter with its
// colon, or "\\server\share"; empty otherwise.
std::string DrivePart(TPathStyle aStyle, std::string_view aPath);
// The folders of a path, the drive first ("C:\Fonts\Sub\" gives "C:", "Fonts", "Sub").
std::vector<std::string> SplitPath(TPathStyle aStyle, std::string_view aPath);
// a to z upper-cased, every other character unchanged.
std::string UpperName(std::string_view aText);
}  // namespace respaths

class TDBResPathSQL : public TObjectEx {
  VM_CLASS(TDBResPathSQL, Exception)

  // aDBConn is borrowed and must outlive the object. Raises "Create: Failed to prepare query ...".
  explicit TDBResPathSQL(TDBConnection* aDBConn, TPathStyle aStyle = TPathStyle::Native);
  ~TDBResPathSQL() override;

  // True with the deepest folder's id when every folder of aPath is recorded; otherwise false
  // with the id of the deepest recorded ancestor (0 when none).
  bool FindFullPath(std::string_view aPath, int32_t& aPathId);
  // The id of aPath's deepest folder, creating the missing rows; aParentId gets its parent's id
  // and aNewPath whether any row was made. A non-zero aTouched stamps the existing rows.
  int32_t MakeFullPath(std::string_view aPath, int32_t& aParentId, bool& aNewPath, uint32_t aTouched);

 private:
  // Looks up the child aName of aParentId; false when there is none.
  bool SelectChild(int32_t aParentId, const std::string& aName, int32_t& aId);
  int32_t FindOrInsert(int32_t aParentId, const std::string& aPath, const std::string& aName, uint32_t aTouched,
                       bool& aNew);
  char Separator() const { return fStyle == TPathStyle::Windows ? '\\' : '/'; }

  std::unique_ptr<TDBQuery> fSelectPath;
  std::unique_ptr<TDBQuery> fSelectRoot;
  std::unique_ptr<TDBQuery> fInsertPath;
  std::unique_ptr<TDBResultSet> fSharedRes;
  TDBConnection* fDBConn;
  TPathStyle fStyle;
};

}  // namespace vm
