// Main database 1.09 -> 1.10
ALTER TABLE resource_paths ADD COLUMN flags_1 INTEGER NOT NULL DEFAULT 0
ALTER TABLE resource_paths ADD COLUMN flags_2 INTEGER NOT NULL DEFAULT 0
ALTER TABLE library ADD COLUMN refreshing INTEGER NOT NULL DEFAULT 0
ALTER TABLE groups ADD COLUMN resource_paths_id INTEGER DEFAULT NULL
INSERT OR REPLACE INTO __temp (name, type, flags, value) VALUES ('groups', 'V', 0, 'SELECT g.id, g.tree_l, g.tree_r, g.name, g.comment, g.icon, g.count, (SELECT SUM(c.count) FROM groups c WHERE c.tree_r BETWEEN g.tree_l AND g.tree_r) AS rcount, l.id AS libraryid, rp.path AS path, l.provider AS provider, l.flags AS flags FROM groups g LEFT JOIN library l ON l.group_id = g.id LEFT JOIN resource_paths rp ON rp.id = g.resource_paths_id ORDER BY g.tree_l')
UPDATE __dbinfo SET value='1.10' WHERE name='version'
