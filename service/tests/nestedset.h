#pragma once
// The group tree as the tests see it: its shape as text, and the nested-set invariants as queries.
#include <string>
#include <vector>

#include "service/db.h"

namespace vm::nestedset {

inline std::vector<std::vector<std::string>> Rows(TDBConnection& aConn, const std::string& aSQL) {
  std::vector<std::vector<std::string>> out;
  auto rs = aConn.NewResultSet();
  if (!aConn.Query(aSQL, rs.get())) {
    out.push_back({"query failed: " + aConn.GetLastError()});
    return out;
  }
  TDBRow* row = nullptr;
  while (rs->FetchRow(row)) {
    std::vector<std::string> fields;
    for (int32_t i = 0; i < row->FieldCount(); ++i)
      fields.push_back(row->FieldByIndex(i)->IsNull() ? "<null>" : row->FieldByIndex(i)->AsWideString());
    out.push_back(std::move(fields));
  }
  return out;
}

// The groups below aRoot in tree order, children in parentheses: "A(A1 A2) B".
inline std::string Shape(TDBConnection& aConn, int aRoot = 0) {
  const auto rows = Rows(aConn,
                         "SELECT g.name, g.tree_r FROM groups g, groups r WHERE r.id = " + std::to_string(aRoot) +
                             " AND g.tree_l > r.tree_l AND g.tree_l < r.tree_r ORDER BY g.tree_l");
  std::string out;
  std::vector<long long> open;  // tree_r of the groups whose children are being written
  bool first = true;
  for (const auto& r : rows) {
    if (r.size() < 2) return r.empty() ? "" : r[0];
    const long long right = std::stoll(r[1]);
    // Rows come by tree_l, so the open groups nest: close every one that ends before this row.
    while (!open.empty() && open.back() < right) {
      out += ")";
      open.pop_back();
    }
    if (!first && out.back() != '(') out += " ";
    first = false;
    out += r[0];
    out += "(";
    open.push_back(right);
  }
  while (!open.empty()) {
    out += ")";
    open.pop_back();
  }
  // Leaves were written as "X()": drop the empty parentheses.
  std::string clean;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '(' && i + 1 < out.size() && out[i + 1] == ')') {
      ++i;
      continue;
    }
    clean += out[i];
  }
  return clean;
}

// Every broken invariant of the groups table, one line each; empty when the tree is sound: left
// below right, all bounds distinct, no two ranges overlapping without nesting, each group inside
// its parent and its parent the innermost group enclosing it, memberships only of existing groups,
// and the numbering contiguous from the root's left bound to its right bound.
inline std::string Violations(TDBConnection& aConn) {
  struct Check {
    const char* Name;
    const char* SQL;
  };
  static const Check checks[] = {
      {"left not below right", "SELECT COUNT(*) FROM groups WHERE tree_l >= tree_r"},
      {"bounds not distinct",
       "SELECT 2 * (SELECT COUNT(*) FROM groups) - COUNT(DISTINCT b) FROM (SELECT tree_l AS b FROM groups "
       "UNION ALL SELECT tree_r FROM groups)"},
      {"overlapping ranges",
       "SELECT COUNT(*) FROM groups a, groups b WHERE a.tree_l < b.tree_l AND b.tree_l < a.tree_r AND "
       "a.tree_r < b.tree_r"},
      {"child outside its parent",
       "SELECT COUNT(*) FROM groups c JOIN groups p ON p.id = c.parent_id WHERE c.id <> 0 AND NOT (c.tree_l > "
       "p.tree_l AND c.tree_r < p.tree_r)"},
      {"parent is not the innermost enclosing group",
       "SELECT COUNT(*) FROM groups c WHERE c.id <> 0 AND c.parent_id IS NOT (SELECT p.id FROM groups p WHERE "
       "p.tree_l < c.tree_l AND p.tree_r > c.tree_r ORDER BY p.tree_l DESC LIMIT 1)"},
      {"numbering not contiguous",
       "SELECT (SELECT MAX(tree_r) - MIN(tree_l) + 1 FROM groups) - 2 * (SELECT COUNT(*) FROM groups) + "
       "(SELECT COUNT(*) FROM groups WHERE tree_l < (SELECT tree_l FROM groups WHERE id = 0) OR tree_r > "
       "(SELECT tree_r FROM groups WHERE id = 0))"},
      {"memberships of missing groups",
       "SELECT COUNT(*) FROM groups_fonts WHERE group_id NOT IN (SELECT id FROM groups)"},
  };
  std::string out;
  for (const auto& c : checks) {
    const auto rows = Rows(aConn, c.SQL);
    const std::string value = rows.empty() || rows[0].empty() ? "?" : rows[0][0];
    if (value != "0") out += std::string(c.Name) + ": " + value + "\n";
  }
  return out;
}

}  // namespace vm::nestedset
