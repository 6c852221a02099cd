// Main database 1.22 -> 1.23
// The collection types once more; written so that a second run changes nothing.
INSERT OR REPLACE INTO types (id, class, extension, description, win_type_id) VALUES (6, 'OpenTypeCollection', 'ttc', 'OpenType Collection TTF', 4)
INSERT OR REPLACE INTO types (id, class, extension, description, win_type_id) VALUES (7, 'OpenTypeCollection', 'otc', 'OpenType Collection CFF', 4)
UPDATE __dbinfo SET value='1.23' WHERE name='version'
