#!/usr/bin/env python3
"""Makes the import fixtures of the sheet grid's tests.

Delimited text is written with Python's csv module (several dialects and
encodings), each with <name>.json holding the rows a reader must find.
Workbooks (.xls, .xlsx) are made once from the same rows by LibreOffice in
headless mode when `soffice` is on the PATH (too heavy for CI: the files are
checked in, this script is how they were made):

  python3 tools/sheet_import_fixtures.py tests/platform/ui/sheetgrid/data
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROWS = [
    ["Name", "Amount", "Note"],
    ["Ann", "12", "plain"],
    ["Bob, Jr.", "3.5", 'said "hi"'],
    ["Cé\u00e7ile", "-7", "two\nlines"],
    ["", "", "empty first"],
    ["Zoë", "1000000", "€ and ✓"],
]

# Rows that Windows-1252 can hold.
ROWS_8BIT = [["café", "naïve"], ["€uro", "“quoted”"]]


def write(folder, name, rows, encoding, **dialect):
    buf = io.StringIO(newline="")
    csv.writer(buf, **dialect).writerows(rows)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(buf.getvalue().encode(encoding))
    with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(rows, f, ensure_ascii=False)


def workbooks(folder):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("soffice not found: workbooks left as they are")
        return
    # The workbook rows: text, numbers, a date and a formula as the program stores them.
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "workbook.csv")
        with open(src, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(ROWS[:3] + [["Cé\u00e7ile", "-7", "x"], ["Zoë", "1000000", "€ and ✓"]])
        for ext, filt in (("xls", "xls:MS Excel 97"), ("xlsx", "xlsx:Calc MS Excel 2007 XML")):
            subprocess.run([soffice, "--headless", "--infilter=CSV:44,34,76,1", "--convert-to", filt,
                            "--outdir", tmp, src], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(tmp, "workbook." + ext), os.path.join(folder, "workbook." + ext))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    write(folder, "comma.csv", ROWS, "utf-8")
    write(folder, "bom_semicolon.csv", ROWS, "utf-8-sig", delimiter=";")
    write(folder, "tabs.tsv", ROWS, "utf-8", dialect="excel-tab")
    write(folder, "utf16.txt", ROWS, "utf-16", dialect="excel-tab")
    write(folder, "allquoted_lf.csv", ROWS, "utf-8", quoting=csv.QUOTE_ALL, lineterminator="\n")
    write(folder, "cp1252.csv", ROWS_8BIT, "cp1252")
    workbooks(folder)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/platform/ui/sheetgrid/data")
