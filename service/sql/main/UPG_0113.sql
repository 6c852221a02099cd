// Main database 1.13 -> 1.14
DROP INDEX IF EXISTS "index:tags_fonts.tag_id"
DROP INDEX IF EXISTS "index:tags_fonts.font_id"
// A unique index needs the duplicate links gone first.
DELETE FROM tags_fonts WHERE rowid NOT IN (SELECT MIN(rowid) FROM tags_fonts GROUP BY tag_id, font_id)
CREATE UNIQUE INDEX "index:tags_fonts.tag_id-font_id" ON tags_fonts (tag_id, font_id)
UPDATE __dbinfo SET value='1.14' WHERE name='version'
