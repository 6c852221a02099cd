// Main database 1.03 -> 1.04
// Library paths: a doubled backslash becomes one.
UPDATE library SET path = REPLACE(path, '\\', '\')
UPDATE foundries_known SET name='Brenvar Type' WHERE signature=826364235
UPDATE foundries_known SET name='Ostmor Letters' WHERE signature=843141451
UPDATE foundries_known SET name='Calfel Typeworks' WHERE signature=859918667
UPDATE foundries_known SET name='Linquin Foundry' WHERE signature=876695883
UPDATE foundries_known SET name='Drator Type' WHERE signature=893473099
UPDATE foundries_known SET name='Selhav Glyphs' WHERE signature=910250315
UPDATE __dbinfo SET value='1.04' WHERE name='version'
