// Main database 1.19 -> 1.20
CREATE TABLE features_fonts (feature_id INTEGER NOT NULL, font_id INTEGER NOT NULL CONSTRAINT font_id REFERENCES fonts(id) ON DELETE RESTRICT DEFERRABLE INITIALLY DEFERRED)
CREATE UNIQUE INDEX "index:features_fonts.feature_id-font_id" ON features_fonts (feature_id, font_id)
ALTER TABLE fonts ADD COLUMN used INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts ADD COLUMN changes INTEGER NOT NULL DEFAULT 0
CREATE INDEX "index:fonts.used" ON fonts (used)
CREATE TRIGGER [trigger@au:fonts_installed_loaded-updated] AFTER UPDATE OF installed, loaded ON [fonts] WHEN (NEW.installed IS NOT OLD.installed) OR (NEW.loaded IS NOT OLD.loaded) BEGIN UPDATE fonts SET changes = changes + 1, used = CAST(strftime('%s','now') AS INTEGER) WHERE id = NEW.id; END
ALTER TABLE fonts_data ADD COLUMN variation CHAR(1) NOT NULL DEFAULT 'N'
ALTER TABLE fonts_data ADD COLUMN panose1 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose2 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose3 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose4 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose5 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose6 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose7 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose8 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose9 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN panose10 INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN classification INTEGER NOT NULL DEFAULT 0
ALTER TABLE fonts_data ADD COLUMN features CHAR(1) NOT NULL DEFAULT '-'
ALTER TABLE fonts_data ADD COLUMN kerning CHAR(1) NOT NULL DEFAULT '-'
ALTER TABLE fonts_data ADD COLUMN color INTEGER NOT NULL DEFAULT 0
INSERT OR IGNORE INTO plugins (id, name, description, shortname, author, icon, version_installed, version_internet, version_downloaded, downloadpath, downloadname, installed, installpath, installer_crc, uninstallpath, kdsclientid, kdsclientguid, appmetadata, appavailable, appinstallpath, statuscode, statusdate) VALUES (10, 'Velmora Font Handler for Inkharbor Layout 8 (64-bit)', 'Automatically activate missing fonts when opening documents', 'ihl8x64', 'Velmora', '0', 0, 0, 1, 'plugin_fonthandler_ihl8x64_1_0_0\', 'plugin_fonthandler_ihl8x64_1_0_0.exe', 'N', '', '1b9e91d4c7f0a2aa20bb2c83fa6dc1da3664b54c5b6434329bdd07b21ff3eb60', '', 'IDPL', '{F7FFE14F-359F-2041-63F9-168B6D11789D}', '[host]#13#10name=Inkharbor Layout 8 (64-bit)#13#10bits=64#13#10regkey=Software\Inkharbor\Layout\ihl8x64#13#10', 'N', '', 0, 0)
INSERT OR IGNORE INTO plugins (id, name, description, shortname, author, icon, version_installed, version_internet, version_downloaded, downloadpath, downloadname, installed, installpath, installer_crc, uninstallpath, kdsclientid, kdsclientguid, appmetadata, appavailable, appinstallpath, statuscode, statusdate) VALUES (11, 'Velmora Font Handler for Inkharbor Layout 9', 'Automatically activate missing fonts when opening documents', 'ihl9', 'Velmora', '0', 0, 0, 1, 'plugin_fonthandler_ihl9_1_0_0\', 'plugin_fonthandler_ihl9_1_0_0.exe', 'N', '', '45b584b81f96f79e82fae83342bc8051cab7636313cacdb1ffd45cf185ca4fdc', '', 'IDPL', '{4B6EC061-B666-B5A1-812C-C86DCA83358C}', '[host]#13#10name=Inkharbor Layout 9#13#10bits=32#13#10regkey=Software\Inkharbor\Layout\ihl9#13#10', 'N', '', 0, 0)
INSERT OR IGNORE INTO plugins (id, name, description, shortname, author, icon, version_installed, version_internet, version_downloaded, downloadpath, downloadname, installed, installpath, installer_crc, uninstallpath, kdsclientid, kdsclientguid, appmetadata, appavailable, appinstallpath, statuscode, statusdate) VALUES (12, 'Velmora Font Handler for Inkharbor Layout 9 (64-bit)', 'Automatically activate missing fonts when opening documents', 'ihl9x64', 'Velmora', '0', 0, 0, 1, 'plugin_fonthandler_ihl9x64_1_0_0\', 'plugin_fonthandler_ihl9x64_1_0_0.exe', 'N', '', '996981cc88a2992a67a3f1fc9b461a6f368191dcc210152aa4bfe46d61f63e25', '', 'IDPL', '{804E337E-830D-4E15-CCE1-9657F8A97935}', '[host]#13#10name=Inkharbor Layout 9 (64-bit)#13#10bits=64#13#10regkey=Software\Inkharbor\Layout\ihl9x64#13#10', 'N', '', 0, 0)
INSERT OR IGNORE INTO plugins (id, name, description, shortname, author, icon, version_installed, version_internet, version_downloaded, downloadpath, downloadname, installed, installpath, installer_crc, uninstallpath, kdsclientid, kdsclientguid, appmetadata, appavailable, appinstallpath, statuscode, statusdate) VALUES (13, 'Velmora Font Handler for Inkharbor Layout 10 (64-bit)', 'Automatically activate missing fonts when opening documents', 'ihl10x64', 'Velmora', '0', 0, 0, 1, 'plugin_fonthandler_ihl10x64_1_0_0\', 'plugin_fonthandler_ihl10x64_1_0_0.exe', 'N', '', '478b0178155f83a828321bd80b9bf139337f3db7f006fed730b1f2c474cae924', '', 'IDPL', '{DABEB5AE-1EBD-913A-721D-87A86F73AD33}', '[host]#13#10name=Inkharbor Layout 10 (64-bit)#13#10bits=64#13#10regkey=Software\Inkharbor\Layout\ihl10x64#13#10', 'N', '', 0, 0)
UPDATE fonts SET available = CASE available WHEN 'Y' THEN 'R' WHEN 'N' THEN 'S' ELSE available END
UPDATE groups SET icon = 0 WHERE icon > 0
UPDATE __dbinfo SET value='1.20' WHERE name='version'
