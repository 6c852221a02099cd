// Main database 1.18 -> 1.19
UPDATE plugins SET appmetadata = '[host]#13#10name=Inkharbor Layout 6#13#10bits=32#13#10regkey=Software\Inkharbor\Layout\ihl6#13#10altkey=Software\Inkharbor\Layout\ihl6\Current#13#10' WHERE id = 5
UPDATE __dbinfo SET value='1.19' WHERE name='version'
