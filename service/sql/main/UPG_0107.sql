// Main database 1.07 -> 1.08
DELETE FROM active_installed WHERE font_id IN (SELECT id FROM fonts WHERE installed = 'N')
UPDATE __dbinfo SET value='1.08' WHERE name='version'
