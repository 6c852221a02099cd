// Main database 1.17 -> 1.18
UPDATE plugins SET version_installed = 1 WHERE installed = 'Y'
UPDATE plugins SET version_internet=0, version_downloaded=version_downloaded+1, downloadpath='plugin_fonthandler_ihl5_1_0_2\', downloadname='plugin_fonthandler_ihl5_1_0_2.exe', installer_crc='c51fa14c2b776e629113c92de95efaec1182adb1343fbcf0a0bec4c51f62a44c' WHERE id=3
UPDATE __dbinfo SET value='1.18' WHERE name='version'
