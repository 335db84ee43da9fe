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
import zipfile

ROWS = [
    ["Name", "Amount", "Note"],
    ["Ann", "12", "plain"],
    ["Bob, Jr.", "3.5", 'said "hi"'],
    ["Cé\u00e7ile", "-7", "two\nlines"],
    ["", "", "empty first"],
    ["Zoë", "1000000", "€ and ✓"],
]

# Rows of the workbook fixtures: text, numbers and a date that the
# spreadsheet program recognises as one.
WORKBOOK_ROWS = ROWS[:3] + [["Cé\u00e7ile", "-7", "2024-03-05"], ["Zoë", "1000000", "€ and ✓"]]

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
            csv.writer(f).writerows(WORKBOOK_ROWS)
        for ext, filt in (("xls", "xls:MS Excel 97"), ("xlsx", "xlsx:Calc MS Excel 2007 XML")):
            subprocess.run([soffice, "--headless", "--infilter=CSV:44,34,76,1,,1033,false,true",
                            "--convert-to", filt,
                            "--outdir", tmp, src], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(tmp, "workbook." + ext), os.path.join(folder, "workbook." + ext))


FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text>
<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
<style:style style:name="date" style:family="table-cell" style:data-style-name="N1"/></office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Formulas">%s</table:table>
<table:table table:name="Other"><table:table-row><table:table-cell office:value-type="string"><text:p>wrong sheet</text:p>
</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>
"""


def formula_workbook(folder):
    """formulas.xls: formula cells of every kind of result (number, text of
    one record and text continued over several, boolean, error, empty text)
    beside plain cells, and a date, as the spreadsheet program stores them; and
    formulas.xls.json, the rows an independent reader (xlrd) finds in it."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("soffice not found: formulas.xls left as it is")
        return
    import xlrd  # python3-xlrd
    from xml.sax.saxutils import quoteattr

    def cell(v):
        if v.startswith("=DATE") if isinstance(v, str) else False:
            return '<table:table-cell table:style-name="date" table:formula=%s/>' % quoteattr("of:" + v)
        if isinstance(v, (int, float)):
            return '<table:table-cell office:value-type="float" office:value="%r"/>' % v
        if v.startswith("="):
            return "<table:table-cell table:formula=%s/>" % quoteattr("of:" + v)
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v

    rows = [["Name", "Value", "Result"],
            ["double", 12, "=[.B2]*2"], ["fraction", 3, "=[.B3]/8"], ["text", "x", '="<"&[.B4]&">"'],
            ["long text", 5000, '=REPT("€";[.B5])'], ["boolean", 1, "=[.B6]>0"], ["error", 0, "=1/[.B7]"],
            ["empty text", 0, '=""'], ["sum", 0, "=SUM([.B2:.B3])"], ["date", 1, "=DATE(2024;3;5)+[.B10]"]]
    body = "".join("<table:table-row>%s</table:table-row>" % "".join(cell(v) for v in r) for r in rows)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "formulas.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(FODS % body)
        subprocess.run([soffice, "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", tmp, src],
                       check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=tmp))
        shutil.copy(os.path.join(tmp, "formulas.xls"), os.path.join(folder, "formulas.xls"))
    book = xlrd.open_workbook(os.path.join(folder, "formulas.xls"))
    sheet = book.sheet_by_index(0)

    def text(c):
        if c.ctype == xlrd.XL_CELL_DATE:
            y, m, d = xlrd.xldate_as_tuple(c.value, book.datemode)[:3]
            return "%02d/%02d/%04d" % (d, m, y)
        if c.ctype == xlrd.XL_CELL_NUMBER:
            return "%.15g" % c.value
        if c.ctype == xlrd.XL_CELL_BOOLEAN:
            return "TRUE" if c.value else "FALSE"
        if c.ctype == xlrd.XL_CELL_ERROR:
            return xlrd.error_text_from_code[c.value]
        return c.value

    found = [[text(sheet.cell(r, c)) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
    with open(os.path.join(folder, "formulas.xls.json"), "w", encoding="utf-8") as f:
        json.dump(found, f, ensure_ascii=False)


def crafted_xlsx(folder):
    """Small packages written part by part, for what the spreadsheet program
    does not make by itself: inline and formula strings, booleans, errors,
    rich shared strings with phonetic hints, cells without references, custom
    date formats, and damaged packages."""
    content_types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
                     'package/2006/content-types"></Types>')
    workbook = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/'
                'spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                'relationships"><workbookPr date1904="%s"/><sheets><sheet name="Data" sheetId="7" r:id="rId9"/>'
                '<sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
            'package/2006/relationships"><Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId9" Type="x" Target="/xl/worksheets/data.xml"/></Relationships>')
    sst = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
           '2006/main" count="2" uniqueCount="2"><si><t>plain &amp; simple</t></si><si><r><t>rich </t></r>'
           '<r><rPr><b/></rPr><t>text</t></r><rPh sb="0" eb="1"><t>HINT</t></rPh></si></sst>')
    styles = ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/'
              'spreadsheetml/2006/main"><numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>'
              '<numFmt numFmtId="165" formatCode="&quot;days&quot; 0.00"/></numFmts><cellStyleXfs count="1">'
              '<xf numFmtId="14"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="164"/>'
              '<xf numFmtId="20"/><xf numFmtId="22"/><xf numFmtId="165"/></cellXfs></styleSheet>')
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/'
             'spreadsheetml/2006/main"><sheetData>'
             '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>'
             '<row r="2"><c r="A2" t="inlineStr"><is><t>inline\nbreak</t></is></c>'
             '<c r="B2" t="str"><f>A1&amp;"!"</f><v>formula text</v></c>'
             '<c r="C2" t="b"><v>1</v></c><c r="D2" t="e"><v>#DIV/0!</v></c></row>'
             '<row r="4"><c r="A4" s="1"><v>45356</v></c><c r="B4" s="2"><v>0.5</v></c>'
             '<c r="C4" s="3"><v>45356.75</v></c><c r="D4" s="4"><v>2.5</v></c></row>'
             '<row><c><v>0.1</v></c><c><v>-3</v></c><c r="D5"><v>1E+20</v></c></row>'
             '</sheetData></worksheet>')
    other = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/'
             'spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t>'
             '</is></c></row></sheetData></worksheet>')

    def package(name, parts):
        with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as z:
            for part, text in parts.items():
                z.writestr(part, text)

    good = {"[Content_Types].xml": content_types, "xl/workbook.xml": workbook % "0",
            "xl/_rels/workbook.xml.rels": rels, "xl/sharedStrings.xml": sst, "xl/styles.xml": styles,
            "xl/worksheets/data.xml": sheet, "xl/worksheets/sheet1.xml": other}
    package("crafted.xlsx", good)
    package("crafted1904.xlsx", dict(good, **{"xl/workbook.xml": workbook % "1"}))
    package("bad_sst_index.xlsx", dict(good, **{"xl/worksheets/data.xml": sheet.replace("<v>1</v></c></row>",
                                                                                        "<v>99</v></c></row>")}))
    package("far_cell.xlsx", dict(good, **{"xl/worksheets/data.xml": sheet.replace('r="D5"', 'r="XFE5"')}))
    package("bad_xml.xlsx", dict(good, **{"xl/worksheets/data.xml": sheet.replace("</sheetData>", "")}))
    package("no_workbook.xlsx", {"[Content_Types].xml": content_types})
    # A stored part whose bytes no longer match its CRC.
    with zipfile.ZipFile(os.path.join(folder, "bad_crc.xlsx"), "w", zipfile.ZIP_STORED) as z:
        for part, text in good.items():
            z.writestr(part, text)
    data = bytearray(open(os.path.join(folder, "bad_crc.xlsx"), "rb").read())
    at = data.find(b"formula text")
    data[at] ^= 0x20
    open(os.path.join(folder, "bad_crc.xlsx"), "wb").write(bytes(data))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    write(folder, "comma.csv", ROWS, "utf-8")
    write(folder, "bom_semicolon.csv", ROWS, "utf-8-sig", delimiter=";")
    write(folder, "tabs.tsv", ROWS, "utf-8", dialect="excel-tab")
    write(folder, "utf16.txt", ROWS, "utf-16", dialect="excel-tab")
    write(folder, "allquoted_lf.csv", ROWS, "utf-8", quoting=csv.QUOTE_ALL, lineterminator="\n")
    write(folder, "cp1252.csv", ROWS_8BIT, "cp1252")
    crafted_xlsx(folder)
    workbooks(folder)
    formula_workbook(folder)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/platform/ui/sheetgrid/data")
