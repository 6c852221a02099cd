// Views database 1.04 -> 1.05
UPDATE views SET displayname = 'Active Fonts' WHERE name = '%active%'
UPDATE views SET displayname = 'Ungrouped Fonts' WHERE name = '%ungrouped%'
UPDATE views SET displayname = 'Unrated Fonts' WHERE name = '%unrated%'
UPDATE views SET displayname = 'Untagged Fonts' WHERE name = '%untagged%'
UPDATE __dbinfo SET value='1.05' WHERE name='version'
