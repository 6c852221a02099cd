// Views database "views.db3", base version 1.02 (see MAIN.sql for the form of these scripts).
PRAGMA encoding='UTF-16le'
CREATE TABLE __dbinfo (name TEXT NOT NULL PRIMARY KEY, value TEXT)
INSERT INTO __dbinfo (name, value) VALUES ('version', '1.02')
INSERT INTO __dbinfo (name, value) VALUES ('rwcheck', '0')
CREATE TABLE views (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, displayname TEXT NOT NULL, type CHAR(1) NOT NULL DEFAULT 'U', autoupdate CHAR(1) NOT NULL DEFAULT 'N', source TEXT NOT NULL DEFAULT '', query TEXT NOT NULL DEFAULT '', flags INTEGER NOT NULL DEFAULT 0, tablename TEXT NOT NULL DEFAULT '', valid CHAR(1) NOT NULL DEFAULT 'N', created CHAR(1) NOT NULL DEFAULT 'N', orderid INTEGER NOT NULL DEFAULT 0)
CREATE INDEX "index:views.name" ON views (name)
INSERT INTO views (name, displayname, type, autoupdate, source, query, flags, tablename, valid, created, orderid) VALUES ('%active%', 'Active fonts', 'S', 'N', '', 'SELECT T1.id AS font_id FROM fonts AS T1 WHERE (T1.installed=''Y'' OR T1.loaded=''Y'') AND (T1.available=''Y'')', 0, '', 'N', 'N', 1)
INSERT INTO views (name, displayname, type, autoupdate, source, query, flags, tablename, valid, created, orderid) VALUES ('%ungrouped%', 'Ungrouped fonts', 'S', 'N', '', 'SELECT T1.id AS font_id FROM fonts AS T1 LEFT JOIN groups_fonts AS L1 ON T1.id = L1.font_id WHERE T1.available=''Y'' AND L1.font_id IS NULL', 0, '', 'N', 'N', 2)
INSERT INTO views (name, displayname, type, autoupdate, source, query, flags, tablename, valid, created, orderid) VALUES ('%unrated%', 'Unrated fonts', 'S', 'N', '', 'SELECT T1.id AS font_id FROM fonts AS T1 LEFT JOIN fonts_userdata AS L1 ON T1.id = L1.font_id WHERE T1.available=''Y'' AND (L1.font_id IS NULL OR L1.rating = 0)', 0, '', 'N', 'N', 3)
INSERT INTO views (name, displayname, type, autoupdate, source, query, flags, tablename, valid, created, orderid) VALUES ('%recentadded%', 'Recently Added', 'S', 'N', '', 'SELECT T1.id AS font_id FROM fonts AS T1, fonts_data AS T2 WHERE T1.id = T2.font_id AND T2.inserted >= strftime(''%s'', ''now'') - 2592000', 0, '', 'N', 'N', 5)
