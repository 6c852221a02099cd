// Vault database "vault.vlt", base version 1.02 (see MAIN.sql for the form of these scripts).
// Until 1.03, files.datafile_id holds the 0-based archive index.
PRAGMA encoding='UTF-16le'
CREATE TABLE __dbinfo (name TEXT NOT NULL PRIMARY KEY, value TEXT)
INSERT INTO __dbinfo (name, value) VALUES ('version', '1.02')
INSERT INTO __dbinfo (name, value) VALUES ('rwcheck', '0')
CREATE TABLE datafiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, reserved INTEGER NOT NULL DEFAULT 0, sizeused INTEGER NOT NULL DEFAULT 0, metaoffset INTEGER NOT NULL DEFAULT 0, guid TEXT NOT NULL DEFAULT '', lastcheck INTEGER NOT NULL DEFAULT 0)
CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT, datafile_id INTEGER NOT NULL, header_offset INTEGER NOT NULL, file_offset INTEGER NOT NULL, available NOT NULL DEFAULT 'Y', internal_name TEXT NOT NULL DEFAULT '', original_name TEXT NOT NULL DEFAULT '', file_size INTEGER NOT NULL DEFAULT 0, file_hash INTEGER NOT NULL DEFAULT 0)
CREATE INDEX "index:files.datafile_id" ON files (datafile_id)
CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, numfiles INTEGER NOT NULL DEFAULT 1, startindex INTEGER NOT NULL)
