// Main database 1.08 -> 1.09
ALTER TABLE resource_paths ADD COLUMN touched INTEGER NOT NULL DEFAULT 0
ALTER TABLE resource_paths ADD COLUMN tree_l INTEGER NOT NULL DEFAULT 0
ALTER TABLE resource_paths ADD COLUMN tree_r INTEGER NOT NULL DEFAULT 0
CREATE INDEX "index:resource_paths.tree_l" ON resource_paths (tree_l)
CREATE INDEX "index:resource_paths.tree_r" ON resource_paths (tree_r)
// The letters of flags become bits; recursion becomes bit 2.
UPDATE library SET flags = (CASE flags WHEN 'Y' THEN 0 WHEN 'N' THEN 512 WHEN 'G' THEN 768 WHEN 'H' THEN 1536 WHEN 'M' THEN 1792 ELSE 0 END) | (CASE recursive WHEN 'Y' THEN 2 ELSE 0 END), recursive = '-'
ALTER TABLE library ADD COLUMN group_id INTEGER DEFAULT NULL
ALTER TABLE library ADD COLUMN resource_paths_id INTEGER NOT NULL DEFAULT 0
ALTER TABLE library ADD COLUMN forcerefresh CHAR(1) NOT NULL DEFAULT 'N'
ALTER TABLE library ADD COLUMN interval INTEGER NOT NULL DEFAULT 10
UPDATE resource_paths SET parent_id = 0 WHERE parent_id IS NULL
INSERT OR IGNORE INTO resource_paths (id, parent_id, folder, folder_upname, path, path_upname, available) VALUES (0, NULL, '%root%', '%ROOT%', '%root%', '%ROOT%', 'Y')
UPDATE library SET resource_paths_id = COALESCE((SELECT rp.id FROM resource_paths rp WHERE rp.path_upname = UPPER(library.path) AND rp.id <> 0), 0)
DROP TRIGGER IF EXISTS "trigger@au:resource_paths-available"
CREATE TRIGGER "trigger@au:resource_paths-available" AFTER UPDATE OF available ON resource_paths WHEN NEW.available IN ('N', '?') BEGIN UPDATE resources SET available = 'N' WHERE file_path_id = NEW.id; END
INSERT OR REPLACE INTO __temp (name, type, flags, value) VALUES ('groups', 'V', 0, 'SELECT g.id, g.tree_l, g.tree_r, g.name, g.comment, g.icon, g.count FROM groups g ORDER BY g.tree_l')
UPDATE tags SET name = 'Comic' WHERE id = 1
UPDATE tags SET name = 'Distorted' WHERE id = 2
UPDATE tags SET name = 'Handwriting' WHERE id = 3
UPDATE tags SET name = 'Rounded' WHERE id = 4
UPDATE tags SET name = 'Sans' WHERE id = 5
UPDATE tags SET name = 'Script' WHERE id = 6
INSERT INTO tags (name) VALUES ('Serif')
INSERT INTO tags (name) VALUES ('Slab')
INSERT INTO tags (name) VALUES ('Symbols')
INSERT INTO tags (name) VALUES ('Textured')
UPDATE __dbinfo SET value='1.09' WHERE name='version'
