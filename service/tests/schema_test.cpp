// The main database at its current version: what its triggers do, the embedded scripts' own rules,
// and how the linked engine treats a double-quoted text.
#include <gtest/gtest.h>

#include "common/module/resources.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/dbmgr/upgrade.h"
#include "service/tests/dbtesthelpers.h"

namespace vm {
namespace {

// Each test writes rows with Run and reads back what the triggers left through Text, so numbers
// and flags are compared as strings. Rows used but not inserted here, such as plugin 1 and the
// version entry, come with the database itself.
class SchemaTest : public dbtest::MainDatabaseTest {
 protected:
  SchemaTest() : MainDatabaseTest("schema") {}
};

TEST_F(SchemaTest, DeletingAnIgnoredFileMakesItsFontsAvailable) {
  // Two files of collection 7 and one of collection 8: a trigger that ignored the collection would
  // give Y,Y,Y below.
  Run("INSERT INTO fonts (id, collection_id, available) VALUES (1, 7, 'N'), (2, 7, 'N'), (3, 8, 'N')");
  Run("INSERT INTO fonts_ignored (collection_id, description, fonttype_id, signature1, signature2) "
      "VALUES (7, 'A & B', 1, 'x', 1)");
  Run("DELETE FROM fonts_ignored WHERE collection_id=7");
  EXPECT_EQ(Text("SELECT group_concat(available) FROM (SELECT available FROM fonts ORDER BY id)"), "Y,Y,N");
}

TEST_F(SchemaTest, KnownFoundriesMakeAndRenameTheirFoundry) {
  // The insert names no foundry_id. The trigger has to create the foundry and write its id back
  // into this row.
  Run("INSERT INTO foundries_known (signature, tag, name, process, origin) VALUES (1, 'TST1', 'Quillby', 'Y', 2)");
  // The id is read before the rename and used for both checks. A rename that made a second foundry
  // would leave this one at "Quillby" and fail.
  const std::string foundry = Text("SELECT foundry_id FROM foundries_known WHERE signature=1");
  EXPECT_EQ(Text("SELECT name FROM foundries WHERE id=" + foundry), "Quillby");
  Run("UPDATE foundries_known SET name='Quillby Type' WHERE signature=1");
  EXPECT_EQ(Text("SELECT name FROM foundries WHERE id=" + foundry), "Quillby Type");
}

TEST_F(SchemaTest, ActivationChangesAreCountedAndStamped) {
  Run("INSERT INTO fonts (id, collection_id) VALUES (1, 1)");
  // A change of available alone must neither count nor stamp, so both columns stay 0.
  Run("UPDATE fonts SET available='Y' WHERE id=1");
  EXPECT_EQ(Text("SELECT changes || ',' || used FROM fonts WHERE id=1"), "0,0");
  Run("UPDATE fonts SET loaded='Y' WHERE id=1");
  EXPECT_EQ(Text("SELECT changes FROM fonts WHERE id=1"), "1");
  // The stamp differs from run to run, so it is only compared with 0.
  EXPECT_NE(Text("SELECT used FROM fonts WHERE id=1"), "0");
  Run("INSERT INTO active_installed (font_id, resource_id) VALUES (1, 4)");
  Run("UPDATE active_installed SET resource_id=5 WHERE font_id=1");
  // The count stood at 1 after the loaded change. The insert and the update of active_installed
  // together add just one, and resource_id follows the update from 4 to 5.
  EXPECT_EQ(Text("SELECT installed || ',' || resource_id || ',' || changes FROM fonts WHERE id=1"), "Y,5,2");
}

TEST_F(SchemaTest, AFolderGoneOrUnknownTakesItsFilesAlong) {
  Run("INSERT INTO resource_paths (id, parent_id, folder, folder_upname, path, path_upname) "
      "VALUES (1, 0, '/', '/', '/', '/')");
  Run("INSERT INTO resources (file_name, file_extension, file_full_name, file_path_id) VALUES ('a', '.otf', 'a.otf', 1)");
  // The file does not take over the folder's '?': it becomes 'N'.
  Run("UPDATE resource_paths SET available='?' WHERE id=1");
  EXPECT_EQ(Text("SELECT available FROM resources"), "N");
}

TEST_F(SchemaTest, TimestampTriggersAndForeignKeys) {
  Run("INSERT INTO registry_fixer_issues (status, issuetype, errormsg, collection_id, resid, regkey, regpath, checked) "
      "VALUES (0, 1, 'e', 1, 1, 'k', 'p', 0)");
  EXPECT_NE(Text("SELECT inserted FROM registry_fixer_issues"), "0");
  Run("UPDATE plugins SET installed='Y' WHERE id=1");
  EXPECT_NE(Text("SELECT modified FROM plugins WHERE id=1"), "0");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM plugins"), "13");
  EXPECT_NE(Text("SELECT appmetadata FROM plugins WHERE id=1").find("\r\n"), std::string::npos);
  // A file error row must name an existing folder (checked at commit).
  ASSERT_TRUE(fConn->BeginTransaction());
  // Folder 99 does not exist. The open transaction keeps the insert apart from the commit; outside
  // one, SQLite would check the deferred key as the statement ends.
  Run("INSERT INTO resources_error (file_name, file_extension, file_full_name, file_path_id, file_size, file_created, "
      "file_modified, available, error_reason, error_count, error_code, signature1, signature2, signature3) "
      "VALUES ('a', '.ttf', 'a.ttf', 99, 0, 0, 0, 'Y', 'r', 1, 4, 's', 0, 0)");
  // A refused commit may show as a false return or as an exception; both end up as false here.
  bool committed = true;
  try {
    committed = fConn->Commit();
  } catch (const Exception&) {
    committed = false;
  }
  EXPECT_FALSE(committed);
  try {
    // SQLite keeps the transaction open when a deferred key fails at commit, so it must be rolled
    // back before the count is read. An exception here is ignored because that count decides.
    fConn->Rollback();
  } catch (const Exception&) {
  }
  EXPECT_EQ(Text("SELECT COUNT(*) FROM resources_error"), "0");
}

// The linked engine takes a double-quoted text that names no column as a text value; the
// project's own scripts never rely on that and write text in single quotes.
TEST_F(SchemaTest, DoubleQuotedTextThatNamesNoColumn) {
  EXPECT_EQ(Text("SELECT value FROM __dbinfo WHERE name=\"version\""), "1.24");
  RegisterServiceResources();
  TModuleResources resources;
  for (const char* type : {"RCDBBASE", "RCDBMAIN", "RCDBVIEWS", "RCDBVAULT"}) {
    std::vector<std::string> names;
    // An empty list would let the loop below pass without checking a single script, so each type
    // must hold at least one.
    ASSERT_GT(resources.GetResourceNames(type, names), 0) << type;
    for (const std::string& name : names) {
      std::string script;
      ASSERT_TRUE(resources.GetResouceContent(type, name, script)) << type << " " << name;
      EXPECT_NE(script.find("\r\n"), std::string::npos);
      // Double quotes appear only around index and trigger names.
      size_t pos = 0;
      // Quotes are taken in pairs. With "index:a" opening at 10, end is 18, the text is the 7
      // characters from 11, and the search goes on at 19, past the closing quote. An unpaired
      // quote fails the test.
      while ((pos = script.find('"', pos)) != std::string::npos) {
        size_t end = script.find('"', pos + 1);
        ASSERT_NE(end, std::string::npos);
        const std::string quoted = script.substr(pos + 1, end - pos - 1);
        // Quoted names ending in .db3 or .vlt are accepted as well.
        EXPECT_TRUE(quoted.starts_with("index:") || quoted.starts_with("trigger@") || quoted.ends_with(".db3") ||
                    quoted.ends_with(".vlt"))
            << type << " " << name << ": " << quoted;
        pos = end + 1;
      }
    }
  }
}

}  // namespace
}  // namespace vm
