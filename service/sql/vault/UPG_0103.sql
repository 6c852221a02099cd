// Vault database 1.03 -> 1.04
CREATE TABLE IF NOT EXISTS system (name VARCHAR(50) NOT NULL PRIMARY KEY UNIQUE ON CONFLICT ABORT, value INTEGER NOT NULL)
CREATE INDEX IF NOT EXISTS "index:system.name" ON system (name)
INSERT OR IGNORE INTO system (name, value) VALUES ('signature', 0)
INSERT OR IGNORE INTO system (name, value) VALUES ('sigid', 0)
UPDATE __dbinfo SET value='1.04' WHERE name='version'
