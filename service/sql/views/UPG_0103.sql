// Views database 1.03 -> 1.04: the untagged view, only where it is missing
INSERT INTO views (name, displayname, type, autoupdate, source, query, flags, tablename, valid, created, orderid) SELECT '%untagged%', 'Untagged fonts', 'S', 'N', '', 'SELECT T1.id AS font_id FROM fonts AS T1 LEFT JOIN tags_fonts AS L1 ON T1.id = L1.font_id WHERE T1.available=''Y'' AND L1.font_id IS NULL', 0, '', 'N', 'N', 4 WHERE NOT EXISTS (SELECT NULL FROM views WHERE name = '%untagged%')
UPDATE __dbinfo SET value='1.04' WHERE name='version'
