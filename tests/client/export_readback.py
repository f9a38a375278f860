# Reads the client's CSV exports (comma, semicolon, tab) and its JSON export back with Python's
# own modules and checks them against the rows the client test wrote into its table.
import csv
import json
import sys

rows = [["1", "plain", "1.5"], ["2", "", ""], ["3", "a,b;c\td", "-2"], ["4", 'say "hi"', "0"],
        ["5", "line1\nline2\r\nx", "3.25"], ["6", "a\u00e7\u00e3o \u65e5\u672c \U0001F600", "7"]]
for path, sep in ((sys.argv[1], ","), (sys.argv[2], ";"), (sys.argv[3], "\t")):
    with open(path, newline="", encoding="utf-8") as f:
        got = list(csv.reader(f, delimiter=sep, strict=True))
    assert got == [["id", "t", "r"]] + rows, (sep, got)
with open(sys.argv[4], encoding="utf-8") as f:
    records = json.load(f)
want = [{"id": int(i), "t": (None if i == "2" else t), "r": (float(r) if r else None)} for i, t, r in rows]
assert records == want, records
