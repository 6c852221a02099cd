// Main database 1.10 -> 1.11
ALTER TABLE groups ADD COLUMN parent_id INTEGER NOT NULL DEFAULT 0
CREATE INDEX "index:groups.parent_id" ON groups (parent_id)
UPDATE groups SET parent_id = COALESCE((SELECT p.id FROM groups p WHERE p.tree_l < groups.tree_l AND p.tree_r > groups.tree_r ORDER BY p.tree_l DESC LIMIT 1), 0) WHERE id <> 0
INSERT OR REPLACE INTO __temp (name, type, flags, value) VALUES ('groups', 'V', 0, 'SELECT g.id, g.tree_l, g.tree_r, g.name, g.comment, g.icon, g.count, (SELECT SUM(c.count) FROM groups c WHERE c.tree_r BETWEEN g.tree_l AND g.tree_r) AS rcount, l.id AS libraryid, rp.path AS path, l.provider AS provider, l.flags AS flags FROM groups g LEFT JOIN library l ON l.group_id = g.id LEFT JOIN resource_paths rp ON rp.id = g.resource_paths_id WHERE rcount > 0 OR g.parent_id = 0 OR rp.path IS NULL ORDER BY g.tree_l')
UPDATE __dbinfo SET value='1.11' WHERE name='version'
