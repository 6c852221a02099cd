// Main database 1.12 -> 1.13
INSERT OR REPLACE INTO __temp (name, type, flags, value) VALUES ('install_cache', 'V', 0, 'SELECT f.id AS font_id, d.fonttype_id AS fonttype_id, f.installed AS installed, f.loaded AS loaded, f.resource_id AS resource_id, UPPER(d.fullfontname) AS fullfontname, d.version AS version FROM fonts f JOIN fonts_data d ON d.font_id = f.id WHERE f.installed = ''Y'' OR f.loaded = ''Y'' UNION ALL SELECT -1, -1, ''N'', ''Y'', -1, UPPER(u.fullfontname), u.fonttype FROM active_unknown u')
UPDATE __dbinfo SET value='1.13' WHERE name='version'
