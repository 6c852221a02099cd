// Main database 1.21 -> 1.22
INSERT OR REPLACE INTO system (name, value) VALUES ('reindex', '1')
UPDATE __dbinfo SET value='1.22' WHERE name='version'
