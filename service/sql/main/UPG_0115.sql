// Main database 1.15 -> 1.16
CREATE TABLE foundries_known_new (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, foundry_id INTEGER, signature INTEGER NOT NULL, tag CHAR(4) NOT NULL, name VARCHAR(255) NOT NULL, process CHAR(1) NOT NULL, origin INTEGER NOT NULL)
INSERT INTO foundries_known_new (id, foundry_id, signature, tag, name, process, origin) SELECT id, foundry_id, signature, tag, name, process, 0 FROM foundries_known
DROP TABLE foundries_known
ALTER TABLE foundries_known_new RENAME TO foundries_known
CREATE UNIQUE INDEX "index:foundries_known.signature" ON foundries_known (signature)
CREATE INDEX "index:foundries_known.name" ON foundries_known (name)
CREATE TRIGGER "trigger@ai:foundries_known-inserted" AFTER INSERT ON foundries_known BEGIN INSERT INTO foundries (name) VALUES (NEW.name); UPDATE foundries_known SET foundry_id = last_insert_rowid() WHERE id = NEW.id; END
CREATE TRIGGER "trigger@ai:foundries_known-modified" AFTER UPDATE ON foundries_known BEGIN UPDATE foundries SET name = NEW.name WHERE id = NEW.foundry_id; END
// 57 known vendor tags: inserted when new, then named.
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (808538443, 'KQ10', 'Morrin Letterworks', 'N', 0)
UPDATE foundries_known SET name='Morrin Letterworks' WHERE signature=808538443
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (825315659, 'KQ11', 'Vesbren Glyphs', 'N', 0)
UPDATE foundries_known SET name='Vesbren Glyphs' WHERE signature=825315659
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (842092875, 'KQ12', 'Havsel Letterworks', 'N', 0)
UPDATE foundries_known SET name='Havsel Letterworks' WHERE signature=842092875
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (858870091, 'KQ13', 'Osttor Type', 'N', 0)
UPDATE foundries_known SET name='Osttor Type' WHERE signature=858870091
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (875647307, 'KQ14', 'Cortor Letterworks', 'N', 0)
UPDATE foundries_known SET name='Cortor Letterworks' WHERE signature=875647307
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (892424523, 'KQ15', 'Selves Typeworks', 'N', 0)
UPDATE foundries_known SET name='Selves Typeworks' WHERE signature=892424523
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (909201739, 'KQ16', 'Linlin Type', 'N', 0)
UPDATE foundries_known SET name='Linlin Type' WHERE signature=909201739
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (925978955, 'KQ17', 'Vestam Typeworks', 'N', 0)
UPDATE foundries_known SET name='Vestam Typeworks' WHERE signature=925978955
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (942756171, 'KQ18', 'Lincor Type Studio', 'N', 0)
UPDATE foundries_known SET name='Lincor Type Studio' WHERE signature=942756171
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (959533387, 'KQ19', 'Calfel Typeworks', 'N', 0)
UPDATE foundries_known SET name='Calfel Typeworks' WHERE signature=959533387
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (808603979, 'KQ20', 'Brenmor Letters', 'N', 0)
UPDATE foundries_known SET name='Brenmor Letters' WHERE signature=808603979
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (825381195, 'KQ21', 'Calbren Type', 'N', 0)
UPDATE foundries_known SET name='Calbren Type' WHERE signature=825381195
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (842158411, 'KQ22', 'Felcal Letters', 'N', 0)
UPDATE foundries_known SET name='Felcal Letters' WHERE signature=842158411
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (858935627, 'KQ23', 'Rincal Typeworks', 'N', 0)
UPDATE foundries_known SET name='Rincal Typeworks' WHERE signature=858935627
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (875712843, 'KQ24', 'Rincor Type Studio', 'N', 0)
UPDATE foundries_known SET name='Rincor Type Studio' WHERE signature=875712843
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (892490059, 'KQ25', 'Morves Type', 'N', 0)
UPDATE foundries_known SET name='Morves Type' WHERE signature=892490059
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (909267275, 'KQ26', 'Felcal Letterworks', 'N', 0)
UPDATE foundries_known SET name='Felcal Letterworks' WHERE signature=909267275
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (926044491, 'KQ27', 'Morfel Letters', 'N', 0)
UPDATE foundries_known SET name='Morfel Letters' WHERE signature=926044491
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (942821707, 'KQ28', 'Selcal Typeworks', 'N', 0)
UPDATE foundries_known SET name='Selcal Typeworks' WHERE signature=942821707
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (959598923, 'KQ29', 'Galves Typeworks', 'N', 0)
UPDATE foundries_known SET name='Galves Typeworks' WHERE signature=959598923
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (808669515, 'KQ30', 'Draquin Glyphs', 'N', 0)
UPDATE foundries_known SET name='Draquin Glyphs' WHERE signature=808669515
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (825446731, 'KQ31', 'Havdra Type Studio', 'N', 0)
UPDATE foundries_known SET name='Havdra Type Studio' WHERE signature=825446731
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (842223947, 'KQ32', 'Norhav Type Studio', 'N', 0)
UPDATE foundries_known SET name='Norhav Type Studio' WHERE signature=842223947
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (859001163, 'KQ33', 'Drasel Type Studio', 'N', 0)
UPDATE foundries_known SET name='Drasel Type Studio' WHERE signature=859001163
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (875778379, 'KQ34', 'Nortor Type Studio', 'N', 0)
UPDATE foundries_known SET name='Nortor Type Studio' WHERE signature=875778379
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (892555595, 'KQ35', 'Selcor Type', 'N', 0)
UPDATE foundries_known SET name='Selcor Type' WHERE signature=892555595
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (909332811, 'KQ36', 'Norwen Type Studio', 'N', 0)
UPDATE foundries_known SET name='Norwen Type Studio' WHERE signature=909332811
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (926110027, 'KQ37', 'Felves Foundry', 'N', 0)
UPDATE foundries_known SET name='Felves Foundry' WHERE signature=926110027
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (942887243, 'KQ38', 'Quinnor Type Studio', 'N', 0)
UPDATE foundries_known SET name='Quinnor Type Studio' WHERE signature=942887243
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (959664459, 'KQ39', 'Norvar Glyphs', 'N', 0)
UPDATE foundries_known SET name='Norvar Glyphs' WHERE signature=959664459
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (808735051, 'KQ40', 'Wenbren Glyphs', 'N', 0)
UPDATE foundries_known SET name='Wenbren Glyphs' WHERE signature=808735051
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (825512267, 'KQ41', 'Quinost Typeworks', 'N', 0)
UPDATE foundries_known SET name='Quinost Typeworks' WHERE signature=825512267
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (842289483, 'KQ42', 'Ostcal Letterworks', 'N', 0)
UPDATE foundries_known SET name='Ostcal Letterworks' WHERE signature=842289483
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (859066699, 'KQ43', 'Dratam Foundry', 'N', 0)
UPDATE foundries_known SET name='Dratam Foundry' WHERE signature=859066699
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (875843915, 'KQ44', 'Lingal Typeworks', 'N', 0)
UPDATE foundries_known SET name='Lingal Typeworks' WHERE signature=875843915
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (892621131, 'KQ45', 'Ostnor Letterworks', 'N', 0)
UPDATE foundries_known SET name='Ostnor Letterworks' WHERE signature=892621131
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (909398347, 'KQ46', 'Quinost Typeworks', 'N', 0)
UPDATE foundries_known SET name='Quinost Typeworks' WHERE signature=909398347
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (926175563, 'KQ47', 'Varves Letterworks', 'N', 0)
UPDATE foundries_known SET name='Varves Letterworks' WHERE signature=926175563
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (942952779, 'KQ48', 'Norsel Glyphs', 'N', 0)
UPDATE foundries_known SET name='Norsel Glyphs' WHERE signature=942952779
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (959729995, 'KQ49', 'Torpal Foundry', 'N', 0)
UPDATE foundries_known SET name='Torpal Foundry' WHERE signature=959729995
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (808800587, 'KQ50', 'Dratam Letters', 'N', 0)
UPDATE foundries_known SET name='Dratam Letters' WHERE signature=808800587
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (825577803, 'KQ51', 'Brendra Letterworks', 'N', 0)
UPDATE foundries_known SET name='Brendra Letterworks' WHERE signature=825577803
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (842355019, 'KQ52', 'Felcor Foundry', 'N', 0)
UPDATE foundries_known SET name='Felcor Foundry' WHERE signature=842355019
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (859132235, 'KQ53', 'Felnor Type', 'N', 0)
UPDATE foundries_known SET name='Felnor Type' WHERE signature=859132235
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (875909451, 'KQ54', 'Vescor Type', 'N', 0)
UPDATE foundries_known SET name='Vescor Type' WHERE signature=875909451
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (892686667, 'KQ55', 'Cortam Foundry', 'N', 0)
UPDATE foundries_known SET name='Cortam Foundry' WHERE signature=892686667
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (909463883, 'KQ56', 'Torvar Type Studio', 'N', 0)
UPDATE foundries_known SET name='Torvar Type Studio' WHERE signature=909463883
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (926241099, 'KQ57', 'Varpal Foundry', 'N', 0)
UPDATE foundries_known SET name='Varpal Foundry' WHERE signature=926241099
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (943018315, 'KQ58', 'Rinmor Letters', 'N', 0)
UPDATE foundries_known SET name='Rinmor Letters' WHERE signature=943018315
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (959795531, 'KQ59', 'Caltor Letterworks', 'N', 0)
UPDATE foundries_known SET name='Caltor Letterworks' WHERE signature=959795531
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (808866123, 'KQ60', 'Corhav Type Studio', 'N', 0)
UPDATE foundries_known SET name='Corhav Type Studio' WHERE signature=808866123
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (825643339, 'KQ61', 'Havsel Type', 'N', 0)
UPDATE foundries_known SET name='Havsel Type' WHERE signature=825643339
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (842420555, 'KQ62', 'Calsel Typeworks', 'N', 0)
UPDATE foundries_known SET name='Calsel Typeworks' WHERE signature=842420555
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (859197771, 'KQ63', 'Galgal Foundry', 'N', 0)
UPDATE foundries_known SET name='Galgal Foundry' WHERE signature=859197771
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (875974987, 'KQ64', 'Selost Letterworks', 'N', 0)
UPDATE foundries_known SET name='Selost Letterworks' WHERE signature=875974987
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (892752203, 'KQ65', 'Cormor Type', 'N', 0)
UPDATE foundries_known SET name='Cormor Type' WHERE signature=892752203
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process, origin) VALUES (909529419, 'KQ66', 'Paltam Type Studio', 'N', 0)
UPDATE foundries_known SET name='Paltam Type Studio' WHERE signature=909529419
UPDATE __dbinfo SET value='1.16' WHERE name='version'
