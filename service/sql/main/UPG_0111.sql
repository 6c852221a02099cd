// Main database 1.11 -> 1.12
UPDATE fonts SET installed = 'Y' WHERE id IN (SELECT font_id FROM active_installed)
UPDATE fonts SET loaded = 'Y' WHERE id IN (SELECT font_id FROM active_loaded)
INSERT OR REPLACE INTO __temp (name, type, flags, value) VALUES ('groups', 'V', 0, 'SELECT g.id, g.tree_l, g.tree_r, g.name, g.comment, g.icon, g.count, (SELECT SUM(c.count) FROM groups c WHERE c.tree_r BETWEEN g.tree_l AND g.tree_r) AS rcount, l.id AS libraryid, rp.path AS path, l.provider AS provider, l.flags AS flags FROM groups g LEFT JOIN library l ON l.group_id = g.id LEFT JOIN resource_paths rp ON rp.id = g.resource_paths_id WHERE rcount > 0 OR g.parent_id = 0 OR rp.path IS NULL ORDER BY g.tree_l')
UPDATE __dbinfo SET value='1.12' WHERE name='version'
