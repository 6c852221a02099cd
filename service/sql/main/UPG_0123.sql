// Main database 1.23 -> 1.24
// The user who asked for a library (a client's connection): its folder is walked and read with
// that user's rights. Empty for the libraries the service keeps of its own accord.
ALTER TABLE library ADD COLUMN requester INTEGER DEFAULT NULL
UPDATE __dbinfo SET value='1.24' WHERE name='version'
