// Vault database 1.02 -> 1.03
UPDATE files SET datafile_id = datafile_id + 1
// An archive without files keeps the size it has.
UPDATE datafiles SET sizeused = (SELECT f.file_offset + f.file_size + 4 FROM files f WHERE f.datafile_id = datafiles.id ORDER BY f.file_offset DESC LIMIT 1) WHERE EXISTS (SELECT NULL FROM files f WHERE f.datafile_id = datafiles.id)
ALTER TABLE datafiles ADD COLUMN file_count INTEGER NOT NULL DEFAULT 0
UPDATE datafiles SET file_count = (SELECT COUNT(*) FROM files f WHERE f.datafile_id = datafiles.id)
ALTER TABLE datafiles ADD COLUMN finalize_sig INTEGER NOT NULL DEFAULT 0
CREATE TRIGGER "trigger@ai:files" AFTER INSERT ON files BEGIN UPDATE datafiles SET file_count = file_count + 1, sizeused = sizeused + NEW.file_size + (NEW.file_offset - NEW.header_offset) WHERE id = NEW.datafile_id; END
CREATE TRIGGER "trigger@ad:files" AFTER DELETE ON files BEGIN UPDATE datafiles SET file_count = file_count - 1, sizeused = sizeused - OLD.file_size - (OLD.file_offset - OLD.header_offset) WHERE id = OLD.datafile_id; END
UPDATE __dbinfo SET value='1.03' WHERE name='version'
