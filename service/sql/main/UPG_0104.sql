// Main database 1.04 -> 1.05
INSERT OR IGNORE INTO system (name, value) VALUES ('signature', 0)
INSERT OR IGNORE INTO system (name, value) VALUES ('sigid', 0)
CREATE TABLE resources_noaccess (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, file_full_name VARCHAR(60) NOT NULL, file_path_id INTEGER NOT NULL, signature3 INTEGER NOT NULL, locator CHAR(1) NOT NULL, FOREIGN KEY (file_path_id) REFERENCES resource_paths(id) ON DELETE RESTRICT DEFERRABLE INITIALLY DEFERRED)
CREATE INDEX "index:resources_noaccess.file_path_id" ON resources_noaccess (file_path_id)
CREATE INDEX "index:resources_noaccess.signature3" ON resources_noaccess (signature3)
ALTER TABLE library ADD COLUMN provider CHAR(1) NOT NULL DEFAULT 'F'
UPDATE __dbinfo SET value='1.05' WHERE name='version'
