// Main database 1.02 -> 1.03
// Foundry name corrections, one more foundry and its rule, re-index marks.
UPDATE foundries_known SET name='Brenvar Type' WHERE signature=826364235
UPDATE foundries_known SET name='Ostmor Letters' WHERE signature=843141451
UPDATE foundries_known SET name='Calfel Typeworks' WHERE signature=859918667
UPDATE foundries_known SET name='Linquin Foundry' WHERE signature=876695883
UPDATE foundries_known SET name='Drator Type' WHERE signature=893473099
UPDATE foundries_known SET name='Selhav Glyphs' WHERE signature=910250315
INSERT INTO foundries_expressions (id, field, negate, operation, value, casesens) VALUES (19, 'foundry', 'N', 'is', 'VLMR', 'Y')
INSERT INTO foundries_expressions (id, field, negate, operation, value, casesens) VALUES (20, 'copyright', 'N', 'contains', 'Pellcrest', 'N')
INSERT OR IGNORE INTO foundries_known (signature, tag, name, process) VALUES (1380797526, 'VLMR', 'Velmora / Made with Pellcrest', 'N')
INSERT INTO foundries_rules (rule, foundry_id) SELECT '19 AND 20', foundry_id FROM foundries_known WHERE signature = 1380797526
UPDATE foundries_known SET process = 'Y' WHERE signature = 826364235
UPDATE foundries_expressions SET value = 'Linquin Foundry' WHERE id = 11
UPDATE fonts SET available = 'R' WHERE available = 'Y' AND id IN (SELECT font_id FROM fonts_data WHERE foundry_id IN (SELECT foundry_id FROM foundries_known WHERE signature = 826364235) OR foundry_id IN (SELECT foundry_id FROM foundries_rules WHERE id IN (3, 4, 5)))
UPDATE __dbinfo SET value='1.03' WHERE name='version'
