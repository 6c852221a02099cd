// Main database 1.14 -> 1.15
DELETE FROM active_installed WHERE font_id IN (SELECT id FROM fonts WHERE resource_id IS NULL)
DELETE FROM active_loaded WHERE font_id IN (SELECT id FROM fonts WHERE resource_id IS NULL)
UPDATE __dbinfo SET value='1.15' WHERE name='version'
