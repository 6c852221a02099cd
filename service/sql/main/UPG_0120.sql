// Main database 1.20 -> 1.21
ALTER TABLE fonts_data ADD COLUMN sampletext TEXT NOT NULL DEFAULT ''
INSERT OR REPLACE INTO types (id, class, extension, description, win_type_id) VALUES (6, 'OpenTypeCollection', 'ttc', 'OpenType Collection TTF', 4)
INSERT OR REPLACE INTO types (id, class, extension, description, win_type_id) VALUES (7, 'OpenTypeCollection', 'otc', 'OpenType Collection CFF', 4)
UPDATE __dbinfo SET value='1.21' WHERE name='version'
